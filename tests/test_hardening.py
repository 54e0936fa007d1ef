"""Robustness against hostile input and threads: deep re-entry through the
native hooks, C++ failures translated, overflow-safe slicing, Python's own
argument wording, consistent element snapshots under concurrent writes."""

import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

from astrovelkin.state import coe as coe_module
from astrovelkin.state import ephemeris as module
from astrovelkin.state.ephemeris import COEEphemeris, Ephemeris, GeoStateEphemeris, StateVectorEphemeris
from samples import epochs, make_sve

TESTS = str(__import__("pathlib").Path(__file__).resolve().parent)


def run_isolated(code):
    """Runs `code` in a fresh interpreter (a crash must not take pytest down)."""
    prelude = f"import sys; sys.path.insert(0, {TESTS!r})\n"
    return subprocess.run(
        [sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True, text=True, timeout=120
    )


RECURSIVE_TO_NUMPY = """
    class Deep(COEEphemeris):
        def to_numpy(self):
            return self.copy().to_numpy()
    sv = make_sve(3).to_coe()
    target = Deep(sv.epoch, sma=sv.sma, ecc=sv.ecc, inc=sv.inc, raa=sv.raa, arp=sv.arp, tra=sv.tra)
    action = lambda: target[0]
"""
RECURSIVE_HOOK = """
    class Deep(StateVectorEphemeris):
        _getitem_integral = lambda self, i: self[i]
    target = make_sve(3, cls=Deep)
    action = lambda: target[0]
"""
RECURSIVE_FORMATTER = """
    class Deep(StateVectorEphemeris):
        def _create_formatted_form(self, form):
            return str(self)
    target = make_sve(3, cls=Deep)
    action = lambda: str(target)
"""
RECURSIVE_HEADER = """
    class Deep(StateVectorEphemeris):
        def _get_header(self):
            return repr(self)
    target = make_sve(3, cls=Deep)
    action = lambda: repr(target)
"""
RECURSIVE_INDEX = """
    from astrovelkin.state.ephemeris import GeoStateEphemeris
    g = GeoStateEphemeris(epochs(3))
    class Index:
        def __index__(self):
            return g._lon[self]
    action = lambda: g._lon[Index()]
"""


@pytest.mark.parametrize(
    "setup",
    [RECURSIVE_TO_NUMPY, RECURSIVE_HOOK, RECURSIVE_FORMATTER, RECURSIVE_HEADER, RECURSIVE_INDEX],
    ids=["to_numpy", "item hook", "formatter", "header", "buffer index"],
)
@pytest.mark.parametrize("stack", [256 * 1024, 512 * 1024, 1 << 20])
def test_endless_reentry_ends_in_recursion_error_on_a_small_stack(setup, stack):
    out = run_isolated(f"""
        import threading
        from samples import make_sve, epochs
        from astrovelkin.state.ephemeris import COEEphemeris, StateVectorEphemeris
        {textwrap.indent(textwrap.dedent(setup), "        ").strip()}
        seen = []
        def run():
            try:
                action()
            except RecursionError:
                seen.append("RecursionError")
        threading.stack_size({stack})
        t = threading.Thread(target=run)
        t.start()
        t.join()
        print(seen)
        # The interpreter is still usable afterwards, and the stack unwound.
        action_ok = make_sve(2)[1]
        print("after", type(action_ok).__name__)
    """)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split("\n")[:2] == ["['RecursionError']", "after StateVector"]


def packed_field(values):
    records = np.zeros(len(values), dtype=[("a", "<f8"), ("b", "u1")])
    records["a"] = values
    return records["a"]


@pytest.mark.parametrize(
    "mass",
    [packed_field([1.0, 2.0, 3.0]), np.array([1.0, 2.0, 3.0], dtype=">f8"), np.repeat([1.0, 2.0, 3.0], 2)[::2]],
    ids=["9-byte stride", "big-endian", "even stride"],
)
def test_a_restored_mass_of_any_float64_layout_is_accepted(mass):
    eph = module._unpickle_Ephemeris(Ephemeris, 0x4F9DCFD, (mass, None, None, 0))
    np.testing.assert_array_equal(eph.mass, [1.0, 2.0, 3.0])
    assert eph.mass.dtype == np.float64 and eph.mass.dtype.isnative


def test_a_restored_float64_mass_that_the_loops_can_read_is_still_shared():
    mass = np.arange(6.0)[::2]
    eph = module._unpickle_Ephemeris(Ephemeris, 0x4F9DCFD, (mass, None, None, 0))
    assert np.shares_memory(eph.mass, mass)


@pytest.mark.parametrize(
    "names, message",
    [
        (("ecc", 1), "field names of COE_dt must be str, not 'int'"),
        # Not valid UTF-8: no element's name, so the record comes from to_numpy(),
        # where NumPy refuses the record type.
        (("\udcff",), "as a data type"),
    ],
    ids=["int", "lone surrogate"],
)
def test_a_record_type_with_field_names_that_are_no_text_is_a_type_error(monkeypatch, names, message):
    coe = make_sve(3).to_coe()
    monkeypatch.setattr(module, "COE_dt", type("Names", (), {"names": names})())
    with pytest.raises(TypeError, match=message):
        coe[0]


@pytest.mark.parametrize(
    "key, expected",
    [
        (slice(None, None, 2**63 - 1), [0.0]),
        (slice(None, None, -(2**63 - 1)), [2.0]),
        (slice(-(2**63), 2**63 - 1, 2**62), [0.0]),
        (slice(2**63 - 1, None, -(2**62)), [2.0]),
        (slice(1, None, 2**63 - 1), [1.0]),
        (slice(5, 9, 2**63 - 1), []),
        (slice(None, None, -1), [2.0, 1.0, 0.0]),
    ],
)
def test_slices_of_the_buffer_with_extreme_bounds_and_steps(key, expected):
    g = GeoStateEphemeris(epochs(3), lon=np.array([0.0, 1.0, 2.0]))
    part = g._lon[key]
    assert list(part) == expected and np.asarray(part).tolist() == expected
    # A slice of the slice stays within the original memory.
    assert list(part[:: 2**63 - 1]) == expected[:1]


GEO = GeoStateEphemeris(epochs(3))
SV = make_sve(3)
COE = SV.to_coe()


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: SV.transform_to(),
            "StateVectorEphemeris.transform_to() missing 1 required positional argument: 'frame'",
        ),
        (
            lambda: SV.transform_to(frame=None, x=1),
            "StateVectorEphemeris.transform_to() got an unexpected keyword argument 'x'",
        ),
        (
            lambda: SV.transform_to(**{"\udcff": 1}),
            "StateVectorEphemeris.transform_to() got an unexpected keyword argument '\udcff'",
        ),
        (
            lambda: SV.plot(1, 2, 3, 4),
            "StateVectorEphemeris.plot() takes from 1 to 4 positional arguments but 5 were given",
        ),
        (lambda: COE.plot("op", units="si"), "COEEphemeris.plot() got multiple values for argument 'units'"),
        (lambda: Ephemeris.__new__(None), "Ephemeris.__new__(X): X is not a type object (NoneType)"),
        (lambda: Ephemeris.__new__(), "Ephemeris.__new__(): not enough arguments"),
        (
            lambda: StateVectorEphemeris.__new__(None),
            "StateVectorEphemeris.__new__(X): X is not a type object (NoneType)",
        ),
        (
            lambda: StateVectorEphemeris.r.fget(COE),
            "Argument 'self' has incorrect type (expected astrovelkin.state.ephemeris.StateVectorEphemeris, "
            "got astrovelkin.state.ephemeris.COEEphemeris)",
        ),
        (
            lambda: StateVectorEphemeris.r.fget(),
            "StateVectorEphemeris.r() missing 1 required positional argument: 'self'",
        ),
        (
            lambda: GeoStateEphemeris.ell.fget(None),
            "Argument 'self' has incorrect type (expected astrovelkin.state.ephemeris.GeoStateEphemeris, got NoneType)",
        ),
        (lambda: Ephemeris.__reduce__(SV, 1), "Ephemeris.__reduce__() takes no arguments (1 given)"),
        (
            lambda: SV.to_coe(1, 2, 3, 4),
            "StateVectorEphemeris.to_coe() takes from 1 to 4 positional arguments but 5 were given",
        ),
        (
            lambda: COE._getitem_integral(),
            "COEEphemeris._getitem_integral() missing 1 required positional argument: 'item'",
        ),
        (
            lambda: SV._create_formatted_form(),
            "Representable._create_formatted_form() missing 1 required positional argument: 'd'",
        ),
        (
            lambda: coe_module.c_sma_from_orp("5800", 3.986e14),
            "c_sma_from_orp() argument 'orp' must be real number, not str",
        ),
        (lambda: coe_module.c_tra_from_mea(0.1), "c_tra_from_mea() missing 1 required positional argument: 'ecc'"),
        (
            lambda: coe_module.c_tra_from_eca(0.1, ecc=None),
            "c_tra_from_eca() argument 'ecc' must be real number, not NoneType",
        ),
        (
            lambda: coe_module.c_ecc_from_pge_apg(1, 2),
            "c_ecc_from_pge_apg() missing 1 required positional argument: 'Re'",
        ),
    ],
)
def test_argument_errors_use_pythons_wording(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_concurrent_reads_never_mix_two_element_sets():
    n = 200_000
    base = dict(inc=np.full(n, 0.5), raa=np.full(n, 0.25), arp=np.full(n, 0.125), tra=np.full(n, 0.0625))
    sets = [
        dict(sma=np.full(n, 7.0e6), ecc=np.full(n, 0.1), **base),
        dict(sma=np.full(n, 8.0e6), ecc=np.full(n, 0.2), **{k: v * 2 for k, v in base.items()}),
    ]
    coe = COEEphemeris(epochs(n), **sets[0])
    expected = []
    for s in sets:
        one = COEEphemeris(epochs(n), **s)
        expected.append((one.to_numpy()[[0, -1]].tolist(), one.to_sv().r[[0, -1]].tolist()))
    stop = threading.Event()

    def writer():
        k = 0
        while not stop.is_set():
            k ^= 1
            coe._resolve_parameters(**sets[k])

    mixed = []
    thread = threading.Thread(target=writer)
    thread.start()
    try:
        for _ in range(1000):
            records = coe.to_numpy()
            ends = records[[0, -1]].tolist()
            if ends not in (expected[0][0], expected[1][0]) or len(set(records["sma"][::5000])) != 1:
                mixed.append(ends)
        for _ in range(50):
            r = coe.to_sv().r[[0, -1]].tolist()
            if r not in (expected[0][1], expected[1][1]):
                mixed.append(r)
    finally:
        stop.set()
        thread.join()
    assert mixed == []


# -- faults of the way out and in ---------------------------------------------


def test_the_leap_second_table_of_erfa_changes_on_first_use_not_at_import():
    done = run_isolated("""
        import erfa
        before = erfa.leap_seconds.expires
        import astrovelkin.state.ephemeris, astrovelkin.io, astrovelkin.frames
        from astrovelkin.time.time import Time
        assert erfa.leap_seconds.expires == before, "changed at import"
        Time("2024-01-01").tai()
        print(erfa.leap_seconds.expires > before)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"


@pytest.mark.parametrize("protocol", [0, 2, 5])
def test_named_ellipsoids_and_frames_unpickle_to_themselves(protocol):
    import copy
    import pickle

    from astrovelkin.frames.frames import GCRF, ITRF
    from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS72, WGS84, Ellipsoid

    for obj in (WGS84, WGS72, GRS80, GCRF, ITRF):
        assert pickle.loads(pickle.dumps(obj, protocol)) is obj
        assert copy.deepcopy(obj) is obj
    geo = make_sve(3).to_geostate(ell=GRS80)
    assert pickle.loads(pickle.dumps(geo, protocol)).ell is GRS80
    # One of the same values but another object stays an equal copy.
    own = Ellipsoid(WGS84.a, WGS84.f, "WGS84")
    back = pickle.loads(pickle.dumps(own, protocol))
    assert back is not WGS84 and back is not own and (back.a, back.f, back.name) == (own.a, own.f, own.name)


@pytest.mark.parametrize("name", ["GM", "Re"])
def test_to_coe_with_a_constant_too_large_for_a_float_raises_as_the_constructor(name):
    sv = make_sve(3)
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        sv.to_coe(**{name: 10**400})
    assert sv.to_coe(**{name: 4 * 10**14 if name == "GM" else 6 * 10**6}).size == 3
