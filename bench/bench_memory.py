"""Resident memory over 10^5 operations: constructions, conversions and
restores, each run in its own interpreter (side by side), which reads its
resident set size after a warm-up of 10^5 calls and again after the 10^5
calls counted, each time once the collector has run and the C heap has
returned its free pages. A leak of one reference or one small buffer
per call shows as tens of bytes per iteration, and a leak of 1 byte a call
reads as 0.86 to 1.4 bytes; the target is below 1 byte per iteration (an
absolute goal: a NumPy copy of a small array, measured the same way in the
same process, gains nothing either).

    .venv/bin/python bench/bench_memory.py [--quick]   (N = 5 * 10^4)
"""

import concurrent.futures
import ctypes
import gc
import json
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import _table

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


try:
    _malloc_trim = ctypes.CDLL(None).malloc_trim  # glibc
except (OSError, AttributeError):
    _malloc_trim = None


def settled_rss():
    """The resident set once the collector has run and the C heap has given
    its free pages back. Otherwise a leak fills pages that earlier frees left
    resident and shows no growth: a leak of 1 byte a call read as 0.14 bytes
    over 10^6 calls without the trim, 0.96 with it."""
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim(0)
    return rss()


def growth(f, n):
    """Resident bytes gained per call over n calls, after a warm-up of n
    calls. A leak first fills the free blocks that the imports left in the
    interpreter's small-object pools (about 100 KB, which no trim returns);
    a long warm-up lets it do so before the count: a leak of 1.4 bytes a
    call read as 1.4 bytes over 10^5 calls after 10^5, as 1.05 over
    3 * 10^5 after 2 * 10^4."""
    for _ in range(n):
        f()
    before = settled_rss()
    for _ in range(n):
        f()
    return (settled_rss() - before) / n


def child(name, n):
    scope = {}
    exec(SETUP, scope)
    op = eval(OPERATIONS[name], scope)
    import numpy as np

    small = np.ones(3)
    per_op = growth(op, n)
    baseline = growth(lambda: np.array(small), n)
    print(json.dumps({"per_op": per_op, "baseline": baseline}), flush=True)
    return 0


def measure(name, n):
    """The bytes per iteration of one operation, from its own interpreter."""
    done = subprocess.run([sys.executable, __file__, "--child", name, str(n)], capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(f"bench_memory: {name} failed")
    return json.loads(done.stdout.strip().splitlines()[-1])


def rows_of(quick):
    """One row per operation: resident bytes gained per iteration over N
    iterations, measured in a fresh interpreter (goal: below 1 byte). The
    interpreters run side by side, one a core: each reads only its own
    resident set, and no time is measured."""
    n = 5 * 10**4 if quick else 10**5
    workers = min(len(OPERATIONS), len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = pool.map(measure, OPERATIONS, [n] * len(OPERATIONS))
        for name, m in zip(OPERATIONS, results, strict=True):
            yield _table.Row(f"resident growth per call: {name}", n, m["per_op"], None, 1.0, unit="B/iter")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        sys.exit(child(sys.argv[2], int(sys.argv[3])))
    _table.main(rows_of)
