"""
Elevation from a station over a day
===================================

The elevation of a satellite seen from a ground station over a day, with
the passes above a 10 degree mask shaded, as ``Station.elevation_plot``
draws it. Rise and set are located between the samples on the ephemeris'
interpolation, to a microsecond.
"""

from astrovelkin.sgp4 import read_tle
from astrovelkin.stations import Station
from astrovelkin.time import Time
from astrovelkin.units import deg

iss = read_tle(
    """ISS (ZARYA)
1 25544U 98067A   24061.50000000  .00016717  00000-0  30270-3 0  9995
2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815399441230
""",
    checksum="ignore",
)[0]
sat = iss.propagate(Time.range(iss.epoch, iss.epoch + 86400, 60))

station = Station("Weilheim", lat=47.88 * deg, lon=11.08 * deg, alt=600.0)
fig = station.elevation_plot(sat, min_elevation=10 * deg)
