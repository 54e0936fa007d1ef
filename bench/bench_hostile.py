"""Hostile native files: the memory and time the native reader spends on a
small file that declares a huge array and on a deflate bomb, against
numpy.load of the same archive (which allocates or inflates what the file
declares before anything checks it), and the peak memory of an honest load
against numpy.load of its arrays and the construction from them. Peak memory is traced allocation
(tracemalloc, which NumPy reports to), each case on its own.

    .venv/bin/python bench/bench_hostile.py [--quick]   (bomb of 48 MB, 10^5 epochs)
"""

import contextlib
import io
import os
import tempfile
import tracemalloc
import zipfile

import _table
import numpy as np
from _table import Row, best

from astrovelkin.state.ephemeris import StateVectorEphemeris, load, save

T0 = np.datetime64("2024-01-01T00:00:00", "ns")


def ephemeris(n):
    k = np.arange(n, dtype=np.float64)
    r = np.column_stack([7.0e6 * np.cos(1e-3 * k), 7.0e6 * np.sin(1e-3 * k), 1e3 * np.sin(k)])
    return StateVectorEphemeris(T0 + np.arange(n) * np.timedelta64(10, "s"), r, r * 1e-3, mass=1000.0)


def peak(f):
    """Peak traced allocation [bytes] of f() (its exception swallowed)."""
    tracemalloc.start()
    with contextlib.suppress(ValueError, MemoryError, EOFError, OSError):
        f()
    _, top = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return top


def refused(f):
    def call():
        with contextlib.suppress(ValueError, EOFError, OSError):
            f()

    return call


def rewrite(path, change, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path) as z:
        members = {i.filename: z.read(i) for i in z.infolist()}
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in change(members).items():
            z.writestr(name, data)


def npy(array):
    buf = io.BytesIO()
    np.lib.format.write_array(buf, array)
    return buf.getvalue()


def declared(folder, rows):
    """A file of a few kB whose 'r' declares `rows` x 3 float64."""
    path = os.path.join(folder, "declared.npz")
    save(ephemeris(4), path)

    def change(members):
        data = members["r.npy"]
        f = io.BytesIO()
        np.lib.format.write_array_header_1_0(f, {"descr": "<f8", "fortran_order": False, "shape": (rows, 3)})
        return {**members, "r.npy": f.getvalue() + data[data.index(b"\n") + 1 :]}

    rewrite(path, change)
    ours = peak(lambda: load(path))
    base = peak(lambda: np.load(path)["r"])
    size = os.path.getsize(path)
    return Row(
        f"{rows * 24 / 2**20:.0f} MB declared in {size / 1e3:.1f} kB: peak", rows, ours, base, 0.01, "np.load", "B"
    )


def bomb(folder, rows):
    """'r' of `rows` x 3 zeros, deflated (about a thousand times)."""
    path = os.path.join(folder, "bomb.npz")
    save(ephemeris(4), path)
    rewrite(path, lambda m: {**m, "r.npy": npy(np.zeros((rows, 3)))}, zipfile.ZIP_DEFLATED)
    size = os.path.getsize(path)
    case = f"bomb: {rows * 24 / 2**20:.0f} MB from {size / 1e3:.0f} kB"
    yield Row(f"{case}: peak", rows, peak(lambda: load(path)), peak(lambda: np.load(path)["r"]), 0.01, "np.load", "B")
    ours = best(refused(lambda: load(path)))
    base = best(lambda: np.load(path)["r"])
    yield Row(f"{case}: time", rows, ours, base, 0.05, "np.load")


def honest(folder, n):
    path = os.path.join(folder, "honest.npz")
    save(ephemeris(n), path)

    def numpy_load():
        # The arrays by np.load and the ephemeris built from them.
        with np.load(path) as f:
            a = {k: f[k] for k in f.files}
        return StateVectorEphemeris(a["epoch"].view("datetime64[ns]"), a["r"], a["v"], mass=a["mass"])

    return Row("honest load: peak", n, peak(lambda: load(path)), peak(numpy_load), 1.1, "np.load + constructor", "B")


def rows(quick):
    with tempfile.TemporaryDirectory(dir=".") as folder:
        yield declared(folder, 2 * 10**6 if quick else 10**7)
        yield from bomb(folder, 2 * 10**6 if quick else 10**7)
        yield honest(folder, 10**5 if quick else 10**6)


if __name__ == "__main__":
    _table.main(rows)
