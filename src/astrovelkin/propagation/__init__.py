"""Propagation of Earth satellites from an initial state.

`propagate` integrates the equations of motion numerically in native code
(Dormand-Prince 8(5,3) with dense output, adaptive or fixed steps, on TT) under
a `ForceModel`:

- the geopotential in fully normalised spherical harmonics to any degree and
  order of an ICGEM file (`read_icgem`; the shipped default is EIGEN-6S,
  tide-free, to degree 240), evaluated in ITRF through the package's frames
  and Earth-orientation data; or a point mass; or J2 alone;
- the Sun and the Moon as point masses, with the indirect term, at the
  positions of `astrovelkin.bodies.Sun.state` and `Moon.state` (DE421);
- drag on a cannonball (`Drag`) in the Harris-Priester atmosphere;
- solar radiation pressure on a cannonball (`SRP`) with a conical shadow;
- the relativistic (Schwarzschild) correction.

Cost of one evaluation of each force, measured by bench/bench_propagation.py
on one thread (AMD EPYC): the integrator with two-body motion 0.03 us, J2
0.1 us (with the interpolation of the Earth's orientation), 20x20 0.8 us,
70x70 9 us, the Sun and the Moon 0.05 us, drag 0.2 us, SRP 0.06 us,
relativity under 0.01 us. A LEO day with the 20x20 field at the default
tolerances takes about 6 ms.

References: Hairer, Norsett & Wanner, Solving Ordinary Differential Equations
I (DOP853); Montenbruck & Gill, Satellite Orbits (the geopotential's
Cunningham recursion, Harris-Priester, the cannonball models, the shadow);
IERS Conventions 2010, ch. 10 (relativity).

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
