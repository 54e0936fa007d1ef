"""Orbital states: the ephemeris classes (time series, compiled in
:mod:`astrovelkin.state.ephemeris`), the single-state records
(:mod:`astrovelkin.state.state`) and the element conversions
(:mod:`astrovelkin.state.coe`).

The names below are importable from here and imported on first use, so that
importing a record or a conversion does not load the extension.
"""

from typing import TYPE_CHECKING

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

# The same names for type checkers and editors, which do not run
# __getattr__ (tests/test_typing.py keeps this list equal to _LAZY).
if TYPE_CHECKING:
    from astrovelkin.state.ephemeris import COEEphemeris as COEEphemeris
    from astrovelkin.state.ephemeris import Ephemeris as Ephemeris
    from astrovelkin.state.ephemeris import GeoStateEphemeris as GeoStateEphemeris
    from astrovelkin.state.ephemeris import StateVectorEphemeris as StateVectorEphemeris
    from astrovelkin.state.ephemeris import concatenate as concatenate
    from astrovelkin.state.ephemeris import load as load
    from astrovelkin.state.ephemeris import save as save
    from astrovelkin.state.state import COE as COE
    from astrovelkin.state.state import GeoState as GeoState
    from astrovelkin.state.state import State as State
    from astrovelkin.state.state import StateVector as StateVector


__getattr__, __dir__ = lazy(globals(), _LAZY)
