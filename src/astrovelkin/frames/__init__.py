"""Reference frames and the Earth orientation their transformations use."""

from astrovelkin.frames.earth_orientation import (EarthOrientation, EarthOrientationWarning,
                                                  get_earth_orientation, set_earth_orientation)

__all__ = ["EarthOrientation", "EarthOrientationWarning", "get_earth_orientation", "set_earth_orientation"]
