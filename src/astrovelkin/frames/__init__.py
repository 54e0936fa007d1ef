"""Reference frames (:mod:`astrovelkin.frames.frames`) and the Earth
orientation their transformations use."""

from astrovelkin.frames.earth_orientation import (
    EarthOrientation,
    EarthOrientationWarning,
    get_earth_orientation,
    set_earth_orientation,
)
from astrovelkin.frames.frames import EME2000, ENU, GCRF, ITRF, TEME, Frame
from astrovelkin.frames.local import LocalOrbitalFrame

__all__ = [
    "Frame",
    "GCRF",
    "ITRF",
    "TEME",
    "EME2000",
    "ENU",
    "LocalOrbitalFrame",
    "EarthOrientation",
    "EarthOrientationWarning",
    "get_earth_orientation",
    "set_earth_orientation",
]
