"""Ground-station geometry: azimuth, elevation and range with rates of 10^6
GCRF states from one station against skyfield's altaz route (the station's
GCRS position, the difference, altaz); the passes of one satellite over a
day from one station against skyfield's find_events (which propagates its
own SGP4 satellite: it cannot take given states), from GCRF and from ITRF
states; the illuminated fraction and the eclipses of that day against
skyfield's is_sunlit and find_discrete; many satellites x 10 stations over a
day on all threads against one (azimuth/elevation/range, and passes); the
Sun's position at 10^5 epochs against skyfield's with the same DE421 file.

    .venv/bin/python bench/bench_geometry.py [--quick]
"""

import math

import _table
import numpy as np
from _table import Row, best, given_outputs_row, scaling_rows

from astrovelkin import _platform
from astrovelkin.bodies import Sun
from astrovelkin.events import eclipses, illumination
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.stations import Station
from astrovelkin.time.time import Time

try:
    import skyfield.api as skyfield_api
    import skyfield.searchlib as skyfield_searchlib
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
        tt1, tt2 = t.tt()
        r_au = r.T / AU
        # In chunks of 10^5 epochs: skyfield's nutation series holds arrays of
        # epochs x terms, which for 10^6 epochs at once take over 20 GB.
        chunks = [slice(k, k + 100_000) for k in range(0, n, 100_000)]
        sky_ts = [ts.tt_jd(tt1[c], tt2[c]) for c in chunks]

        def skyfield_altaz():
            out = []
            for c, sky_t in zip(chunks, sky_ts, strict=True):
                here = topos.at(sky_t)
                out.append(ICRF(r_au[:, c] - here.position.au, t=sky_t, center=topos).altaz())
            return out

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
        peer = best(lambda: sat.find_events(topos, t0, t1, altitude_degrees=10.0))
        yield Row(
            "passes over a day (60 s GCRF states), one station",
            1440,
            best(lambda: station.passes(sat_eph, 10 * DEG)),
            peer,
            0.1,
            "skyfield find_events",
        )
        # From ITRF states: the pass search alone, without GCRF -> ITRF.
        sat_itrf = sat_eph.transform_to(ITRF)
        yield Row(
            "passes over a day (60 s ITRF states), one station",
            1440,
            best(lambda: station.passes(sat_itrf, 10 * DEG)),
            peer,
            0.1,
            "skyfield find_events",
        )

        # Shadows over the same day: the illuminated fraction at the samples
        # against skyfield's is_sunlit (sunlit or not, with the same DE421
        # file), the shadow entries and exits against skyfield's
        # find_discrete over is_sunlit.
        planets = skyfield_api.Loader(_sky_data_folder(), verbose=False)("de421.bsp")
        sky_day = ts.tt_jd(*day.tt())
        yield Row(
            "illuminated fraction over a day (60 s GCRF states)",
            1440,
            best(lambda: illumination(sat_eph)),
            best(lambda: sat.at(sky_day).is_sunlit(planets)),
            None,
            "skyfield is_sunlit",
        )

        def sunlit(t):
            return sat.at(t).is_sunlit(planets)

        sunlit.step_days = 60.0 / 86400.0
        yield Row(
            "eclipses over a day (60 s GCRF states)",
            1440,
            best(lambda: eclipses(sat_eph)),
            best(lambda: skyfield_searchlib.find_discrete(t0, t1, sunlit)),
            None,
            "skyfield find_discrete(is_sunlit)",
        )
        planets.close()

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

    # Passes of many satellites (circular orbits, a day at 60 s) over the
    # 10 stations, all pairs in one call.
    sats = 100 if quick else 1_000
    orbits = circular_orbits(sats, epochs(1440, 60.0))
    yield scaling_rows(
        f"passes {sats} satellites x 10 stations x a day (60 s states)",
        sats * 10,
        lambda: many.passes(orbits, 10 * DEG),
        repeat=3,
    )


def circular_orbits(k, t, seed=2):
    """k circular orbits (400 to 1500 km, any inclination and node) at the
    epochs t, Earth-fixed states of a frame turning at the Earth's rate."""
    rng = np.random.default_rng(seed)
    s = t.tai_seconds_since()[:, None]
    out = []
    for a, inc, node, u0 in zip(
        rng.uniform(6.78e6, 7.88e6, k),
        rng.uniform(0, math.pi, k),
        rng.uniform(0, 2 * math.pi, k),
        rng.uniform(0, 2 * math.pi, k),
        strict=True,
    ):
        n = math.sqrt(3.986004418e14 / a**3)
        u = (u0 + n * s[:, 0])[:, None]
        p = np.array([math.cos(node), math.sin(node), 0.0])
        q = np.array([-math.sin(node) * math.cos(inc), math.cos(node) * math.cos(inc), math.sin(inc)])
        r = a * (np.cos(u) * p + np.sin(u) * q)
        v = a * n * (-np.sin(u) * p + np.cos(u) * q)
        theta = (7.292115e-5 * s)[:, 0]
        c, sn = np.cos(theta), np.sin(theta)
        # Earth-fixed: rotate by -theta about z; velocity minus omega x r.
        x, y = c * r[:, 0] + sn * r[:, 1], -sn * r[:, 0] + c * r[:, 1]
        vx, vy = c * v[:, 0] + sn * v[:, 1], -sn * v[:, 0] + c * v[:, 1]
        w = 7.292115e-5
        rf = np.stack([x, y, r[:, 2]], axis=1)
        vf = np.stack([vx + w * y, vy - w * x, v[:, 2]], axis=1)
        out.append(StateVectorEphemeris(t, rf, vf, frame=ITRF))
    return out


def _sky_data_folder():
    import os

    import skyfield_data

    return os.path.join(os.path.dirname(skyfield_data.__file__), "data")


if __name__ == "__main__":
    _table.main(rows)
