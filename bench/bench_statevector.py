"""StateVectorEphemeris: one state by position at N = 10 vs 10^6, iteration
per state at two sizes, construction vs NumPy copies of the inputs, and
epoch-range selection vs a bare NumPy mask. Each line prints a ratio against
a baseline measured in this run.

    .venv/bin/python bench/bench_statevector.py
"""

import timeit

import numpy as np

from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

T0 = np.datetime64("2024-01-01T00:00:00", "ns")


def epochs(n):
    return T0 + np.arange(n) * np.timedelta64(10, "s")


def ephemeris(n):
    k = np.arange(n, dtype=np.float64)
    r = np.column_stack([7.0e6 * np.cos(1e-3 * k), 7.0e6 * np.sin(1e-3 * k), np.zeros(n)])
    v = np.column_stack([-7.5e3 * np.sin(1e-3 * k), 7.5e3 * np.cos(1e-3 * k), np.zeros(n)])
    return StateVectorEphemeris(epochs(n), r, v, mass=1000.0)


def best(stmt, number, repeat=5):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number


def item_access(small, large):
    t_small = best(lambda: small[5], 20000)
    t_large = best(lambda: large[500000], 20000)
    print(f"eph[i]              N=10: {t_small * 1e6:7.2f} us   N=1e6: {t_large * 1e6:7.2f} us   "
          f"ratio 1e6/10: {t_large / t_small:5.2f}  (target ~1)")
    return t_small


def iteration(large, t_item):
    short = large[:1000]
    per_small = best(lambda: [s for s in short], 20) / short.size
    n = 200_000
    part = large[:n]
    per_large = best(lambda: [s for s in part], 1, repeat=3) / n
    pairs = best(lambda: [p for p in part.pairwise()], 1, repeat=3) / n
    print(f"iteration per state N=1e3: {per_small * 1e6:6.2f} us   N=2e5: {per_large * 1e6:7.2f} us   "
          f"ratio: {per_large / per_small:5.2f}  (linear: ~1); per state / eph[i]: {per_large / t_item:5.2f}")
    print(f"pairwise per pair   N=2e5: {pairs * 1e6:7.2f} us   ratio to iteration: {pairs / per_large:5.2f}")


def construction(n=10**6):
    t, large = epochs(n), ephemeris(n)
    r, v = large.r.copy(), large.v.copy()
    build = best(lambda: StateVectorEphemeris(t, r, v), 1)
    copies = best(lambda: (Time(t), np.array(r), np.array(v), np.full(n, np.nan)), 1)
    bare = best(lambda: (np.array(t), np.array(r), np.array(v), np.full(n, np.nan)), 1)
    print(f"construction        N=1e6: {build * 1e3:7.2f} ms   Time + numpy.array copies: "
          f"{copies * 1e3:7.2f} ms   ratio: {build / copies:5.2f}  (target: small multiple)")
    print(f"                    bare numpy.array copies of all four inputs: {bare * 1e3:7.2f} ms   "
          f"ratio: {build / bare:5.2f}")


def epoch_range(large):
    lo, hi = "2024-01-02T00:00:00", "2024-01-02T01:00:00"
    i64 = large.epoch.int64
    a, b = Time(lo).int64, Time(hi).int64

    def bare():
        mask = (i64 >= a) & (i64 < b)
        return (large.epoch.datetime64[mask], large.r[mask], large.v[mask], large.mass[mask])

    t_eph = best(lambda: large[lo:hi], 50)
    t_bare = best(bare, 50)
    print(f"eph[t0:t1]          N=1e6 ({large[lo:hi].size} kept): {t_eph * 1e3:7.2f} ms   bare NumPy mask and "
          f"fancy indexing: {t_bare * 1e3:7.2f} ms   ratio: {t_eph / t_bare:5.2f}")


if __name__ == "__main__":
    small, large = ephemeris(10), ephemeris(10**6)
    t_item = item_access(small, large)
    iteration(large, t_item)
    construction()
    epoch_range(large)
