"""Structured record types of element and geodetic series. Their field names
are also the keyword names of the records and ephemeris constructors. Their
order is declared once, in the native code, and read from there."""

import numpy as np

from astrovelkin import _platform

__all__ = ["COE_dt", "GeoState_dt"]

#: Classical orbital elements: eccentricity, semimajor axis [m], inclination,
#: right ascension of the ascending node, argument of periapsis, true anomaly
#: [rad] and semilatus rectum [m].
COE_dt = np.dtype([(name, np.float64) for name in _platform._element_fields])

#: Geodetic longitude, latitude [rad], altitude above the ellipsoid [m], and
#: their rates [rad/s, rad/s, m/s].
GeoState_dt = np.dtype([(name, np.float64) for name in _platform._geodetic_fields])
