"""
Dask: geodetic coordinates on worker processes
==============================================

Geodetic coordinates of a large state-vector ephemeris, computed on Dask
worker processes.

The ephemeris is cut into chunks by position, each chunk is sent to a
worker (ephemerides pickle with protocol 5, so their arrays travel as
out-of-band buffers without extra copies), every worker runs
``to_geostate()`` on its chunks, and the results are joined in order with
``concatenate``. The result is the same, bit for bit, as one `to_geostate()`
in this process: each epoch is converted on its own. Run it as::

    .venv/bin/python examples/dask_geostate.py [epochs] [workers]

Needs dask with distributed (``pip install "dask[distributed]"``).
"""

import sys
import time

import numpy as np
from dask.distributed import Client, LocalCluster

from astrovelkin.state.ephemeris import GeoStateEphemeris, StateVectorEphemeris, concatenate


def orbit(n):
    """n states of a 700 km circular orbit, 10 s apart."""
    gm, a = 3.986004418e14, 7.078e6
    w = np.sqrt(gm / a**3)
    s = 10.0 * np.arange(n)
    t = np.datetime64("2024-01-01T00:00:00", "ns") + (s * 1e9).astype("timedelta64[ns]")
    c, si, inc = np.cos(w * s), np.sin(w * s), np.radians(98.2)
    r = a * np.column_stack([c, si * np.cos(inc), si * np.sin(inc)])
    v = a * w * np.column_stack([-si, c * np.cos(inc), c * np.sin(inc)])
    return StateVectorEphemeris(t, r, v, frame="GCRF", mass=500.0)


def to_geostate(chunk):
    return chunk.to_geostate()


def distributed_geostate(client, eph, chunks):
    bounds = np.linspace(0, eph.size, chunks + 1).astype(int)
    pieces = [eph[int(a) : int(b)] for a, b in zip(bounds[:-1], bounds[1:], strict=True)]
    futures = client.map(to_geostate, client.scatter(pieces))
    return concatenate(GeoStateEphemeris, *client.gather(futures))


def main(n=10**6, workers=2):
    eph = orbit(n)
    with (
        LocalCluster(
            n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0"
        ) as cluster,
        Client(cluster) as client,
    ):
        start = time.perf_counter()
        geo = distributed_geostate(client, eph, chunks=4 * workers)
        spread = time.perf_counter() - start
    start = time.perf_counter()
    here = eph.to_geostate()
    local = time.perf_counter() - start
    same = all(
        np.array_equal(getattr(geo, k), getattr(here, k))
        for k in ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")
    )
    print(f"{n} epochs on {workers} workers: {spread:.2f} s (here: {local:.2f} s); equal bit for bit: {same}")


if __name__ == "__main__":
    main(*(int(x) for x in sys.argv[1:3]))
