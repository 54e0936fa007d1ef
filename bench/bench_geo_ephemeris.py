"""GeoStateEphemeris: cost of one state by position, and of construction with
estimated rates, each as a ratio against a baseline measured in this run.

    .venv/bin/python bench/bench_geo_ephemeris.py
"""

import timeit

import numpy as np
from scipy.interpolate import CubicSpline

from astrovelkin.state.ephemeris import GeoStateEphemeris
from astrovelkin.time.time import Time


def epochs(n):
    return Time(np.datetime64("2020-01-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(10, "s"))


def series(n):
    t = 10.0 * np.arange(n)
    return t, 0.001 * t % 6.0 - 3.0, 0.5 * np.sin(1e-3 * t), 4e5 + 1e3 * np.cos(1e-3 * t)


def best(stmt, number, repeat=5):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number


def item_access():
    small, large = (GeoStateEphemeris(epochs(n), lon_dot=0.0, lat_dot=0.0, alt_dot=0.0) for n in (10, 10**6))
    t_small = best(lambda: small[5], 20000)
    t_large = best(lambda: large[500000], 20000)
    print(f"eph[i]            N=10: {t_small * 1e6:8.2f} us   N=1e6: {t_large * 1e6:8.2f} us   "
          f"ratio 1e6/10: {t_large / t_small:5.2f}  (target ~1)")


def construction(n=10**6):
    t, lon, lat, alt = series(n)
    epoch = epochs(n)
    build = best(lambda: GeoStateEphemeris(epoch, lon, lat, alt), 1, repeat=3)
    fit = best(lambda: CubicSpline(t, lon).derivative(1)(t), 1, repeat=3)
    given = best(lambda: GeoStateEphemeris(epoch, lon, lat, alt, 0.0, 0.0, 0.0), 1, repeat=3)
    print(f"construction N=1e6, three rates estimated: {build * 1e3:8.1f} ms   one bare CubicSpline "
          f"fit + derivative: {fit * 1e3:8.1f} ms   ratio: {build / fit:5.2f}  (three fits: ~3)")
    print(f"construction N=1e6, rates given:           {given * 1e3:8.1f} ms   ratio to one fit: "
          f"{given / fit:5.2f}")


if __name__ == "__main__":
    item_access()
    construction()
