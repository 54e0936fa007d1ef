"""Typed usage that mypy --strict and pyright (strict) must accept: the
names of the package and their types as an editor shows them."""

from collections.abc import Sequence

import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure
from numpy.typing import NDArray

from astrovelkin import GCRF, WGS84, COEEphemeris, GeoStateEphemeris, StateVectorEphemeris, Time, concatenate
from astrovelkin.frames.frames import Frame
from astrovelkin.propagation import ForceModel, default_gravity_file
from astrovelkin.sgp4 import Catalogue
from astrovelkin.state import COE, Ephemeris, GeoState, StateVector

epochs = np.datetime64("2024-03-01T00:00", "ns") + np.arange(10) * np.timedelta64(60, "s")


def size_of(eph: StateVectorEphemeris) -> int:
    return eph.size


def positions(eph: StateVectorEphemeris) -> NDArray[np.float64]:
    return eph.r


def first(eph: StateVectorEphemeris) -> StateVector:
    return eph[0]


def subset(eph: StateVectorEphemeris) -> StateVectorEphemeris:
    return eph[1:3]


def masked(eph: COEEphemeris) -> COEEphemeris:
    return eph[eph.ecc > 0.0]


def records(eph: GeoStateEphemeris) -> list[GeoState]:
    return list(eph)


def conversions(eph: StateVectorEphemeris) -> tuple[COEEphemeris, GeoStateEphemeris, StateVectorEphemeris]:
    return eph.to_coe(), eph.to_geostate(), eph.transform_to(eph.frame)


def fine(eph: COEEphemeris, at: Time) -> COEEphemeris:
    return eph.interpolate(at, degree=4)


def described(eph: Ephemeris) -> tuple[Frame, Time, NDArray[np.float64]]:
    return eph.frame, eph.epoch, eph.mass


def element(eph: COEEphemeris) -> tuple[COE, float]:
    return eph[-1], eph.GM


def joined(a: StateVectorEphemeris, b: COEEphemeris) -> StateVectorEphemeris:
    return concatenate(StateVectorEphemeris, a, b, unique=True)


def table(eph: COEEphemeris) -> NDArray[np.void]:
    return eph.to_numpy()


def from_the_package() -> GeoStateEphemeris:
    t0 = Time("2024-03-01T00:00Z")
    grid = Time.range(t0, t0 + 240, 60)
    sv = StateVectorEphemeris(grid, np.zeros((4, 3)), np.ones((4, 3)), frame=GCRF, mass=500.0)
    return sv.to_geostate(ell=WGS84)


def relative(deputy: StateVectorEphemeris, chief: COEEphemeris) -> StateVectorEphemeris:
    return deputy.relative_to(chief, "RTN")


def relative_plot(deputy: StateVectorEphemeris, chief: StateVectorEphemeris) -> tuple[Figure, Sequence[Axes]]:
    return deputy.plot_relative(chief, "TNW", units="m", figsize=(8.0, 6.0))


def element_sets(cat: Catalogue) -> tuple[int, Time, NDArray[np.int64]]:
    return len(cat), cat.epochs, cat.catalog_numbers


def simplest_forces() -> tuple[ForceModel, ForceModel, str]:
    return ForceModel.two_body(), ForceModel.j2(), default_gravity_file()
