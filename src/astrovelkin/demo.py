"""A day of a low Earth orbit along the road of a typical request.

It starts from a published two-line element set of a real satellite
(Vanguard 1, shipped with the package), propagated by SGP4 over two orbits
into TEME, then ITRF and a ground track. Then orbital elements of a sun-synchronous orbit at 550 km are propagated as a
two-body orbit over one day (Kepler's equation solved for every epoch),
turned into state vectors in GCRF, sliced by epoch range, iterated, then
expressed in ITRF and as geodetic coordinates above WGS84. Each step is
printed; the three plots and the ground track are written as PNG files.

    python -m astrovelkin.demo [output-folder]        (default: ./demo-output)
"""

from __future__ import annotations

import pathlib
import sys

import numpy as np
from matplotlib import pyplot

from astrovelkin.bodies.bodies import Earth
from astrovelkin.frames.frames import GCRF, ITRF, EarthOrientation, get_earth_orientation
from astrovelkin.sgp4 import read_tle
from astrovelkin.state.ephemeris import COEEphemeris, StateVectorEphemeris
from astrovelkin.time.time import Time
from astrovelkin.units.units import day, deg, km, minute

START = np.datetime64("2024-03-20T00:00:00", "ns")
STEP = 30.0  # s between samples
ELEMENTS = dict(  # a sun-synchronous orbit at 550 km
    sma=Earth.Re + 550 * km,
    ecc=0.0012,
    inc=97.6 * deg,
    raa=30.0 * deg,
    arp=90.0 * deg,
)
DRY_MASS, FUEL, BURN_RATE = 240.0, 12.0, 0.25 / day  # kg, kg, kg/s


def section(title: str) -> None:
    print(f"\n== {title}\n")


def when(t: Time) -> str:
    """A one-epoch Time to the second, as text."""
    return str(t.to_pandas())[:19]


def orbit_elements() -> COEEphemeris:
    """A day of samples of the orbit as elements: the mean anomaly advances by
    the mean motion, and the ephemeris solves Kepler's equation for the true
    anomaly of every epoch."""
    seconds = STEP * np.arange(int(day / STEP) + 1)
    epoch = Time(START + (seconds * 1e9).astype("timedelta64[ns]"))
    mean_motion = np.sqrt(Earth.GM / ELEMENTS["sma"] ** 3)  # rad/s
    mea = np.mod(mean_motion * seconds, 2 * np.pi)
    mass = DRY_MASS + FUEL - BURN_RATE * seconds
    n = seconds.size
    return COEEphemeris(epoch, mass=mass, mea=mea, **{k: np.full(n, v) for k, v in ELEMENTS.items()})


def report_elements(coe: COEEphemeris) -> None:
    section("Orbital elements (GCRF)")
    print(coe)
    print(
        f"\nperiod {coe.orp[0] / minute:.2f} min, perigee {coe.pge[0] / km:.1f} km, "
        f"apogee {coe.apg[0] / km:.1f} km above Re"
    )


def report_state_vectors(sv: StateVectorEphemeris, coe: COEEphemeris) -> None:
    section("State vectors (GCRF)")
    print(sv)
    radius = np.linalg.norm(sv.r, axis=1)
    speed = np.linalg.norm(sv.v, axis=1)
    energy = 0.5 * speed**2 - Earth.GM / radius
    expected = -Earth.GM / (2 * ELEMENTS["sma"])
    print(
        f"\n|r| from {radius.min() / km:.3f} to {radius.max() / km:.3f} km; specific energy "
        f"constant to {np.abs(energy / expected - 1).max():.1e} (relative)"
    )
    back = sv.to_coe()
    print(
        f"back to elements: sma within {np.abs(back.sma - coe.sma).max():.1e} m, "
        f"ecc within {np.abs(back.ecc - coe.ecc).max():.1e}"
    )


def report_slicing_and_iteration(sv: StateVectorEphemeris, period: float) -> None:
    section("Slicing by epoch range and iteration")
    first = sv[START : START + np.timedelta64(int(period * 1e9), "ns")]
    print(
        f"first orbit, sv[start:start + period]: {first.size} of {sv.size} states, the last at {when(first.epoch[-1])}"
    )
    afternoon = sv["2024-03-20T12:00":"2024-03-20T12:03"]
    print(f'sv["2024-03-20T12:00":"2024-03-20T12:03"] holds {afternoon.size} states:')
    for state in afternoon:
        print(f"  {when(state.epoch)}  |r| = {np.linalg.norm(state.r) / km:9.3f} km  mass = {state.mass:.4f} kg")
    nodes = [b.epoch for a, b in sv.pairwise() if a.r[2] < 0.0 <= b.r[2]]
    print(f"ascending node crossings over the day (pairwise): {len(nodes)}, the first at {when(nodes[0])}")
    highest = max(first, key=lambda s: np.linalg.norm(s.r))
    print(
        f"apogee of the first orbit (iteration): {when(highest.epoch)}, "
        f"{(np.linalg.norm(highest.r) - Earth.Re) / km:.1f} km above Re"
    )


def report_itrf(sv: StateVectorEphemeris) -> StateVectorEphemeris:
    section("State vectors (ITRF)")
    itrf = sv.transform_to(ITRF)
    print(itrf)
    ground_speed = np.linalg.norm(itrf.v, axis=1)
    print(f"\nspeed relative to the rotating Earth: {ground_speed.min():.1f} to {ground_speed.max():.1f} m/s")
    # What the Earth-orientation data is worth: the same states with UT1 = UTC
    # and no polar motion.
    model = get_earth_orientation()
    plain, _ = GCRF.transform_to(ITRF, sv.epoch, sv.r, sv.v, earth_orientation=EarthOrientation.constant())
    shift = np.linalg.norm(itrf.r - plain, axis=1)
    values = model.at(sv.epoch[0])
    print(
        f"Earth orientation from {model.source} (UT1 - UTC {values['ut1_utc']:+.4f} s, pole "
        f'{values["xp"] * 206264.806:.3f}", {values["yp"] * 206264.806:.3f}" on {when(sv.epoch[0])[:10]}): '
        f"the ITRF positions move by {shift.min():.1f} to {shift.max():.1f} m against "
        "UT1 = UTC without polar motion"
    )
    return itrf


def report_geodetic(sv: StateVectorEphemeris):
    section("Geodetic coordinates (ITRF, WGS84)")
    geo = sv.to_geostate()
    print(geo)
    print(
        f"\naltitude {geo.alt.min() / km:.1f} to {geo.alt.max() / km:.1f} km above WGS84; "
        f"latitude reaches {np.abs(geo.lat).max() / deg:.2f} deg (inclination {ELEMENTS['inc'] / deg:.1f} deg)"
    )
    return geo


def report_tle(folder: pathlib.Path) -> pathlib.Path:
    """Vanguard 1 from its element set: SGP4 into TEME, then ITRF and geodetic."""
    section("Element set (TLE) propagated by SGP4 (TEME)")
    catalogue = read_tle(pathlib.Path(__file__).parent / "sgp4" / "data" / "examples.tle")
    print(f"{len(catalogue)} element sets: {', '.join(catalogue.names)}")
    vanguard = catalogue[0]
    print(vanguard)
    epochs = vanguard.epoch.datetime64 + np.arange(0, 266 * 60 + 1, 60) * np.timedelta64(1, "s")
    teme = vanguard.propagate(epochs)
    print(teme)
    geo = teme.transform_to(ITRF).to_geostate()
    print(
        f"\naltitude {geo.alt.min() / km:.1f} to {geo.alt.max() / km:.1f} km above WGS84 over two orbits; "
        f"latitude reaches {np.abs(geo.lat).max() / deg:.2f} deg (inclination {vanguard.inc / deg:.2f} deg)"
    )
    folder.mkdir(parents=True, exist_ok=True)
    fig, _ = geo.ground_track()
    path = folder / "ground_track_tle.png"
    fig.savefig(path, dpi=100)
    pyplot.close(fig)
    return path


def write_plots(folder: pathlib.Path, **ephemerides) -> list[pathlib.Path]:
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for name, eph in ephemerides.items():
        fig, _ = eph.plot()  # sized for its panels, constrained layout
        path = folder / f"{name}.png"
        fig.savefig(path, dpi=100)
        pyplot.close(fig)
        paths.append(path)
    return paths


def write_ground_track(folder: pathlib.Path, geo) -> pathlib.Path:
    """The day's ground track over the Earth grid, as a PNG."""
    fig, _ = geo.ground_track()
    path = folder / "ground_track.png"
    fig.savefig(path, dpi=100)
    pyplot.close(fig)
    return path


def main(argv: list[str]) -> int:
    folder = pathlib.Path(argv[0] if argv else "demo-output")
    tle_track = report_tle(folder)
    coe = orbit_elements()
    report_elements(coe)
    sv = coe.to_sv()
    report_state_vectors(sv, coe)
    report_slicing_and_iteration(sv, float(coe.orp[0]))
    report_itrf(sv)
    geo = report_geodetic(sv)
    section("Plots")
    for path in write_plots(folder, state_vectors=sv, elements=coe, geodetic=geo):
        print(path.resolve())
    print(write_ground_track(folder, geo).resolve())
    print(tle_track.resolve())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
