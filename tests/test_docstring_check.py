"""scripts/check_docstrings: what it lists, what it lets pass, and the
exit status of --strict, with which make docs fails on any name listed."""

import importlib.machinery
import pathlib
import types

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "scripts" / "check_docstrings"


@pytest.fixture(scope="module")
def check():
    module = types.ModuleType("check_docstrings")
    module.__file__ = str(SCRIPT)
    importlib.machinery.SourceFileLoader("check_docstrings", str(SCRIPT)).exec_module(module)
    return module


def documented(sma, GM=3.986004418e14):
    """Orbital period [s] of semimajor axes `sma` [m] > 0. Raises ValueError otherwise."""


def restated(sma, GM=3.986004418e14):
    """restated(sma, GM=3.986004418e14) -> float

    Orbital period [s] of semimajor axes `sma` [m] > 0. Raises ValueError otherwise."""


def no_units(sma):
    """Orbital period of semimajor axes `sma` > 0. Raises ValueError otherwise."""


def no_exceptions(sma):
    """Orbital period [s] of semimajor axes `sma` [m] > 0."""


def bare(path):
    pass


def no_numbers(path):
    """Reads the file at `path`; raises OSError when it cannot be read."""


@pytest.mark.parametrize(
    "function, expected",
    [
        (documented, []),
        (restated, ["restates its signature"]),
        (no_units, ["no units"]),
        (no_exceptions, ["no exceptions"]),
        (bare, ["no docstring"]),
        (no_numbers, []),
    ],
    ids=lambda x: getattr(x, "__name__", ""),
)
def test_findings(check, function, expected):
    assert check.findings(f"tests.{function.__name__}", function, "function") == expected


def test_every_public_module_is_looked_at(check):
    names = {module.__name__ for module in check.public_modules()}
    assert {"astrovelkin", "astrovelkin.state.ephemeris", "astrovelkin.time.time", "astrovelkin.io"} <= names
    assert not any("._" in name for name in names)


def test_names_published_from_private_modules_are_looked_at(check):
    # read_tle is defined in astrovelkin.sgp4._tle and published by
    # astrovelkin.sgp4: checked there, once, and not again under astrovelkin.
    names = [name for module in check.public_modules() for name, _, _ in check.members(module)]
    for name in ("astrovelkin.sgp4.read_tle", "astrovelkin.sgp4.Catalogue.states", "astrovelkin.propagation.propagate"):
        assert names.count(name) == 1
    assert not any("._" in name for name in names)


@pytest.mark.parametrize("strict, status", [(True, 1), (False, 0)])
def test_strict_fails_on_a_listed_name(check, monkeypatch, capsys, strict, status):
    module = types.ModuleType("astrovelkin.fake")
    module.__all__ = ["documented", "no_units"]
    for function in (documented, no_units):
        module.__dict__[function.__name__] = function
        monkeypatch.setattr(function, "__module__", module.__name__)
    monkeypatch.setattr(check, "public_modules", lambda: iter([module]))
    assert check.main(strict) == status
    assert capsys.readouterr().out.splitlines() == [
        "astrovelkin.fake.no_units (function): no units",
        "check_docstrings: 1 of 2 public names fall short",
    ]


def test_the_package_passes_strict(check, capsys):
    assert check.main(True) == 0, capsys.readouterr().out
