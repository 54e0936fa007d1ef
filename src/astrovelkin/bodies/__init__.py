"""Central bodies (:mod:`astrovelkin.bodies.bodies`)."""

from astrovelkin.bodies.bodies import CelestialBody, Earth, Moon, Sun

__all__ = ["CelestialBody", "Earth", "Sun", "Moon"]
