"""Eclipses of a spacecraft by the Earth (and optionally the Moon), the
beta angle and the Sun-spacecraft-Earth angle.

Shadow model
------------
Conical: the Sun and the occulting body are discs seen from the spacecraft,
of apparent radii ``asin(R / distance)``, and their centres are separated by
the angle between the two directions. The occulted share of the Sun's disc
is the area of the overlap of the two discs (planar geometry of small
circles, exact to the square of the Sun's 0.27 deg radius) over the Sun's
disc; the illuminated fraction is one minus the occulted shares of the Earth
and the Moon (a simultaneous overlap of both, which happens almost never, is
counted twice and the fraction clipped at 0). Inside the umbra the fraction
is 0, in the penumbra between 0 and 1.

The oblate Earth (``oblate=True``) is handled by stretching the Earth-fixed
coordinates along the pole by a / b, which makes the ellipsoid the sphere of
radius a: the shadow cone of the stretched geometry is then the shadow of
the ellipsoid to first order in the flattening (the Sun's direction changes
by under 0.2 deg in the stretch).

Sun and Moon are the geometric positions of :mod:`astrovelkin.bodies`
(no light time: the Sun is seen where it was 8.3 minutes before, which
shifts shadow edges by under 0.02 s in LEO).

Events
------
Entry and exit of the penumbra (the Sun's disc starts to be covered) and of
the umbra (fully covered) are sign changes of the separation minus the sum
(penumbra) or difference (umbra) of the apparent radii, located between
samples to 1 µs (regula falsi, `astrovelkin.utils._roots`) on the
ephemeris's Hermite interpolation.
A shadow shorter than the sampling (a grazing eclipse at a high beta angle)
is found through the minimum of its margin between the samples. The
samples must be dense enough for the interpolation (a minute or two in
LEO); across a gap of the data the interpolated states are meaningless.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

from astrovelkin import _platform
from astrovelkin.bodies.bodies import Earth, Moon, Sun
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid import WGS84
from astrovelkin.time.time import Time
from astrovelkin.utils._roots import find_roots_ns, hermite_degree, intervals
from astrovelkin.utils._states import state_vectors

__all__ = ["eclipses", "illumination", "beta_angle", "sun_spacecraft_earth_angle", "plot_shadow"]


def _gcrf_ephemeris(eph, who):
    eph = state_vectors(eph, who)
    return eph if eph.frame is GCRF else eph.transform_to(GCRF)


def _angle(a, b):
    """Angle between the rows of a and b [rad], accurate at 0 and pi."""
    return np.arctan2(np.linalg.norm(np.cross(a, b), axis=-1), np.einsum("ij,ij->i", a, b))


def _overlap(rs, rb, d):
    """Share of the discs of radii rs hidden by the discs of radii rb at the
    centre distances d (1-D arrays of one length) [rad]: the propagator's
    conical shadow, computed by the same native function."""
    out = np.empty(np.shape(rs))
    _platform.hidden_fraction(rs, rb, d, out)
    return out


class _Scene:
    """The spacecraft, the Sun and the occulting body at the epochs `t`, in
    the frame of the shadow of `body` (ITRF for the oblate Earth, else
    GCRF), from the GCRF states r, v."""

    def __init__(self, t, r, v, body, oblate):
        self.body = body
        self.frame = ITRF if (oblate and body is Earth) else GCRF
        if self.frame is ITRF:
            r, v = GCRF.transform_to(ITRF, t, r, v)
        self.t, self.r, self.v = t, r, v
        self.sun = Sun.state(t, self.frame)
        self.centre = None if body is Earth else Moon.state(t, self.frame)
        self._series = None  # the ephemerides interpolated, made when first needed

    def discs(self):
        """Apparent radii of the Sun and of the body seen from the
        spacecraft, and the angle between their centres."""
        centre = np.zeros_like(self.r) if self.centre is None else self.centre[0]
        return _discs(self.r, self.sun[0], centre, self.frame is ITRF, self.body.Re)

    def interpolated(self, times):
        """The discs at other epochs (int64 ns) of the span, from the Hermite
        interpolation of the three bodies' states at the epochs: the Sun and
        the Moon move smoothly enough that this is exact to well under a
        millimetre, and their ephemeris is not read again at every step of
        a root search."""
        from astrovelkin.state.ephemeris import StateVectorEphemeris

        if self._series is None:
            states = [(self.r, self.v), self.sun] + ([] if self.centre is None else [self.centre])
            self._series = [StateVectorEphemeris(self.t, r, v, frame=self.frame) for r, v in states]
        tt = Time(np.asarray(times, dtype=np.int64).view("datetime64[ns]"))
        degree = hermite_degree(self.t.size)
        r, sun, *centre = (np.asarray(e.interpolate(tt, method="hermite", degree=degree).r) for e in self._series)
        return _discs(r, sun, centre[0] if centre else np.zeros_like(r), self.frame is ITRF, self.body.Re)


def _discs(r, sun, centre, oblate, radius):
    """Apparent radii of the Sun and of the body of centre `centre` and
    radius `radius` seen from the positions r (N x 3), and the angle between
    their centres; `oblate`: ITRF positions, the body the WGS 84 Earth."""
    if oblate:
        stretch = np.array([1.0, 1.0, 1.0 / (1.0 - WGS84.f)])
        r, sun, radius = r * stretch, sun * stretch, WGS84.a
    to_sun, to_body = sun - r, centre - r
    theta_s = np.arcsin(np.minimum(1.0, Sun.Re / np.linalg.norm(to_sun, axis=1)))
    theta_b = np.arcsin(np.minimum(1.0, radius / np.linalg.norm(to_body, axis=1)))
    return theta_s, theta_b, _angle(to_sun, to_body)


def _bodies(moon):
    return (Earth, Moon) if moon else (Earth,)


def _check_flag(value, name, who):
    if not isinstance(value, bool):
        raise TypeError(f"{who}: {name} must be True or False, got {type(value).__name__}")


def illumination(eph, *, moon=False, oblate=False):
    """The illuminated fraction of the Sun's disc seen from the spacecraft
    at each epoch of `eph`.

    Parameters
    ----------
    eph : Ephemeris
        The spacecraft's states; a `COEEphemeris` or `GeoStateEphemeris`
        is taken through ``to_sv()``, and any frame that reaches GCRF is
        transformed to it.
    moon : bool, optional
        Count the Moon's shadow too (default False).
    oblate : bool, optional
        Take the Earth as the WGS 84 ellipsoid; otherwise (default) a
        sphere of radius ``Earth.Re``.

    Returns
    -------
    pandas.Series
        The fraction (unitless, in [0, 1]: 1 in sunlight, 0 in the umbra,
        between them in the penumbra; NaN where the state is not finite),
        indexed by epoch (UTC), named ``illumination``.

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris.
    ValueError
        When `eph` has no frame.
    TypeError
        When `moon` or `oblate` is not True or False.
    """
    who = "illumination"
    _check_flag(moon, "moon", who)
    _check_flag(oblate, "oblate", who)
    eph = _gcrf_ephemeris(eph, who)
    t, r, v = eph.epoch, np.asarray(eph.r), np.asarray(eph.v)
    lit = np.ones(r.shape[0])
    for body in _bodies(moon):
        lit -= _overlap(*_Scene(t, r, v, body, oblate).discs())
    index = pd.DatetimeIndex(t.datetime64.reshape(-1), name="epoch")
    return pd.Series(np.clip(lit, 0.0, 1.0), index=index, name="illumination")


def _with_minima(margin, ns, m):
    """The epochs `ns` with the minima of `margin` between them added, and
    the margin there: a shadow shorter than the sampling lies around a
    minimum whose neighbouring samples are both outside. A minimum is
    bracketed by a sample below both neighbours (outside the shadow) and
    located as the crossing of the margin's central difference over 1 ms."""
    k = np.flatnonzero((m[1:-1] < m[:-2]) & (m[1:-1] <= m[2:]) & (m[1:-1] > 0)) + 1
    if k.size == 0:
        return ns, m
    step = 1_000_000  # [ns]

    def slope(t):
        return margin(t + step) - margin(t - step)

    lo, hi = ns[k - 1] + step, ns[k + 1] - step
    ends = slope(np.concatenate([lo, hi]))
    ok = (ends[: k.size] < 0) & (ends[k.size :] > 0)
    if not ok.any():
        return ns, m
    t_min = find_roots_ns(slope, lo[ok], hi[ok])
    order = np.argsort(np.concatenate([ns, t_min]), kind="stable")
    return np.concatenate([ns, t_min])[order], np.concatenate([m, margin(t_min)])[order]


def eclipses(eph, *, moon=False, oblate=False):
    """Shadow periods of the spacecraft of `eph`, ordered by start.

    Parameters
    ----------
    eph : Ephemeris
        The spacecraft's states; a `COEEphemeris` or `GeoStateEphemeris`
        is taken through ``to_sv()``, and any frame that reaches GCRF is
        transformed to it. At least two epochs, strictly increasing,
        dense enough for the Hermite interpolation (a minute or two in
        LEO).
    moon : bool, optional
        Count the Moon's shadow too (default False).
    oblate : bool, optional
        Take the Earth as the WGS 84 ellipsoid; otherwise (default) a
        sphere of radius ``Earth.Re``.

    Returns
    -------
    pandas.DataFrame
        One row per shadow period: ``start``, ``end`` (datetime64[ns]
        UTC, located to 1 µs), ``kind`` ("penumbra": from the first to the
        last contact, so it contains any umbra; "umbra": the Sun fully
        hidden), ``body`` ("Earth" or "Moon"), ``duration`` (timedelta64)
        and ``cut`` (True where the data begin or end in the shadow; the
        missing start or end is NaT). Empty when the spacecraft is never
        in a shadow.

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris.
    ValueError
        When `eph` has no frame, holds fewer than two epochs, or holds
        epochs that do not increase.
    TypeError
        When `moon` or `oblate` is not True or False.
    """
    who = "eclipses"
    _check_flag(moon, "moon", who)
    _check_flag(oblate, "oblate", who)
    eph = _gcrf_ephemeris(eph, who)
    t, r, v = eph.epoch, np.asarray(eph.r), np.asarray(eph.v)
    ns = t.int64.reshape(-1)
    if ns.size < 2 or not (np.diff(ns) > 0).all():
        raise ValueError(f"{who}: the ephemeris needs two or more epochs in increasing order")
    rows = []
    for body in _bodies(moon):
        scene = _Scene(t, r, v, body, oblate)
        theta_s, theta_b, sep = scene.discs()
        # Penumbra: the discs overlap (sep < sum of the radii); umbra: the
        # Sun's disc lies inside the body's (sep < difference).
        for kind, sign in (("penumbra", 1.0), ("umbra", -1.0)):

            def margin(times, scene=scene, sign=sign):
                ts, tb, d = scene.interpolated(times)
                return d - (tb + sign * ts)

            at, m = _with_minima(margin, ns, sep - (theta_b + sign * theta_s))
            inside = m < 0
            change = np.flatnonzero(inside[:-1] != inside[1:])
            roots = find_roots_ns(margin, at[change], at[change + 1])
            rows += [(a, b, kind, body.__name__) for a, b in intervals(roots, ~inside[change], inside[0])]
    nat = np.datetime64("NaT", "ns")

    def when(x):
        return nat if x is None else np.int64(x).view("datetime64[ns]")

    table = pd.DataFrame(
        {
            "start": pd.to_datetime(np.array([when(a) for a, *_ in rows], dtype="datetime64[ns]")),
            "end": pd.to_datetime(np.array([when(b) for _, b, *_ in rows], dtype="datetime64[ns]")),
            "kind": pd.Series([k for *_, k, _ in rows], dtype=object),
            "body": pd.Series([b for *_, b in rows], dtype=object),
        }
    )
    table["duration"] = table["end"] - table["start"]
    table["cut"] = table["start"].isna() | table["end"].isna()
    key = table["start"].fillna(pd.Timestamp(ns[0]))
    return table.iloc[np.argsort(key.to_numpy(), kind="stable")].reset_index(drop=True)


def beta_angle(eph):
    """The beta angle at each epoch of `eph`: the elevation of the Sun
    above the orbit plane (in GCRF).

    Parameters
    ----------
    eph : Ephemeris
        The spacecraft's states; a `COEEphemeris` or `GeoStateEphemeris`
        is taken through ``to_sv()``, and any frame that reaches GCRF is
        transformed to it.

    Returns
    -------
    pandas.Series
        The angle [rad], in [-pi/2, pi/2], positive on the side of the
        angular momentum r x v; indexed by epoch (UTC), named ``beta``.

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris.
    ValueError
        When `eph` has no frame.
    """
    eph = _gcrf_ephemeris(eph, "beta_angle")
    h = np.cross(np.asarray(eph.r), np.asarray(eph.v))
    sun, _ = Sun.state(eph.epoch, GCRF)
    beta = np.pi / 2 - _angle(h, sun)
    return pd.Series(beta, index=pd.DatetimeIndex(eph.epoch.datetime64.reshape(-1), name="epoch"), name="beta")


def sun_spacecraft_earth_angle(eph):
    """The angle at the spacecraft between the directions to the Sun and to
    the Earth's centre, at each epoch of `eph`.

    Parameters
    ----------
    eph : Ephemeris
        The spacecraft's states; a `COEEphemeris` or `GeoStateEphemeris`
        is taken through ``to_sv()``, and any frame that reaches GCRF is
        transformed to it.

    Returns
    -------
    pandas.Series
        The angle [rad], in [0, pi]; indexed by epoch (UTC), named
        ``sun_spacecraft_earth``.

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris.
    ValueError
        When `eph` has no frame.
    """
    eph = _gcrf_ephemeris(eph, "sun_spacecraft_earth_angle")
    r = np.asarray(eph.r)
    sun, _ = Sun.state(eph.epoch, GCRF)
    angle = _angle(sun - r, -r)
    index = pd.DatetimeIndex(eph.epoch.datetime64.reshape(-1), name="epoch")
    return pd.Series(angle, index=index, name="sun_spacecraft_earth")


def plot_shadow(eph, *, moon=False, oblate=False, ax=None):
    """Plots the shadow fraction (1 - the illuminated fraction) of `eph`
    over its span, the umbra periods shaded dark and the penumbra light.

    Parameters
    ----------
    eph : Ephemeris
        The spacecraft's states; a `COEEphemeris` or `GeoStateEphemeris`
        is taken through ``to_sv()``, and any frame that reaches GCRF is
        transformed to it. As for `eclipses`: at least two epochs,
        strictly increasing.
    moon : bool, optional
        Count the Moon's shadow too (default False).
    oblate : bool, optional
        Take the Earth as the WGS 84 ellipsoid; otherwise (default) a
        sphere of radius ``Earth.Re``.
    ax : matplotlib.axes.Axes, optional
        The axes to draw into; by default a new figure.

    Returns
    -------
    matplotlib.figure.Figure
        The figure drawn (that of `ax` when one is given); the shadow
        fraction is unitless, in [0, 1].

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris.
    ValueError
        When `eph` has no frame, holds fewer than two epochs, or holds
        epochs that do not increase.
    TypeError
        When `moon` or `oblate` is not True or False.
    """
    lit = illumination(eph, moon=moon, oblate=oblate)
    table = eclipses(eph, moon=moon, oblate=oblate)
    if ax is None:
        import matplotlib.pyplot as plt

        fig, ax = plt.subplots(figsize=(9.0, 3.5), layout="constrained")
    fig = ax.figure
    t = lit.index.to_numpy()
    for kind, alpha in (("penumbra", 0.15), ("umbra", 0.35)):
        rows = table[table.kind == kind]
        for k, row in enumerate(rows.itertuples()):
            start = t[0] if pd.isna(row.start) else row.start
            end = t[-1] if pd.isna(row.end) else row.end
            ax.axvspan(start, end, color="k", alpha=alpha, lw=0, label=kind if k == 0 else None)
    ax.plot(t, 1.0 - lit.to_numpy(), color="C0", lw=1.0, label="shadow fraction")
    ax.set_ylim(-0.05, 1.05)
    ax.set_ylabel("Shadow fraction of the Sun's disc")
    ax.set_xlabel("UTC")
    ax.set_title(f"Eclipses: {int((table.kind == 'umbra').sum())} umbra periods")
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
    fig.autofmt_xdate()
    return fig
