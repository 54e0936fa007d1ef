"""Events and event-related series of ephemerides: eclipses and shadow
(:mod:`astrovelkin.events._eclipses`) and close approaches between objects
(:mod:`astrovelkin.events._approaches`)."""

from astrovelkin.events._approaches import close_approaches
from astrovelkin.events._eclipses import beta_angle, eclipses, illumination, plot_shadow, sun_spacecraft_earth_angle

__all__ = ["eclipses", "illumination", "beta_angle", "sun_spacecraft_earth_angle", "plot_shadow", "close_approaches"]
