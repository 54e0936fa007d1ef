"""Reference frames (:mod:`astrovelkin.frames.frames`)."""

from astrovelkin.frames.frames import ENU, GCRF, ITRF, TEME, Frame, set_earth_orientation

__all__ = ["Frame", "GCRF", "ITRF", "TEME", "ENU", "set_earth_orientation"]
