"""Loading the shipped IERS data (finals2000A.all, about 20 000 days), in a
fresh interpreter as on first use, against reading the same file line by
line with Python's float() in this run; the target is under 0.5 s.

    .venv/bin/python bench/bench_earth_orientation.py
"""

import subprocess
import sys
import time

import numpy as np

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


def main():
    runs = []
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", FRESH], capture_output=True, text=True, check=True).stdout
        runs.append([float(x) for x in out.split()])
    imports, load = min(r[0] for r in runs), min(r[1] for r in runs)
    path = eo._shipped_file()
    start = time.perf_counter()
    python_reader(path)
    baseline = time.perf_counter() - start
    start = time.perf_counter()
    eo.EarthOrientation.from_file(path)
    again = time.perf_counter() - start
    print(
        f"default Earth-orientation model, first use: {load * 1e3:7.1f} ms (imports before it "
        f"{imports * 1e3:.0f} ms)   target 500 ms: {load / 0.5:5.2f} of it"
    )
    print(
        f"reading finals2000A.all: {again * 1e3:7.1f} ms   Python line reader: {baseline * 1e3:7.1f} ms   "
        f"speed-up: {baseline / again:5.1f}"
    )


if __name__ == "__main__":
    main()
