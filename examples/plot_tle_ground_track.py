"""
Ground track from an element set
================================

Three revolutions of a published element set (Vanguard 1, shipped with the
package as an example): SGP4 gives the states in TEME, ``transform_to``
takes them to ITRF and ``to_geostate`` to geodetic coordinates above WGS84,
whose ground track is drawn on an Earth grid.
"""

import importlib.resources

import numpy as np

from astrovelkin.frames import ITRF
from astrovelkin.sgp4 import read_tle

catalogue = read_tle(importlib.resources.files("astrovelkin.sgp4") / "data" / "examples.tle")
vanguard = catalogue[0]
print(vanguard)
epochs = vanguard.epoch.datetime64 + np.arange(0, 3 * 8000, 60) * np.timedelta64(1, "s")
geo = vanguard.propagate(epochs).transform_to(ITRF).to_geostate()
fig, ax = geo.ground_track()
ax.set_title(f"Ground track of {vanguard.name}, three revolutions")
