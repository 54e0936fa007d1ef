"""Geocentric positions of the Sun and the Moon for the force model.

The integrator reads them from node tables (see `_tables.py`); this is the one
place that says where they come from. Today: ERFA's analytic series
(``erfa.epv00`` for the Earth about the Sun, about 5 km in the Sun's direction
at 1 au, i.e. 3e-8 rad; ``erfa.moon98`` for the Moon, a few arcseconds,
i.e. about 10 km at its distance). Those errors change a LEO's third-body
acceleration by parts in 1e8 of itself. The package's DE421 ephemerides will
replace them here when they exist.
"""

import erfa
import numpy as np

_AU = erfa.DAU  # [m]


def sun_moon_gcrf(tt1, tt2):
    """(sun, moon): geocentric GCRF positions [m] (K x 3 each) at the TT dates
    given as two-part Julian dates (arrays of K). TDB is taken as TT (they
    differ by under 2 ms, 60 m of the Sun's path about the Earth)."""
    heliocentric, _ = erfa.epv00(tt1, tt2)
    sun = -np.asarray(heliocentric["p"]) * _AU
    moon = np.asarray(erfa.moon98(tt1, tt2)["p"]) * _AU
    return np.ascontiguousarray(sun), np.ascontiguousarray(moon)
