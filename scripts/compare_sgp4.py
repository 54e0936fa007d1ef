"""Compares astrovelkin.sgp4 with the sgp4 package on 10^4 varied element
sets over a day (every 10 minutes), near-Earth and deep-space apart, and
prints the largest position and velocity differences and any disagreement
of the status codes.

    .venv/bin/python scripts/compare_sgp4.py [sets] [seed]
"""

import math
import sys

import numpy as np
from sgp4.api import WGS72, Satrec, SatrecArray

from astrovelkin.sgp4 import Catalogue


def elements(n, seed):
    rng = np.random.default_rng(seed)
    return dict(
        ecc=rng.uniform(0, 0.75, n) ** 2,
        inc=rng.uniform(0, 180, n),
        raan=rng.uniform(0, 360, n),
        argp=rng.uniform(0, 360, n),
        mea=rng.uniform(0, 360, n),
        revs=np.exp(rng.uniform(np.log(0.9), np.log(16.5), n)),
        bstar=rng.uniform(-1e-4, 5e-4, n),
    )


def main(n=10_000, seed=1):
    e = elements(n, seed)
    epoch_ns = np.full(n, np.datetime64("2024-03-01T06:00", "ns").astype(np.int64))
    cat = Catalogue._from_fields(
        [""] * n, np.arange(n), epoch_ns, e["bstar"], e["ecc"], e["inc"], e["raan"], e["argp"], e["mea"], e["revs"]
    )
    minutes = np.arange(0, 1441, 10.0)
    r, v, status = cat.states((epoch_ns[0] + np.round(minutes * 6e10).astype(np.int64)).view("datetime64[ns]"))
    deg, sats = math.pi / 180, []
    for i in range(n):
        s = Satrec()
        s.sgp4init(
            WGS72, "i", i, epoch_ns[0] / 86400e9 + 7306.0, e["bstar"][i], 0.0, 0.0, e["ecc"][i], e["argp"][i] * deg,
            e["inc"][i] * deg, e["mea"][i] * deg, e["revs"][i] / (1440 / (2 * math.pi)), e["raan"][i] * deg,
        )  # fmt: skip
        sats.append(s)
    err, rr, vv = SatrecArray(sats).sgp4(
        np.full(minutes.size, sats[0].jdsatepoch), sats[0].jdsatepochF + minutes / 1440
    )
    deep = 1440 / e["revs"] >= 225
    print(f"{n} sets, {minutes.size} epochs each; status codes differ in {(status != err).sum()} samples")
    for name, rows in (("near-Earth", ~deep), ("deep-space", deep)):
        ok = (err[rows] == 0) & (status[rows] == 0)
        dr = np.abs(r[rows][ok] / 1000 - rr[rows][ok]).max(initial=0) * 1000
        dv = np.abs(v[rows][ok] / 1000 - vv[rows][ok]).max(initial=0) * 1000
        print(f"{name}: {rows.sum()} sets, largest difference {dr:.3g} m, {dv:.3g} m/s")


if __name__ == "__main__":
    main(*(int(x) for x in sys.argv[1:3]))
