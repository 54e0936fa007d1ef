"""Orbital states: the ephemeris classes (time series, compiled in
:mod:`astrovelkin.state.ephemeris`), the single-state records
(:mod:`astrovelkin.state.state`) and the element conversions
(:mod:`astrovelkin.state.coe`).

The names below are importable from here and imported on first use, so that
importing a record or a conversion does not load the extension.
"""

from astrovelkin._lazy import lazy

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


__getattr__, __dir__ = lazy(globals(), _LAZY)
