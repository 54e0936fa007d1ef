"""Data in and out: reading a 10^5-line OEM (KVN) against numpy.loadtxt of
the same numbers, and the native format's save + load of a 10^6-epoch
ephemeris against numpy.savez + numpy.load of its arrays, ours and the
baseline run in turn. Each row is a ratio against the baseline measured in
this run.

    .venv/bin/python bench/bench_io.py [--quick]   (10^4 lines, 10^5 epochs)
"""

import os
import tempfile
import timeit

import _table
import numpy as np
from _table import Row

from astrovelkin import io
from astrovelkin.state.ephemeris import StateVectorEphemeris, load, save

T0 = np.datetime64("2024-01-01T00:00:00", "ns")


def ephemeris(n):
    k = np.arange(n, dtype=np.float64)
    r = np.column_stack([7.0e6 * np.cos(1e-3 * k), 7.0e6 * np.sin(1e-3 * k), 1e3 * np.sin(k)])
    v = np.column_stack([-7.5e3 * np.sin(1e-3 * k), 7.5e3 * np.cos(1e-3 * k), np.cos(k)])
    return StateVectorEphemeris(T0 + np.arange(n) * np.timedelta64(10, "s"), r, v, mass=1000.0)


def best(stmt, repeat=5):
    return min(timeit.repeat(stmt, number=1, repeat=repeat))


def best_pair(ours, base, repeat=9):
    """Best times of two statements run in turn, so that the load of a
    shared machine weighs on both alike."""
    t_ours, t_base = [], []
    for _ in range(repeat):
        t_ours.append(best(ours, 1))
        t_base.append(best(base, 1))
    return min(t_ours), min(t_base)


def oem_read(folder, n=10**5):
    path = os.path.join(folder, "bench.oem")
    io.write_oem(path, ephemeris(n))
    # The same numbers as a plain table: the six state columns of the data lines.
    with open(path) as f:
        lines = [line.split(None, 1)[1] for line in f if line[:1].isdigit()]
    plain = os.path.join(folder, "bench.txt")
    with open(plain, "w") as f:
        f.writelines(lines)
    assert len(lines) == n
    # A pair takes 0.4 s at 10^5 lines: three are steady.
    ours, base = best_pair(lambda: io.read_oem(path), lambda: np.loadtxt(plain), repeat=3)
    return Row("OEM (KVN) read", n, ours, base, 2.0, "numpy.loadtxt")


def native(folder, n=10**6):
    eph = ephemeris(n)
    path = os.path.join(folder, "bench.npz")
    plain = os.path.join(folder, "plain.npz")
    arrays = {"epoch": eph.epoch.int64, "r": eph.r, "v": eph.v, "mass": eph.mass}

    def ours():
        save(eph, path)
        load(path)

    def base():
        np.savez(plain, **arrays)
        with np.load(plain) as f:
            [f[k] for k in arrays]

    # A pair takes 0.2 s at 10^6 epochs; writing files is noisy: six pairs.
    t_ours, t_base = best_pair(ours, base, repeat=6)
    return Row("native save + load", n, t_ours, t_base, 1.5, "numpy.savez + load")


def rows(quick):
    with tempfile.TemporaryDirectory(dir=".") as folder:
        yield oem_read(folder, 10**4 if quick else 10**5)
        yield native(folder, 10**5 if quick else 10**6)


if __name__ == "__main__":
    _table.main(rows)
