"""Structured record types of element and geodetic series. Their field names
are also the keyword names of the records and ephemeris constructors."""

import numpy as np

__all__ = ["COE_dt", "GeoState_dt"]

#: Classical orbital elements: eccentricity, semimajor axis [m], inclination,
#: right ascension of the ascending node, argument of periapsis, true anomaly
#: [rad] and semilatus rectum [m].
COE_dt = np.dtype([(name, np.float64) for name in ("ecc", "sma", "inc", "raa", "arp", "tra", "slr")])

#: Geodetic longitude, latitude [rad], altitude above the ellipsoid [m], and
#: their rates [rad/s, rad/s, m/s].
GeoState_dt = np.dtype([(name, np.float64) for name in ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")])
