"""The module namespace, the import sequence and import-time defaults, and
the module functions load / save / concatenate."""

import abc
import numbers
import pathlib
import subprocess
import sys
import typing

import matplotlib.axes
import matplotlib.figure
import numpy
import numpy.typing
import pytest
import scipy.interpolate
from matplotlib import pyplot

import astrovelkin.datamodel
import astrovelkin.frames.frames as frames
import astrovelkin.state.coe as coe
import astrovelkin.state.ephemeris as ephemeris
import astrovelkin.typing
from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris, concatenate, load, save
from samples import epochs, make_sve, states

MODULE = "astrovelkin.state.ephemeris"

DEFINED = [
    "Ephemeris",
    "StateVectorEphemeris",
    "COEEphemeris",
    "GeoStateEphemeris",
    "load",
    "save",
    "concatenate",
    "_unpickle_Ephemeris",
]

IMPORTED = {
    "numbers": numbers,
    "numpy": numpy,
    "Path": pathlib.Path,
    "CubicSpline": scipy.interpolate.CubicSpline,
    "abstractmethod": abc.abstractmethod,
    "pyplot": pyplot,
    "Axes": matplotlib.axes.Axes,
    "Figure": matplotlib.figure.Figure,
    "COE_dt": astrovelkin.datamodel.COE_dt,
    "GeoState_dt": astrovelkin.datamodel.GeoState_dt,
    "orp_from_sma": coe.orp_from_sma,
    "mnm_from_sma": coe.mnm_from_sma,
    "sv_from_coe": coe.sv_from_coe,
    "coe_from_sv": coe.coe_from_sv,
    "mea_from_tra": coe.mea_from_tra,
    "eca_from_tra": coe.eca_from_tra,
    "DatetimeLike": astrovelkin.typing.DatetimeLike,
    "ArrayLike": numpy.typing.ArrayLike,
    "Iterator": typing.Iterator,
    "Any": typing.Any,
}

# Resolved at import but kept private: not importable from the module.
PRIVATE = [
    "Representable",
    "Time",
    "Frame",
    "_GCRF",
    "_ITRF",
    "_TEME",
    "ENU",
    "Ellipsoid",
    "CelestialBody",
    "Earth",
    "Sun",
    "Moon",
    "State",
    "StateVector",
    "COE",
    "GeoState",
    "GCRF",
    "ITRF",
    "TEME",
    "WGS84",
    "WGS72",
    "GRS80",
    "_2pi",
    "c_sma_from_orp",
    "c_tra_from_mea",
    "c_apg_from_sma_ecc",
    "s",
    "sec",
    "second",
    "minute",
    "hour",
    "day",
    "sday",
    "m",
    "km",
    "rad",
    "deg",
    "rev",
    "kg",
]


@pytest.mark.parametrize("name", DEFINED)
def test_defined_names_are_importable(name):
    exec(f"from {MODULE} import {name}", {})


@pytest.mark.parametrize("name, source", IMPORTED.items(), ids=list(IMPORTED))
def test_imported_names_are_the_sources_objects(name, source):
    assert getattr(ephemeris, name) is source


@pytest.mark.parametrize("name", PRIVATE)
def test_outside_items_are_not_importable(name):
    with pytest.raises(ImportError):
        exec(f"from {MODULE} import {name}", {})


@pytest.mark.parametrize(
    "name", ["Ephemeris", "StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris", "load", "save", "concatenate"]
)
def test_public_path(name):
    obj = getattr(ephemeris, name)
    assert obj.__module__ == MODULE
    if isinstance(obj, type):
        assert repr(obj) == f"<class '{MODULE}.{obj.__name__}'>"
        assert issubclass(obj, ephemeris.Ephemeris)


def test_class_hierarchy():
    from astrovelkin.utils.representable import Representable

    for name in ("StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"):
        assert getattr(ephemeris, name).__bases__ == (Ephemeris,)
    assert Ephemeris.__bases__ == (Representable,)
    assert Representable.__module__ == "astrovelkin.utils.representable"


def test_default_frame_is_bound_at_import(monkeypatch):
    gcrf = frames.GCRF
    monkeypatch.setattr(frames, "GCRF", frames.ITRF)
    r, v = states(2)
    assert StateVectorEphemeris(epochs(2), r, v).frame is gcrf


def test_earth_constants_are_read_at_import(monkeypatch):
    from astrovelkin.bodies.bodies import Earth

    gm, re = Earth.GM, Earth.Re
    monkeypatch.setattr(Earth, "GM", 1.0)
    monkeypatch.setattr(Earth, "Re", 2.0)
    coe = ephemeris.COEEphemeris(epochs(1), sma=[7.0e6], ecc=[0.001], inc=[0.9], raa=[0.0], arp=[0.0], tra=[0.0])
    assert (coe.GM, coe.Re) == (gm, re)


def _import_fails(prelude):
    """Runs `prelude`, then imports the module, in a fresh interpreter;
    returns the name of the exception the import raised (or None)."""
    code = f"{prelude}\ntry:\n    import {MODULE}\nexcept Exception as exc:\n    print(type(exc).__name__)\n"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return out.stdout.strip() or None


@pytest.mark.parametrize(
    "prelude, error",
    [
        ("import sys; sys.modules['astrovelkin.bodies.bodies'] = None", "ModuleNotFoundError"),
        ("import sys; sys.modules['scipy.interpolate'] = None", "ModuleNotFoundError"),
        ("import astrovelkin.state.coe as c; del c.c_tra_from_mea", "AttributeError"),
        ("from astrovelkin.bodies.bodies import Earth; del Earth.GM", "AttributeError"),
        ("from astrovelkin.bodies.bodies import Earth; Earth.Re = None", "TypeError"),
    ],
    ids=["sibling-module", "scipy", "kernel", "Earth.GM-missing", "Earth.Re-not-float"],
)
def test_import_fails_without_its_requirements(prelude, error):
    assert _import_fails(prelude) == error


class TestModuleFunctions:
    def test_annotations(self):
        assert load.__annotations__ == {"path": "Path | str", "return": "Ephemeris"}
        assert save.__annotations__ == {"ephmeris": "Ephemeris", "path": "Path | str", "return": "None"}
        assert concatenate.__annotations__ == {"ephemeris": "Ephemeris", "return": "Ephemeris"}

    # The functions do their work now (they were placeholders raising
    # NotImplementedError); each call below reaches it with the signature kept.
    @pytest.mark.parametrize(
        "call, outcome",
        [
            (lambda e: load("x.eph"), FileNotFoundError),
            (lambda e: load(path=pathlib.Path("x.eph")), FileNotFoundError),
            (lambda e: save(e, "x.eph"), None),
            (lambda e: save(ephmeris=e, path="x.eph"), None),
            (lambda e: save(Ephemeris(), "x.eph"), TypeError),
            (lambda e: concatenate(StateVectorEphemeris), ValueError),
            (lambda e: concatenate(cls=None), TypeError),
            (lambda e: concatenate(StateVectorEphemeris, e, e, axis=0), TypeError),
        ],
        ids=["load", "load-kw", "save", "save-kw", "save-base", "concat", "concat-kw", "concat-many"],
    )
    def test_valid_calls_do_their_work(self, call, outcome, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        if outcome is None:
            assert call(make_sve(2)) is None
            assert load("x.eph").size == 2
        else:
            with pytest.raises(outcome):
                call(make_sve(2))
            assert not list(tmp_path.iterdir())

    @pytest.mark.parametrize("value", [None, 1, "eph", object()], ids=["None", "int", "str", "object"])
    def test_save_checks_its_first_argument(self, value):
        with pytest.raises(TypeError) as info:
            save(value, "x.eph")
        assert str(info.value) == (
            "Argument 'ephmeris' has incorrect type (expected "
            f"astrovelkin.state.ephemeris.Ephemeris, got {type(value).__name__})"
        )

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: load(), "missing 1 required positional argument: 'path'"),
            (lambda: load("a", "b"), "takes 1 positional argument but 2 were given"),
            (lambda: save(ephemeris=make_sve(1), path="p"), "got an unexpected keyword argument 'ephemeris'"),
            (lambda: save(make_sve(1)), "missing 1 required positional argument: 'path'"),
            (lambda: concatenate(), "missing 1 required positional argument: 'cls'"),
        ],
    )
    def test_argument_errors_are_pythons(self, call, message):
        with pytest.raises(TypeError, match=message):
            call()


def test_each_row_of_the_glue_table_is_a_member_under_its_own_name():
    from astrovelkin.state import _members

    for cls_name, name, function, how in _members.MEMBERS:
        member = getattr(ephemeris, name) if cls_name is None else vars(getattr(ephemeris, cls_name))[name]
        f = member.fget if isinstance(member, property) else getattr(member, "__func__", member)
        assert (f.__module__, f.__qualname__) == (MODULE, name if cls_name is None else f"{cls_name}.{name}")
        # A function that serves several classes is copied for each.
        assert (f is function) is (how not in (_members.COPY, _members.CLASSMETHOD))
