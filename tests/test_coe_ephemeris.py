"""COEEphemeris: construction, resolution of the element keywords, derived
quantities, item access, copy, export, conversion to state vectors, text."""

import math
import re

import numpy as np
import pytest

from astrovelkin.bodies.bodies import Earth, Moon
from astrovelkin.frames.frames import GCRF, ITRF, Frame
from astrovelkin.state.coe import coe_from_sv
from astrovelkin.state.ephemeris import COEEphemeris, StateVectorEphemeris
from astrovelkin.state.state import COE
from astrovelkin.time.time import Time

GM, RE = Earth.GM, Earth.Re
NAMES = ("ecc", "sma", "inc", "raa", "arp", "tra", "slr")


def epochs(n):
    return np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(60, "s")


def orientation(n=1):
    return {"inc": np.full(n, 0.9), "raa": np.full(n, 0.3), "arp": np.full(n, 1.1)}


# Two epochs given as lists of floats.
NAMED2 = {
    "sma": [7.0e6, 8.0e6],
    "ecc": [0.0, 0.1],
    "tra": [0.0, 1.0],
    "inc": [0.1, 0.1],
    "raa": [0.0, 0.0],
    "arp": [0.0, 0.0],
}


def eph(n=3, **kwargs):
    """An ephemeris of n elliptic orbits (sma, ecc and tra vary by epoch)."""
    elements = {
        "sma": 7.0e6 + 1.0e5 * np.arange(n),
        "ecc": 0.001 + 0.01 * np.arange(n),
        "tra": 0.1 + 0.2 * np.arange(n),
        **orientation(n),
    }
    elements.update(kwargs)
    return COEEphemeris(epochs(n), **elements)


# Eccentric anomaly and mean anomaly, written independently of the kernels.
def eca_of(tra, ecc):
    if ecc < 1:
        return 2 * math.atan(math.sqrt((1 - ecc) / (1 + ecc)) * math.tan(tra / 2))
    return 2 * math.atanh(math.sqrt((ecc - 1) / (ecc + 1)) * math.tan(tra / 2))


def mea_of(tra, ecc):
    E = eca_of(tra, ecc)
    return E - ecc * math.sin(E) if ecc < 1 else ecc * math.sinh(E) - E


# -- construction ------------------------------------------------------------


def test_one_epoch_defaults():
    e = COEEphemeris(epochs(1), sma=[7.0e6], ecc=[0.001], inc=[0.9], raa=[0.0], arp=[0.0], tra=[0.0])
    assert e.size == 1 and e.frame is GCRF
    assert np.isnan(e.mass).all() and e.mass.shape == (1,)
    assert type(e.GM) is float and e.GM == Earth.GM and e.Re == Earth.Re
    assert e.slr.tolist() == [7.0e6 * (1 - 0.001**2)]
    assert isinstance(e.epoch, Time)


def test_arguments_by_position_and_frame_forms():
    e = COEEphemeris(epochs(2), "itrf", 4.0e14, 6.0e6, 5, **NAMED2)
    assert e.frame is ITRF and e.GM == 4.0e14 and e.Re == 6.0e6
    assert e.mass.tolist() == [5.0, 5.0]
    assert COEEphemeris(epochs(2), frame=GCRF, **NAMED2).frame is GCRF


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((), {}, TypeError, r"COEEphemeris\(\) missing 1 required positional argument: 'epoch'"),
        (
            (epochs(2), GCRF, GM, RE, 1.0, 2.0),
            {},
            TypeError,
            r"COEEphemeris\(\) takes from 1 to 5 positional arguments but 6 were given",
        ),
        ((epochs(2),), {"epoch": epochs(2)}, TypeError, "multiple values for argument 'epoch'"),
        # GM is converted while the arguments are bound: before the epochs are read.
        (("not an epoch", GCRF, "big"), {}, TypeError, "must be real number, not str"),
        ((epochs(2),), {"Re": None}, TypeError, "must be real number, not NoneType"),
        ((epochs(2),), {"frame": "nowhere"}, KeyError, "nowhere"),
        ((epochs(2),), {"frame": 3}, KeyError, "3"),
        (
            (epochs(2),),
            {"mass": [1.0, 2.0, 3.0]},
            AssertionError,
            r"^mass must have shape \(N,\) with N = 2 epochs, got \(3,\)$",
        ),
        (
            (epochs(2),),
            {"mass": [1j, 2]},
            TypeError,
            r"^mass must hold real numbers, got an array of dtype complex128 \(Buffer dtype mismatch",
        ),
        (
            (epochs(2),),
            {"mass": [[1.0, 2.0]]},
            ValueError,
            r"Buffer has wrong number of dimensions \(expected 1, got 2\)",
        ),
    ],
)
def test_construction_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        COEEphemeris(*args, **{**NAMED2, **kwargs})


def test_frame_lookup_of_another_type(monkeypatch):
    monkeypatch.setitem(Frame._registry, "ODD", "not a frame")
    with pytest.raises(TypeError, match=r"Cannot convert str to astrovelkin\.frames\.frames\.Frame"):
        COEEphemeris(epochs(2), frame="odd", **NAMED2)


def test_storage_is_private_and_init_changes_nothing():
    sma = np.array([7.0e6, 8.0e6])
    mass = np.array([1.0, 2.0])
    e = COEEphemeris(epochs(2), mass=mass, foo=[1, 2], **{**NAMED2, "sma": sma})
    sma[0] = mass[0] = -1.0
    e.sma[1] = -1.0
    assert e.sma.tolist() == [7.0e6, 8.0e6] and e.mass.tolist() == [1.0, 2.0]
    e.__init__(epochs(5), ITRF, 1.0, 2.0, 3.0, sma=[1.0])
    assert e.size == 2 and e.frame is GCRF and e.GM == GM and e.sma.tolist() == [7.0e6, 8.0e6]
    with pytest.raises(TypeError, match="must be real number"):
        e.__init__(epochs(2), GM="x")


# -- resolution --------------------------------------------------------------

A, E = 7.2e6, 0.05
FORMS = {
    "sma": A,
    "orp": 2 * math.pi * math.sqrt(A**3 / GM),
    "mnm": math.sqrt(GM / A**3),
    "ecc": E,
    "pge": A * (1 - E) - RE,
    "apg": A * (1 + E) - RE,
}


@pytest.mark.parametrize(
    "given, unused",
    [
        ("sma ecc", "orp mnm pge apg"),
        ("sma pge", "orp mnm apg"),
        ("sma apg", "orp mnm"),
        ("orp ecc", "mnm pge apg"),
        ("orp pge", "mnm apg"),
        ("mnm apg", ""),
        ("ecc pge", "apg"),
        ("ecc apg", ""),
        ("pge apg", ""),
    ],
)
def test_resolution_precedence(given, unused):
    # Forms that must be ignored get values that would give another orbit.
    kwargs = {k: [FORMS[k]] for k in given.split()}
    kwargs.update({k: [FORMS[k] * 1.3] for k in unused.split()})
    e = COEEphemeris(epochs(1), tra=[0.5], **orientation(), **kwargs)
    assert e.sma == pytest.approx([A], rel=1e-13)
    assert e.ecc == pytest.approx([E], rel=1e-12)
    assert e.slr == pytest.approx([A * (1 - E * E)], rel=1e-12)
    assert (e.tra, e.inc, e.raa, e.arp) == ([0.5], [0.9], [0.3], [1.1])


MSG_ECC = "ecc value couldn't be resolved from given inputs: expected 'ecc' or 'pge' or 'apg', but none was given."
MSG_PAIR = (
    "ecc and sma value couldn't be resolved from given inputs. Refer to documentation to understand how "
    "they're constructed."
)
MSG_TRA = "tra couldn't be resolved from given inputs: expected 'tra' or 'mea' or 'eca', but none was given."


@pytest.mark.parametrize(
    "given, error, message",
    [
        ("sma tra inc raa arp", ValueError, MSG_ECC),
        ("orp inc", ValueError, MSG_ECC),
        ("mnm", ValueError, MSG_ECC),
        ("ecc tra inc raa arp", ValueError, MSG_PAIR),
        ("pge tra", ValueError, MSG_PAIR),
        ("", ValueError, MSG_PAIR),
        ("sma ecc inc raa arp", ValueError, MSG_TRA),
        ("sma ecc tra inc arp", KeyError, "raa"),
        ("sma ecc tra arp", KeyError, "inc"),
        ("sma ecc tra inc raa", KeyError, "arp"),
    ],
)
def test_resolution_errors(given, error, message):
    values = {**FORMS, "tra": 0.0, "inc": 0.0, "raa": 0.0, "arp": 0.0}
    with pytest.raises(error) as info:
        COEEphemeris(epochs(1), **{k: [values[k]] for k in given.split()})
    assert info.value.args == (message,)


@pytest.mark.parametrize("ecc", [0.3, 2.5])
@pytest.mark.parametrize("form", ["tra", "mea", "eca"])
def test_true_anomaly_forms(form, ecc):
    tra = 1.2
    sma = 7.0e6 if ecc < 1 else -7.0e6
    forms = {"tra": tra, "mea": mea_of(tra, ecc), "eca": eca_of(tra, ecc)}
    later = {"tra": "mea eca", "mea": "eca", "eca": ""}[form].split()
    kwargs = {form: [forms[form]], **{k: [forms[k] + 0.5] for k in later}}
    e = COEEphemeris(epochs(1), sma=[sma], ecc=[ecc], **orientation(), **kwargs)
    assert e.tra == pytest.approx([tra], rel=1e-12)


@pytest.mark.parametrize(
    "ecc, sma, slr",
    [
        (1.0, 7.0e6, None),  # parabola: sma becomes +inf, slr NaN
        (math.nan, 7.0e6, None),  # unknown eccentricity: likewise
        (0.2, 7.0e6, 123.0),  # a given slr is kept, even when it disagrees
        (1.7, -7.0e6, None),  # hyperbola: slr = (1 - e^2) sma > 0
    ],
)
def test_conics_and_semilatus_rectum(ecc, sma, slr):
    extra = {} if slr is None else {"slr": [slr]}
    e = COEEphemeris(epochs(1), sma=[sma], ecc=[ecc], tra=[0.0], **orientation(), **extra)
    if ecc == 1 or math.isnan(ecc):
        assert e.sma.tolist() == [math.inf] and np.isnan(e.slr).all()
    else:
        assert e.sma.tolist() == [sma]
        assert e.slr == pytest.approx([slr if slr is not None else (1 - ecc * ecc) * sma], rel=1e-15)


@pytest.mark.parametrize("ecc, sma", [(1.5, 7.0e6), (0.5, -7.0e6), (0.5, 0.0), (0.5, math.nan)])
def test_conic_sign_mismatch(ecc, sma):
    with pytest.raises(AssertionError):
        COEEphemeris(epochs(1), sma=[sma], ecc=[ecc], tra=[0.0], **orientation())


@pytest.mark.parametrize(
    "value, found",
    [
        ([0j, 0, 0], "complex double"),
        (np.zeros(3, "datetime64[s]"), "datetime64[s]"),
        (None, "Python object"),
    ],
)
def test_inputs_must_be_real(value, found):
    # Integer and float32 inputs, refused here before, are converted (tests/test_input_errors.py).
    with pytest.raises(TypeError, match=rf"^inc must hold real numbers, .*but got '{re.escape(found)}'\)$"):
        eph(3, inc=value)


def test_inputs_flattened_and_single_values_broadcast():
    e = eph(3, inc=np.full((3, 1), 0.4), raa=0.2, arp=[1.5], ecc=np.array([[0.1]]))
    assert e.inc.tolist() == [0.4] * 3 and e.raa.tolist() == [0.2] * 3 and e.arp.tolist() == [1.5] * 3
    assert e.ecc.tolist() == [0.1] * 3
    assert e.slr.tolist() == ((1 - 0.1**2) * e.sma).tolist()


@pytest.mark.parametrize(
    "change, keyword, length",
    [
        ({"inc": [0.1, 0.2]}, "inc", 2),
        ({"sma": np.ones(4)}, "sma", 4),
        ({"tra": None, "mea": [0.1, 0.2]}, "mea", 2),
        ({"sma": None, "orp": []}, "orp", 0),
        ({"ecc": None, "pge": np.ones((2, 2))}, "pge", 4),
    ],
)
def test_inputs_of_another_length_refused(change, keyword, length):
    kwargs = {"sma": 7.0e6, "ecc": 0.1, "tra": 0.0, **orientation(3), **change}
    kwargs = {k: v for k, v in kwargs.items() if v is not None}
    with pytest.raises(ValueError, match=f"Element '{keyword}' holds {length} values but the ephemeris has 3 "):
        COEEphemeris(epochs(3), **kwargs)


def test_gm_and_re_of_the_instance():
    orp = np.array([9000.0, 12000.0])
    e = COEEphemeris(epochs(2), GM=Moon.GM, Re=Moon.Re, orp=orp, pge=[1.0e5, 2.0e5], tra=[0.0, 0.0], **orientation(2))
    sma = np.cbrt(Moon.GM * (orp / (2 * math.pi)) ** 2)
    assert e.sma == pytest.approx(sma, rel=1e-14)
    assert e.ecc == pytest.approx(1 - (Moon.Re + np.array([1.0e5, 2.0e5])) / sma, rel=1e-13)


def test_zero_epochs():
    empty = np.array([])
    e = COEEphemeris(epochs(0), pge=empty, apg=empty, mea=empty, inc=empty, raa=empty, arp=empty)
    assert e.size == 0 and e.pge.shape == (0,) and e.apg.shape == (0,) and e.to_numpy().shape == (0,)
    with pytest.raises(KeyError, match="arp"):
        COEEphemeris(epochs(0), pge=empty, apg=empty, mea=empty, inc=empty, raa=empty)


def test_kernel_errors_reach_python():
    with pytest.raises(ValueError, match="orp"):
        COEEphemeris(epochs(2), orp=[5400.0, -1.0], ecc=0.0, tra=0.0, **orientation(2))
    with pytest.raises(ValueError, match="apg"):
        COEEphemeris(epochs(1), pge=[5.0e5], apg=[1.0e5], tra=[0.0], **orientation())


def test_resolve_again_replaces_all_or_nothing():
    e = eph(2, mass=[3.0, 4.0])
    before = {k: getattr(e, k) for k in NAMES}
    kwargs = {"pge": [4.0e5, 5.0e5], "apg": [6.0e5, 7.0e5], "eca": [0.3, 0.4], **orientation(2)}
    # The last fails at the last step (an integer inc, refused here before, is
    # now converted; an inc outside [0, pi] is refused).
    for bad in ({"arp": None}, {"eca": [1.0, 2.0, 3.0]}, {"apg": [1.0, 2.0]}, {"inc": [0.0, 4.0]}):
        broken = {k: v for k, v in {**kwargs, **bad}.items() if v is not None}
        with pytest.raises((KeyError, ValueError)):
            e._resolve_parameters(**broken)
        assert all(np.array_equal(getattr(e, k), before[k]) for k in NAMES)
    given = dict(kwargs)
    assert e._resolve_parameters(**given) is None and given == kwargs
    assert e.pge == pytest.approx(kwargs["pge"], rel=1e-12) and e.inc.tolist() == [0.9, 0.9]
    assert e.mass.tolist() == [3.0, 4.0] and e.GM == GM and e.frame is GCRF and e.size == 2
    with pytest.raises(TypeError, match=r"_resolve_parameters\(\) takes 1 positional argument but 2 were given"):
        e._resolve_parameters(kwargs)


def test_subclass_resolution_is_used():
    class Circular(COEEphemeris):
        def _resolve_parameters(self, **kwargs):
            kwargs.setdefault("ecc", np.zeros(self.size))
            kwargs["seen"] = True
            super()._resolve_parameters(**kwargs)

    kwargs = {"sma": [7.0e6, 8.0e6], "tra": [0.0, 0.0], **orientation(2)}
    e = Circular(epochs(2), **kwargs)
    assert type(e) is Circular and e.ecc.tolist() == [0.0, 0.0] and "seen" not in kwargs
    with pytest.raises(KeyError, match="arp"):
        Circular(epochs(2), sma=[7.0e6, 8.0e6], tra=[0.0, 0.0], inc=[0.0, 0.0], raa=[0.0, 0.0])


# -- derived quantities ------------------------------------------------------


def test_altitudes_read_back_fresh_arrays():
    pge, apg = np.array([3.0e5, 5.0e5]), np.array([4.0e5, 4.0e7])
    e = COEEphemeris(epochs(2), Re=6.0e6, pge=pge, apg=apg, tra=[0.0, 0.0], **orientation(2))
    first = e.pge
    assert first == pytest.approx(pge, rel=1e-12) and e.apg == pytest.approx(apg, rel=1e-12)
    first[0] = 0.0
    assert e.pge[0] == pytest.approx(3.0e5)
    assert COEEphemeris(epochs(1), sma=[-7.0e6], ecc=[2.0], tra=[0.0], **orientation()).pge == pytest.approx(
        [7.0e6 - RE]
    )


@pytest.mark.parametrize("body", [Earth, Moon], ids=["Earth", "Moon"])
def test_period_and_mean_motion_use_the_instance_gm(body):
    orp = np.array([6000.0, 90000.0])
    e = COEEphemeris(epochs(2), GM=body.GM, orp=orp, ecc=[0.0, 0.2], tra=[0.0, 0.0], **orientation(2))
    assert e.orp == pytest.approx(orp, rel=1e-13)
    assert e.mnm == pytest.approx(2 * math.pi / orp, rel=1e-13)


def test_anomalies_read_back():
    tra, ecc = np.array([0.4, 2.0, -1.0]), np.array([0.0, 0.6, 1.8])
    e = COEEphemeris(epochs(3), sma=[7.0e6, 9.0e6, -2.0e7], ecc=ecc, tra=tra, **orientation(3))
    assert e.eca == pytest.approx([eca_of(t, c) for t, c in zip(tra, ecc, strict=True)], rel=1e-12)
    assert e.mea == pytest.approx([mea_of(t, c) for t, c in zip(tra, ecc, strict=True)], rel=1e-12)


# -- item access, copy, export, conversion ----------------------------------


def test_single_states_match_the_export():
    e = eph(3, mass=[1.0, 2.0, 3.0])
    rows = e.to_numpy()
    for i in range(-3, 3):
        s = e[i]
        assert isinstance(s, COE) and s.frame is e.frame and (s.GM, s.Re) == (GM, RE)
        assert s.mass == [1.0, 2.0, 3.0][i] and s.epoch == e.epoch[i % 3]
        assert [getattr(s, k) for k in NAMES] == [rows[k][i] for k in NAMES]
    assert [x.tra for x in e] == rows["tra"].tolist()
    assert e[np.int64(1)].sma == rows["sma"][1] and e[True].sma == rows["sma"][1]
    for bad in (3, -4):
        with pytest.raises(IndexError):
            e[bad]


def test_subclass_properties_reach_export_and_states():
    class Shifted(COEEphemeris):
        @property
        def sma(self):
            return super().sma + 1.0

    e = Shifted(epochs(3), **{k: eph(3).to_numpy()[k] for k in NAMES})
    assert e.to_numpy()["sma"].tolist() == (eph(3).sma + 1.0).tolist()
    assert e[1].sma == e.to_numpy()["sma"][1]
    part = e[1:]
    assert type(part) is COEEphemeris and part.sma.tolist() == e.to_numpy()["sma"][1:].tolist()


@pytest.mark.parametrize(
    "key, positions",
    [
        (slice(0, 0), []),
        (slice(None, None, 2), [0, 2, 4]),
        (slice(None, None, -1), [4, 3, 2, 1, 0]),
        (np.array([False, True, False, True, False]), [1, 3]),
        ([3, 0, 3], [3, 0, 3]),
    ],
)
def test_slices_and_selections(key, positions):
    e = eph(5, mass=np.arange(5.0), slr=np.arange(5.0) + 0.5)  # slr deliberately inconsistent
    part = e[key]
    assert type(part) is COEEphemeris and part.size == len(positions)
    assert (part.GM, part.Re, part.frame) == (e.GM, e.Re, e.frame)
    assert part.mass.tolist() == [float(p) for p in positions]
    for k in NAMES:
        assert getattr(part, k).tolist() == getattr(e, k)[positions].tolist()
    assert part.epoch == e.epoch[positions] if positions else part.size == 0


def test_export():
    e = eph(3)
    rows = e.to_numpy()
    assert rows.dtype.names == NAMES and rows.shape == (3,)
    assert all(rows[k].tolist() == getattr(e, k).tolist() for k in NAMES)
    rows["sma"][0] = 0.0
    assert e.sma[0] == 7.0e6


def test_misuse_raises_instead_of_reading_memory():
    class Unresolved(COEEphemeris):  # a resolution that stores nothing
        def _resolve_parameters(self, **kwargs):
            pass

    e = Unresolved(epochs(2))
    for use in (lambda: e.sma, lambda: e.pge, lambda: e[0], lambda: e[:1], e.to_numpy, e.copy):
        with pytest.raises(AttributeError, match="Memoryview is not initialized"):
            use()


def test_conversions_come_from_the_module_namespace_with_the_instance_gm(monkeypatch):
    import astrovelkin.state.ephemeris as module

    calls = []
    r = np.ones((2, 3))
    for name, result in [
        ("orp_from_sma", "orp"),
        ("mnm_from_sma", "mnm"),
        ("mea_from_tra", "mea"),
        ("eca_from_tra", "eca"),
        ("sv_from_coe", (r, 2 * r)),
    ]:
        monkeypatch.setattr(module, name, lambda *args, _n=name, _r=result: calls.append((_n, args)) or _r)
    e = COEEphemeris(epochs(2), GM=Moon.GM, **NAMED2)
    assert (e.orp, e.mnm, e.mea, e.eca) == ("orp", "mnm", "mea", "eca")
    assert e.to_sv().v.tolist() == (2 * r).tolist()
    (_, orp), (_, mnm), (_, mea), (_, eca), (_, sv) = calls
    assert orp[0].tolist() == mnm[0].tolist() == NAMED2["sma"] and orp[1] == mnm[1] == sv[1] == Moon.GM
    assert [a.tolist() for a in mea] == [a.tolist() for a in eca] == [NAMED2["tra"], NAMED2["ecc"]]
    assert sv[0].dtype == module.COE_dt and sv[0]["slr"].tolist() == e.slr.tolist()

    for result, message in [
        ((r,), "need more than 1 value to unpack"),
        ((r, r, r), r"too many values to unpack \(expected 2\)"),
    ]:
        monkeypatch.setattr(module, "sv_from_coe", lambda *args, _r=result: iter(_r))
        with pytest.raises(ValueError, match=message):
            e.to_sv()


def test_to_sv_keeps_epoch_frame_and_mass():
    e = COEEphemeris(epochs(2), frame=ITRF, mass=[1.0, 2.0], **NAMED2)
    sv = e.to_sv()
    assert type(sv) is StateVectorEphemeris and sv.epoch is e.epoch and sv.frame is ITRF
    assert sv.mass.tolist() == [1.0, 2.0] and sv.r.shape == (2, 3)
    assert np.linalg.norm(sv.r[0]) == pytest.approx(7.0e6, rel=1e-14)  # circular orbit


@pytest.mark.parametrize("body", [Earth, Moon], ids=["Earth", "Moon"])
@pytest.mark.parametrize("form", ["tra", "mea", "eca"])
def test_round_trip_through_state_vectors(body, form):
    ecc = np.array([0.001, 0.3, 0.9, 1.4, 3.0])
    sma = np.array([7.0e6, 1.2e7, 4.0e7, -2.0e7, -5.0e6]) * (1 if body is Earth else 0.3)
    tra = np.array([0.3, 2.5, -2.9, 1.6, -1.2])
    values = {
        "tra": tra,
        "mea": [mea_of(t, c) for t, c in zip(tra, ecc, strict=True)],
        "eca": [eca_of(t, c) for t, c in zip(tra, ecc, strict=True)],
    }
    angles = {
        "inc": np.array([0.2, 1.0, 2.0, 0.5, 3.0]),
        "raa": np.array([0.1, 2.0, 4.0, 5.5, 1.0]),
        "arp": np.array([0.4, 1.5, 3.0, 6.0, 2.2]),
    }
    e = COEEphemeris(epochs(5), GM=body.GM, Re=body.Re, sma=sma, ecc=ecc, **{form: np.asarray(values[form])}, **angles)
    sv = e.to_sv()
    back = coe_from_sv(sv.r, sv.v, body.GM)
    for k, want in {"sma": sma, "ecc": ecc, "tra": tra, **angles}.items():
        got = np.asarray(back[k])
        if k in ("tra", "raa", "arp"):
            got = np.angle(np.exp(1j * (got - want))) + want  # same angle, same branch
        assert got == pytest.approx(want, rel=1e-9, abs=1e-9), k


# -- text --------------------------------------------------------------------


def test_text():
    class Spy(COEEphemeris):
        def _create_formatted_form(self, d):
            self.form = dict(d)
            return super()._create_formatted_form(d)

        def _create_formatted_frame(self, d):
            self.table = dict(d)
            return super()._create_formatted_frame(d)

    e = Spy(epochs(3), **{k: eph(3).to_numpy()[k] for k in NAMES})
    assert e._get_header() == "COE Ephemeris"
    body = e._get_body()
    assert body.split("\n").count("{fence}") == 1 and body.count("{fence}") == 1
    assert e.form == {"frame": "GCRF", "size": 3}
    assert list(e.table) == ["epoch", "ecc", "sma [m]", "inc [rad]", "raa [rad]", "arp [rad]", "tra [rad]", "mass [kg]"]
    assert all(len(v) == 3 for v in e.table.values()) and np.isnan(e.table["mass [kg]"]).all()
    assert e.table["tra [rad]"].tolist() == e.tra.tolist()
    text = repr(eph(3))
    assert text.startswith("COE Ephemeris") and "sma [m]" in text and "{fence}" not in text


@pytest.mark.parametrize(
    "name, text",
    [
        ("_resolve_parameters", "COEEphemeris._resolve_parameters(self, **kwargs) -> None"),
        ("_get_header", "COEEphemeris._get_header(self) -> str"),
        ("_get_body", "COEEphemeris._get_body(self) -> str"),
    ],
)
def test_published_signatures(name, text):
    assert text in getattr(COEEphemeris, name).__doc__


# The derived series and to_sv run the C++ loops directly while the module
# namespace holds its own conversions, and call a caller's replacement otherwise.
DERIVED = [
    ("orp", "orp_from_sma", lambda e: (e.sma, e.GM)),
    ("mnm", "mnm_from_sma", lambda e: (e.sma, e.GM)),
    ("mea", "mea_from_tra", lambda e: (e.tra, e.ecc)),
    ("eca", "eca_from_tra", lambda e: (e.tra, e.ecc)),
]


@pytest.mark.parametrize("prop, name, inputs", DERIVED, ids=[d[0] for d in DERIVED])
def test_derived_series_native_and_through_a_replaced_name(monkeypatch, prop, name, inputs):
    import astrovelkin.state.coe as coe
    import astrovelkin.state.ephemeris as ephemeris

    mixed = eph(3, sma=[7.0e6, -9.0e6, np.inf], ecc=[0.1, 1.5, 1.0], tra=[0.5, 0.3, 0.2], slr=[1e7, 1e7, 1e7])
    for e in (eph(4), mixed, eph(0)):
        assert np.array_equal(getattr(e, prop), getattr(coe, name)(*inputs(e)), equal_nan=True)
    calls = []
    monkeypatch.setattr(ephemeris, name, lambda *args: calls.append(args) or "replaced")
    assert getattr(eph(2), prop) == "replaced" and len(calls) == 1


def test_to_sv_native_and_through_a_replaced_name(monkeypatch):
    import astrovelkin.state.coe as coe
    import astrovelkin.state.ephemeris as ephemeris

    e = eph(4)
    r, v = coe.sv_from_coe(e.to_numpy(), e.GM)
    sv = e.to_sv()
    assert np.array_equal(sv.r, r) and np.array_equal(sv.v, v)
    monkeypatch.setattr(ephemeris, "sv_from_coe", lambda rows, GM: (r[::-1].copy(), v[::-1].copy()))
    assert np.array_equal(e.to_sv().r, r[::-1])


@pytest.mark.parametrize("size", ["mnm", "orp"])
def test_circular_orbit_by_mean_motion_or_period_and_perigee(size):
    # Rounding in sma = cbrt(GM / mnm^2) puts Re + pge up to a few ulp above
    # sma for about a third of these; the eccentricity is then 0, not an error.
    pge = np.linspace(200e3, 40000e3, 20001)
    a = RE + pge
    given = {"mnm": np.sqrt(GM / a**3), "orp": 2 * np.pi * np.sqrt(a**3 / GM)}[size]
    e = COEEphemeris(epochs(pge.size), pge=pge, mea=0.0, **{size: given}, **orientation(pge.size))
    assert e.ecc.min() == 0.0 and e.ecc.max() < 1e-15
    assert np.all(np.abs(e.pge - pge) <= 4 * np.spacing(a))
    refused = r"pge must be at most sma - Re for an ellipse \(sma > 0\) \(got 400000.000999"
    with pytest.raises(ValueError, match=refused):
        COEEphemeris(epochs(1), sma=RE + 400e3, pge=400e3 + 1e-3, mea=0.0, **orientation())
