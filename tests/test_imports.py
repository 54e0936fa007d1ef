"""The short import paths, and that ``import astrovelkin`` stays light."""

import subprocess
import sys

import pytest

import astrovelkin
import astrovelkin.frames.frames
import astrovelkin.mathtools.ellipsoid.ellipsoid
import astrovelkin.state.ephemeris
import astrovelkin.state.state
import astrovelkin.time.time


@pytest.mark.parametrize(
    "package, name, module",
    [
        ("astrovelkin.frames", "ITRF", astrovelkin.frames.frames),
        ("astrovelkin.frames", "Frame", astrovelkin.frames.frames),
        ("astrovelkin.time", "Time", astrovelkin.time.time),
        ("astrovelkin.state", "StateVectorEphemeris", astrovelkin.state.ephemeris),
        ("astrovelkin.state", "GeoStateEphemeris", astrovelkin.state.ephemeris),
        ("astrovelkin.state", "StateVector", astrovelkin.state.state),
        ("astrovelkin.mathtools.ellipsoid", "WGS84", astrovelkin.mathtools.ellipsoid.ellipsoid),
        ("astrovelkin", "Time", astrovelkin.time.time),
        ("astrovelkin", "COEEphemeris", astrovelkin.state.ephemeris),
        ("astrovelkin", "GCRF", astrovelkin.frames.frames),
        ("astrovelkin", "COE", astrovelkin.state.state),
        ("astrovelkin", "load", astrovelkin.state.ephemeris),
    ],
)
def test_short_paths_give_the_same_objects(package, name, module):
    namespace = {}
    exec(f"from {package} import {name}", namespace)
    assert namespace[name] is getattr(module, name)


def test_unknown_names_and_listing():
    with pytest.raises(AttributeError, match="module 'astrovelkin' has no attribute 'Nope'"):
        astrovelkin.Nope
    with pytest.raises(ImportError):
        exec("from astrovelkin.state import Nope", {})
    assert {"Time", "StateVectorEphemeris", "ITRF"} <= set(dir(astrovelkin)) and "Time" in astrovelkin.__all__


def test_import_astrovelkin_loads_neither_numpy_nor_the_extension():
    # (The small native sibling module is loaded: it sets the loops' threads.)
    code = (
        "import sys, astrovelkin, astrovelkin.state;"
        "print(sorted(m for m in ('numpy', 'matplotlib', 'pandas', 'astrovelkin.state.ephemeris')"
        " if m in sys.modules))"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]"
    # First use imports what is asked for.
    code = (
        "import sys, astrovelkin; astrovelkin.StateVectorEphemeris;print('astrovelkin.state.ephemeris' in sys.modules)"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True"]
