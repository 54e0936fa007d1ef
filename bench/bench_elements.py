"""Benchmark: the vectorised element conversions of astrovelkin.state.coe
and Kepler's equation on 10^6 samples against straightforward NumPy
implementations of the same formulas, on one thread, and the speed-up on all
threads.

Run with: .venv/bin/python bench/bench_elements.py [--quick]
"""

import _table
import numpy as np
from _table import Row, best, given_outputs_row, one_thread, scaling_row, thread_times

from astrovelkin import _platform
from astrovelkin.bodies.bodies import Earth
from astrovelkin.datamodel import COE_dt
from astrovelkin.state import coe
from astrovelkin.state.ephemeris import COEEphemeris
from astrovelkin.time.time import Time

GM = Earth.GM
TWO_PI = 2 * np.pi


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


def np_sv_from_mea(c, mea, gm=GM):
    """Newton's method on E - e sin E = M from E = M, then the true anomaly
    and the state vectors."""
    e = c["ecc"]
    E = mea.copy()
    for _ in range(30):
        step = (E - e * np.sin(E) - mea) / (1 - e * np.cos(E))
        E -= step
        if np.abs(step).max() < 1e-14:
            break
    tra = 2 * np.arctan2(np.sqrt(1 + e) * np.sin(E / 2), np.sqrt(1 - e) * np.cos(E / 2))
    full = c.copy()
    full["tra"] = tra
    return np_sv_from_coe(full, gm)


GOALS = {"coe_from_sv": 0.2, "sv_from_coe": 0.3, "mea_from_tra": 0.5, "mea -> r, v": 0.1}


def rows(quick):
    n = 100_000 if quick else 1_000_000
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
    mea = coe.mea_from_tra(tra, ecc)
    epoch = Time(np.datetime64("2024-01-01", "ns") + np.arange(n) * np.timedelta64(1, "s"))
    kw = {k: elements[k].copy() for k in ("sma", "ecc", "inc", "raa", "arp")}

    def kepler():
        return COEEphemeris(epoch, mea=mea, **kw).to_sv()

    # The private kernels with outputs allocated once (the same arrays every
    # call: no fresh pages to fault in).
    r_out, v_out, coe_out, mea_out = np.empty((n, 3)), np.empty((n, 3)), np.empty(n, COE_dt), np.empty(n)
    given = {
        "coe_from_sv": lambda: _platform._coe_from_sv(r, v, GM, coe_out.view(np.float64)),
        "sv_from_coe": lambda: _platform._sv_from_coe(
            elements.view(np.float64), GM, r_out.reshape(-1), v_out.reshape(-1)
        ),
        "mea_from_tra": lambda: _platform._mea_from_tra(tra, ecc, mea_out),
    }

    cases = [
        ("coe_from_sv", lambda: coe.coe_from_sv(r, v), lambda: np_coe_from_sv(r, v)),
        ("sv_from_coe", lambda: coe.sv_from_coe(elements), lambda: np_sv_from_coe(elements)),
        ("mea_from_tra", lambda: coe.mea_from_tra(tra, ecc), lambda: np_mea_from_tra(tra, ecc)),
        ("eca_from_tra", lambda: coe.eca_from_tra(tra, ecc), lambda: np_eca_from_tra(tra, ecc)),
        ("orp_from_sma", lambda: coe.orp_from_sma(sma), lambda: np_orp_from_sma(sma)),
        ("mnm_from_sma", lambda: coe.mnm_from_sma(sma), lambda: np_mnm_from_sma(sma)),
        ("mea -> r, v", kepler, lambda: np_sv_from_mea(elements, mea)),
    ]
    # The all-thread time of a kernel with a goal is taken right after its
    # one-thread time (the ratio of the pair), the rows of the speed-ups
    # follow those of the peers.
    speedups = []
    for name, ours, baseline in cases:
        if name in GOALS:
            t_ours, t_all = thread_times(ours)
            speedups.append(scaling_row(name, n, t_ours, t_all))
            if name in given:
                speedups.append(given_outputs_row(name, n, given[name]))
        else:
            t_ours = one_thread(lambda f=ours: best(f))
        yield Row(
            f"{name} (1 thread)",
            n,
            t_ours,
            best(baseline),
            GOALS.get(name),
            "NumPy Newton" if name.startswith("mea ->") else "NumPy",
        )
    yield from speedups


if __name__ == "__main__":
    _table.main(rows)
