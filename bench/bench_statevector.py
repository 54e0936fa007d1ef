"""StateVectorEphemeris: one state by position at N = 10 and 10^6, iteration
per state, construction against NumPy copies of the inputs, epoch-range
selection against a bare NumPy mask, and plot() of 10^6 epochs drawn to a PNG
file in memory.

    .venv/bin/python bench/bench_statevector.py [--quick]
"""

import _table
import numpy as np
from _table import Row, best, plot_row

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


def rows(quick):
    n = 100_000 if quick else 1_000_000
    small, large = ephemeris(10), ephemeris(n)
    t_small = best(lambda: small[5], 7, 2000)
    t_large = best(lambda: large[n // 2], 7, 2000)
    yield Row("StateVector eph[i]", n, t_large, None, 1.5e-6)
    yield Row("StateVector eph[i], N = 1e6 / N = 10", n, t_large, t_small, None, "N = 10")
    # The cost per state does not depend on the length (item access reads
    # only the row it returns): 20 000 states are enough for a steady figure.
    part = large[:20_000]
    yield Row("StateVector iteration, per state", part.size, best(lambda: list(part)) / part.size, None, 1.5e-6)

    t, r, v = epochs(n), large.r.copy(), large.v.copy()
    mass = np.full(n, 500.0)
    build = best(lambda: StateVectorEphemeris(t, r, v, mass=mass), 5)
    copies = best(lambda: (np.array(t), np.array(r), np.array(v), np.array(mass)), 5)
    yield Row("StateVector construction", n, build, copies, 1.2, "copying inputs")

    lo, hi = "2024-01-02T00:00:00", "2024-01-02T01:00:00"
    i64, a, b = large.epoch.int64, Time(lo).int64, Time(hi).int64

    def bare():
        mask = (i64 >= a) & (i64 < b)
        return large.epoch.datetime64[mask], large.r[mask], large.v[mask], large.mass[mask]

    yield Row("StateVector eph[t0:t1]", n, best(lambda: large[lo:hi], 5, 5), best(bare, 5, 5), None, "NumPy mask")

    yield plot_row("StateVector plot() + PNG", large)


if __name__ == "__main__":
    _table.main(rows)
