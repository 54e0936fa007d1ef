"""Typed usage that mypy --strict and pyright (strict) must accept: the
names of the package and their types as an editor shows them."""

import io
from collections.abc import Mapping, Sequence
from pathlib import Path
from typing import Any

import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure
from numpy.typing import NDArray

from astrovelkin import GCRF, ITRF, WGS84, COEEphemeris, GeoStateEphemeris, StateVectorEphemeris, Time, concatenate
from astrovelkin.bodies import Moon, Sun
from astrovelkin.frames.frames import Frame
from astrovelkin.frames.local import LocalOrbitalFrame
from astrovelkin.io import Covariance
from astrovelkin.propagation import SRP, Drag, ForceModel, default_gravity_file, j2_secular, propagate, read_icgem
from astrovelkin.sgp4 import Catalogue, ElementSet, read_omm, read_tle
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


def from_file(eph: Ephemeris) -> tuple[Mapping[str, Any], Covariance | None, Covariance | None]:
    return eph.metadata, eph.covariance, eph.covariance_in("RTN")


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


def element_set_sources(text: str, path: Path, raw: bytes) -> list[Catalogue]:
    return [read_tle(text), read_tle(path, checksum="ignore"), read_tle(io.BytesIO(raw)), read_omm(io.StringIO(text))]


def one_set(cat: Catalogue) -> tuple[ElementSet, Catalogue, float, str, list[ElementSet]]:
    first = cat[0]
    return first, cat[1:], first.mean_motion, first.name, list(cat)


def sgp4_states(
    cat: Catalogue, at: Time
) -> tuple[NDArray[np.float64], NDArray[np.int8], list[StateVectorEphemeris], StateVectorEphemeris]:
    r, _, status = cat.states(at, gravity="wgs84")
    return r, status, cat.propagate(at), cat[0].propagate(at, mode="afspc")


def numerical(sv: StateVector, at: Time) -> tuple[StateVectorEphemeris, list[StateVectorEphemeris]]:
    model = ForceModel(gravity=(8, 8), drag=Drag(area=2.0, mass=500.0), srp=SRP(area=2.0, cr=1.5))
    one = propagate(sv, at, model, rtol=1e-9, frame="ITRF")
    burn = (sv.epoch, [0.0, 1.0, 0.0], "RTN")
    return one, propagate([sv, sv], at, impulses=[[burn], []])


def analytic(sv: StateVectorEphemeris, at: Time) -> tuple[StateVectorEphemeris, int]:
    return j2_secular(sv[:1], at), read_icgem(degree=4).degree


def third_bodies(at: Time) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    r_sun, _ = Sun.state(at, "ITRF", source="de421")
    _, v_moon = Moon.state(at)
    return r_sun, v_moon


def local_frame(chief: StateVectorEphemeris, at: Time) -> tuple[NDArray[np.float64], str, Frame | None]:
    lof = LocalOrbitalFrame(chief, "TNW")
    m, _ = lof.rotation_to(ITRF, at)
    r, _ = GCRF.transform_to(lof, at, chief.r, chief.v)
    return m @ r[0], lof.kind, lof.parent
