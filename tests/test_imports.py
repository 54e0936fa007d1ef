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


# The modules of these packages that need each other's names are ordered:
# the one below never imports the one above, not even inside a function.
_ORDERED = ("astrovelkin.frames", "astrovelkin.time")


def _module_files():
    import pathlib

    root = pathlib.Path(astrovelkin.__file__).parent
    files = {}
    for package in _ORDERED:
        for path in (root / package.split(".")[1]).glob("*.py"):
            files[package if path.stem == "__init__" else f"{package}.{path.stem}"] = path
    return files


def _imported(path, modules):
    """The names of `modules` that the file at `path` imports anywhere (at
    module level or inside a function)."""
    import ast

    found = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            # "from package import submodule" imports the submodule.
            found.update(
                f"{node.module}.{a.name}" if f"{node.module}.{a.name}" in modules else node.module for a in node.names
            )
    return found & set(modules)


def test_frames_and_time_import_each_other_in_one_direction_only():
    files = _module_files()
    graph = {name: _imported(path, files) - {name} for name, path in files.items()}

    def path_back(start, node, seen):
        for nxt in graph[node]:
            if nxt == start:
                return [node, nxt]
            if nxt not in seen:
                seen.add(nxt)
                rest = path_back(start, nxt, seen)
                if rest:
                    return [node, *rest]
        return None

    circles = [c for c in (path_back(m, m, set()) for m in graph) if c]
    assert not circles, "import circles: " + "; ".join(" -> ".join(c) for c in circles)


@pytest.mark.parametrize(
    "module, use",
    [
        # Time takes UT1 from the Earth-orientation model in force; the
        # frames are imported then, not with Time.
        (
            "astrovelkin.time.time",
            "assert 'astrovelkin.frames' not in sys.modules\n"
            "t = m.Time('2020-01-01')\n"
            "ut1 = t.ut1()\n"
            "from astrovelkin.frames import get_earth_orientation\n"
            "assert ut1 == t.ut1(get_earth_orientation().at(t)['ut1_utc'])\n",
        ),
        (
            "astrovelkin.frames.earth_orientation",
            "m.set_earth_orientation(0.25)\n"
            "assert m.get_earth_orientation().at('2020-01-01')['ut1_utc'] == 0.25\n"
            "from astrovelkin.time import Time\n"
            "assert Time('2020-01-01').ut1() == Time('2020-01-01').ut1(0.25)\n",
        ),
        ("astrovelkin.frames.frames", "m.GCRF.transform_to(m.ITRF, '2020-01-01', np.ones((1, 3)), np.ones((1, 3)))\n"),
        (
            "astrovelkin.frames._transforms",
            "from astrovelkin.frames import GCRF, TEME\nm.rotation(GCRF, TEME, '2020-01-01')\n",
        ),
    ],
)
def test_each_module_imports_on_its_own(module, use):
    code = f"import sys, importlib, numpy as np\nm = importlib.import_module({module!r})\n{use}"
    out = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr


def test_the_glue_modules_import_on_their_own_without_the_extension():
    code = (
        "import sys, importlib, pathlib, astrovelkin.state as s\n"
        "for path in sorted(pathlib.Path(s.__file__).parent.glob('_*.py')):\n"
        "    if path.stem != '__init__':\n"
        "        importlib.import_module('astrovelkin.state.' + path.stem)\n"
        "print('astrovelkin.state.ephemeris' in sys.modules)\n"
    )
    out = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["False"]
