"""COEEphemeris: one state by position, iteration, construction against
copying its inputs (stored forms, and through the kernels: perigee and
apogee altitudes and the mean anomaly), copy(), and plot() of 10^6 epochs drawn to a PNG file in memory.

    .venv/bin/python bench/bench_coe_ephemeris.py [--quick]
"""

import _table
import numpy as np
from _table import Row, best, plot_row

from astrovelkin.state.ephemeris import COEEphemeris


def elements(n, rng):
    return {
        "sma": rng.uniform(7.0e6, 4.2e7, n),
        "ecc": rng.uniform(0.0, 0.8, n),
        "inc": rng.uniform(0.0, np.pi, n),
        "raa": rng.uniform(0.0, 2 * np.pi, n),
        "arp": rng.uniform(0.0, 2 * np.pi, n),
        "tra": rng.uniform(-np.pi, np.pi, n),
    }


def epochs(n):
    return np.datetime64("2024-01-01", "ns") + np.arange(n) * np.timedelta64(1, "s")


def rows(quick):
    rng = np.random.default_rng(20240301)
    n = 100_000 if quick else 1_000_000
    els = elements(n, rng)
    t = epochs(n)
    big = COEEphemeris(t, **els)
    yield Row("COE eph[i]", n, best(lambda: big[n // 2 + 7], 5, 2000), None, 1.5e-6)
    part = big[:20_000]  # the cost per state does not depend on the length
    yield Row("COE iteration, per state", part.size, best(lambda: list(part)) / part.size, None, 1.5e-6)

    mass = np.full(n, 500.0)
    inputs = [t, mass, *els.values()]
    t_copy = best(lambda: [np.array(a) for a in inputs], 5)
    yield Row(
        "COE construction (sma, ecc, tra)",
        n,
        best(lambda: COEEphemeris(t, mass=mass, **els), 5),
        t_copy,
        1.2,
        "copying inputs",
    )
    sma, ecc = els["sma"], els["ecc"]
    alt = {"pge": sma * (1 - ecc) - 6378137.0, "apg": sma * (1 + ecc) - 6378137.0, "mea": els["tra"]}
    angles = {k: els[k] for k in ("inc", "raa", "arp")}
    yield Row(
        "COE construction (pge, apg, mea)",
        n,
        best(lambda: COEEphemeris(t, mass=mass, **alt, **angles)),
        t_copy,
        None,
        "copying inputs",
    )
    yield Row("COE copy()", n, best(big.copy, 5), t_copy, None, "copying inputs")

    yield plot_row("COE plot() + PNG", big)


if __name__ == "__main__":
    _table.main(rows)
