"""
Dask: a TLE catalogue on worker processes
=========================================

A catalogue of element sets propagated by SGP4 on Dask worker processes.

The catalogue is cut into slices of element sets, each slice is sent to a
worker, every worker computes the TEME states of its sets at the common
epochs (`Catalogue.states`, on the worker's own threads), and the arrays are
stacked in order. The result is the same, bit for bit, as one `states()` in
this process: every (object, epoch) sample is computed on its own. Run it as::

    .venv/bin/python examples/dask_catalogue.py [objects] [epochs] [workers]

Needs dask with distributed (`pip install "dask[distributed]"`).
"""

import sys
import time

import numpy as np
from dask.distributed import Client, LocalCluster

from astrovelkin.sgp4 import read_tle
from astrovelkin.sgp4._writer import tle_lines


def catalogue(n, seed=1):
    """n near-Earth element sets with epochs on 2024-03-01."""
    rng = np.random.default_rng(seed)
    text = "".join(
        tle_lines(
            i,
            2024,
            61.0 + rng.uniform(0, 1),
            rng.uniform(0, 180),
            rng.uniform(0, 360),
            rng.uniform(0, 0.01),
            rng.uniform(0, 360),
            rng.uniform(0, 360),
            rng.uniform(11.0, 16.0),
            rng.uniform(0, 3e-4),
        )  # fmt: skip
        for i in range(n)
    )
    return read_tle(text)


def states(part, epochs):
    return part.states(epochs)


def distributed_states(client, cat, epochs, chunks):
    bounds = np.linspace(0, len(cat), chunks + 1).astype(int)
    parts = [cat[int(a) : int(b)] for a, b in zip(bounds[:-1], bounds[1:], strict=True)]
    futures = client.map(states, client.scatter(parts), epochs=epochs)
    pieces = client.gather(futures)
    return tuple(np.concatenate([p[k] for p in pieces]) for k in range(3))


def main(n=30_000, m=1440, workers=2):
    cat = catalogue(n)
    epochs = np.datetime64("2024-03-02T00:00", "ns") + np.arange(m) * np.timedelta64(60, "s")
    with (
        LocalCluster(
            n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0"
        ) as cluster,
        Client(cluster) as client,
    ):
        start = time.perf_counter()
        r, v, status = distributed_states(client, cat, epochs, chunks=4 * workers)
        spread = time.perf_counter() - start
    start = time.perf_counter()
    here = cat.states(epochs)
    local = time.perf_counter() - start
    same = all(np.array_equal(a, b, equal_nan=a.dtype.kind == "f") for a, b in zip((r, v, status), here, strict=True))
    print(
        f"{n} objects x {m} epochs on {workers} workers: {spread:.2f} s (here: {local:.2f} s); "
        f"failed samples {(status != 0).sum()}; equal bit for bit: {same}"
    )


if __name__ == "__main__":
    main(*(int(x) for x in sys.argv[1:4]))
