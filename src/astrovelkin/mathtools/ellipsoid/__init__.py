"""Reference ellipsoids (:mod:`astrovelkin.mathtools.ellipsoid.ellipsoid`)."""

from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS72, WGS84, Ellipsoid

__all__ = ["Ellipsoid", "WGS84", "WGS72", "GRS80"]
