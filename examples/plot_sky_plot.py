"""
Sky plot of passes
==================

The passes of an element set over a ground station in one day, drawn by
``Station.sky_plot``: azimuth from north, clockwise, elevation towards the
centre, each track labelled with its rise time. The element set is
propagated by SGP4 into TEME; the station turns it into its own
east-north-up frame through ITRF with the real Earth orientation.
"""

from astrovelkin.sgp4 import read_tle
from astrovelkin.stations import Station
from astrovelkin.time import Time
from astrovelkin.units import deg

# An element set of a station in low orbit (typed for this example, so its
# checksums are not verified).
iss = read_tle(
    """ISS (ZARYA)
1 25544U 98067A   24061.50000000  .00016717  00000-0  30270-3 0  9995
2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815399441230
""",
    checksum="ignore",
)[0]
epochs = Time.range(iss.epoch, iss.epoch + 86400, 30)
sat = iss.propagate(epochs)

station = Station("Weilheim", lat=47.88 * deg, lon=11.08 * deg, alt=600.0)
print(station.passes(sat, 10 * deg)[["rise", "max_elevation", "duration"]])
fig = station.sky_plot(sat, min_elevation=10 * deg)
