"""astrovelkin: time series of orbital states for flight dynamics.

The heart of the package is :mod:`astrovelkin.state.ephemeris`; the other
subpackages supply epochs, frames, ellipsoids, body constants, units, records
and element conversions.
"""

__version__ = "0.1.0"
