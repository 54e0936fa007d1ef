"""Compares propagate() with Orekit's numerical propagator on the same force
model: EIGEN-6S 20x20 (tide-free, its time-variable terms), no third
bodies, no drag, no SRP, ITRF of the IERS 2010 conventions from the same
IERS data (finals2000A.all and the leap seconds of astropy-iers-data), LEO
and GEO over one day, both integrators at tight tolerances. Prints the
largest position and velocity differences in GCRF, and the accuracy checks
of two-body propagation over ten days against exact Kepler motion.

    .venv/bin/python scripts/compare_orekit.py [--skip-orekit]

Needs `pip install orekit-jpype` (it brings its own Orekit jar; a Java
runtime must be installed). Runs offline: Orekit's data folder is built in a
temporary directory from the files named above. Not part of the test suite.
"""

import math
import os
import shutil
import sys
import tempfile
import time

import numpy as np

from astrovelkin.bodies import Earth
from astrovelkin.propagation import ForceModel, default_gravity_file, kepler, propagate
from astrovelkin.state import StateVector
from astrovelkin.time import Time

T0 = Time("2024-03-01T00:00:00")
EPOCHS = T0 + np.arange(0.0, 86401.0, 600.0)
TOL = dict(rtol=1e-13, atol=1e-9)


def circular(radius, inc_deg):
    vc = math.sqrt(Earth.GM / radius)
    i = math.radians(inc_deg)
    return StateVector(T0, [radius, 0, 0], [0, vc * math.cos(i), vc * math.sin(i)])


def elliptic(sma, ecc, inc_deg):
    rp = sma * (1 - ecc)
    vp = math.sqrt(Earth.GM * (1 + ecc) / rp)
    i = math.radians(inc_deg)
    return StateVector(T0, [rp, 0, 0], [0, vp * math.cos(i), vp * math.sin(i)])


def kepler_checks():
    epochs = T0 + np.linspace(0.0, 10 * 86400.0, 1441)
    for name, initial in (
        ("LEO e 0.001", elliptic(Earth.Re + 600e3, 0.001, 51.6)),
        ("Molniya e 0.74", elliptic(26554e3, 0.74, 63.4)),
    ):
        got = propagate(initial, epochs, ForceModel.two_body(), **TOL)
        err = np.abs(got.r - kepler(initial, epochs).r).max()
        print(f"two-body 10 days {name}: largest position error against Kepler {err * 1e3:.3f} mm")


def orekit_data_folder():
    import astropy_iers_data

    folder = tempfile.mkdtemp(prefix="orekit-data-")
    source = os.path.join(os.path.dirname(astropy_iers_data.__file__), "data")
    shutil.copy(os.path.join(source, "finals2000A.all"), folder)
    # The leap seconds in the USNO tai-utc.dat layout, which Orekit reads.
    months = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]
    with open(os.path.join(source, "Leap_Second.dat")) as f, open(os.path.join(folder, "tai-utc.dat"), "w") as out:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            mjd, day, month, year, offset = float(words[0]), int(words[1]), int(words[2]), int(words[3]), words[4]
            out.write(
                f" {year} {months[month - 1]} {day:2d} =JD {mjd + 2400000.5:.1f}  TAI-UTC= {float(offset):5.1f}"
                f"       S + (MJD - {mjd:.0f}.) X 0.0      S\n"
            )
    shutil.copy(default_gravity_file(), os.path.join(folder, "eigen-6s.gfc"))
    return folder


def orekit_states(initial, folder):
    import orekit_jpype

    orekit_jpype.initVM()
    from java.io import File
    from org.hipparchus.geometry.euclidean.threed import Vector3D
    from org.hipparchus.ode.nonstiff import DormandPrince853Integrator
    from org.orekit.data import DataContext, DirectoryCrawler
    from org.orekit.forces.gravity import HolmesFeatherstoneAttractionModel
    from org.orekit.forces.gravity.potential import GravityFieldFactory, ICGEMFormatReader
    from org.orekit.frames import FramesFactory
    from org.orekit.orbits import CartesianOrbit, OrbitType
    from org.orekit.propagation import SpacecraftState
    from org.orekit.propagation.numerical import NumericalPropagator
    from org.orekit.time import AbsoluteDate, TimeScalesFactory
    from org.orekit.utils import IERSConventions, PVCoordinates

    DataContext.getDefault().getDataProvidersManager().addProvider(DirectoryCrawler(File(folder)))
    GravityFieldFactory.clearPotentialCoefficientsReaders()
    GravityFieldFactory.addPotentialCoefficientsReader(ICGEMFormatReader("eigen-6s.gfc", False))
    utc = TimeScalesFactory.getUTC()
    gcrf = FramesFactory.getGCRF()
    itrf = FramesFactory.getITRF(IERSConventions.IERS_2010, False)
    provider = GravityFieldFactory.getNormalizedProvider(20, 20)
    date0 = AbsoluteDate(str(T0.isot()).rstrip("0").rstrip("."), utc)
    pv = PVCoordinates(Vector3D(*map(float, initial.r)), Vector3D(*map(float, initial.v)))
    orbit = CartesianOrbit(pv, gcrf, date0, provider.getMu())
    tolerances = NumericalPropagator.tolerances(1e-6, orbit, OrbitType.CARTESIAN)
    integrator = DormandPrince853Integrator(1e-3, 300.0, tolerances[0], tolerances[1])
    propagator = NumericalPropagator(integrator)
    propagator.setOrbitType(OrbitType.CARTESIAN)
    propagator.setInitialState(SpacecraftState(orbit))
    propagator.addForceModel(HolmesFeatherstoneAttractionModel(itrf, provider))
    rows = []
    for dt in EPOCHS.tai_seconds_since(T0):
        state = propagator.propagate(date0.shiftedBy(float(dt)))
        p = state.getPVCoordinates(gcrf)
        rows.append([p.getPosition().getX(), p.getPosition().getY(), p.getPosition().getZ()])
        rows[-1] += [p.getVelocity().getX(), p.getVelocity().getY(), p.getVelocity().getZ()]
    return np.array(rows), provider.getMu()


def main():
    kepler_checks()
    if "--skip-orekit" in sys.argv:
        return
    folder = orekit_data_folder()
    model = ForceModel(gravity=(20, 20), sun=False, moon=False)
    for name, initial in (("LEO 700 km, 98 deg", circular(Earth.Re + 700e3, 98.0)), ("GEO", circular(42164e3, 0.05))):
        start = time.perf_counter()
        theirs, mu = orekit_states(initial, folder)
        spent = time.perf_counter() - start
        start = time.perf_counter()
        ours = propagate(initial, EPOCHS, model, **TOL)
        ours_time = time.perf_counter() - start
        dr = np.linalg.norm(ours.r - theirs[:, :3], axis=1).max()
        dv = np.linalg.norm(ours.v - theirs[:, 3:], axis=1).max()
        print(
            f"{name}, one day, EIGEN-6S 20x20: largest difference {dr * 1e3:.3f} mm, {dv * 1e6:.3f} um/s "
            f"(Orekit {spent:.2f} s, ours {ours_time * 1e3:.1f} ms; Orekit's mu {mu:.10e})"
        )
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
