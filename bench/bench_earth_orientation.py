"""Loading the shipped IERS data (finals2000A.all, about 20 000 days), in a
fresh interpreter as on first use (best of three interpreters; the target is
under 0.5 s), and reading the file again against reading the same file line
by line with Python's float() in this run.

    .venv/bin/python bench/bench_earth_orientation.py [--quick]
"""

import subprocess
import sys
import time

import _table
import numpy as np
from _table import Row

from astrovelkin.frames import earth_orientation as eo

FRESH = (
    "import time; t = time.perf_counter(); "
    "from astrovelkin.frames.earth_orientation import EarthOrientation; t1 = time.perf_counter(); "
    "EarthOrientation.default(); print(t1 - t, time.perf_counter() - t1)"
)


def python_reader(path):
    rows = []
    for line in path.read_text().splitlines():
        if line[58:68].strip():
            rows.append((float(line[7:15]), float(line[18:27]), float(line[37:46]), float(line[58:68])))
    return np.array(rows)


def rows(quick):
    runs = []
    for _ in range(2 if quick else 3):
        out = subprocess.run([sys.executable, "-c", FRESH], capture_output=True, text=True, check=True).stdout
        runs.append([float(x) for x in out.split()])
    imports, load = min(r[0] for r in runs), min(r[1] for r in runs)
    path = eo._shipped_file()
    start = time.perf_counter()
    days = len(python_reader(path))
    baseline = time.perf_counter() - start
    start = time.perf_counter()
    eo.EarthOrientation.from_file(path)
    again = time.perf_counter() - start
    yield Row("IERS model, first use (fresh interpreter)", days, load, None, 0.5)
    yield Row("IERS model: imports before first use", days, imports, None, None)
    yield Row("IERS file read again", days, again, baseline, None, "Python float() reader")


if __name__ == "__main__":
    _table.main(rows)
