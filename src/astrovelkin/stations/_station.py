"""Ground stations: azimuth, elevation, range and their rates, and passes.

Geometry
--------
A station is a point (lat, lon, alt) of an ellipsoid (geodetic latitude and
longitude [rad], altitude [m]), fixed in ITRF. Its east-north-up frame has
up along the ellipsoid normal. The states of an ephemeris are expressed in
ITRF (``transform_to``, with the Earth-orientation model set in
:mod:`astrovelkin.frames`) and the topocentric geometry is computed by the
native kernel (``native/core/topocentric.hpp``: formulas, conventions at
the zenith, light time) for every (state, station) pair on the thread pool.

Refraction (optional)
    Bennett's formula for the refraction R of an apparent elevation h [deg]:
    ``R = 1 / tan(h + 7.31 / (h + 4.4))`` arcminutes, scaled by
    ``(P / 1010 hPa) (283 K / (273 K + T))``. The apparent elevation h_a
    solving ``h_a - R(h_a) = el`` is found by three Newton steps (converged
    to rounding). Applied at geometric elevations above -1 deg (the formula
    is fitted to the visible sky); the elevation rate is scaled by
    ``d h_a / d el``. Bennett's formula is good to about 0.07 arcmin above
    the horizon for the standard atmosphere.

Passes
------
A pass is an interval where the elevation is above the mask (a fixed angle,
or a mask interpolated linearly in azimuth). The samples of the ephemeris
and the extrema of the elevation between them (sign changes of el_rate,
located by root finding) cut the time line into pieces where the elevation
is monotonic; each sign change of ``el - mask(az)`` over a piece is located
to 1 µs (regula falsi) on the ephemeris's Hermite interpolation of its ITRF
states, so a grazing pass above the mask between two samples below it is
found. With an azimuth mask the extrema taken are those of the elevation.
The search runs natively (``native/core/passes.hpp``) for every
(satellite, station) pair in one call, the pairs spread over the thread
pool. Times are UTC nanoseconds, or TAI ones for data that hold a leap
second (so that the interpolation sees elapsed time), the results turned
back to UTC. The samples must be dense enough for the interpolation (a
minute or two in LEO); across a gap of the data the interpolated states
are meaningless.
"""

from __future__ import annotations

import functools
import itertools
import math
from collections.abc import Mapping, Sequence

import numpy as np
import pandas as pd

from astrovelkin import _platform
from astrovelkin.datamodel import GeoState_dt
from astrovelkin.frames.frames import ENU, ITRF
from astrovelkin.mathtools.ellipsoid import WGS84, Ellipsoid
from astrovelkin.time.time import Time
from astrovelkin.utils._states import state_vectors

__all__ = ["Station", "bennett_refraction"]

_FIELDS = ("az", "el", "range", "az_rate", "el_rate", "range_rate")
_EARTH_RATE = _platform.earth_rotation_rate  # dERA/dt [rad/s]
_DEG = math.pi / 180.0
_ARCMIN = _DEG / 60.0
_NAT = np.iinfo(np.int64).min  # NaT as int64
_EMPTY = np.empty(0)


def bennett_refraction(apparent, pressure=1010.0, temperature=10.0):
    """Atmospheric refraction by Bennett's formula: the apparent elevation
    minus the geometric one.

    Parameters
    ----------
    apparent : float or array_like
        The apparent elevation [rad]; meant for elevations in [-1 deg,
        pi/2] (`Station` applies it there): below, the formula loses its
        meaning, and at -4.4 deg it gives NaN.
    pressure : float or array_like, optional
        Air pressure [hPa], > 0 (default 1010); the refraction scales with
        it.
    temperature : float or array_like, optional
        Air temperature [deg C], above -273 (default 10).

    Returns
    -------
    float or numpy.ndarray
        The refraction [rad], broadcast over the arguments: about 0.01 rad
        (34 arcmin) at the horizon and 0 (to 1e-6 rad) at the zenith.

    Raises
    ------
    TypeError
        When an argument is not a number or an array of them (from NumPy).
    """
    h = np.degrees(apparent)
    scale = (pressure / 1010.0) * (283.0 / (273.0 + temperature))
    return scale * _ARCMIN / np.tan(np.radians(h + 7.31 / (h + 4.4)))


def _refract(el, el_rate, pressure, temperature):
    apply = el > -_DEG
    h = np.where(apply, el, 0.0)

    def slope(ha):  # d(ha - R(ha)) / d ha
        step = 1e-7
        return (
            1.0
            - (bennett_refraction(ha + step, pressure, temperature) - bennett_refraction(ha, pressure, temperature))
            / step
        )

    ha = h + bennett_refraction(h, pressure, temperature)
    for _ in range(3):  # Newton's method on ha - R(ha) = el
        ha = ha - (ha - bennett_refraction(ha, pressure, temperature) - h) / slope(ha)
    return np.where(apply, ha, el), np.where(apply, el_rate / slope(ha), el_rate)


def _float_array(value, name, who):
    try:
        arr = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{who}: {name} must be a real number or an array of them, got {value!r}") from None
    if arr.ndim > 1:
        raise ValueError(f"{who}: {name} must be a number or a one-dimensional array, got shape {arr.shape}")
    return arr


def _itrf_states(eph, who):
    """(epoch, r, v) of an ephemeris in ITRF."""
    eph = state_vectors(eph, who)
    r, v = np.asarray(eph.r), np.asarray(eph.v)
    if eph.frame is not ITRF:
        r, v = eph.frame.transform_to(ITRF, eph.epoch, r, v)
    return eph.epoch, r, v


class _Mask:
    """An elevation mask: a fixed angle or piecewise linear in azimuth."""

    def __init__(self, value, who):
        expected = f"{who}: min_elevation must be an angle [rad], a pair (azimuths, elevations) or an N x 2 array [rad]"
        if not isinstance(value, tuple):
            try:
                arr = np.asarray(value, dtype=np.float64)
            except (TypeError, ValueError):
                raise ValueError(expected) from None
            if arr.ndim == 0:
                self.az, self.fixed = None, float(arr)
                if not -math.pi / 2 <= self.fixed <= math.pi / 2:
                    raise ValueError(f"{who}: min_elevation must be in [-pi/2, pi/2] rad, got {self.fixed!r}")
                return
            if arr.ndim != 2 or arr.shape[1] != 2:
                raise ValueError(f"{expected}, got shape {arr.shape}")
            value = (arr[:, 0], arr[:, 1])
        if len(value) != 2:
            raise ValueError(expected)
        try:
            az, el = (np.asarray(x, dtype=np.float64) for x in value)
        except (TypeError, ValueError):
            raise ValueError(expected) from None
        if az.ndim != 1 or az.shape != el.shape or az.size < 2:
            raise ValueError(f"{who}: the mask must give two or more (azimuth, elevation) pairs")
        if not (np.isfinite(az).all() and np.isfinite(el).all()):
            raise ValueError(f"{who}: the mask must be finite")
        if not (np.diff(az) > 0).all() or az[0] < 0 or az[-1] > 2 * math.pi:
            raise ValueError(f"{who}: the mask's azimuths must increase strictly within [0, 2 pi]")
        if (np.abs(el) > math.pi / 2).any():
            raise ValueError(f"{who}: the mask's elevations must be in [-pi/2, pi/2] rad")
        self.az, self.el = np.ascontiguousarray(az), np.ascontiguousarray(el)

    def __call__(self, az):
        if self.az is None:
            return np.full(np.shape(az), self.fixed)
        # Periodic: the last point joins the first across north.
        return np.interp(az, self.az, self.el, period=2 * math.pi)


class Station(ENU):
    """Ground stations, each called by its `name`, at geodetic latitude,
    longitude and altitude above an ellipsoid.

    One station (numbers) or many (arrays of one length, numbers
    broadcast; `name` then a sequence of names). The station's
    east-north-up frame has ITRF as parent (`rotation_to_parent`); a frame
    needs a single station.

    Parameters
    ----------
    name : str or sequence of str
        The station's name, or one name per station.
    lat : float or array_like
        Geodetic latitude [rad], in [-pi/2, pi/2].
    lon : float or array_like
        Longitude [rad], east positive, any finite value.
    alt : float or array_like, optional
        Altitude above the ellipsoid [m], any finite value (default 0).
    ellipsoid : Ellipsoid, optional
        The Earth's ellipsoid (default WGS84).

    Raises
    ------
    TypeError
        When `ellipsoid` is not an Ellipsoid, `name` is not a str or a
        sequence of str, or `lat`, `lon` or `alt` is not a number or an
        array of them.
    ValueError
        When `lat`, `lon` or `alt` has more than one dimension, they do not
        broadcast to one length, a latitude is outside [-pi/2, pi/2] or
        NaN, a longitude or altitude is not finite, or the number of names
        is not the number of stations.
    """

    parent = ITRF

    def __init__(self, name, lat, lon, alt=0.0, ellipsoid=WGS84):
        who = "Station"
        if not isinstance(ellipsoid, Ellipsoid):
            raise TypeError(f"{who}: ellipsoid must be an Ellipsoid, got {type(ellipsoid).__name__}")
        lat, lon, alt = (_float_array(x, n, who) for x, n in ((lat, "lat"), (lon, "lon"), (alt, "alt")))
        many = max(lat.ndim, lon.ndim, alt.ndim) == 1
        try:
            lat, lon, alt = np.broadcast_arrays(np.atleast_1d(lat), np.atleast_1d(lon), np.atleast_1d(alt))
        except ValueError:
            raise ValueError(f"{who}: lat, lon and alt must have one length") from None
        if not (np.abs(lat) <= math.pi / 2).all():
            raise ValueError(
                f"{who}: lat must be in [-pi/2, pi/2] rad, got {float(lat[~(np.abs(lat) <= math.pi / 2)][0])!r}"
            )
        if not (np.isfinite(lon).all() and np.isfinite(alt).all()):
            raise ValueError(f"{who}: lon and alt must be finite")
        names = [name] if isinstance(name, str) else list(name) if isinstance(name, Sequence) else None
        if names is None or not all(isinstance(n, str) for n in names):
            raise TypeError(f"{who}: name must be a str (or a sequence of str for many stations)")
        if len(names) != lat.size:
            raise ValueError(f"{who}: {len(names)} names for {lat.size} stations")
        self.names = tuple(names)
        self.name = names[0] if not many else "ENU"
        self.many = many
        self.lat, self.lon, self.alt = (np.array(x, dtype=np.float64) for x in (lat, lon, alt))
        for x in (self.lat, self.lon, self.alt):
            x.flags.writeable = False
        self.ellipsoid = ellipsoid
        g = np.zeros(lat.size, dtype=GeoState_dt)
        g["lat"], g["lon"], g["alt"] = lat, lon, alt
        position, _ = ellipsoid.state_vector_from_geodetic_state(g)
        sl, cl, so, co = np.sin(lat), np.cos(lat), np.sin(lon), np.cos(lon)
        east = np.stack([-so, co, np.zeros_like(so)], axis=1)
        north = np.stack([-sl * co, -sl * so, cl], axis=1)
        up = np.stack([cl * co, cl * so, sl], axis=1)
        self.position = position  # ITRF [m], stations x 3
        self._rows = np.ascontiguousarray(np.hstack([position, east, north, up]))

    def __len__(self):
        return len(self.names)

    def __repr__(self):
        if not self.many:
            return (
                f"Station({self.names[0]!r}, lat={float(self.lat[0])!r}, lon={float(self.lon[0])!r}, "
                f"alt={float(self.alt[0])!r}, ellipsoid={self.ellipsoid!r})"
            )
        return f"Station({len(self)} stations: {', '.join(self.names)})"

    def rotation_to_parent(self, epoch):
        """The rotation from this station's east-north-up frame to ITRF.

        Parameters
        ----------
        epoch : Time or anything `Time` reads
            One epoch or many; the rotation is the same at all of them.

        Returns
        -------
        M : numpy.ndarray, shape (N, 3, 3)
            The rotation matrices (unitless), columns east, north, up in ITRF.
        w : numpy.ndarray, shape (N, 3)
            The angular velocity [rad/s]: 0 (the station is fixed in ITRF).

        Raises
        ------
        ValueError
            When the Station holds many stations (a frame needs a single one),
            or `epoch` cannot be read as times (as `Time` raises).
        """
        if self.many:
            raise ValueError("Station.rotation_to_parent: a frame needs a single station")
        n = Time(epoch).size
        m = self._rows[0, 3:].reshape(3, 3).T  # columns east, north, up
        return np.broadcast_to(m, (n, 3, 3)).copy(), np.zeros((n, 3))

    # -- azimuth, elevation, range -----------------------------------------

    def _kernel(self, r, v, light_time, refraction=None):
        """(stations, N, 6) geometry of Earth-fixed states; `refraction`:
        None or (pressure, temperature) for apparent elevations."""
        out = np.empty((len(self), r.shape[0], 6))
        _platform.aer_from_earth_fixed(self._rows, r, v, bool(light_time), _EARTH_RATE, out)
        if refraction is not None:
            out[..., 1], out[..., 4] = _refract(out[..., 1], out[..., 4], *refraction)
        return out

    def aer(self, eph, *, light_time=False, refraction=False, pressure=1010.0, temperature=10.0, as_frame=True):
        """Azimuth, elevation and range, with their rates, of satellites from
        each station.

        Parameters
        ----------
        eph : Ephemeris, sequence of Ephemeris or mapping of name to Ephemeris
            The satellite(s); a `COEEphemeris` or `GeoStateEphemeris` is taken
            through ``to_sv()``, and every frame that reaches ITRF is
            transformed to it.
        light_time : bool, optional
            The satellite where it was when the light left it (default False:
            where it is at the epoch).
        refraction : bool, optional
            Apparent elevations by Bennett's formula (`bennett_refraction`),
            applied above -1 deg (default False: geometric elevations).
        pressure : float, optional
            Air pressure at the station [hPa], > 0 (default 1010), for
            `refraction`.
        temperature : float, optional
            Air temperature at the station [deg C], above -273 (default 10),
            for `refraction`.
        as_frame : bool, optional
            A DataFrame (default), or else a structured array.

        Returns
        -------
        pandas.DataFrame or numpy.ndarray
            The columns ``az`` (from north towards east [rad], in [0, 2 pi)),
            ``el`` [rad], in [-pi/2, pi/2], ``range`` [m], >= 0, ``az_rate``,
            ``el_rate`` [rad/s] and ``range_rate`` [m/s], indexed by epoch, or
            by (station, epoch) for many stations, with a ``satellite`` level
            first for many ephemerides (the positions of a sequence, the keys of
            a mapping). With ``as_frame=False`` a structured array of those
            fields, of shape (satellites, stations, epochs) without the axes of
            one.

        Raises
        ------
        TypeError
            When an ephemeris given is not an ephemeris.
        ValueError
            When an ephemeris has no frame, a sequence or mapping is empty, or
            with ``as_frame=False`` the ephemerides are not of one length.
        """
        who = "Station.aer"
        sats = _satellites(eph, who)
        epochs, rs, vs = zip(*(_itrf_states(e, who) for e in sats.values()), strict=True)
        sizes = [len(r) for r in rs]
        if not as_frame and len(set(sizes)) != 1:
            raise ValueError(f"{who}: as_frame=False needs ephemerides of one length")
        join = (lambda x: x[0]) if len(rs) == 1 else np.concatenate
        out = self._kernel(join(rs), join(vs), light_time, (pressure, temperature) if refraction else None)
        if not as_frame:
            # (stations, satellites x epochs, 6) seen as records (satellites,
            # stations, epochs): a view, no copy.
            grid = out.reshape(len(self), len(sats), sizes[0], 6).transpose(1, 0, 2, 3)
            rec = grid.view([(f, np.float64) for f in _FIELDS])[..., 0]
            return rec[(0 if len(sats) == 1 else slice(None), 0 if not self.many else slice(None))]
        parts = np.split(out, np.cumsum(sizes)[:-1], axis=1)
        # Rows in the order (satellite, station, epoch); the levels keep the
        # order given (categories), so that the index counts as sorted.
        # One ephemeris: the kernel's output is already in that order.
        values = out.reshape(-1, 6) if len(sats) == 1 else np.concatenate([p.reshape(-1, 6) for p in parts])
        epoch = np.concatenate([np.tile(t.datetime64.reshape(-1), len(self)) for t in epochs])
        levels = []
        if len(sats) > 1:
            keys = list(sats)
            codes = np.repeat(np.arange(len(keys)), [n * len(self) for n in sizes])
            levels.append(("satellite", pd.Categorical.from_codes(codes, categories=keys)))
        if self.many:
            codes = np.concatenate([np.repeat(np.arange(len(self)), n) for n in sizes])
            levels.append(("station", pd.Categorical.from_codes(codes, categories=list(self.names))))
        if levels:
            index = pd.MultiIndex.from_arrays(
                [c for _, c in levels] + [epoch], names=[n for n, _ in levels] + ["epoch"]
            )
        else:
            index = pd.DatetimeIndex(epoch, name="epoch")
        # The table holds the fresh kernel output itself (no copy).
        return pd.DataFrame(values, columns=list(_FIELDS), index=index, copy=False)

    def sky_plot(self, eph, min_elevation=0.0, *, station_name=None, ax=None):
        """Plots the tracks of the passes of `eph` over one station on a polar
        azimuth/elevation chart (north up, azimuth clockwise), each labelled
        with its rise time (UTC).

        Parameters
        ----------
        eph : Ephemeris
            One satellite, at least two epochs in increasing order; a
            `COEEphemeris` or `GeoStateEphemeris` is taken through ``to_sv()``.
        min_elevation : float, (azimuths, elevations) or array, optional
            The elevation mask [rad]: a fixed angle in [-pi/2, pi/2] (default
            0), or a mask ``(azimuths, elevations)`` (a pair of arrays, or an
            N x 2 array of pairs, N >= 2) with finite azimuths increasing
            strictly within [0, 2 pi] and elevations in [-pi/2, pi/2],
            interpolated linearly (and across north, from the last point to
            the first).
        station_name : str, optional
            The station to draw, one of `names`; needed for a Station of many.
        ax : matplotlib.axes.Axes, optional
            The axes to draw into; by default a new figure.

        Returns
        -------
        matplotlib.figure.Figure
            The figure drawn (that of `ax` when one is given); the radius is
            the zenith angle [deg], in [0, 90].

        Raises
        ------
        ValueError
            When `station_name` is missing for a Station of many or is not one
            of its names, and as for `passes` (a bad mask, fewer than two
            epochs).
        TypeError
            When `eph` is not an ephemeris.
        """
        from astrovelkin.stations._plots import sky_plot

        return sky_plot(self, eph, min_elevation, station_name=station_name, ax=ax)

    def elevation_plot(self, eph, min_elevation=0.0, *, station_name=None, ax=None):
        """Plots the elevation of `eph` from one station over the span of the
        ephemeris, the mask (a fixed angle) drawn as a line and the passes
        above it shaded.

        Parameters
        ----------
        eph : Ephemeris
            One satellite, at least two epochs in increasing order; a
            `COEEphemeris` or `GeoStateEphemeris` is taken through ``to_sv()``.
        min_elevation : float, (azimuths, elevations) or array, optional
            The elevation mask [rad]: a fixed angle in [-pi/2, pi/2] (default
            0), or a mask ``(azimuths, elevations)`` (a pair of arrays, or an
            N x 2 array of pairs, N >= 2) with finite azimuths increasing
            strictly within [0, 2 pi] and elevations in [-pi/2, pi/2],
            interpolated linearly (and across north, from the last point to
            the first).
        station_name : str, optional
            The station to draw, one of `names`; needed for a Station of many.
        ax : matplotlib.axes.Axes, optional
            The axes to draw into; by default a new figure.

        Returns
        -------
        matplotlib.figure.Figure
            The figure drawn (that of `ax` when one is given); the elevation is
            in degrees, in [-90, 90].

        Raises
        ------
        ValueError
            When `station_name` is missing for a Station of many or is not one
            of its names, and as for `passes` (a bad mask, fewer than two
            epochs).
        TypeError
            When `eph` is not an ephemeris.
        """
        from astrovelkin.stations._plots import elevation_plot

        return elevation_plot(self, eph, min_elevation, station_name=station_name, ax=ax)

    # -- passes ----------------------------------------------------------------

    def passes(self, eph, min_elevation=0.0, *, light_time=False, refraction=False, pressure=1010.0, temperature=10.0):
        """Passes of satellites over each station above an elevation mask.

        Parameters
        ----------
        eph : Ephemeris, sequence of Ephemeris or mapping of name to Ephemeris
            The satellite(s); a `COEEphemeris` or `GeoStateEphemeris` is taken
            through ``to_sv()``, and every frame that reaches ITRF is
            transformed to it.
            Each with at least two epochs, in increasing order.
        min_elevation : float, (azimuths, elevations) or array, optional
            The elevation mask [rad]: a fixed angle in [-pi/2, pi/2] (default
            0), or a mask ``(azimuths, elevations)`` (a pair of arrays, or an
            N x 2 array of pairs, N >= 2) with finite azimuths increasing
            strictly within [0, 2 pi] and elevations in [-pi/2, pi/2],
            interpolated linearly (and across north, from the last point to
            the first).
        light_time : bool, optional
            The satellite where it was when the light left it (default False:
            where it is at the epoch).
        refraction : bool, optional
            Apparent elevations by Bennett's formula (`bennett_refraction`),
            applied above -1 deg (default False: geometric elevations).
        pressure : float, optional
            Air pressure at the station [hPa], > 0 (default 1010), for
            `refraction`.
        temperature : float, optional
            Air temperature at the station [deg C], above -273 (default 10),
            for `refraction`.

        Returns
        -------
        pandas.DataFrame
            One row per pass: ``satellite`` (for many ephemerides), ``station``,
            ``rise``, ``culmination``, ``set`` (datetime64[ns] UTC),
            ``max_elevation`` [rad], in [-pi/2, pi/2], ``duration`` (set -
            rise) and ``cut`` (True for a pass cut by the start or end of the
            data, whose missing rise or set is NaT), in order of rise within
            each (satellite, station).

        Raises
        ------
        TypeError
            When an ephemeris given is not an ephemeris.
        ValueError
            When `min_elevation` is not an angle in [-pi/2, pi/2] or a valid
            mask, an ephemeris has no frame or fewer than two epochs or epochs
            that do not increase, or a sequence or mapping is empty.
        """
        who = "Station.passes"
        mask = _Mask(min_elevation, who)
        sats = _satellites(eph, who)
        epochs, rs, vs = zip(*(_itrf_states(e, who) for e in sats.values()), strict=True)
        offsets = np.array([0, *itertools.accumulate(len(r) for r in rs)], dtype=np.int64)
        join = (lambda x: x[0]) if len(rs) == 1 else np.concatenate
        ns = join([t.int64.reshape(-1) for t in epochs])
        steps = np.diff(ns)
        if len(rs) > 1:
            steps[offsets[1:-1] - 1] = 1  # from one ephemeris to the next
        if min(len(r) for r in rs) < 2 or not (steps > 0).all():
            raise ValueError(f"{who}: the ephemeris needs two or more epochs in increasing order")
        leaps = {}
        span = (ns[0], ns[-1]) if len(rs) == 1 else (ns[offsets[:-1]].min(), ns[offsets[1:] - 1].max())
        if not Time._same_tai_minus_utc(int(span[0]), int(span[1])):
            # A leap second within the data of an ephemeris: searched on
            # TAI, so that the interpolation sees elapsed time.
            ns = ns.copy()
            for k, (a, b) in enumerate(itertools.pairwise(offsets)):
                if not Time._same_tai_minus_utc(int(ns[a]), int(ns[b - 1])):
                    tai = epochs[k]._tai_ns()
                    leaps[k] = (tai, tai - ns[a:b])
                    ns[a:b] = tai
        az, el = (_EMPTY, _EMPTY) if mask.az is None else (mask.az, mask.el)
        rows, max_el = _platform.find_passes(
            self._rows,
            ns,
            np.ascontiguousarray(join(rs), dtype=np.float64),
            np.ascontiguousarray(join(vs), dtype=np.float64),
            offsets,
            mask.fixed if mask.az is None else 0.0,
            az,
            el,
            bool(light_time),
            _EARTH_RATE,
            bool(refraction),
            float(pressure),
            float(temperature),
            1_000,
        )
        when = rows[:, 2:]
        for k, (tai, offset) in leaps.items():
            # Back to UTC by the offset of the sample at or before each time.
            for c in range(3):
                t = when[:, c]  # a view: changed in place
                mine = (rows[:, 0] == k) & (t != _NAT)
                t[mine] -= offset[np.clip(np.searchsorted(tai, t[mine], side="right") - 1, 0, tai.size - 1)]
        # One constructor call over ready columns: building the table costs
        # more than the search itself.
        table = {}
        if len(sats) > 1:
            table["satellite"] = pd.Series(list(sats)).take(rows[:, 0]).to_numpy()
        table["station"] = self._name_array.take(rows[:, 1])
        rise, culmination, end = (when[:, c].view("datetime64[ns]") for c in range(3))
        table.update(rise=rise, culmination=culmination, set=end, max_elevation=max_el)
        table["duration"] = end - rise
        table["cut"] = (rows[:, 2] == _NAT) | (rows[:, 4] == _NAT)
        return pd.DataFrame(table, copy=False)

    @functools.cached_property
    def _name_array(self):
        """The station names as an object array (pandas makes its column of
        strings from it)."""
        return np.array(self.names, dtype=object)


def _satellites(eph, who):
    """A mapping name -> ephemeris of one ephemeris, a sequence or a mapping."""
    if isinstance(eph, Mapping):
        sats = dict(eph)
    elif isinstance(eph, Sequence) and not isinstance(eph, str):
        sats = dict(enumerate(eph))
    else:
        return {0: eph}
    if not sats:
        raise ValueError(f"{who}: no ephemeris given")
    return sats
