"""
Orbital elements over a day
===========================

The osculating elements of a state-vector ephemeris, as ``COEEphemeris.plot``
draws them: one panel per element, with the mass.
"""

import numpy as np

from astrovelkin import StateVectorEphemeris

GM, a, inc = 3.986004418e14, 7.0e6, np.radians(51.6)
s = np.arange(0, 86400, 120.0)
n = np.sqrt(GM / a**3)
c, si = np.cos(n * s), np.sin(n * s)
r = a * np.column_stack([c, si * np.cos(inc), si * np.sin(inc)])
# A small radial velocity makes the orbit slightly eccentric.
v = a * n * np.column_stack([-si, c * np.cos(inc), c * np.sin(inc)]) + 5.0 * r / a
epochs = np.datetime64("2024-03-01T00:00", "ns") + (s * 1e9).astype("timedelta64[ns]")
sv = StateVectorEphemeris(epochs, r, v, frame="GCRF", mass=np.linspace(500.0, 498.0, s.size))
fig, axes = sv.to_coe().plot()
