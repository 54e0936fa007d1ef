"""Propagation of Earth satellites from an initial state.

`propagate` integrates the equations of motion numerically in native code
(Dormand-Prince 8(5,3) with dense output, adaptive or fixed steps, on TT) under
a `ForceModel`:

- the geopotential in fully normalised spherical harmonics to any degree and
  order of an ICGEM file (`read_icgem`; the shipped default is EIGEN-6S,
  tide-free, to degree 240), evaluated in ITRF through the package's frames
  and Earth-orientation data; or a point mass; or J2 alone;
- the Sun and the Moon as point masses, with the indirect term;
- drag on a cannonball (`Drag`) in the Harris-Priester atmosphere;
- solar radiation pressure on a cannonball (`SRP`) with a conical shadow;
- the relativistic (Schwarzschild) correction.

Many satellites are propagated at once, on the package's threads, by giving a
list of initial states. `kepler` and `j2_secular` are analytic propagators for
quick work.
"""

from astrovelkin.propagation._analytic import j2_secular, kepler
from astrovelkin.propagation._gravity import GravityField, default_gravity_file, read_icgem
from astrovelkin.propagation._propagate import SRP, Drag, ForceModel, propagate

__all__ = [
    "propagate",
    "ForceModel",
    "Drag",
    "SRP",
    "GravityField",
    "read_icgem",
    "default_gravity_file",
    "kepler",
    "j2_secular",
]
