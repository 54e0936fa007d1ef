"""astrovelkin: time series of orbital states for flight dynamics.

The heart of the package is :mod:`astrovelkin.state.ephemeris`; the other
subpackages supply epochs, frames, ellipsoids, body constants, units, records
and element conversions.
"""

from importlib.metadata import PackageNotFoundError, version

# The version is written once, in pyproject.toml; the installed metadata
# carries it here.
try:
    __version__ = version("astrovelkin")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

del PackageNotFoundError, version
