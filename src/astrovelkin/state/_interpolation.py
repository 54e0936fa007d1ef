"""The ``interpolate`` method of the three ephemeris classes.

The numerics are the native kernels of ``native/core/interpolation.hpp``
(one loop over the targets, binary search per target, GIL released); this
module checks the arguments, puts the columns of each representation in the
form the kernels interpolate well and builds the resulting ephemeris.
The methods are attached to the classes of ``astrovelkin.state.ephemeris``
as `_members` lists them.

Time. Sample and target epochs are taken as int64 TAI nanoseconds, so that a
leap second between two samples counts as the second of motion it is; the
kernels take every time difference relative to each target in integers, so
the weights keep their precision at any epoch.
"""

from __future__ import annotations

import math
import numbers
from typing import TYPE_CHECKING

import numpy as np

from astrovelkin import _platform
from astrovelkin.time.time import Time

if TYPE_CHECKING:
    from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
    from astrovelkin.typing import DatetimeLike

__all__: list[str] = []

_2pi = 2.0 * math.pi

_COMMON_DOC = """
    Parameters
    ----------
    epochs : anything `Time` accepts
        The epochs of the result (any order, repeats allowed).
    method : {{"lagrange", "hermite"}} or None
        {methods} None: the INTERPOLATION of the file the ephemeris was
        read from (LINEAR: Lagrange of degree 1), else "lagrange".
    degree : int or None
        Polynomial degree (a count, no units). Lagrange: ``degree + 1``
        samples per target. Hermite: odd, ``2 x samples - 1`` (7: four
        samples with their rates). None: the file's INTERPOLATION_DEGREE,
        else 8 (Hermite: 7).
    extrapolate : bool
        Allow epochs outside the span of the ephemeris (the end window is
        extended; the error grows quickly with the distance) and outside
        the useable span (USEABLE_START_TIME to USEABLE_STOP_TIME) of the
        file it was read from.

    An ephemeris read from a file keeps its metadata; of its covariance
    blocks the result keeps those at the file's epochs only (none are
    interpolated).

    Each target is served by the window of samples centred on it, moved
    inward at the ends of the series; the sample grid may be irregular.
    At a sample's own epoch the sample itself is returned. Masses are
    interpolated linearly (NaN masses stay NaN). Times are elapsed TAI, so a
    leap second inside the series counts.

    Raises
    ------
    ValueError
        If the epochs of the ephemeris do not increase strictly (the message
        says where), if a target lies outside the span of the ephemeris and
        `extrapolate` is false (the message names the span), if the degree
        needs more samples than the ephemeris holds, or for an unknown method.
    TypeError
        If `degree` is not an integer or `extrapolate` not a bool.
"""


# -- shared checks ---------------------------------------------------------


def _iso(ns) -> str:
    """ISO text of an epoch, to the second or as finely as it needs."""
    text = str(np.datetime_as_string(np.int64(ns).astype("datetime64[ns]"), unit="ns"))
    return text.rstrip("0").rstrip(".")


def _window(name: str, method, degree) -> int:
    """Number of samples per target, after checking `method` and `degree`."""
    if method not in ("lagrange", "hermite"):
        raise ValueError(f"{name}.interpolate: method must be 'lagrange' or 'hermite', got {method!r}")
    if isinstance(degree, (bool, np.bool_)) or not isinstance(degree, numbers.Integral):
        raise TypeError(f"{name}.interpolate: degree must be an integer, got {type(degree).__name__}")
    degree = int(degree)
    if method == "lagrange":
        if degree < 0:
            raise ValueError(f"{name}.interpolate: degree must be 0 or more, got {degree}")
        return degree + 1
    if degree < 1 or degree % 2 == 0:
        raise ValueError(f"{name}.interpolate: the Hermite degree must be odd (2 x samples - 1), got {degree}")
    return (degree + 1) // 2


class _Plan:
    """Checked sources and targets of one interpolation."""

    def __init__(self, eph, epochs, method, degree, extrapolate, name):
        if not isinstance(extrapolate, (bool, np.bool_)):
            raise TypeError(f"{name}.interpolate: extrapolate must be True or False, got {type(extrapolate).__name__}")
        window = _window(name, method, degree)
        self.degree = int(degree)
        self.target = Time(epochs)
        src = eph.epoch
        utc = src.int64.reshape(-1)
        bad = np.flatnonzero(utc[1:] <= utc[:-1])
        if bad.size:
            i = int(bad[0]) + 1
            raise ValueError(
                f"{name}.interpolate: the epochs of the ephemeris must increase strictly; "
                f"epoch {i} ({_iso(utc[i])}) does not follow epoch {i - 1} ({_iso(utc[i - 1])})"
            )
        if window > utc.size:
            raise ValueError(
                f"{name}.interpolate: degree {self.degree} ({method}) needs {window} samples, "
                f"the ephemeris has {utc.size}"
            )
        tgt_utc = self.target.int64.reshape(-1)
        t_lo, t_hi = (int(tgt_utc.min()), int(tgt_utc.max())) if tgt_utc.size else (None, None)
        if not extrapolate and tgt_utc.size and (t_lo < utc[0] or t_hi > utc[-1]):
            outside = np.flatnonzero((tgt_utc < utc[0]) | (tgt_utc > utc[-1]))
            if outside.size:
                i = int(outside[0])
                raise ValueError(
                    f"{name}.interpolate: epoch {_iso(tgt_utc[i])} lies outside the span of the "
                    f"ephemeris, {_iso(utc[0])} to {_iso(utc[-1])} (pass extrapolate=True to "
                    "extrapolate)"
                )
        self.utc, self.tgt_utc = utc, tgt_utc
        lo, hi = int(utc[0]), int(utc[-1])
        if tgt_utc.size:
            lo, hi = min(lo, t_lo), max(hi, t_hi)
        if Time._same_tai_minus_utc(lo, hi):
            # No leap second anywhere near: UTC differences are TAI ones.
            self.src, self.tgt = np.ascontiguousarray(utc), np.ascontiguousarray(tgt_utc)
        else:
            self.src, self.tgt = src._tai_ns(), self.target._tai_ns()
        self.m = int(tgt_utc.size)

    def lagrange(self, values, rates=None, turns=None, angle=None, degree=None, out=None, out_rates=None):
        """Lagrange at the targets: the values (m x k), or values and rates
        (each interpolated on its own) when rates are given; written into
        `out` (and `out_rates`) when given."""
        values = np.ascontiguousarray(values, dtype=np.float64)
        if out is None:
            out = np.empty((self.m, values.shape[1]))
        if rates is not None:
            rates = np.ascontiguousarray(rates, dtype=np.float64)
            if out_rates is None:
                out_rates = np.empty_like(out)
        _platform.interpolate_lagrange(
            self.src, values, self.tgt, self.degree if degree is None else degree, out, rates, out_rates, turns, angle
        )
        return out if rates is None else (out, out_rates)

    def hermite(self, values, rates, turns=None, angle=None, out=None, out_rates=None):
        """Hermite at the targets: values and rates (m x k each)."""
        values = np.ascontiguousarray(values, dtype=np.float64)
        rates = np.ascontiguousarray(rates, dtype=np.float64)
        if out is None:
            out = np.empty((self.m, values.shape[1]))
        if out_rates is None:
            out_rates = np.empty_like(out)
        _platform.interpolate_hermite(self.src, values, rates, self.tgt, self.degree, out, out_rates, turns, angle)
        return out, out_rates

    def turns(self, angle, rate=None):
        """Whole revolutions of a sampled angle (steps predicted from `rate`)."""
        out = np.empty(self.src.size)
        _platform.unwrap_turns(
            self.src,
            np.ascontiguousarray(angle, dtype=np.float64),
            None if rate is None else np.ascontiguousarray(rate, dtype=np.float64),
            out,
        )
        return out

    def hits(self):
        """(target positions, sample positions) of the targets that fall on a sample epoch."""
        pos = np.searchsorted(self.utc, self.tgt_utc)
        inside = pos < self.utc.size
        hit = np.zeros(self.m, dtype=bool)
        hit[inside] = self.utc[pos[inside]] == self.tgt_utc[inside]
        return np.flatnonzero(hit), pos[hit]

    def masses(self, mass):
        """Masses at the targets, linear between samples (NaN throughout: NaN)."""
        mass = np.asarray(mass, dtype=np.float64)
        if np.isnan(mass).all():
            return math.nan
        return self.lagrange(mass.reshape(-1, 1), degree=min(1, mass.size - 1)).reshape(-1)


def _zero_to_2pi(x: np.ndarray) -> np.ndarray:
    """Angles of [-pi, pi] moved to [0, 2 pi), as the element conversions give them."""
    return np.where(x < 0, x + _2pi, x)


# -- the three methods -----------------------------------------------------


def _file_defaults(eph, epochs, method, degree, extrapolate, name):
    """The method and degree (None: those of the file the ephemeris was read
    from, else Lagrange 8), after refusing targets outside the file's useable
    span unless `extrapolate`."""
    from astrovelkin.io import _carried

    _carried.check_useable(eph, epochs, extrapolate, name)
    return _carried.interpolation(eph, method, degree)


def _carry(eph, result):
    from astrovelkin.io import _carried

    return _carried.carry(eph, result)


def _interpolate_sv(
    self, epochs: DatetimeLike, *, method: str | None = None, degree: int | None = None, extrapolate: bool = False
) -> StateVectorEphemeris:
    name = "StateVectorEphemeris"
    method, degree = _file_defaults(self, epochs, method, degree, extrapolate, name)
    plan = _Plan(self, epochs, method, degree, extrapolate, name)
    r, v = self.r, self.v
    # The result is built first, on zero states, and the kernel writes into
    # its own storage through the r and v views: the rows are written once,
    # not interpolated into temporaries and copied by the constructor.
    zeros = np.broadcast_to(np.float64(0.0), (plan.m, 3))
    result = getattr(_module, name)(plan.target, zeros, zeros, frame=self.frame, mass=plan.masses(self.mass))
    interpolate = plan.lagrange if method == "lagrange" else plan.hermite
    interpolate(r, v, out=result.r, out_rates=result.v)
    return _carry(self, result)


_interpolate_sv.__doc__ = (
    """States at other epochs, interpolated: a new `StateVectorEphemeris`.

    ``method="lagrange"`` interpolates positions and velocities separately;
    ``method="hermite"`` interpolates positions with their velocities and
    returns the interpolant's derivative as the velocity.
"""
    + _COMMON_DOC.format(methods="Lagrange on positions and velocities, or Hermite on positions with their velocities.")
    + """
    Notes
    -----
    Accuracy, largest errors against two-body motion propagated
    independently (tests/test_interpolation.py), with centred windows and,
    in brackets, within the end windows (the first and last few samples,
    where the window cannot be centred and the truncation error is several
    times larger):

    ======================================  ===================  ===================
    orbit, grid, method                     position [m]         velocity [m/s]
    ======================================  ===================  ===================
    LEO a = 7000 km, e = 0.001, 60 s, L8    2.3e-7  (2.3e-6)     2.7e-10 (3.0e-9)
    GEO, 10 min, Lagrange 8                 2.1e-7  (8.3e-7)     1.6e-11 (6.3e-11)
    LEO, 120 s, Hermite 7                   4.9e-6  (1.5e-5)     1.3e-7  (5.3e-7)
    ======================================  ===================  ===================
"""
)


def _interpolate_coe(
    self, epochs: DatetimeLike, *, method: str | None = None, degree: int | None = None, extrapolate: bool = False
) -> COEEphemeris:
    name = "COEEphemeris"
    method, degree = _file_defaults(self, epochs, method, degree, extrapolate, name)
    if method == "hermite":
        raise ValueError(
            f"{name}.interpolate: method 'hermite' needs rates of the elements, which are not "
            "stored; use method='lagrange'"
        )
    plan = _Plan(self, epochs, method, degree, extrapolate, name)
    ecc, sma, inc, raa, arp = self.ecc, self.sma, self.inc, self.raa, self.arp
    mea = self.mea
    if np.all(ecc < 1):
        # The mean argument of latitude arp + mea, unwrapped across
        # revolutions with the mean motion: linear in time on a Keplerian
        # orbit, and smooth also where arp alone is not (nearly circular
        # orbits).
        lead = arp + mea
        lead_turns = plan.turns(lead, self.mnm)
        elliptic = True
    elif np.all(ecc > 1):
        lead, lead_turns = mea, np.zeros(ecc.size)  # e sinh H - H: no revolutions
        elliptic = False
    else:
        raise ValueError(
            f"{name}.interpolate: the elements must be all ellipses (ecc < 1) or all hyperbolas "
            "(ecc > 1); a series that holds a parabola, crosses ecc = 1 or has unknown (NaN) "
            "eccentricities cannot be interpolated"
        )
    zeros = np.zeros(ecc.size)
    values = np.stack([ecc, sma, inc, raa, arp, lead], axis=1)
    turns = np.stack([zeros, zeros, zeros, plan.turns(raa), plan.turns(arp), lead_turns], axis=1)
    angle = np.array([0, 0, 0, 1, 1, 1 if elliptic else 0], dtype=np.uint8)
    out = plan.lagrange(values, None, turns, angle)
    if elliptic:
        # The polynomial through eccentricities near zero may dip below it:
        # (-e, arp, mea) is the orbit (e, arp + pi, mea + pi), whose arp + mea
        # is the same, so only arp moves.
        below = out[:, 0] < 0
        out[below, 0] *= -1.0
        out[below, 4] -= np.copysign(math.pi, out[below, 4])
    e_out, a_out, i_out = out[:, 0], out[:, 1], out[:, 2]
    conic = (e_out < 1) & (a_out > 0) if elliptic else (e_out > 1) & (a_out < 0)
    if not conic.all():
        i = int(np.flatnonzero(~conic)[0])
        raise ValueError(
            f"{name}.interpolate: at {_iso(plan.tgt_utc[i])} the interpolated elements are no "
            f"{'ellipse' if elliptic else 'hyperbola'} (ecc {e_out[i]:.9g}, sma {a_out[i]:.9g} m): the "
            "polynomial leaves the conic of the samples there (extrapolating, or eccentricities close "
            "to 1)"
        )
    raa_out, arp_out = _zero_to_2pi(out[:, 3]), _zero_to_2pi(out[:, 4])
    mea_out = out[:, 5] - out[:, 4] if elliptic else out[:, 5]
    if elliptic:
        mea_out = np.remainder(mea_out + math.pi, _2pi) - math.pi
    tra_out = np.empty(plan.m)
    _platform.tra_from_mea(np.ascontiguousarray(mea_out), np.ascontiguousarray(e_out), tra_out)
    at, of = plan.hits()  # the samples themselves at their own epochs
    for column, stored in ((raa_out, raa), (arp_out, arp), (tra_out, self.tra)):
        column[at] = stored[of]
    result = getattr(_module, name)(
        plan.target,
        frame=self.frame,
        GM=self.GM,
        Re=self.Re,
        mass=plan.masses(self.mass),
        ecc=e_out,
        sma=a_out,
        inc=i_out,
        raa=raa_out,
        arp=arp_out,
        tra=tra_out,
    )
    return _carry(self, result)


_interpolate_coe.__doc__ = """Elements at other epochs, interpolated: a new `COEEphemeris`.

    The slowly varying elements (ecc, sma, inc, raa, arp) are interpolated
    by Lagrange, the angles across their wrap at 2 pi; the position on the
    orbit through the mean argument of latitude arp + mea, unwrapped across
    revolutions with the mean motion, from which the true anomaly follows by
    Kepler's equation. A Keplerian series (constant elements, mean anomaly
    linear in time) is reproduced to rounding. The elements must be all
    ellipses or all hyperbolas. Where the interpolated eccentricity of an
    ellipse dips below zero (nearly circular orbits), the same orbit is
    returned as ``-ecc`` with the periapsis half a turn on; where the
    interpolated elements leave the conic of the samples (ecc reaching 1,
    mostly when extrapolating), a ValueError names the epoch.
""" + _COMMON_DOC.format(methods="Only 'lagrange' (elements store no rates).")


def _interpolate_geo(
    self, epochs: DatetimeLike, *, method: str | None = None, degree: int | None = None, extrapolate: bool = False
) -> GeoStateEphemeris:
    name = "GeoStateEphemeris"
    method, degree = _file_defaults(self, epochs, method, degree, extrapolate, name)
    plan = _Plan(self, epochs, method, degree, extrapolate, name)
    # Through Earth-fixed Cartesian states: positions and velocities are
    # smooth in time everywhere, where the longitude sweeps by up to pi within
    # seconds near a pole and the latitude turns sharply.
    a, f = self.ell.a, self.ell.f
    stored = np.ascontiguousarray(
        np.stack([self.lon, self.lat, self.alt, self.lon_dot, self.lat_dot, self.alt_dot], axis=1)
    )
    r, v = np.empty((stored.shape[0], 3)), np.empty((stored.shape[0], 3))
    _platform.state_vectors_from_geodetic_states(a, f, stored, r, v)
    interpolate = plan.lagrange if method == "lagrange" else plan.hermite
    r_out, v_out = interpolate(r, v)
    out = np.empty((plan.m, 6))
    _platform.geodetic_states_from_state_vectors(a, f, r_out, v_out, out)
    at, of = plan.hits()  # the samples themselves at their own epochs
    out[at] = stored[of]
    result = getattr(_module, name)(
        plan.target,
        lon=out[:, 0],
        lat=out[:, 1],
        alt=out[:, 2],
        lon_dot=out[:, 3],
        lat_dot=out[:, 4],
        alt_dot=out[:, 5],
        frame=self.frame,
        ell=self.ell,
        mass=plan.masses(self.mass),
    )
    return _carry(self, result)


_interpolate_geo.__doc__ = """Geodetic states at other epochs, interpolated: a new `GeoStateEphemeris`.

    The states are interpolated as Earth-fixed Cartesian positions and
    velocities on the ellipsoid (``method="hermite"``: positions with their
    velocities, the interpolant's derivative as velocity; ``"lagrange"``:
    each on its own) and converted back, so the result is as accurate as the
    interpolation of state vectors, near the poles too, where longitude and
    latitude themselves are far from polynomial in time. The longitude is
    returned in [-pi, pi].
""" + _COMMON_DOC.format(
    methods="Lagrange on Cartesian positions and velocities, or Hermite on positions with their velocities."
)


# The ephemeris module (given as _members.RECEIVED says): the classes built.
_module = None
