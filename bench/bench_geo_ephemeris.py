"""GeoStateEphemeris: one state by position, iteration, and construction (rates given,
and rates estimated) against copying the inputs and a bare spline fit.

    .venv/bin/python bench/bench_geo_ephemeris.py [--quick]
"""

import _table
import numpy as np
from _table import Row, best
from scipy.interpolate import CubicSpline

from astrovelkin.state.ephemeris import GeoStateEphemeris
from astrovelkin.time.time import Time


def epochs(n):
    return Time(np.datetime64("2020-01-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(10, "s"))


def series(n):
    t = 10.0 * np.arange(n)
    return t, 0.001 * t % 6.0 - 3.0, 0.5 * np.sin(1e-3 * t), 4e5 + 1e3 * np.cos(1e-3 * t)


def rows(quick):
    n = 100_000 if quick else 1_000_000
    large = GeoStateEphemeris(epochs(n), lon_dot=0.0, lat_dot=0.0, alt_dot=0.0)
    yield Row("GeoState eph[i]", n, best(lambda: large[n // 2], 7, 2000), None, 1.5e-6)
    part = large[:20_000]  # the cost per state does not depend on the length
    yield Row("GeoState iteration, per state", part.size, best(lambda: list(part)) / part.size, None, 1.5e-6)
    t, lon, lat, alt = series(n)
    epoch = epochs(n)
    rates = np.zeros(n)
    copies = best(lambda: [np.array(a) for a in (epoch.datetime64, lon, lat, alt, rates, rates, rates)], 5)
    yield Row(
        "GeoState construction, rates given",
        n,
        best(lambda: GeoStateEphemeris(epoch, lon, lat, alt, rates, rates, rates), 5),
        copies,
        1.2,
        "copying inputs",
    )
    fit = best(lambda: CubicSpline(t, lon).derivative(1)(t), 2)
    yield Row(
        "GeoState construction, rates estimated",
        n,
        best(lambda: GeoStateEphemeris(epoch, lon, lat, alt), 2),
        3 * fit,
        None,
        "3 spline fits",
    )


if __name__ == "__main__":
    _table.main(rows)
