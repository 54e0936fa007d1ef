"""Resident memory over 10^6 operations: constructions, conversions and
restores, each run in its own interpreter, which reads its resident set size
after a warm-up and again after the 10^6 iterations. A leak of one reference
or one small buffer per call shows as tens of bytes per iteration; the target
is below 1 byte per iteration. The baseline is the same measurement over as
many NumPy copies of a small array, in the same process.

    .venv/bin/python bench/bench_memory.py [N]
"""

import gc
import os
import subprocess
import sys
import time

OPERATIONS = {
    "StateVectorEphemeris(...)": "lambda: StateVectorEphemeris(t, r, v, mass=1.0)",
    "COEEphemeris(...)": "lambda: COEEphemeris(t, sma=7e6, ecc=0.1, inc=0.1, raa=0.0, arp=0.0, tra=0.0)",
    "GeoStateEphemeris(rates given)": "lambda: GeoStateEphemeris(t, lon=0.1, lat=0.2, alt=4e5, lon_dot=0.0, "
    "lat_dot=0.0, alt_dot=0.0)",
    "sv.transform_to(own frame)": "lambda: sv.transform_to(GCRF)",
    "coe.to_sv()": "lambda: coe.to_sv()",
    "sv.to_coe()": "lambda: sv.to_coe()",
    "restore (_unpickle_Ephemeris)": "lambda: _unpickle_Ephemeris(Ephemeris, 0x4f9dcfd, (mass, t, GCRF, 2, {'a': 1}))",
    "failed construction (bad r)": "fails(lambda: StateVectorEphemeris(t, r[:, :2], v))",
    "failed restore (bad mass)": "fails(lambda: _unpickle_Ephemeris(Ephemeris, 0x4f9dcfd, (r, t, GCRF, 0)))",
}

SETUP = """
import numpy as np
from astrovelkin.frames.frames import GCRF
from astrovelkin.state.ephemeris import (COEEphemeris, Ephemeris, GeoStateEphemeris, StateVectorEphemeris,
                                         _unpickle_Ephemeris)
from astrovelkin.time.time import Time
t = Time(np.datetime64("2024-01-01T00:00:00", "ns") + np.arange(3) * np.timedelta64(60, "s"))
r = np.array([[7e6, 0.0, 0.0], [0.0, 7e6, 0.0], [0.0, 0.0, 7e6]])
v = np.array([[0.0, 7.5e3, 0.0], [0.0, 0.0, 7.5e3], [7.5e3, 0.0, 0.0]])
mass = np.ones(3)
sv = StateVectorEphemeris(t, r, v)
coe = sv.to_coe()
def fails(f):
    def call():
        try:
            f()
        except (TypeError, ValueError, AssertionError):
            pass
    return call
"""


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def growth(f, n):
    """Resident bytes gained per call over n calls, after a warm-up."""
    for _ in range(min(n, 20000)):
        f()
    gc.collect()
    before = rss()
    for _ in range(n):
        f()
    gc.collect()
    return (rss() - before) / n


def child(name, n):
    scope = {}
    exec(SETUP, scope)
    op = eval(OPERATIONS[name], scope)
    import numpy as np

    small = np.ones(3)
    t0 = time.perf_counter()
    per_op = growth(op, n)
    elapsed = time.perf_counter() - t0
    baseline = growth(lambda: np.array(small), n)
    print(
        f"{name:32s} {per_op:7.3f} B/iter  baseline np.array {baseline:7.3f} B/iter  "
        f"({n:.0e} iterations, {elapsed:5.1f} s)  {'ok' if per_op < 1 else 'ABOVE 1 B/iter'}",
        flush=True,
    )
    return 0 if per_op < 1 else 1


def main(n):
    status = 0
    for name in OPERATIONS:
        status |= subprocess.run([sys.executable, __file__, "--child", name, str(n)]).returncode
    return status


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        sys.exit(child(sys.argv[2], int(sys.argv[3])))
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 10**6))
