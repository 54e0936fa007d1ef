"""Reference frames (:mod:`astrovelkin.frames.frames`) and the Earth
orientation their transformations use."""

from astrovelkin.frames.earth_orientation import (
    EarthOrientation,
    EarthOrientationWarning,
    get_earth_orientation,
    set_earth_orientation,
)
from astrovelkin.frames.frames import CIRS, EME2000, ENU, GCRF, ICRF, ITRF, MOD, PEF, TEME, TIRS, TOD, Frame
from astrovelkin.frames.local import LocalOrbitalFrame

__all__ = [
    "Frame",
    "GCRF",
    "ICRF",
    "EME2000",
    "MOD",
    "TOD",
    "CIRS",
    "TIRS",
    "ITRF",
    "PEF",
    "TEME",
    "ENU",
    "LocalOrbitalFrame",
    "EarthOrientation",
    "EarthOrientationWarning",
    "get_earth_orientation",
    "set_earth_orientation",
]
