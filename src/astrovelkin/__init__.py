"""astrovelkin: time series of orbital states for flight dynamics.

The heart of the package is :mod:`astrovelkin.state.ephemeris`; the other
subpackages supply epochs, frames, ellipsoids, body constants, units, records
and element conversions.

The main names are importable from here (``from astrovelkin import Time,
StateVectorEphemeris``). They are imported on first use, so ``import
astrovelkin`` itself loads neither NumPy, the compiled extension nor
Matplotlib.
"""

import importlib
from importlib.metadata import PackageNotFoundError, version

# The version is written once, in pyproject.toml; the installed metadata
# carries it here.
try:
    __version__ = version("astrovelkin")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

del PackageNotFoundError, version

# Public name -> the module that defines it, imported on first access.
_LAZY = {
    "Time": "astrovelkin.time.time",
    "Frame": "astrovelkin.frames.frames",
    "GCRF": "astrovelkin.frames.frames",
    "ITRF": "astrovelkin.frames.frames",
    "TEME": "astrovelkin.frames.frames",
    "Ellipsoid": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "WGS84": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "WGS72": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "GRS80": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "Earth": "astrovelkin.bodies.bodies",
    "Sun": "astrovelkin.bodies.bodies",
    "Moon": "astrovelkin.bodies.bodies",
    "StateVector": "astrovelkin.state.state",
    "COE": "astrovelkin.state.state",
    "GeoState": "astrovelkin.state.state",
    "StateVectorEphemeris": "astrovelkin.state.ephemeris",
    "COEEphemeris": "astrovelkin.state.ephemeris",
    "GeoStateEphemeris": "astrovelkin.state.ephemeris",
    "load": "astrovelkin.state.ephemeris",
    "save": "astrovelkin.state.ephemeris",
    "concatenate": "astrovelkin.state.ephemeris",
}

__all__ = ["__version__", *_LAZY]


def __getattr__(name: str):
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(module), name)
    globals()[name] = value  # later lookups skip this function
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY))
