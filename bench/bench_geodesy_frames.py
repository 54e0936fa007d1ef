"""Geodetic conversion and frame transformation on 10^6 samples, each as a
ratio against a straightforward NumPy implementation measured in this run;
then frame transformation with every epoch distinct, with the
precession-nutation interpolated from its grid of nodes against the direct
evaluation at every epoch (over a minute, most of it the direct
evaluation of 10^6 epochs); then the cost of the IERS Earth orientation
(interpolation and tidal terms) on 10^5 distinct epochs against a constant
model (UT1 = UTC + constant, no pole, no tides: the evaluation the frames
had before the IERS data).

    .venv/bin/python bench/bench_geodesy_frames.py
"""

import time
import timeit

import erfa
import numpy as np

from astrovelkin.frames import _transforms
from astrovelkin.frames.frames import GCRF, ITRF, EarthOrientation
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.time.time import Time

N = 10**6


def best(stmt, repeat=3):
    return min(timeit.repeat(stmt, number=1, repeat=repeat))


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


def geodetic():
    r, v = orbit_states(N)
    ours = best(lambda: WGS84.geodetic_state_from_state_vector(r, v))
    base = best(lambda: numpy_geodetic(r, v))
    g = WGS84.geodetic_state_from_state_vector(r, v)
    diff = np.abs(numpy_geodetic(r, v)[2] - g["alt"]).max()
    print(f"geodetic_state_from_state_vector N=1e6: {ours * 1e3:8.1f} ms   NumPy iteration: "
          f"{base * 1e3:8.1f} ms   speed-up: {base / ours:6.1f}   (max |alt difference| {diff:.1e} m)")
    back = best(lambda: WGS84.state_vector_from_geodetic_state(g))
    print(f"state_vector_from_geodetic_state N=1e6: {back * 1e3:8.1f} ms")


def frames(distinct=1000):
    r, v = orbit_states(N, seed=1)
    steps = np.arange(N) // (N // distinct) * (86400 // distinct)
    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + steps.astype("timedelta64[s]"))
    zero = EarthOrientation.constant()  # as the NumPy version: UT1 = UTC, no pole
    ours = best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=zero))
    base = best(lambda: numpy_transform(epoch, r, v))
    got = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=zero)[0]
    diff = np.abs(got - numpy_transform(epoch, r, v)[0]).max()
    print(f"GCRF -> ITRF N=1e6, {distinct} distinct epochs: {ours * 1e3:8.1f} ms   NumPy per-row "
          f"application: {base * 1e3:8.1f} ms   speed-up: {base / ours:6.1f}   (max |r difference| {diff:.1e} m)")


def direct(stmt):
    """Time and result of one run of stmt with the precession-nutation
    evaluated at every epoch."""
    saved, _transforms._MIN_INTERPOLATED = _transforms._MIN_INTERPOLATED, np.inf
    try:
        start = time.perf_counter()
        result = stmt()
        return time.perf_counter() - start, result
    finally:
        _transforms._MIN_INTERPOLATED = saved


def distinct_epochs(n, step):
    """GCRF -> ITRF of n rows, each at its own epoch, `step` seconds apart."""
    r, v = orbit_states(n, seed=2)
    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(step, "s"))
    run = lambda: GCRF.transform_to(ITRF, epoch, r, v)
    ours, got = best(run), run()
    base, expected = direct(run)
    angle = (np.linalg.norm(got[0] - expected[0], axis=1) / np.linalg.norm(r, axis=1)).max()
    span = n * step / 86400
    print(f"GCRF -> ITRF, {n} distinct epochs {step} s apart ({span:.1f} days): interpolated "
          f"{ours * 1e3:8.1f} ms   direct: {base * 1e3:8.1f} ms   speed-up: {base / ours:6.1f}   "
          f"({ours / n * 1e9:.0f} ns per epoch, max rotation difference {angle:.1e} rad)")


def earth_orientation_cost(n=10**5):
    """GCRF -> ITRF of n distinct epochs with the IERS data (tidal terms
    included) against a constant model, at two spacings."""
    r, v = orbit_states(n, seed=3)
    iers, constant = EarthOrientation.default(), EarthOrientation.constant(0.1, 1e-6, 1e-6)
    for step in (1, 60):
        epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(step, "s"))
        ours = best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=iers), repeat=7)
        base = best(lambda: GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=constant), repeat=7)
        print(f"GCRF -> ITRF, {n} distinct epochs {step} s apart: IERS data {ours * 1e3:8.1f} ms   "
              f"constant model: {base * 1e3:8.1f} ms   ratio: {ours / base:5.2f}")


if __name__ == "__main__":
    earth_orientation_cost()
    geodetic()
    frames()
    distinct_epochs(86400, 1)
    distinct_epochs(10**6, 1)
    distinct_epochs(10**6, 60)
