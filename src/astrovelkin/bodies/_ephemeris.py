"""Geometric geocentric positions and velocities of the Sun, the Moon and
the planets.

Model
-----
Positions are geometric: the body where it is at the epoch, seen from the
Earth's centre, with no light time and no aberration. They come from the
JPL DE421 ephemeris (the ``de421.bsp`` file of the ``skyfield-data``
package, read by ``jplephem``; 1899-07-29 .. 2053-10-09), whose axes are
the ICRF axes, taken as GCRF; other frames by ``GCRF.transform_to``. The
planets Mercury, Venus and Mars are their centres, the outer planets the
barycentres of their systems (the file holds no more). Epochs are turned
into TDB (as ``Time.tdb``; for many epochs TDB - TT is interpolated, see
`_tdb`), the argument of the ephemeris; velocities are in metres per TDB
second, which keeps step with the TT second on average (periodic terms
below 2e-8).

Outside DE421's span, or with ``source="analytic"``, the Sun comes from
ERFA's ``epv00`` (the geocentric Sun is minus the Earth's heliocentric
position; 1900-2100) and the Moon from ERFA's ``moon98``; the planets have
no analytic model here. Measured against DE421 over 1900-2050 the
analytic Sun is within 12 km and the Moon within 22 km (tests/test_bodies.py
allows 15 and 25 km).

Evaluation: jplephem opens the file and maps its segments; the Chebyshev
series of every segment a body needs are summed natively for all epochs at
once on the thread pool (``native/core/chebyshev.hpp``; the same values as
jplephem's to 10 micrometres). About 0.4 microseconds an epoch for the Sun
at 10^5 epochs (bench/bench_geometry.py).
"""

from __future__ import annotations

import atexit
from importlib import resources

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames._grid import on_grid
from astrovelkin.time.time import Time, tdb_minus_tt

__all__ = ["body_state"]

_KM = 1000.0
_DAY = 86400.0
_AU = erfa.DAU  # [m]
_SOURCES = ("auto", "de421", "analytic")

# NAIF codes: each body's chain of DE421 segments from the solar-system
# barycentre (0); the Earth is 0 -> 3 -> 399.
_CHAINS = {
    "sun": ((0, 10),),
    "moon": ((0, 3), (3, 301)),
    "mercury": ((0, 1), (1, 199)),
    "venus": ((0, 2), (2, 299)),
    "mars": ((0, 4), (4, 499)),
    "jupiter": ((0, 5),),
    "saturn": ((0, 6),),
    "uranus": ((0, 7),),
    "neptune": ((0, 8),),
}
_EARTH = ((0, 3), (3, 399))

_kernel = None


def _de421():
    """The DE421 kernel, opened once (memory-mapped by jplephem)."""
    global _kernel
    if _kernel is None:
        from jplephem.spk import SPK

        path = resources.files("skyfield_data") / "data" / "de421.bsp"
        _kernel = SPK.open(str(path))
        atexit.register(_kernel.close)
    return _kernel


def _span():
    """First and last TDB Julian date covered by every segment of DE421."""
    segments = _de421().segments
    return max(s.start_jd for s in segments), min(s.end_jd for s in segments)


_segments = {}


def _segment(key):
    """The records of the DE421 segment `key` (a memory-mapped view of the
    file) and its (record size, init, intlen)."""
    if key not in _segments:
        segment = _de421()[key]
        if segment.data_type != 2:
            raise ValueError(f"DE421 segment {key}: data type {segment.data_type}, expected 2")
        values = segment.daf.map_array(segment.start_i, segment.end_i)
        init, intlen, size, count = values[-4:]
        _segments[key] = (values[: int(size) * int(count)], (size, init, intlen))
    return _segments[key]


def _from_de421(name, jd1, jd2):
    # The body's chain of segments added, the Earth's subtracted; the Moon
    # shares the Earth-Moon barycentre with the Earth, so only the last
    # links of both count.
    chain, earth = _CHAINS[name], _EARTH
    if name == "moon":
        chain, earth = chain[1:], earth[1:]
    records, params = [], []
    for keys, sign in ((chain, 1.0), (earth, -1.0)):
        for key in keys:
            values, (size, init, intlen) = _segment(key)
            records.append(values)
            params += [size, init, intlen, sign]
    r = np.zeros((jd1.size, 3))
    v = np.zeros((jd1.size, 3))
    _platform.add_chebyshev_states(records, params, np.ascontiguousarray(jd1), np.ascontiguousarray(jd2), r, v)
    return r * _KM, v * _KM


def _analytic(name, jd1, jd2):
    if name == "sun":
        pvh, _ = erfa.epv00(jd1, jd2)
        return -pvh["p"] * _AU, -pvh["v"] * (_AU / _DAY)
    pv = erfa.moon98(jd1, jd2)  # the Moon: the only other body with a series here
    return pv["p"] * _AU, pv["v"] * (_AU / _DAY)


def _tdb(t):
    """TDB two-part Julian dates of the epochs of `t` (1-D arrays): as
    `Time.tdb`, but with TDB - TT interpolated on nodes every 12 hours of TT
    where the epochs are many and close together (ERFA's series costs about
    9 microseconds an epoch; the interpolation is within 1e-13 s of it over
    1900-2050)."""
    tt1, tt2 = (np.atleast_1d(np.asarray(x, dtype=np.float64)) for x in t.tt())
    if tt1.size >= 128:
        # The grid pays where it needs far fewer nodes (two a day and the
        # stencil's six) than there are epochs.
        days = tt1 + tt2
        if 2 * (2 * (days.max() - days.min()) + 6) <= tt1.size:
            values, _ = on_grid(tt1, tt2, 2, lambda a, b: (tdb_minus_tt(a, b),))
            return tt1, tt2 + values[0] / _DAY
    return tt1, tt2 + tdb_minus_tt(tt1, tt2) / _DAY


def body_state(name, epoch, frame, source, who):
    """(r, v) N x 3 [m, m/s] of the body `name` at `epoch` in `frame`."""
    from astrovelkin.frames.frames import GCRF, Frame

    if not isinstance(source, str) or source.lower() not in _SOURCES:
        raise ValueError(f"{who}: source must be one of {', '.join(map(repr, _SOURCES))}, got {source!r}")
    source = source.lower()
    if source == "analytic" and name not in ("sun", "moon"):
        raise ValueError(f"{who}: source='analytic' is available for the Sun and the Moon only")
    try:
        target = Frame[frame]
    except KeyError:
        raise ValueError(f"{who}: frame must be a Frame or a frame name, got {frame!r}") from None
    if target is None:
        raise ValueError(f"{who}: frame must be a Frame or a frame name, got None")
    t = epoch if isinstance(epoch, Time) else Time(epoch)
    scalar = t.ndim == 0
    jd1, jd2 = _tdb(t)
    r = np.empty((jd1.size, 3))
    v = np.empty((jd1.size, 3))
    first, last = _span()
    jd = jd1 + jd2
    inside = (jd >= first) & (jd <= last) if source != "analytic" else np.zeros(jd.size, bool)
    if source == "de421" and not inside.all():
        raise ValueError(f"{who}: source='de421' covers 1899-07-29 .. 2053-10-09 (TDB); an epoch lies outside")
    if inside.any():
        r[inside], v[inside] = _from_de421(name, jd1[inside], jd2[inside])
    if not inside.all():
        out = ~inside
        if name not in ("sun", "moon"):
            raise ValueError(f"{who}: the planets are known over DE421's span only, 1899-07-29 .. 2053-10-09 (TDB)")
        r[out], v[out] = _analytic(name, jd1[out], jd2[out])
    if target is not GCRF:
        flat = t if not scalar else Time(t.datetime64.reshape(1))
        r, v = GCRF.transform_to(target, flat, r, v)
    return (r[0], v[0]) if scalar else (r, v)
