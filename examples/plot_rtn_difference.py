"""
RTN difference of two orbits
============================

Two orbits whose semi-major axes differ by 100 m drift apart along the
track. ``relative_to`` expresses the deputy's position and velocity in the
radial, transverse and normal frame (RTN, a ``LocalOrbitalFrame``) of the
chief, interpolated at the deputy's epochs; ``plot_relative`` draws the
three components. Both orbits are two-body motion (``kepler``), so the
radial difference stays near the 100 m between the semi-major axes (with
the eccentricity's oscillation once per revolution) while the deputy falls
behind by about 3 pi x 100 m = 0.94 km per revolution.
"""

import numpy as np

from astrovelkin import COEEphemeris
from astrovelkin.propagation import kepler

minutes = np.arange(0, 600, 2.0)
epochs = np.datetime64("2024-03-01T00:00", "ns") + (minutes * 60e9).astype("timedelta64[ns]")
common = dict(ecc=0.001, inc=np.radians(51.6), raa=0.0, arp=0.0, tra=0.0)
chief = kepler(COEEphemeris(epochs[:1], sma=7.0e6, **common).to_sv(), epochs)
deputy = kepler(COEEphemeris(epochs[:1], sma=7.0e6 + 100.0, **common).to_sv(), epochs)

rtn = deputy.relative_to(chief, "RTN")
print(rtn.frame, "- last state [m]:", np.round(rtn.r[-1], 1))
fig, axes = deputy.plot_relative(chief, "RTN", figsize=(8, 6))
