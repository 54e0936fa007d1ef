"""
Geodetic coordinates
====================

Longitude, latitude and altitude of a low, slightly eccentric orbit above
WGS84, as ``GeoStateEphemeris.plot`` draws them.
"""

import numpy as np

from astrovelkin import COEEphemeris
from astrovelkin.units import deg

minutes = np.arange(0, 200, 1.0)
epochs = np.datetime64("2024-03-01T00:00", "ns") + (minutes * 60e9).astype("timedelta64[ns]")
elements = COEEphemeris(epochs, sma=6.9e6, ecc=0.01, inc=51.6 * deg, raa=0.0, arp=0.0, mea=np.radians(minutes * 3.8))
fig, axes = elements.to_sv().to_geostate().plot()
