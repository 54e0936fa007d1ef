"""close_approaches(): one object screened against a catalogue of 10^4
over a day (epochs every minute, a 25 km threshold), as a ratio against a
plain NumPy scan of the distances at the samples (the same catalogue, one
``numpy.linalg.norm`` of the position differences per object), and for
information against the faster NumPy form with squared distances, in one
process.

    .venv/bin/python bench/bench_approaches.py [--quick]   (10^3 objects)
"""

import _table
import numpy as np
from _table import Row, best

from astrovelkin.events import close_approaches
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2024-03-20T00:00:00", "ns")


def circular(t, a, inc, raan, u0):
    """Positions and velocities (N x 3) of a circular orbit at times t [s]."""
    n = np.sqrt(GM / a**3)
    u = u0 + n * t
    cu, su, ci, si, co, so = np.cos(u), np.sin(u), np.cos(inc), np.sin(inc), np.cos(raan), np.sin(raan)
    x = np.stack([co * cu - so * ci * su, so * cu + co * ci * su, si * su], axis=1)
    y = np.stack([-co * su - so * ci * cu, -so * su + co * ci * cu, si * cu], axis=1)
    return a * x, a * n * y


def catalogue(count, epoch, ts, rng):
    out = []
    for _ in range(count):
        a = 6778e3 + rng.uniform(0.0, 1200e3)
        inc, raan, u0 = rng.uniform(0.0, np.pi), rng.uniform(0.0, 2 * np.pi), rng.uniform(0.0, 2 * np.pi)
        out.append(StateVectorEphemeris(epoch, *circular(ts, a, inc, raan, u0)))
    return out


def numpy_scan(a, objects, threshold):
    """The objects whose sampled distance to `a` falls below the threshold:
    the plain scan, one distance array per object."""
    ra = a.r
    return [j for j, b in enumerate(objects) if np.linalg.norm(b.r - ra, axis=1).min() < threshold]


def squared_scan(a, objects, threshold):
    """The same with squared distances (einsum), the faster NumPy form."""
    ra, limit = a.r, threshold * threshold
    close = []
    for j, b in enumerate(objects):
        d = b.r - ra
        if np.einsum("ij,ij->i", d, d).min() < limit:
            close.append(j)
    return close


def rows(quick):
    count = 1000 if quick else 10_000
    ts = 60.0 * np.arange(1441)  # a day, every minute
    epoch = Time(T0 + (ts * 1e9).astype("timedelta64[ns]"))
    rng = np.random.default_rng(7)
    primary = StateVectorEphemeris(epoch, *circular(ts, 7000e3, 1.0, 0.3, 0.0))
    objects = catalogue(count, epoch, ts, rng)
    threshold = 25e3
    ours = best(lambda: close_approaches(primary, objects, threshold))
    plain = best(lambda: numpy_scan(primary, objects, threshold))
    squared = best(lambda: squared_scan(primary, objects, threshold))
    found = len(close_approaches(primary, objects, threshold))
    case = f"close_approaches, 1 x {count} over a day ({found} found)"
    yield Row(case, count, ours, plain, 0.1, "NumPy norm scan")
    yield Row(case, count, ours, squared, None, "NumPy einsum scan")


if __name__ == "__main__":
    _table.main(rows)
