"""Geodetic conversion and frame transformations on 10^6 samples: geodetic
coordinates with rates against pyproj's positions alone (and against the
textbook NumPy iteration), on one thread and the speed-up on all threads;
GCRF -> ITRF against ERFA's matrix per distinct epoch applied by NumPy;
TEME -> ITRF with every epoch distinct against pyerfa + NumPy (UTC -> UT1,
GMST 1982, the rotation); the IERS Earth orientation
(interpolation and tidal terms) on 10^5 distinct epochs against a constant
model (UT1 = UTC + constant, no pole, no tides).

    .venv/bin/python bench/bench_geodesy_frames.py [--quick]
"""

import _table
import erfa
import numpy as np
from _table import Row, best, given_outputs_row, scaling_row, scaling_rows, thread_times

from astrovelkin import _platform
from astrovelkin.frames.frames import GCRF, ITRF, TEME, EarthOrientation
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.time.time import Time

try:
    import pyproj
except ImportError:  # the bench extra is not installed
    pyproj = None


def orbit_states(n, seed=0):
    """Positions from LEO to GEO with velocities, in random directions."""
    rng = np.random.default_rng(seed)
    d, e = rng.normal(size=(2, n, 3))
    r = rng.uniform(6.6e6, 4.3e7, (n, 1)) * d / np.linalg.norm(d, axis=1)[:, None]
    return r, 7e3 * e / np.linalg.norm(e, axis=1)[:, None]


def numpy_geodetic(r, v, a=WGS84.a, f=WGS84.f, tol=1e-12):
    """The textbook fixed-point iteration on the latitude, then the rates."""
    e2 = f * (2 - f)
    x, y, z = r.T
    p = np.hypot(x, y)
    lat = np.arctan2(z, p * (1 - e2))
    for _ in range(20):
        n = a / np.sqrt(1 - e2 * np.sin(lat) ** 2)
        new = np.arctan2(z + e2 * n * np.sin(lat), p)
        done = np.abs(new - lat).max() < tol
        lat = new
        if done:
            break
    sl, cl = np.sin(lat), np.cos(lat)
    n = a / np.sqrt(1 - e2 * sl**2)
    alt = p * cl + z * sl - a * np.sqrt(1 - e2 * sl**2)
    lon = np.arctan2(y, x)
    so, co = y / p, x / p
    vx, vy, vz = v.T
    vh = co * vx + so * vy
    m = n * (1 - e2) / (1 - e2 * sl**2)
    return lon, lat, alt, (co * vy - so * vx) / p, (cl * vz - sl * vh) / (m + alt), cl * vh + sl * vz


def numpy_transform(epoch, r, v):
    """GCRF -> ITRF: ERFA's matrix per distinct epoch, applied row by row."""
    distinct, index = np.unique(epoch.int64, return_inverse=True)
    t = Time(distinct.view("datetime64[ns]"))
    m = erfa.c2t06a(*t.tt(), *t.ut1(0.0), 0.0, 0.0)[index]
    r_out = np.einsum("nij,nj->ni", m, r)
    omega = np.array([0.0, 0.0, 2 * np.pi * 1.00273781191135448 / 86400])
    return r_out, np.einsum("nij,nj->ni", m, v) - np.cross(omega, r_out)


def pyerfa_teme_to_itrf(epoch64, r, v):
    """TEME -> ITRF (no polar motion) with pyerfa and NumPy: UTC calendar
    fields -> UTC and UT1 Julian dates, GMST 1982, R3(GMST) and the Earth
    rotation term."""
    days, rem = np.divmod(epoch64.astype(np.int64), 86_400_000_000_000)
    d = days.astype("datetime64[D]")
    month = d.astype("datetime64[M]")
    year = d.astype("datetime64[Y]").astype(int) + 1970
    u1, u2 = erfa.dtf2d(
        "UTC",
        year,
        month.astype(int) % 12 + 1,
        (d - month).astype(int) + 1,
        rem // 3_600_000_000_000,
        rem // 60_000_000_000 % 60,
        rem % 60_000_000_000 / 1e9,
    )
    g = erfa.gmst82(*erfa.utcut1(u1, u2, 0.0))
    c, s = np.cos(g), np.sin(g)
    x = c * r[:, 0] + s * r[:, 1]
    y = c * r[:, 1] - s * r[:, 0]
    w = 7.292115855e-5
    vx = c * v[:, 0] + s * v[:, 1] + w * y
    vy = c * v[:, 1] - s * v[:, 0] - w * x
    return np.stack([x, y, r[:, 2]], axis=1), np.stack([vx, vy, v[:, 2]], axis=1)


def rows(quick):
    n = 100_000 if quick else 1_000_000
    r, v = orbit_states(n)

    def ours():
        return WGS84.geodetic_state_from_state_vector(r, v)

    t_ours, t_all = thread_times(ours)
    if pyproj is not None:
        to_geodetic = pyproj.Transformer.from_crs("EPSG:4978", "EPSG:4979")
        x, y, z = (np.ascontiguousarray(c) for c in r.T)
        t_proj = best(lambda: to_geodetic.transform(x, y, z))
        yield Row("geodetic with rates (1 thread)", n, t_ours, t_proj, 0.8, "pyproj positions")
    yield Row("geodetic with rates (1 thread)", n, t_ours, best(lambda: numpy_geodetic(r, v)), None, "NumPy iteration")
    yield scaling_row("geodetic with rates", n, t_ours, t_all)
    # The kernels with outputs allocated once (no fresh pages to fault in).
    states = np.empty((n, 6))
    a, f = WGS84.a, WGS84.f
    yield given_outputs_row(
        "geodetic with rates", n, lambda: _platform.geodetic_states_from_state_vectors(a, f, r, v, states)
    )
    g = ours()
    yield scaling_rows("geodetic -> r, v", n, lambda: WGS84.state_vector_from_geodetic_state(g))
    g_rows, r_out, v_out = g.view(np.float64).reshape(-1, 6), np.empty((n, 3)), np.empty((n, 3))
    yield given_outputs_row(
        "geodetic -> r, v", n, lambda: _platform.state_vectors_from_geodetic_states(a, f, g_rows, r_out, v_out)
    )

    r, v = orbit_states(n, seed=1)
    distinct = 1000
    steps = np.arange(n) // (n // distinct) * (86400 // distinct)
    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + steps.astype("timedelta64[s]"))
    zero = EarthOrientation.constant()  # as the peers: UT1 = UTC, no pole
    yield Row(
        f"GCRF -> ITRF, {distinct} epochs",
        n,
        best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=zero)),
        best(lambda: numpy_transform(epoch, r, v)),
        None,
        "ERFA + NumPy",
    )

    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(1, "s"))
    yield Row(
        "TEME -> ITRF, distinct epochs",
        n,
        best(lambda: TEME.transform_to(ITRF, epoch, r, v, earth_orientation=zero)),
        best(lambda: pyerfa_teme_to_itrf(epoch.datetime64, r, v)),
        0.5,
        "pyerfa + NumPy",
    )

    k = 10_000 if quick else 100_000
    r, v = orbit_states(k, seed=3)
    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(k) * np.timedelta64(1, "s"))
    iers, constant = EarthOrientation.default(), EarthOrientation.constant(0.1, 1e-6, 1e-6)
    yield Row(
        "GCRF -> ITRF, IERS orientation",
        k,
        best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=iers), 5),
        best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=constant), 5),
        None,
        "constant model",
    )


if __name__ == "__main__":
    _table.main(rows)
