"""interpolate(): 10^6 target epochs, Lagrange degree 8 on positions and
velocities, as a ratio against building and evaluating SciPy's
CubicHermiteSpline (positions with their velocities, the cheapest
interpolant that uses both) on the same samples at the same targets; the
same for Hermite of degree 7.

    .venv/bin/python bench/bench_interpolation.py
"""

import timeit

import numpy as np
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


def main(n=14_401, m=10**6):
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
    print(
        f"interpolate 1e6 targets, Lagrange 8: {ours * 1e3:7.1f} ms   Hermite 7: {hermite * 1e3:7.1f} ms   "
        f"CubicHermiteSpline build + evaluate: {base * 1e3:7.1f} ms"
    )
    print(
        f"ratio Lagrange 8 / CubicHermiteSpline: {ours / base:5.2f}   Hermite 7: {hermite / base:5.2f}  (target <= 1)"
    )


if __name__ == "__main__":
    main()
