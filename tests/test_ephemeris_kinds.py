"""Behaviours the three ephemeris kinds share, checked on each: methods that
take no arguments, the self check of methods reached through the class, the
argument check of the slice hook, the consistency checks under python -O,
and the independence of derived ephemerides."""

import subprocess
import sys
from dataclasses import dataclass

import numpy as np
import pytest

from astrovelkin.frames.frames import GCRF
from astrovelkin.state.ephemeris import COEEphemeris, Ephemeris, GeoStateEphemeris, StateVectorEphemeris
from samples import epochs, make_sve

MODULE = "astrovelkin.state.ephemeris"
ELEMENTS = ("ecc", "sma", "inc", "raa", "arp", "tra", "slr")
GEODETIC = ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")


def statevectors(n, cls=StateVectorEphemeris):
    return make_sve(n, cls=cls, mass=100.0 + np.arange(n))


def elements(n, cls=COEEphemeris):
    i = np.arange(n, dtype=float)
    return cls(
        epochs(n),
        mass=100.0 + i,
        sma=7.0e6 + 1.0e5 * i,
        ecc=0.001 + 0.01 * i,
        tra=0.1 + 0.2 * i,
        inc=np.full(n, 0.9),
        raa=np.full(n, 0.3),
        arp=np.full(n, 1.1),
    )


def geodetic(n, cls=GeoStateEphemeris):
    i = np.arange(n, dtype=float)
    return cls(
        epochs(n),
        lon=0.1 * i,
        lat=0.01 * i,
        alt=400e3 + i,
        lon_dot=1e-3 + i,
        lat_dot=2e-3 + i,
        alt_dot=3.0 + i,
        mass=100.0 + i,
    )


# Methods that every kind has: hooks, copy and the text body.
COMMON = [
    ("_getitem_integral", (0,)),
    ("_getitem_integral_slice", (slice(1),)),
    ("_getitem_selection", (np.array([0]),)),
    ("copy", ()),
    ("_get_body", ()),
]


@dataclass
class Kind:
    cls: type
    build: object  # build(n, cls=...) -> an ephemeris of n epochs
    values: tuple  # the series an ephemeris carries
    views: tuple  # those of them handed out as views of the storage
    no_args: tuple  # methods that take no arguments
    methods: list  # methods that check `self`, with arguments
    # Consistency checks that python -O must not remove: constructor keywords
    # of a valid call on three epochs `t`, and changes that break it.
    good: str
    bad: tuple
    # The messages of the AssertionErrors they raise, one per change.
    refusals: tuple


KINDS = {
    "sv": Kind(
        StateVectorEphemeris,
        statevectors,
        ("r", "v", "mass"),
        ("r", "v", "mass"),
        ("copy", "_get_header", "_get_body"),
        COMMON + [("transform_to", (GCRF,)), ("to_coe", ()), ("to_geostate", ())],
        "dict(epoch=t, r=np.ones((3, 3)), v=np.ones((3, 3)))",
        ("dict(v=np.ones((3, 2)))", "dict(epoch=t[:2])", "dict(mass=[1.0])"),
        (
            "v must have shape (N, 3) with N = 3 epochs, got (3, 2)",
            "r must have shape (N, 3) with N = 2 epochs, got (3, 3)",
            "mass must have shape (N,) with N = 3 epochs, got (1,)",
        ),
    ),
    "coe": Kind(
        COEEphemeris,
        elements,
        ELEMENTS + ("mass",),
        ("mass",),
        ("copy", "to_numpy", "to_sv", "_get_header", "_get_body"),
        COMMON + [("to_numpy", ()), ("to_sv", ())],
        "dict(epoch=t, sma=[7e6] * 3, ecc=[0.1] * 3, tra=[0.0] * 3, inc=[0.0] * 3, raa=[0.0] * 3, arp=[0.0] * 3)",
        ("dict(ecc=[0.1, 1.5, 0.1])", "dict(mass=[1.0])"),
        (
            "sma must be < 0 for a hyperbola (ecc > 1), got sma = 7000000 with ecc = 1.5 at position 1",
            "mass must have shape (N,) with N = 3 epochs, got (1,)",
        ),
    ),
    "geo": Kind(
        GeoStateEphemeris,
        geodetic,
        GEODETIC + ("mass",),
        GEODETIC + ("mass",),
        ("copy", "to_numpy", "to_sv", "_get_header", "_get_body"),
        COMMON + [("to_numpy", ()), ("to_sv", ())],
        "dict(epoch=t)",
        ("dict(mass=[1.0, 2.0])",),
        ("mass must have shape (N,) with N = 3 epochs, got (2,)",),
    ),
}


@pytest.fixture(params=list(KINDS), ids=list(KINDS))
def kind(request):
    return KINDS[request.param]


def test_methods_without_arguments(kind):
    eph = kind.build(2)
    for method in kind.no_args:
        display = f"{kind.cls.__name__}.{method}()"
        with pytest.raises(TypeError) as info:
            getattr(eph, method)(1)
        assert str(info.value) == f"{display} takes no arguments (1 given)"
        for keywords in ({"x": 1}, {"deep": True}):
            with pytest.raises(TypeError) as info:
                getattr(eph, method)(**keywords)
            assert str(info.value) == f"{display} takes no keyword arguments"


def test_methods_reached_through_the_class_check_self(kind):
    # They would otherwise read another object's memory as an ephemeris.
    others = {"int": 1, f"{MODULE}.Ephemeris": Ephemeris()}
    others.update({f"{MODULE}.{k.cls.__name__}": k.build(2) for k in KINDS.values() if k is not kind})
    for method, args in kind.methods:
        for got, other in others.items():
            with pytest.raises(TypeError) as info:
                getattr(kind.cls, method)(other, *args)
            assert str(info.value) == (
                f"Argument 'self' has incorrect type (expected {MODULE}.{kind.cls.__name__}, got {got})"
            ), (method, got)


@pytest.mark.parametrize("item, got", [(None, "NoneType"), (1, "int"), ((1, 2), "tuple")])
def test_integral_slice_hook_takes_only_slices(kind, item, got):
    with pytest.raises(TypeError) as info:
        kind.build(2)._getitem_integral_slice(item)
    assert str(info.value) == f"Argument 'item' has incorrect type (expected slice, got {got})"


UNDER_O = """
import sys, numpy as np
from astrovelkin.state.ephemeris import {cls} as C
assert False, "assertions are on"
t = np.datetime64("2024-01-01", "ns") + np.arange(3) * np.timedelta64(1, "s")
good = {good}
C(**good)
for bad in ({bad},):
    try:
        C(**{{**good, **bad}})
        print("built", sys.flags.optimize)
    except AssertionError as exc:
        print("AssertionError", exc.args, sys.flags.optimize)
"""


def test_consistency_checks_also_run_under_python_O(kind):
    # Lengths, columns and conic signs: a skipped check would let loops run
    # past the arrays, so they are not assertions that -O removes.
    code = UNDER_O.format(cls=kind.cls.__name__, good=kind.good, bad=", ".join(kind.bad))
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == [f"AssertionError ({message!r},) 1" for message in kind.refusals]


@pytest.mark.parametrize(
    "derive, rows",
    [
        (lambda e: e[1:], [1, 2]),
        (lambda e: e[[0, 2]], [0, 2]),
        (lambda e: e[np.array([True, True, False])], [0, 1]),
        (lambda e: e["2024-03-01":], [0, 1, 2]),
        (lambda e: e.copy(), [0, 1, 2]),
    ],
    ids=["slice", "positions", "mask", "epoch-range", "copy"],
)
@pytest.mark.parametrize("subclassed", [False, True], ids=["class", "subclass"])
def test_derived_ephemerides_are_independent(kind, derive, rows, subclassed):
    cls = type("Sub", (kind.cls,), {}) if subclassed else kind.cls
    src = kind.build(3, cls=cls)
    derived = derive(src)
    assert type(derived) is kind.cls and derived.frame is src.frame
    for name in kind.values:
        np.testing.assert_array_equal(getattr(derived, name), getattr(src, name)[rows], err_msg=name)
    for name in kind.views:
        mine, theirs = getattr(derived, name), getattr(src, name)
        assert not np.shares_memory(mine, theirs), name
        before = theirs.copy()
        mine[-1] = -9.0
        assert getattr(src, name).tolist() == before.tolist(), name
        theirs[...] = -2.0
        assert (getattr(derived, name)[:-1] != -2.0).all() and (getattr(derived, name)[-1] == -9.0).all(), name
