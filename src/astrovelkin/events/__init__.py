"""Events in the motion of ephemerides: close approaches between objects
(:mod:`astrovelkin.events._approaches`)."""

from astrovelkin.events._approaches import close_approaches

__all__ = ["close_approaches"]
