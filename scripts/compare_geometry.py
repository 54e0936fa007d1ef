"""Long comparisons of the geometry against skyfield, outside the test
suite: Sun and Moon states from the same DE421 file over 1900-2050 at
many epochs (compared at the same TT), and the rises and sets of passes of
SGP4 satellites over three stations for a week against find_events, from
the same Earth-fixed states.

    .venv/bin/python scripts/compare_geometry.py [epochs]
"""

import math
import os
import sys
import warnings

import erfa
import numpy as np
import pandas as pd
import skyfield.api as api
import skyfield_data
from sgp4.api import WGS72, Satrec
from skyfield.framelib import itrs

from astrovelkin.bodies import Moon, Sun
from astrovelkin.frames.frames import ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.stations import Station
from astrovelkin.time import Time

DEG = math.pi / 180
T0 = np.datetime64("2024-03-01T00:00:00", "ns")


def bodies(n):
    load = api.Loader(os.path.join(os.path.dirname(skyfield_data.__file__), "data"), verbose=False)
    ts, planets = load.timescale(builtin=True), load("de421.bsp")
    days = np.sort(np.random.default_rng(1).uniform(0.0, 150 * 365.25, n))
    t = Time(np.datetime64("1900-01-02", "ns") + (days * 86400e9).astype("timedelta64[ns]"))
    sky_t = ts.tt_jd(*t.tt())
    for body, name, goal in ((Sun, "sun", 10.0), (Moon, "moon", 1.0)):
        r, v = body.state(t)
        ref = (planets[name] - planets["earth"]).at(sky_t)
        dr = np.linalg.norm(r - ref.position.m.T, axis=1).max()
        dv = np.linalg.norm(v - ref.velocity.m_per_s.T, axis=1).max()
        print(f"{name:5s} {n} epochs 1900-2050: max |dr| {dr:.3g} m (goal {goal} m), max |dv| {dv:.3g} m/s")
    planets.close()


def passes(days=7.0):
    ts = api.load.timescale(builtin=True)
    sites = [("north", 67.9, 21.1, 400.0), ("mid", 52.0, 5.0, 10.0), ("south", -35.4, 148.98, 680.0)]
    names, lat, lon, alt = zip(*sites, strict=True)
    stations = Station(list(names), np.radians(lat), np.radians(lon), np.array(alt))
    epoch = Time(T0 + (np.arange(0.0, days * 86400, 60.0) * 1e9).astype("timedelta64[ns]"))
    worst, count = 0.0, 0
    for inc, raan, mm, ecc in ((51.6, 10.0, 15.5, 0.0005), (98.2, 200.0, 14.3, 0.001), (63.4, 80.0, 13.0, 0.01)):
        rec = Satrec()
        rec.sgp4init(
            WGS72, "i", 1, 27089.0, 1e-5, 0.0, 0.0, ecc, 0.5, inc * DEG, 1.7, mm * 2 * math.pi / 1440, raan * DEG
        )
        sat = api.EarthSatellite.from_satrec(rec, ts)
        r, v = sat.at(ts.tt_jd(*epoch.tt())).frame_xyz_and_velocity(itrs)
        table = stations.passes(StateVectorEphemeris(epoch, r.m.T, v.m_per_s.T, frame=ITRF), 10 * DEG)
        t0, t1 = ts.tt_jd(*epoch[0].tt()), ts.tt_jd(*epoch[-1].tt())
        for name, la, lo, al in sites:
            t, kinds = sat.find_events(api.wgs84.latlon(la, lo, elevation_m=al), t0, t1, altitude_degrees=10.0)
            when = pd.to_datetime(t.utc_datetime()).tz_localize(None).to_numpy()
            ours = table[table.station == name]
            for column, kind in (("rise", 0), ("set", 2)):
                got, theirs = ours[column].dropna().to_numpy(), when[kinds == kind]
                if got.size != theirs.size:
                    print(f"  {name} {column}: {got.size} ours, {theirs.size} skyfield")
                    continue
                count += got.size
                if got.size:
                    worst = max(worst, float(np.abs((got - theirs) / np.timedelta64(1, "s")).max()))
    print(
        f"passes: {count} rises and sets over 3 stations x 3 satellites x {days:g} days, max difference {worst:.3f} s"
    )


if __name__ == "__main__":
    warnings.simplefilter("ignore", erfa.ErfaWarning)
    warnings.simplefilter("ignore", DeprecationWarning)
    bodies(int(sys.argv[1]) if len(sys.argv) > 1 else 200_000)
    passes()
