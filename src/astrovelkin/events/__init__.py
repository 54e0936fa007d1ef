"""Events and event-related series of ephemerides: eclipses
(:mod:`astrovelkin.events._eclipses`)."""

from astrovelkin.events._eclipses import beta_angle, eclipses, illumination, plot_shadow, sun_spacecraft_earth_angle

__all__ = ["eclipses", "illumination", "beta_angle", "sun_spacecraft_earth_angle", "plot_shadow"]
