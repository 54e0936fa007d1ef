"""Files others write: an OEM of 10^5 states read as XML against the same
content as KVN, the KVN read against numpy.loadtxt of its numbers, a gzip
file against its decompression plus the plain read, and 10^4 one-state
segments against the same states in one segment. Each row is a ratio
against the baseline measured in this run, the two run in turn.

    .venv/bin/python bench/bench_files.py [--quick]   (10^4 states, 10^3 segments)
"""

import gzip
import os
import tempfile

import _table
import numpy as np
from _table import Row, best

from astrovelkin import io
from astrovelkin.state.ephemeris import StateVectorEphemeris

T0 = np.datetime64("2024-01-01T00:00:00", "ns")


def ephemeris(n):
    k = np.arange(n, dtype=np.float64)
    r = np.column_stack([7.0e6 * np.cos(1e-3 * k), 7.0e6 * np.sin(1e-3 * k), 1e3 * np.sin(k)])
    v = np.column_stack([-7.5e3 * np.sin(1e-3 * k), 7.5e3 * np.cos(1e-3 * k), np.cos(k)])
    return StateVectorEphemeris(T0 + np.arange(n) * np.timedelta64(10, "s"), r, v)


def in_turn(ours, base, repeat=5):
    """Best times of two functions run in turn, so that the load of a shared
    machine weighs on both alike."""
    t_ours, t_base = [], []
    for _ in range(repeat):
        t_ours.append(best(ours, 1))
        t_base.append(best(base, 1))
    return min(t_ours), min(t_base)


def rows(quick):
    n = 10**4 if quick else 10**5
    segments = 10**3 if quick else 10**4
    with tempfile.TemporaryDirectory() as folder:
        kvn, xml, gz = (os.path.join(folder, name) for name in ("b.oem", "b.xml", "b.oem.gz"))
        eph = ephemeris(n)
        io.write_oem(kvn, eph)
        io.write_oem(xml, eph)
        with open(kvn, "rb") as f:
            raw = f.read()
        with open(gz, "wb") as f:
            f.write(gzip.compress(raw, compresslevel=6))
        plain = os.path.join(folder, "b.txt")
        with open(plain, "w") as f:
            f.writelines(line.split(None, 1)[1] for line in raw.decode().splitlines(True) if line[:1].isdigit())

        ours, base = in_turn(lambda: io.read_oem(xml), lambda: io.read_oem(kvn))
        yield Row("OEM XML read", n, ours, base, 2.0, "KVN read")
        ours, base = in_turn(lambda: io.read_oem(kvn), lambda: np.loadtxt(plain))
        yield Row("OEM KVN read", n, ours, base, 1.5, "numpy.loadtxt")

        def unzip_then_read():
            with open(gz, "rb") as f:
                data = gzip.decompress(f.read())
            with open(kvn, "wb") as f:
                f.write(data)
            return io.read_oem(kvn)

        ours, base = in_turn(lambda: io.read_oem(gz), unzip_then_read)
        yield Row("OEM gzip read", n, ours, base, 1.2, "gunzip + read")

        many, one = (os.path.join(folder, name) for name in ("many.oem", "one.oem"))
        small = ephemeris(segments)
        io.write_oem(many, [small[i : i + 1] for i in range(segments)])
        io.write_oem(one, small)
        ours, base = in_turn(lambda: io.read_oem(many), lambda: io.read_oem(one), repeat=3)
        yield Row("OEM one-state segments read", segments, ours, base, None, "one segment")


if __name__ == "__main__":
    _table.main(rows)
