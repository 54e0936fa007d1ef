"""Benchmark: the vectorised element conversions of astrovelkin.state.coe on
10^6 samples against a straightforward NumPy implementation of the same
formulas, timed in the same process. Prints the best of a few runs of each and
the ratio NumPy / astrovelkin (above 1: astrovelkin is faster).

Run with: .venv/bin/python bench/bench_elements.py [N]
"""

import sys
import time

import numpy as np

from astrovelkin.bodies.bodies import Earth
from astrovelkin.datamodel import COE_dt
from astrovelkin.state import coe

GM = Earth.GM
TWO_PI = 2 * np.pi


def best_time(f, repeat=5):
    best = np.inf
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


# ---- the NumPy baselines (no singular cases, ellipses only) ----------------

def np_coe_from_sv(r, v, gm=GM):
    h = np.cross(r, v)
    hn = np.linalg.norm(h, axis=1)
    rn = np.linalg.norm(r, axis=1)
    rv = np.einsum("ij,ij->i", r, v)
    ev = ((np.einsum("ij,ij->i", v, v) - gm / rn)[:, None] * r - rv[:, None] * v) / gm
    ecc = np.linalg.norm(ev, axis=1)
    slr = hn**2 / gm
    hxy = np.hypot(h[:, 0], h[:, 1])
    n = np.stack([-h[:, 1], h[:, 0], np.zeros(len(h))], axis=1) / hxy[:, None]
    hu = h / hn[:, None]
    m = np.cross(hu, n)
    p = ev / ecc[:, None]
    q = np.cross(hu, p)
    out = np.empty(len(r), dtype=COE_dt)
    out["ecc"] = ecc
    out["sma"] = slr / (1 - ecc**2)
    out["inc"] = np.arctan2(hxy, h[:, 2])
    out["raa"] = np.arctan2(h[:, 0], -h[:, 1]) % TWO_PI
    out["arp"] = np.arctan2(np.einsum("ij,ij->i", ev, m), np.einsum("ij,ij->i", ev, n)) % TWO_PI
    out["tra"] = np.arctan2(np.einsum("ij,ij->i", r, q), np.einsum("ij,ij->i", r, p))
    out["slr"] = slr
    return out


def np_sv_from_coe(c, gm=GM):
    e, slr = c["ecc"], c["slr"]
    ct, st = np.cos(c["tra"]), np.sin(c["tra"])
    cr, sr = np.cos(c["raa"]), np.sin(c["raa"])
    ci, si = np.cos(c["inc"]), np.sin(c["inc"])
    ca, sa = np.cos(c["arp"]), np.sin(c["arp"])
    P = np.stack([cr * ca - sr * sa * ci, sr * ca + cr * sa * ci, sa * si], axis=1)
    Q = np.stack([-cr * sa - sr * ca * ci, -sr * sa + cr * ca * ci, ca * si], axis=1)
    radius = slr / (1 + e * ct)
    speed = np.sqrt(gm / slr)
    r = (radius * ct)[:, None] * P + (radius * st)[:, None] * Q
    v = (-speed * st)[:, None] * P + (speed * (e + ct))[:, None] * Q
    return r, v


def np_eca_from_tra(tra, ecc):
    return 2 * np.arctan2(np.sqrt(1 - ecc) * np.sin(tra / 2), np.sqrt(1 + ecc) * np.cos(tra / 2))


def np_mea_from_tra(tra, ecc):
    eca = np_eca_from_tra(tra, ecc)
    return eca - ecc * np.sin(eca)


def np_orp_from_sma(sma, gm=GM):
    return TWO_PI * np.sqrt(sma**3 / gm)


def np_mnm_from_sma(sma, gm=GM):
    return np.sqrt(gm / sma**3)


def main(n):
    rng = np.random.default_rng(1)
    elements = np.empty(n, dtype=COE_dt)
    elements["ecc"] = rng.uniform(0.001, 0.9, n)
    elements["slr"] = rng.uniform(7e6, 4e7, n)
    elements["sma"] = elements["slr"] / (1 - elements["ecc"] ** 2)
    elements["inc"] = rng.uniform(0.01, 3.1, n)
    elements["raa"] = rng.uniform(0, TWO_PI, n)
    elements["arp"] = rng.uniform(0, TWO_PI, n)
    elements["tra"] = rng.uniform(-np.pi, np.pi, n)
    r, v = coe.sv_from_coe(elements)
    tra, ecc, sma = elements["tra"].copy(), elements["ecc"].copy(), elements["sma"].copy()

    cases = [
        ("coe_from_sv", lambda: coe.coe_from_sv(r, v), lambda: np_coe_from_sv(r, v)),
        ("sv_from_coe", lambda: coe.sv_from_coe(elements), lambda: np_sv_from_coe(elements)),
        ("mea_from_tra", lambda: coe.mea_from_tra(tra, ecc), lambda: np_mea_from_tra(tra, ecc)),
        ("eca_from_tra", lambda: coe.eca_from_tra(tra, ecc), lambda: np_eca_from_tra(tra, ecc)),
        ("orp_from_sma", lambda: coe.orp_from_sma(sma), lambda: np_orp_from_sma(sma)),
        ("mnm_from_sma", lambda: coe.mnm_from_sma(sma), lambda: np_mnm_from_sma(sma)),
    ]
    print(f"element conversions, N = {n:,} samples (best of 5)")
    print(f"{'conversion':<14}{'astrovelkin [ms]':>18}{'NumPy [ms]':>14}{'NumPy / astrovelkin':>22}")
    for name, ours, baseline in cases:
        t_ours, t_numpy = best_time(ours), best_time(baseline)
        print(f"{name:<14}{1e3 * t_ours:>18.1f}{1e3 * t_numpy:>14.1f}{t_numpy / t_ours:>22.2f}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
