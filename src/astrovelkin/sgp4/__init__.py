"""Ephemerides from two-line element sets and Orbit Mean-Elements Messages.

:func:`read_tle` and :func:`read_omm` read element sets into a
:class:`Catalogue`; its ``propagate(epochs)`` runs the SGP4/SDP4 model (with
the deep-space terms) and returns one TEME ``StateVectorEphemeris`` per
element set, ``states(epochs)`` the arrays (objects x epochs x 3) and the
model's status per sample.
"""

from astrovelkin.sgp4._catalogue import STATUS, Catalogue, ElementSet
from astrovelkin.sgp4._omm import read_omm
from astrovelkin.sgp4._tle import read_tle

__all__ = ["STATUS", "Catalogue", "ElementSet", "read_omm", "read_tle"]
