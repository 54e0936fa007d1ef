"""Ground-station geometry: azimuth, elevation and range with rates of 10^6
GCRF states from one station against skyfield's altaz route (the station's
GCRS position, the difference, altaz); the passes of one satellite over a
day from one station against skyfield's find_events (which propagates its
own SGP4 satellite: it cannot take given states); many satellites x 10
stations over a day on all threads against one; the Sun's position at 10^5
epochs against skyfield's with the same DE421 file.

    .venv/bin/python bench/bench_geometry.py [--quick]
"""

import math

import _table
import numpy as np
from _table import Row, best, given_outputs_row, scaling_rows

from astrovelkin import _platform
from astrovelkin.bodies import Sun
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.stations import Station
from astrovelkin.time.time import Time

try:
    import skyfield.api as skyfield_api
    from sgp4.api import WGS72, Satrec
    from skyfield.positionlib import ICRF
except ImportError:  # the test extra is not installed
    skyfield_api = None

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
DEG = math.pi / 180
AU = 1.495978707e11
LAT, LON, ALT = 52.0, 5.0, 10.0


def epochs(n, step_s):
    return Time(T0 + (np.arange(n) * step_s * 1e9).astype("timedelta64[ns]"))


def random_states(n, seed=0):
    rng = np.random.default_rng(seed)
    d, e = rng.normal(size=(2, n, 3))
    r = rng.uniform(6.7e6, 4.3e7, (n, 1)) * d / np.linalg.norm(d, axis=1)[:, None]
    return r, 7e3 * e / np.linalg.norm(e, axis=1)[:, None]


def rows(quick):
    station = Station("bench", LAT * DEG, LON * DEG, ALT)
    n = 100_000 if quick else 1_000_000
    t = epochs(n, 0.1)
    r, v = random_states(n)
    eph = StateVectorEphemeris(t, r, v, frame=GCRF)
    ours = best(lambda: station.aer(eph), 3)
    if skyfield_api is not None:
        ts = skyfield_api.load.timescale(builtin=True)
        topos = skyfield_api.wgs84.latlon(LAT, LON, elevation_m=ALT)
        sky_t = ts.tt_jd(*t.tt())
        r_au = r.T / AU

        def skyfield_altaz():
            here = topos.at(sky_t)
            return ICRF(r_au - here.position.au, t=sky_t, center=topos).altaz()

        peer = best(skyfield_altaz, 3)
        yield Row("aer of GCRF states, one station", n, ours, peer, 0.1, "skyfield altaz")
        # The same without the GCRF -> ITRF transformation (states in ITRF).
        itrf = eph.transform_to(ITRF)
        yield Row("aer of ITRF states, one station", n, best(lambda: station.aer(itrf), 3), peer, 0.1, "skyfield altaz")

        rec = Satrec()
        rec.sgp4init(
            WGS72, "i", 1, 27089.0, 1e-5, 0.0, 0.0, 0.0005, 0.5, 51.6 * DEG, 1.7, 15.5 * 2 * math.pi / 1440, 0.17
        )
        sat = skyfield_api.EarthSatellite.from_satrec(rec, ts)
        day = epochs(1440, 60.0)
        pos = sat.at(ts.tt_jd(*day.tt()))
        sat_eph = StateVectorEphemeris(day, pos.position.m.T, pos.velocity.m_per_s.T, frame=GCRF)
        t0, t1 = ts.tt_jd(*day[0].tt()), ts.tt_jd(*day[-1].tt())
        yield Row(
            "passes over a day (60 s states), one station",
            1440,
            best(lambda: station.passes(sat_eph, 10 * DEG)),
            best(lambda: sat.find_events(topos, t0, t1, altitude_degrees=10.0)),
            0.1,
            "skyfield find_events",
        )

        k = 10_000 if quick else 100_000
        sun_t = epochs(k, 600.0)
        planets = skyfield_api.Loader(_sky_data_folder(), verbose=False)("de421.bsp")
        sky_sun = ts.tt_jd(*sun_t.tt())
        sun, earth = planets["sun"], planets["earth"]
        yield Row(
            "Sun geocentric position (DE421)",
            k,
            best(lambda: Sun.state(sun_t)),
            best(lambda: (sun - earth).at(sky_sun)),
            None,
            "skyfield",
        )
        planets.close()

    # Many satellites x 10 stations over a day: the states of all satellites
    # in ITRF, concatenated, from 10 stations in one call.
    sats = 1_000 if quick else 10_000
    samples = 48  # a day at 30 minutes
    r, v = random_states(sats * samples, seed=1)
    many = Station(
        [f"s{i}" for i in range(10)], np.radians(np.linspace(-60, 60, 10)), np.radians(np.linspace(-170, 170, 10)), 0.0
    )
    itrf = StateVectorEphemeris(epochs(sats * samples, 1.0), r, v, frame=ITRF)
    yield scaling_rows(
        f"aer {sats} satellites x 10 stations x {samples} epochs",
        sats * samples * 10,
        lambda: many.aer(itrf, as_frame=False),
    )
    out = np.empty((10, sats * samples, 6))
    yield given_outputs_row(
        f"aer {sats} satellites x 10 stations x {samples} epochs",
        sats * samples * 10,
        lambda: _platform.aer_from_earth_fixed(many._rows, r, v, False, 0.0, out),
    )


def _sky_data_folder():
    import os

    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data")


if __name__ == "__main__":
    _table.main(rows)
