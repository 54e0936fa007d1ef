"""What the package ships besides its code."""

import importlib.metadata
import tomllib
from pathlib import Path

import astrovelkin

ROOT = Path(__file__).resolve().parent.parent


def test_the_version_is_the_one_of_pyproject():
    with open(ROOT / "pyproject.toml", "rb") as f:
        declared = tomllib.load(f)["project"]["version"]
    assert astrovelkin.__version__ == importlib.metadata.version("astrovelkin") == declared
