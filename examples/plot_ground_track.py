"""
Ground track
============

A day of a sun-synchronous orbit (700 km, 98.2 deg), built from its
elements, turned into state vectors and into geodetic coordinates above
WGS84, and drawn as latitude against longitude on an Earth grid.
"""

import numpy as np

from astrovelkin import COEEphemeris
from astrovelkin.units import deg

minutes = np.arange(0, 24 * 60, 2.0)
epochs = np.datetime64("2024-03-01T00:00", "ns") + (minutes * 60e9).astype("timedelta64[ns]")
elements = COEEphemeris(
    epochs, sma=7.078e6, ecc=0.001, inc=98.2 * deg, raa=30 * deg, arp=0.0, mea=np.radians(minutes * 360 / 98.8)
)
geo = elements.to_sv().to_geostate()
fig, ax = geo.ground_track()
