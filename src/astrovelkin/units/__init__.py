"""Unit constants (:mod:`astrovelkin.units.units`): divide an SI value by one
to express it in that unit, multiply to convert into SI."""

from astrovelkin.units.units import day, deg, hour, kg, km, m, minute, rad, rev, s, sday, sec, second

__all__ = ["s", "sec", "second", "minute", "hour", "day", "sday", "m", "km", "rad", "deg", "rev", "kg"]
