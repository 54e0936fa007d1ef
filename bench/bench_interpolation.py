"""interpolate(): 10^6 target epochs, Lagrange degree 8 on positions and
velocities, as a ratio against building and evaluating SciPy's
CubicHermiteSpline (positions with their velocities, the cheapest
interpolant that uses both) on the same samples at the same targets; the
same for Hermite of degree 7.

    .venv/bin/python bench/bench_interpolation.py [--quick]   (10^5 targets)
"""

import timeit

import _table
import numpy as np
from _table import Row
from scipy.interpolate import CubicHermiteSpline

from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2024-03-20T00:00:00", "ns")


def best(stmt, repeat=9):
    return min(timeit.repeat(stmt, number=1, repeat=repeat))


def circular(t, a=7000e3):
    w = np.sqrt(GM / a**3)
    c, s = np.cos(w * t), np.sin(w * t)
    return np.stack([a * c, a * s, 0 * t], axis=1), np.stack([-a * w * s, a * w * c, 0 * t], axis=1)


def rows(quick, n=14_401):
    m = 10**5 if quick else 10**6
    ts = 60.0 * np.arange(n)  # ten days every minute
    r, v = circular(ts)
    eph = StateVectorEphemeris(T0 + (ts * 1e9).astype("timedelta64[ns]"), r, v)
    rng = np.random.default_rng(1)
    ns = np.sort(rng.integers(0, int(ts[-1] * 1e9), m))
    target = Time(T0 + ns.astype("timedelta64[ns]"))
    tt = ns / 1e9

    def peer():
        spline = CubicHermiteSpline(
            ts,
            np.concatenate([r, v], axis=1),
            np.concatenate([v, -GM * r / np.linalg.norm(r, axis=1)[:, None] ** 3], axis=1),
        )
        return spline(tt)

    ours = best(lambda: eph.interpolate(target))
    hermite = best(lambda: eph.interpolate(target, method="hermite", degree=7))
    base = best(peer)
    yield Row("interpolate(), Lagrange 8", m, ours, base, 1.0, "CubicHermiteSpline")
    yield Row("interpolate(), Hermite 7", m, hermite, base, 1.0, "CubicHermiteSpline")


if __name__ == "__main__":
    _table.main(rows)
