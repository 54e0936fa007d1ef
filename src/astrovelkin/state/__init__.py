"""Orbital states: the ephemeris classes (time series, compiled in
:mod:`astrovelkin.state.ephemeris`), the single-state records
(:mod:`astrovelkin.state.state`) and the element conversions
(:mod:`astrovelkin.state.coe`).

The names below are importable from here and imported on first use, so that
importing a record or a conversion does not load the extension.
"""

import importlib

_LAZY = {
    "Ephemeris": "astrovelkin.state.ephemeris",
    "StateVectorEphemeris": "astrovelkin.state.ephemeris",
    "COEEphemeris": "astrovelkin.state.ephemeris",
    "GeoStateEphemeris": "astrovelkin.state.ephemeris",
    "load": "astrovelkin.state.ephemeris",
    "save": "astrovelkin.state.ephemeris",
    "concatenate": "astrovelkin.state.ephemeris",
    "State": "astrovelkin.state.state",
    "StateVector": "astrovelkin.state.state",
    "COE": "astrovelkin.state.state",
    "GeoState": "astrovelkin.state.state",
}

__all__ = list(_LAZY)


def __getattr__(name: str):
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(module), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY))
