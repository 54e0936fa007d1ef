"""Central bodies (:mod:`astrovelkin.bodies.bodies`)."""

from astrovelkin.bodies.bodies import (
    CelestialBody,
    Earth,
    Jupiter,
    Mars,
    Mercury,
    Moon,
    Neptune,
    Saturn,
    Sun,
    Uranus,
    Venus,
)

__all__ = [
    "CelestialBody",
    "Earth",
    "Sun",
    "Moon",
    "Mercury",
    "Venus",
    "Mars",
    "Jupiter",
    "Saturn",
    "Uranus",
    "Neptune",
]
