"""
Eclipses and the shadow fraction
================================

The fraction of the Sun's disc hidden from a satellite in low orbit over
six hours, by the Earth taken as the WGS 84 ellipsoid, with the umbra and
penumbra periods that ``astrovelkin.events.eclipses`` finds shaded, as
``plot_shadow`` draws it. Seen from 420 km the penumbra lasts about twenty
seconds; the lower panel shows the first entry into the shadow on states
interpolated every second.
"""

import matplotlib.pyplot as plt
import numpy as np

from astrovelkin.events import eclipses, plot_shadow
from astrovelkin.frames import GCRF
from astrovelkin.sgp4 import read_tle
from astrovelkin.time import Time

iss = read_tle(
    """ISS (ZARYA)
1 25544U 98067A   24061.50000000  .00016717  00000-0  30270-3 0  9995
2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815399441230
""",
    checksum="ignore",
)[0]
sat = iss.propagate(Time.range(iss.epoch, iss.epoch + 6 * 3600, 20)).transform_to(GCRF)
table = eclipses(sat, oblate=True)
print(table[["start", "end", "kind", "duration"]].to_string())

# Every second from a minute before the first entry to a minute and a half after.
entry = table.start.iloc[0].to_datetime64()
zoom = Time.range(Time(entry - np.timedelta64(60, "s")), Time(entry + np.timedelta64(90, "s")), 1)
fig, (whole, close) = plt.subplots(2, 1, figsize=(9.0, 6.5), layout="constrained")
plot_shadow(sat, oblate=True, ax=whole)
plot_shadow(sat.interpolate(zoom), oblate=True, ax=close)
close.set_title("The first entry: penumbra, then umbra")
