"""Element conversions of astrovelkin.state.coe as Python users see them:
accuracy against 40-digit mpmath evaluations of the same double inputs,
round trips, the singular conventions, and the handling of array input."""

import inspect
import math

import mpmath as mp
import numpy as np
import pytest

from astrovelkin.bodies.bodies import Earth, Moon
from astrovelkin.datamodel import COE_dt
from astrovelkin.state import coe

GM = Earth.GM
RE = Earth.Re
mp.mp.dps = 40


def err(a, b):
    """The one error measure: absolute near zero, relative elsewhere."""
    return abs(a - b) / max(1.0, abs(a), abs(b))


# ---- mpmath references (textbook formulas, evaluated in 40 digits) --------


def mp_eca_from_tra(tra, ecc):
    t, e = mp.mpf(tra), mp.mpf(ecc)
    if e < 1:
        k = mp.nint(t / (2 * mp.pi))
        return 2 * mp.atan(mp.sqrt((1 - e) / (1 + e)) * mp.tan((t - 2 * mp.pi * k) / 2)) + 2 * mp.pi * k
    if e > 1:
        return 2 * mp.atanh(mp.sqrt((e - 1) / (e + 1)) * mp.tan(t / 2))
    return mp.tan(t / 2)


def mp_mea_from_eca(eca, ecc):
    x, e = mp.mpf(eca), mp.mpf(ecc)
    if e < 1:
        return x - e * mp.sin(x)
    if e > 1:
        return e * mp.sinh(x) - x
    return x + x**3 / 3


def mp_tra_from_mea(mea, ecc):
    """Kepler's equation by Newton's method in 40 digits, then the true anomaly."""
    m, e = mp.mpf(mea), mp.mpf(ecc)
    if e < 1:
        k = mp.nint(m / (2 * mp.pi))
        m -= 2 * mp.pi * k
        f, df, x = (lambda x: x - e * mp.sin(x) - m), (lambda x: 1 - e * mp.cos(x)), mp.pi * mp.sign(m)
    elif e > 1:
        f, df = (lambda x: e * mp.sinh(x) - x - m), (lambda x: e * mp.cosh(x) - 1)
        x = mp.asinh(m / e) + mp.sign(m) * min(1, abs(m) ** (mp.mpf(1) / 3) * 2)
    else:
        f, df, x = (lambda x: x + x**3 / 3 - m), (lambda x: 1 + x * x), mp.cbrt(3 * m)
    for _ in range(500):
        step = f(x) / df(x)
        x -= step
        if abs(step) <= abs(x) * mp.mpf(10) ** -35:
            break
    if e < 1:
        return 2 * mp.atan2(mp.sqrt(1 + e) * mp.sin(x / 2), mp.sqrt(1 - e) * mp.cos(x / 2)) + 2 * mp.pi * k
    if e > 1:
        return 2 * mp.atan(mp.sqrt((e + 1) / (e - 1)) * mp.tanh(x / 2))
    return 2 * mp.atan(x)


def mp_coe_from_sv(r, v, gm=GM):
    """Elements with the textbook formulas: sma from the energy, angles from
    acos and quadrant tests (a different route from the library's)."""
    r = [mp.mpf(float(x)) for x in r]
    v = [mp.mpf(float(x)) for x in v]

    def dot(a, b):
        return sum(p * q for p, q in zip(a, b, strict=True))

    mu = mp.mpf(gm)
    rn, v2, rv = mp.sqrt(dot(r, r)), dot(v, v), dot(r, v)
    h = [r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]]
    hn = mp.sqrt(dot(h, h))
    ev = [((v2 - mu / rn) * r[i] - rv * v[i]) / mu for i in range(3)]
    e = mp.sqrt(dot(ev, ev))
    n = [-h[1], h[0], 0]
    nn = mp.sqrt(dot(n, n))
    arp = mp.acos(dot(n, ev) / (nn * e))
    tra = mp.acos(dot(ev, r) / (e * rn))
    return {
        "ecc": e,
        "sma": -mu / (2 * (v2 / 2 - mu / rn)),
        "inc": mp.acos(h[2] / hn),
        "raa": mp.atan2(h[0], -h[1]) % (2 * mp.pi),
        "arp": 2 * mp.pi - arp if ev[2] < 0 else arp,
        "tra": -tra if rv < 0 else tra,
        "slr": hn**2 / mu,
    }


def random_elements(rng, n, kind):
    """n random COE_dt records of one kind of orbit, any orientation."""
    out = np.empty(n, dtype=COE_dt)
    ecc = {"ellipse": rng.uniform(0, 0.999, n), "hyperbola": rng.uniform(1.001, 10, n)}[kind]
    rp = RE + 200e3 + rng.uniform(0, 1e8, n)
    out["ecc"] = ecc
    out["slr"] = rp * (1 + ecc)
    out["sma"] = out["slr"] / (1 - ecc**2)
    out["inc"] = rng.uniform(0, math.pi, n)
    out["raa"] = rng.uniform(0, 2 * math.pi, n)
    out["arp"] = rng.uniform(0, 2 * math.pi, n)
    tra_max = math.pi if kind == "ellipse" else 0.99 * np.arccos(-1 / ecc)
    out["tra"] = tra_max * rng.uniform(-1, 1, n)
    return out


# ---- the module surface ----------------------------------------------------


def test_public_names_and_defaults():
    assert coe._2pi == 2 * math.pi
    for name in coe.__all__:
        assert callable(getattr(coe, name)) or name == "_2pi"
    for f in (coe.coe_from_sv, coe.sv_from_coe, coe.orp_from_sma, coe.mnm_from_sma):
        assert inspect.signature(f).parameters["GM"].default == Earth.GM
    # Kernels take their arguments by name too, in the documented order.
    assert coe.c_sma_from_ecc_pge(ecc=0.1, pge=500e3, Re=RE) == coe.c_sma_from_ecc_pge(0.1, 500e3, RE)
    assert coe.c_apg_from_sma_ecc(sma=7e6, ecc=0.01, Re=RE) == pytest.approx(7e6 * 1.01 - RE, rel=1e-15)


# ---- accuracy --------------------------------------------------------------

ANOMALY_REGIMES = {
    # (eccentricities, mean anomalies) generators, seeded per regime
    "ellipse": lambda g, n: (g.uniform(0, 0.99, n), g.uniform(-math.pi, math.pi, n)),
    "near-parabolic ellipse": lambda g, n: (1 - 10 ** g.uniform(-15, -3, n), 10 ** g.uniform(-18, 0, n)),
    "near-parabolic hyperbola": lambda g, n: (1 + 10 ** g.uniform(-15, -3, n), 10 ** g.uniform(-18, 2, n)),
    "hyperbola": lambda g, n: (10 ** g.uniform(0.01, 3, n), 10 ** g.uniform(-6, 12, n)),
    "parabola": lambda g, n: (np.ones(n), 10 ** g.uniform(-12, 12, n)),
    "revolutions": lambda g, n: (g.uniform(0, 0.9, n), g.uniform(-1e6, 1e6, n)),
}


@pytest.mark.parametrize("regime", ANOMALY_REGIMES, ids=str)
def test_tra_from_mea_matches_mpmath(regime):
    ecc, mea = ANOMALY_REGIMES[regime](np.random.default_rng(7), 40)
    for e, m in zip(ecc, mea, strict=True):
        tra = coe.c_tra_from_mea(m, e)
        ref = float(mp_tra_from_mea(m, e))
        assert abs(tra - ref) <= 4 * math.ulp(ref), (m, e, tra, ref)


def condition(f, x):
    """1 + |x f'(x) / f(x)|: how much one ulp of x moves f in ulps."""
    x = mp.mpf(float(x))
    return 1 + float(abs(x * mp.diff(f, x) / f(x)))


@pytest.mark.parametrize("regime", ANOMALY_REGIMES, ids=str)
def test_mea_and_eca_from_tra_match_mpmath(regime):
    ecc, mea = ANOMALY_REGIMES[regime](np.random.default_rng(11), 40)
    tra = np.array([coe.c_tra_from_mea(m, e) for e, m in zip(ecc, mea, strict=True)])
    got_eca, got_mea = coe.eca_from_tra(tra, ecc), coe.mea_from_tra(tra, ecc)
    for t, e, eca, m in zip(tra, ecc, got_eca, got_mea, strict=True):
        # Within a few ulp, times the conditioning (large near the asymptotes).
        def to_eca(x, e=e):
            return mp_eca_from_tra(x, e)

        def to_mea(x, e=e):
            return mp_mea_from_eca(mp_eca_from_tra(x, e), e)

        ref_eca, ref_mea = float(to_eca(t)), float(to_mea(t))
        assert abs(eca - ref_eca) <= 4 * condition(to_eca, t) * math.ulp(ref_eca), (t, e, eca, ref_eca)
        assert abs(m - ref_mea) <= 4 * condition(to_mea, t) * math.ulp(ref_mea), (t, e, m, ref_mea)


def test_near_parabolic_mean_anomaly_keeps_its_digits():
    # E - e sin E evaluated directly would return noise here.
    tra, ecc = 0.3, 1 - 1e-13
    ref = float(mp_mea_from_eca(mp_eca_from_tra(tra, ecc), ecc))
    assert ref < 1e-19
    assert abs(coe.mea_from_tra(tra, ecc) - ref) <= 4 * math.ulp(ref)


def test_coe_from_sv_matches_mpmath():
    rng = np.random.default_rng(3)
    states = coe.sv_from_coe(np.concatenate([random_elements(rng, 6, "ellipse"), random_elements(rng, 6, "hyperbola")]))
    got = coe.coe_from_sv(*states)
    for row, r, v in zip(got, *states, strict=True):
        ref = {name: float(value) for name, value in mp_coe_from_sv(r, v).items()}
        # Rounding of the state moves ecc by ~1e-16 absolute: sma by that over
        # |1 - ecc^2|, arp and tra by that over ecc.
        assert err(row["ecc"], ref["ecc"]) <= 1e-15
        assert err(row["slr"] / ref["slr"], 1.0) <= 1e-15
        assert err(row["sma"] / ref["sma"], 1.0) <= 1e-15 * (1 + 2 * ref["ecc"] / abs(1 - ref["ecc"] ** 2))
        for name in ("inc", "raa"):
            assert err(row[name], ref[name]) <= 1e-14, name
        for name in ("arp", "tra"):
            assert err(row[name], ref[name]) <= 1e-14 / min(1.0, ref["ecc"]), name


@pytest.mark.parametrize("ecc", [0.999, 1 - 1e-6, 1 + 1e-6, 1.001])
def test_sma_near_ecc_one_keeps_its_digits(ecc):
    # slr / (1 - ecc^2) would lose ~1e-16 / |1 - ecc| to the rounding of ecc.
    rng = np.random.default_rng(7)
    elements = random_elements(rng, 8, "ellipse" if ecc < 1 else "hyperbola")
    elements["ecc"] = ecc
    elements["slr"] = 7e6 * (1 + rng.random(8))
    elements["sma"] = elements["slr"] / (1 - ecc * ecc)
    if ecc > 1:
        elements["tra"] = rng.uniform(-1.5, 1.5, 8)
    states = coe.sv_from_coe(elements)
    for row, r, v in zip(coe.coe_from_sv(*states), *states, strict=True):
        ref = float(mp_coe_from_sv(r, v)["sma"])
        assert abs(row["sma"] - ref) <= 4 * math.ulp(ref), (row["sma"], ref)


@pytest.mark.parametrize("kind", ["ellipse", "hyperbola"])
def test_element_round_trips(kind):
    rng = np.random.default_rng(2024)
    elements = random_elements(rng, 10_000, kind)
    r, v = coe.sv_from_coe(elements)
    back = coe.coe_from_sv(r, v)
    for name in ("ecc", "inc", "raa", "arp", "tra"):
        np.testing.assert_allclose(back[name], elements[name], rtol=1e-9, atol=1e-9, err_msg=name)
    for name in ("sma", "slr"):
        np.testing.assert_allclose(back[name], elements[name], rtol=1e-9, err_msg=name)
    r2, v2 = coe.sv_from_coe(back)
    np.testing.assert_allclose(r2, r, rtol=0, atol=1e-12 * np.abs(r).max())
    np.testing.assert_allclose(v2, v, rtol=0, atol=1e-12 * np.abs(v).max())


# ---- singular orbits ---------------------------------------------------------


def one(ecc, inc, raa, arp, tra, slr=7e6):
    return np.array([(ecc, slr / (1 - ecc**2), inc, raa, arp, tra, slr)], dtype=COE_dt)


@pytest.mark.parametrize(
    "given, expected",
    [
        # circular: arp = 0, tra from the node (arp moves into tra)
        (one(0.0, 0.9, 0.0, 0.5, 1.5), dict(ecc=0.0, inc=0.9, raa=0.0, arp=0.0, tra=2.0)),
        # equatorial: raa = 0, arp from the x axis
        (one(0.2, 0.0, 1.0, 0.5, 0.3), dict(ecc=0.2, inc=0.0, raa=0.0, arp=1.5, tra=0.3)),
        # circular equatorial: tra is the true longitude
        (one(0.0, 0.0, 1.0, 0.5, 0.25), dict(ecc=0.0, inc=0.0, raa=0.0, arp=0.0, tra=1.75)),
        # retrograde equatorial: angles from the x axis in the sense of motion
        (one(0.0, math.pi, 0.0, 0.0, 1.0), dict(ecc=0.0, inc=math.pi, raa=0.0, arp=0.0, tra=1.0)),
    ],
    ids=["circular", "equatorial", "circular-equatorial", "retrograde-equatorial"],
)
def test_singular_orbits_follow_one_convention(given, expected):
    r, v = coe.sv_from_coe(given)
    back = coe.coe_from_sv(r, v)
    for name, value in expected.items():
        assert err(back[name][0], value) <= 1e-14, name
    # The singular values themselves come out exactly.
    if expected["ecc"] == 0:
        assert back["ecc"][0] == 0 and back["arp"][0] == 0
    if expected["inc"] in (0.0, math.pi):
        assert back["inc"][0] == expected["inc"] and back["raa"][0] == 0
    r2, v2 = coe.sv_from_coe(back)
    np.testing.assert_allclose(r2, r, rtol=1e-15, atol=1e-8)
    np.testing.assert_allclose(v2, v, rtol=1e-15, atol=1e-11)


def test_parabola_uses_slr():
    p = 1.4e7
    elements = np.array([(1.0, math.inf, 0.3, 0.2, 0.1, 0.0, p), (1.0, math.inf, 0.3, 0.2, 0.1, 2.0, p)], dtype=COE_dt)
    r, v = coe.sv_from_coe(elements)
    assert np.linalg.norm(r[0]) == pytest.approx(p / 2, rel=1e-15)
    assert np.linalg.norm(v[0]) == pytest.approx(math.sqrt(2 * GM / (p / 2)), rel=1e-15)
    back = coe.coe_from_sv(r, v)
    np.testing.assert_allclose(back["ecc"], 1.0, atol=1e-15)
    np.testing.assert_allclose(back["slr"], p, rtol=1e-15)
    np.testing.assert_allclose(back["tra"], [0.0, 2.0], atol=1e-14)


def test_periods_and_mean_motions():
    sma = np.array([7e6, -7e6, math.inf])
    np.testing.assert_allclose(
        coe.orp_from_sma(sma), [2 * math.pi * math.sqrt(7e6**3 / GM), math.inf, math.inf], rtol=1e-15
    )
    np.testing.assert_allclose(coe.mnm_from_sma(sma, GM=Moon.GM), [math.sqrt(Moon.GM / 7e6**3)] * 2 + [0.0], rtol=1e-15)
    assert isinstance(coe.orp_from_sma(7e6), np.float64)  # scalar in, scalar out
    assert coe.mnm_from_sma(np.full((2, 3), 7e6)).shape == (2, 3)


# ---- array input -----------------------------------------------------------


@pytest.mark.parametrize(
    "call, shape",
    [
        (lambda: coe.coe_from_sv(np.empty((0, 3)), np.empty((0, 3))), (0,)),
        (lambda: coe.coe_from_sv([], []), (0,)),
        (lambda: coe.sv_from_coe(np.empty(0, COE_dt))[0], (0, 3)),
        (lambda: coe.orp_from_sma(np.empty(0)), (0,)),
        (lambda: coe.mnm_from_sma([]), (0,)),
        (lambda: coe.mea_from_tra(np.empty(0), 0.5), (0,)),
        (lambda: coe.eca_from_tra(np.empty(0), np.empty(0)), (0,)),
    ],
    ids=[
        "coe_from_sv",
        "coe_from_sv-lists",
        "sv_from_coe",
        "orp_from_sma",
        "mnm_from_sma",
        "mea_from_tra",
        "eca_from_tra",
    ],
)
def test_empty_inputs_give_empty_results(call, shape):
    assert call().shape == shape


def test_any_float_layout_is_read_and_never_modified():
    rng = np.random.default_rng(5)
    elements = random_elements(rng, 8, "ellipse")
    r, v = coe.sv_from_coe(elements)
    expected = coe.coe_from_sv(r, v)
    big_r, big_v = np.zeros((16, 3)), np.zeros((16, 3))
    big_r[::2], big_v[::2] = r, v
    readonly_r, readonly_v = r.copy(), v.copy()
    readonly_r.flags.writeable = readonly_v.flags.writeable = False
    layouts = {
        "strided": (big_r[::2], big_v[::2]),
        "read-only": (readonly_r, readonly_v),
        "fortran": (np.asfortranarray(r), np.asfortranarray(v)),
        "big-endian": (r.astype(">f8"), v.astype(">f8")),
        "lists": (r.tolist(), v.tolist()),
    }
    for name, (rr, vv) in layouts.items():
        before = np.array(rr, dtype=float)
        got = coe.coe_from_sv(rr, vv)
        assert np.array_equal(got, expected), name
        assert np.array_equal(np.array(rr, dtype=float), before), name
    # Other float types are converted once.
    assert coe.coe_from_sv(r.astype(np.float32), v.astype(np.float32)).dtype == COE_dt
    # Structured input: strided, read-only, or with other field order and types.
    frozen = elements.copy()
    frozen.flags.writeable = False
    other = np.empty(8, dtype=[(n, "<f4" if n == "sma" else ">f8") for n in reversed(COE_dt.names)] + [("x", "i4")])
    for n in COE_dt.names:
        other[n] = elements[n]
    for given in (np.repeat(elements, 2)[::2], frozen, other):
        np.testing.assert_array_equal(coe.sv_from_coe(given)[0], r)
    # One record counts as one sample.
    np.testing.assert_array_equal(coe.sv_from_coe(elements[3])[0], r[3:4])


def test_anomalies_broadcast():
    tra = np.array([[0.1, 0.2, 0.3], [1.0, 2.0, 3.0]])
    ecc = np.array([0.0, 0.5, 1.0])
    got = coe.mea_from_tra(tra, ecc)
    assert got.shape == (2, 3)
    assert got[1, 2] == coe.mea_from_tra(3.0, 1.0)
    assert got[0, 0] == 0.1  # circle: the anomalies coincide
    assert coe.eca_from_tra(0.7, 0.3) == coe.eca_from_tra([0.7], [0.3])[0]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: coe.coe_from_sv(np.zeros((2, 2)), np.zeros((2, 2))),
            ValueError,
            r"r must have shape \(N, 3\), got \(2, 2\)",
        ),
        (
            lambda: coe.coe_from_sv(np.ones((2, 3)), np.ones((3, 3))),
            ValueError,
            r"r and v must have the same shape, got \(2, 3\) and \(3, 3\)",
        ),
        (
            lambda: coe.coe_from_sv(np.ones((2, 3)), np.ones((2, 3), dtype=int)),
            TypeError,
            r"v must hold floating-point values, got dtype int64",
        ),
        (
            lambda: coe.coe_from_sv(np.ones((1, 3)), np.ones((1, 3)), GM="big"),
            TypeError,
            r"GM must be a real number, got str",
        ),
        (
            lambda: coe.coe_from_sv(np.ones((1, 3)), np.ones((1, 3)), GM=-1.0),
            ValueError,
            r"GM must be a positive, finite gravitational parameter",
        ),
        (
            lambda: coe.coe_from_sv([[7e6, 0, 0], [7e6, 0, 0]], [[0, 7e3, 0], [-1e3, 0, 0]]),
            ValueError,
            r"sample 1: r and v must not be parallel",
        ),
        (lambda: coe.sv_from_coe(np.zeros((2, 7))), TypeError, r"coe must be a structured array"),
        (
            lambda: coe.sv_from_coe(np.zeros(2, [(n, float) for n in COE_dt.names[:-1]])),
            TypeError,
            r"coe lacks the field 'slr'",
        ),
        (lambda: coe.sv_from_coe(np.zeros((2, 2), COE_dt)), ValueError, r"coe must be one-dimensional"),
        (lambda: coe.sv_from_coe(np.zeros(2, COE_dt)), ValueError, r"sample 0: slr must be a positive"),
        (
            lambda: coe.sv_from_coe(one(2.0, 0.1, 0.0, 0.0, 2.2)),
            ValueError,
            r"sample 0: tra must be between the asymptotes",
        ),
        (
            lambda: coe.mea_from_tra(np.zeros(3), np.zeros(2)),
            ValueError,
            r"tra and ecc must have broadcastable shapes, got \(3,\) and \(2,\)",
        ),
        (lambda: coe.mea_from_tra([1, 2], 0.1), TypeError, r"tra must hold floating-point values, got dtype int64"),
        (lambda: coe.eca_from_tra([0.5, 2.5], 1.5), ValueError, r"sample 1: tra must be between the asymptotes"),
        (lambda: coe.orp_from_sma("7e6"), TypeError, r"sma must hold floating-point values, got dtype <U3"),
        (lambda: coe.orp_from_sma([7e6, 0.0]), ValueError, r"sample 1: sma must be non-zero \(got 0\)"),
        (
            lambda: coe.c_sma_from_orp(-5400.0, GM),
            ValueError,
            r"^orp must be a positive, finite orbital period \[s\] \(got -5400\)$",
        ),
        (lambda: coe.c_ecc_from_pge_apg(500e3, 400e3, RE), ValueError, r"^apg must be at least pge \(got 400000\)$"),
        (lambda: coe.c_apg_from_sma_ecc(7e6, 1.5, RE), ValueError, r"sma must be negative and finite for ecc > 1"),
        (lambda: coe.c_tra_from_mea(1.0, -0.5), ValueError, r"ecc must be a non-negative, finite eccentricity"),
        (lambda: coe.c_pge_from_sma_ecc("7e6", 0.1, RE), TypeError, r"c_pge_from_sma_ecc"),
    ],
)
def test_bad_input_raises_naming_the_argument(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_nan_propagates():
    r = np.array([[7e6, 0, 0], [np.nan, 0, 0]])
    v = np.array([[0, 7.6e3, 0], [0, 7.6e3, 0]])
    got = coe.coe_from_sv(r, v)
    assert all(np.isfinite(got[0][n]) for n in COE_dt.names)
    assert all(np.isnan(got[1][n]) for n in COE_dt.names)
    got["raa"][0] = np.nan
    r2, v2 = coe.sv_from_coe(got)
    assert np.isnan(r2).all() and np.isnan(v2).all()
    assert np.isnan(coe.mea_from_tra([0.1, np.nan], [np.nan, 0.1])).all()
    assert np.isnan(coe.orp_from_sma(np.nan))
    for kernel, args in [
        (coe.c_sma_from_orp, (np.nan, GM)),
        (coe.c_ecc_from_sma_pge, (7e6, np.nan, RE)),
        (coe.c_tra_from_eca, (1.0, np.nan)),
        (coe.c_pge_from_sma_ecc, (np.nan, 0.1, RE)),
    ]:
        assert math.isnan(kernel(*args)), kernel.__name__


@pytest.mark.parametrize("n", [1000, 200_000], ids=["small", "large"])
def test_results_are_separate_writeable_arrays_of_their_own(n):
    # Large results share one huge-page-aligned buffer: each must still be a
    # C-contiguous, writeable array that no other result overlaps, and equal
    # to the results of separately computed samples.
    rng = np.random.default_rng(9)
    elements = random_elements(rng, n, "ellipse")
    r, v = coe.sv_from_coe(elements)
    elements_back = coe.coe_from_sv(r, v)
    mea = coe.mea_from_tra(elements["tra"], elements["ecc"])
    for x in (r, v, elements_back, mea):
        assert x.flags.c_contiguous and x.flags.writeable
    assert not np.shares_memory(r, v)
    np.testing.assert_array_equal(coe.sv_from_coe(elements[-3:])[1], v[-3:])
    np.testing.assert_array_equal(coe.coe_from_sv(r[:3], v[:3]), elements_back[:3])
    kept = v.copy()
    r[:] = np.nan
    np.testing.assert_array_equal(v, kept)


@pytest.mark.parametrize(
    "call",
    [
        lambda c: coe.mea_from_tra(c["tra"], c["ecc"]),
        lambda c: coe.eca_from_tra(c["tra"], c["ecc"]),
        lambda c: coe.mea_from_tra(c["tra"], c["ecc"][:1]),
        lambda c: coe.orp_from_sma(c["sma"]),
        lambda c: coe.mnm_from_sma(c["sma"]),
    ],
    ids=["mea_from_tra", "eca_from_tra", "mea_from_tra-one-ecc", "orp_from_sma", "mnm_from_sma"],
)
def test_strided_inputs_are_read_in_place_as_given(call):
    # Fields of records and slices with a step (also negative) are read
    # without a copy: every value must come from its own sample.
    rng = np.random.default_rng(11)
    records = random_elements(rng, 3000, "ellipse")
    frozen = records.copy()
    expected = call({name: np.ascontiguousarray(records[name]) for name in COE_dt.names})
    np.testing.assert_array_equal(call(records), expected)
    for step in (3, -1, -7):
        np.testing.assert_array_equal(call(records[::step]), call(records[::step].copy()))
    assert np.array_equal(records, frozen)


def test_state_vectors_of_any_strides_are_read_in_place():
    # r and v are read where they lie (the halves of an N x 6 array, rows in
    # reverse, Fortran order), over many blocks: the elements must be those
    # of contiguous copies, bit for bit, and the input is left unchanged.
    rng = np.random.default_rng(12)
    r, v = coe.sv_from_coe(random_elements(rng, 5000, "ellipse"))
    rv = np.hstack([r, v])
    rv[7, 4] = np.nan
    frozen = rv.copy()
    layouts = {
        "halves of N x 6": (rv[:, :3], rv[:, 3:]),
        "reversed rows": (rv[::-1, :3], rv[::-1, 3:]),
        "fortran": (np.asfortranarray(rv[:, :3]), np.asfortranarray(rv[:, 3:])),
    }
    for name, (rr, vv) in layouts.items():
        expected = coe.coe_from_sv(np.ascontiguousarray(rr), np.ascontiguousarray(vv))
        got = coe.coe_from_sv(rr, vv)
        assert np.array_equal(got.view(np.float64), expected.view(np.float64), equal_nan=True), name
    np.testing.assert_array_equal(rv, frozen)
