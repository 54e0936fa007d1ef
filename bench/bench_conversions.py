"""Conversions of the ephemerides against the bare conversion each wraps,
measured in this run: StateVectorEphemeris.to_coe (coe_from_sv) and
to_geostate (the ellipsoid), COEEphemeris.to_sv (sv_from_coe),
GeoStateEphemeris.to_sv (the ellipsoid's inverse), transform_to (the frame
rotation). The difference is what the ephemeris adds: checks, copies and the
element resolution. Then the road elements -> state vectors -> ITRF ->
geodetic of 10^6 epochs one second apart: its time, and its peak resident
memory (in a fresh interpreter) against the arrays its four results hold.

    .venv/bin/python bench/bench_conversions.py [--quick]
"""

import json
import subprocess
import sys
import textwrap

import _table
import numpy as np
from _table import Row, best

from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state.coe import coe_from_sv, sv_from_coe
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

ROAD = textwrap.dedent("""
    import json, resource, sys, time
    import numpy as np
    from astrovelkin.frames.frames import ITRF
    from astrovelkin.state.ephemeris import COEEphemeris
    from astrovelkin.time.time import Time

    n = int(sys.argv[1])
    rng = np.random.default_rng(7)
    epoch = Time(np.datetime64("2024-03-01", "ns") + np.arange(n) * np.timedelta64(1, "s"))
    kw = dict(sma=rng.uniform(7e6, 4e7, n), ecc=rng.uniform(0, 0.5, n), inc=rng.uniform(0, 3, n),
              raa=rng.uniform(0, 6, n), arp=rng.uniform(0, 6, n), tra=rng.uniform(-3, 3, n))
    def rss():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM"):
                    return int(line.split()[1]) * 1024
    def current():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmRSS"):
                    return int(line.split()[1]) * 1024
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # reset the peak to the current size
    before = current()
    start = time.perf_counter()
    coe = COEEphemeris(epoch, **kw)
    sv = coe.to_sv()
    itrf = sv.transform_to(ITRF)
    geo = itrf.to_geostate()
    elapsed = time.perf_counter() - start
    peak = rss() - before  # read before the count below makes copies of the elements
    # The distinct arrays the four results hold (shared epochs or masses once).
    # The element properties return copies: each is kept while counting, so
    # that no later copy takes its address and is counted as the same array.
    kept = []
    fields = {coe: ("ecc", "sma", "inc", "raa", "arp", "tra", "slr", "mass"), sv: ("r", "v", "mass"),
              itrf: ("r", "v", "mass"), geo: ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "mass")}
    arrays = {e.epoch.int64.__array_interface__["data"][0]: e.epoch.int64.nbytes for e in fields}
    for e, names in fields.items():
        for name in names:
            a = getattr(e, name)
            kept.append(a)
            arrays[a.__array_interface__["data"][0]] = a.nbytes
    held = sum(arrays.values())
    print(json.dumps({"seconds": elapsed, "peak": peak, "held": held}))
""")


def orbit(n):
    t = 10.0 * np.arange(n)
    w = 1.1e-3
    r = 7.0e6 * np.stack([np.cos(w * t), 0.6 * np.sin(w * t), 0.8 * np.sin(w * t)], axis=1)
    v = 7.0e6 * w * np.stack([-np.sin(w * t), 0.6 * np.cos(w * t), 0.8 * np.cos(w * t)], axis=1)
    epoch = Time(np.datetime64("2024-01-01T00:00:00", "ns") + (t * 1e9).astype("timedelta64[ns]"))
    return StateVectorEphemeris(epoch, r, v, frame=GCRF)


def rows(quick):
    n = 100_000 if quick else 1_000_000
    eph = orbit(n)
    r, v = eph.r, eph.v
    yield Row("SV.to_coe()", n, best(eph.to_coe), best(lambda: coe_from_sv(r, v)), 1.15, "coe_from_sv")
    itrf = StateVectorEphemeris(eph.epoch, r, v, frame=ITRF)
    yield Row(
        "SV.to_geostate()",
        n,
        best(itrf.to_geostate),
        best(lambda: WGS84.geodetic_state_from_state_vector(r, v)),
        1.15,
        "ellipsoid",
    )
    elements = eph.to_coe()
    table = coe_from_sv(r, v)
    yield Row("COE.to_sv()", n, best(elements.to_sv), best(lambda: sv_from_coe(table)), 1.15, "sv_from_coe")
    geo = itrf.to_geostate()
    g = WGS84.geodetic_state_from_state_vector(r, v)
    yield Row(
        "GeoState.to_sv()",
        n,
        best(geo.to_sv),
        best(lambda: WGS84.state_vector_from_geodetic_state(g)),
        1.15,
        "ellipsoid",
    )
    small = orbit(10_000)
    yield Row(
        "SV.transform_to(ITRF)",
        small.size,
        best(lambda: small.transform_to(ITRF)),
        best(lambda: GCRF.transform_to(ITRF, small.epoch, small.r, small.v)),
        1.15,
        "frame rotation",
    )

    done = subprocess.run([sys.executable, "-c", ROAD, str(n)], capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(1)
    road = json.loads(done.stdout)
    yield Row("road COE -> SV -> ITRF -> geodetic", n, road["seconds"], None, None)
    yield Row("road: peak RSS rise / result arrays", n, road["peak"], road["held"], 1.3, "results", unit="B")


if __name__ == "__main__":
    _table.main(rows)
