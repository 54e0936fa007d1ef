"""Geocentric positions of the Sun and the Moon for the force model.

The integrator reads them from node tables (see `_tables.py`); this is the one
place that says where they come from: the package's bodies
(`astrovelkin.bodies.Sun.state`, `Moon.state`), i.e. DE421 at TDB over
1899-07-29 .. 2053-10-09 and ERFA's analytic series outside it (see
:mod:`astrovelkin.bodies._ephemeris`). Evaluated in the fixed blocks of nodes
of `_tables.py`, a node's values depend on its epoch alone. About 2.3 us a
node for both bodies (ERFA's series cost 22 us).
"""

from astrovelkin.bodies import Moon, Sun


def sun_moon_gcrf(epochs):
    """(sun, moon): geometric geocentric GCRF positions [m] (K x 3 each,
    C-contiguous) at the K epochs of `epochs` (a 1-D `Time`)."""
    return Sun.state(epochs)[0], Moon.state(epochs)[0]
