"""What the package ships besides its code: one version, type stubs of the
native modules, the typed marker, and signatures that `inspect` can read."""

import ast
import importlib
import importlib.metadata
import inspect
import math
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import astrovelkin
import astrovelkin.state.ephemeris as ephemeris
from astrovelkin.bodies.bodies import Earth
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris

ROOT = Path(__file__).resolve().parent.parent
NATIVE = ["astrovelkin._platform", "astrovelkin.state.ephemeris"]


def test_the_version_is_the_one_of_pyproject():
    with open(ROOT / "pyproject.toml", "rb") as f:
        declared = tomllib.load(f)["project"]["version"]
    assert astrovelkin.__version__ == importlib.metadata.version("astrovelkin") == declared


def test_the_package_is_marked_typed():
    assert any((Path(p) / "py.typed").is_file() for p in astrovelkin.__path__)


def stub_of(module_name):
    module = importlib.import_module(module_name)
    return Path(module.__file__).with_name(module_name.rsplit(".", 1)[-1] + ".pyi")


@pytest.mark.parametrize("module_name", NATIVE)
def test_each_native_module_has_a_current_stub_beside_it(module_name, tmp_path):
    stub = stub_of(module_name)
    assert stub.is_file(), f"no stub {stub}"
    text = stub.read_text()
    ast.parse(text, filename=str(stub))
    # What the generator makes of the module imported now: a stub left from
    # an earlier build differs.
    fresh = tmp_path / "fresh.pyi"
    subprocess.run(
        [
            sys.executable,
            "-m",
            "nanobind.stubgen",
            "-q",
            "-p",
            str(ROOT / "scripts" / "stubgen.patterns"),
            "-m",
            module_name,
            "-o",
            str(fresh),
        ],
        check=True,
        cwd=tmp_path,
    )
    assert text == fresh.read_text(), f"{stub} is stale: rebuild"
    # An editable install keeps a copy in the source tree, for editors.
    source_copy = ROOT / "src" / (module_name.replace(".", "/") + ".pyi")
    if Path(astrovelkin.__file__).is_relative_to(ROOT / "src") and stub.parent != source_copy.parent:
        assert source_copy.read_text() == text


def test_the_ephemeris_stub_declares_the_classes_and_their_methods():
    tree = ast.parse(stub_of("astrovelkin.state.ephemeris").read_text())
    classes = {
        node.name: {f.name: f for f in node.body if isinstance(f, ast.FunctionDef)}
        for node in tree.body
        if isinstance(node, ast.ClassDef)
    }
    assert {"Ephemeris", "StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"} <= set(classes)
    for cls, methods in {
        StateVectorEphemeris: {"transform_to", "to_coe", "to_geostate"},
        COEEphemeris: {"to_numpy", "to_sv"},
        GeoStateEphemeris: {"to_numpy", "to_sv"},
    }.items():
        declared = classes[cls.__name__]
        assert methods | {"copy", "plot"} <= set(declared), cls.__name__
        # The stub's constructor takes the parameters that inspect shows.
        init = declared["__init__"].args
        names = [a.arg for a in init.args[1:]] + ([init.kwarg.arg] if init.kwarg else [])
        assert names == list(inspect.signature(cls).parameters), cls.__name__


# -- signatures ------------------------------------------------------------------


def test_class_signatures():
    assert str(inspect.signature(StateVectorEphemeris)) == "(epoch, r, v, frame=GCRF, mass=nan)"
    coe = inspect.signature(COEEphemeris).parameters
    assert list(coe) == ["epoch", "frame", "GM", "Re", "mass", "kwargs"]
    assert (coe["frame"].default, coe["GM"].default, coe["Re"].default) == (GCRF, Earth.GM, Earth.Re)
    assert coe["kwargs"].kind is inspect.Parameter.VAR_KEYWORD and math.isnan(coe["mass"].default)
    geo = inspect.signature(GeoStateEphemeris).parameters
    assert list(geo) == ["epoch", "lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "frame", "ell", "mass"]
    assert geo["frame"].default is ITRF and geo["ell"].default is WGS84 and geo["lon_dot"].default is None
    assert geo["alt"].default == 0.0 and geo["alt"].annotation == "float | ArrayLike"


def test_a_subclass_keeps_its_own_signature():
    class Sub(StateVectorEphemeris):
        def __init__(self, epoch, r, v, label="a"):
            pass

    assert str(inspect.signature(Sub)) == "(epoch, r, v, label='a')"


@pytest.mark.parametrize(
    "cls, name, expected",
    [
        (StateVectorEphemeris, "copy", "(self) -> 'StateVectorEphemeris'"),
        (StateVectorEphemeris, "transform_to", "(self, frame: 'Frame') -> 'StateVectorEphemeris'"),
        (
            StateVectorEphemeris,
            "to_coe",
            f"(self, GM: 'float' = {Earth.GM!r}, Re: 'float' = {Earth.Re!r}, frame: 'Frame' = GCRF) -> 'COEEphemeris'",
        ),
        (
            StateVectorEphemeris,
            "to_geostate",
            f"(self, frame: 'Frame' = ITRF, ell: 'Ellipsoid' = {WGS84!r}) -> 'GeoStateEphemeris'",
        ),
        (COEEphemeris, "to_numpy", "(self) -> 'ndarray[COE_dt]'"),
        (COEEphemeris, "to_sv", "(self) -> 'StateVectorEphemeris'"),
        (GeoStateEphemeris, "copy", "(self) -> 'GeoStateEphemeris'"),
        (GeoStateEphemeris, "to_numpy", "(self) -> 'ndarray[GeoState_dt]'"),
        (GeoStateEphemeris, "to_sv", "(self) -> 'StateVectorEphemeris'"),
        (
            GeoStateEphemeris,
            "plot",
            "(self, units: 'str' = 'op', show: 'bool' = False, plot_mass: 'bool' = True)"
            " -> 'tuple[Figure, Iterator[Axes]]'",
        ),
    ],
)
def test_method_signatures(cls, name, expected):
    method = getattr(cls, name)
    assert str(inspect.signature(method)) == expected
    assert method.__module__ == ephemeris.__name__ and method.__qualname__ == f"{cls.__name__}.{name}"
    assert method.__doc__ and not method.__doc__.startswith(name + "(")


def test_every_public_method_has_a_signature():
    for cls in (StateVectorEphemeris, COEEphemeris, GeoStateEphemeris):
        for name in dir(cls):
            member = getattr(cls, name)
            if not name.startswith("_") and callable(member):
                inspect.signature(member)
