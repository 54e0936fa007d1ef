"""StateVectorEphemeris conversions: the cost of transform_to (N = 10^4: the
frame model dominates), to_coe and to_geostate (N = 10^6) as a ratio against the bare outside conversion they
wrap (frame rotation, coe_from_sv, the ellipsoid), measured in this run. The
difference is what the ephemeris adds: argument checks, the copies made by
the target constructor, and the element resolution of COEEphemeris.

    .venv/bin/python bench/bench_conversions.py
"""

import timeit

import numpy as np

from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state.coe import coe_from_sv
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time


def best(stmt, repeat=3):
    return min(timeit.repeat(stmt, number=1, repeat=repeat))


def orbit(n):
    t = 10.0 * np.arange(n)
    w = 1.1e-3
    r = 7.0e6 * np.stack([np.cos(w * t), 0.6 * np.sin(w * t), 0.8 * np.sin(w * t)], axis=1)
    v = 7.0e6 * w * np.stack([-np.sin(w * t), 0.6 * np.cos(w * t), 0.8 * np.cos(w * t)], axis=1)
    epoch = Time(np.datetime64("2024-01-01T00:00:00", "ns") + (t * 1e9).astype("timedelta64[ns]"))
    return StateVectorEphemeris(epoch, r, v, frame=GCRF)


def report(name, wrapped, bare):
    print(f"{name:<36} {wrapped * 1e3:8.1f} ms   bare conversion: {bare * 1e3:8.1f} ms   "
          f"ratio: {wrapped / bare:5.2f}")


def main(n=10**6, n_frame=10**4):
    small = orbit(n_frame)
    report(f"transform_to(ITRF), N={n_frame}", best(lambda: small.transform_to(ITRF)),
           best(lambda: GCRF.transform_to(ITRF, small.epoch, small.r, small.v)))
    eph = orbit(n)
    r, v = eph.r, eph.v
    report(f"to_coe(), N={n}", best(lambda: eph.to_coe()), best(lambda: coe_from_sv(r, v)))
    itrf = StateVectorEphemeris(eph.epoch, r, v, frame=ITRF)
    report(f"to_geostate() from ITRF, N={n}", best(lambda: itrf.to_geostate()),
           best(lambda: WGS84.geodetic_state_from_state_vector(itrf.r, itrf.v)))


if __name__ == "__main__":
    main()
