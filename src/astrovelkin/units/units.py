"""Unit constants: the size of each unit in SI units (metre, second, radian,
kilogram). Divide an SI value by a constant to express it in that unit."""

import math

__all__ = ["s", "sec", "second", "minute", "hour", "day", "sday", "m", "km", "rad", "deg", "rev", "kg"]

s = 1.0
sec = 1.0
second = 1.0
minute = 60.0
hour = 3600.0
day = 86400.0
sday = 86164.0905  # mean sidereal day [s]
m = 1.0
km = 1000.0
rad = 1.0
deg = math.pi / 180.0
rev = 2.0 * math.pi
kg = 1.0
