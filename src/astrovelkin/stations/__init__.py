"""Ground stations: azimuth, elevation, range and passes
(:mod:`astrovelkin.stations._station`)."""

from astrovelkin.stations._station import Station, bennett_refraction

__all__ = ["Station", "bennett_refraction"]
