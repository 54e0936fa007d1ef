"""
Dask: many satellites propagated on worker processes
====================================================

Many satellites propagated on Dask worker processes.

The initial states are cut into chunks, each chunk is propagated by
`propagate` on a worker (which spreads it over its own threads), and the
results are gathered in order. Every satellite is integrated on its own,
with node tables that do not depend on the other satellites of its call, so
the results equal, bit for bit, one `propagate` of all of them here. Run it as::

    .venv/bin/python examples/dask_propagation.py [satellites] [workers]

Needs dask with distributed (`pip install "dask[distributed]"`).
"""

import math
import sys
import time

import numpy as np
from dask.distributed import Client, LocalCluster

from astrovelkin.bodies import Earth
from astrovelkin.propagation import ForceModel, propagate
from astrovelkin.state import StateVector
from astrovelkin.time import Time

T0 = Time("2024-03-01T00:00:00")


def satellites(n):
    """n near-circular LEO states (StateVector records in GCRF), 400 to
    1400 km, all inclinations, their epochs spread over six hours. Records
    travel to the workers as they are, frames and all."""
    rng = np.random.default_rng(7)
    states = []
    for _ in range(n):
        r = Earth.Re + rng.uniform(400e3, 1400e3)
        vc = math.sqrt(Earth.GM / r) * rng.uniform(0.999, 1.001)
        i, u = rng.uniform(0, math.pi), rng.uniform(0, 2 * math.pi)
        pos = r * np.array([math.cos(u), math.sin(u) * math.cos(i), math.sin(u) * math.sin(i)])
        vel = vc * np.array([-math.sin(u), math.cos(u) * math.cos(i), math.cos(u) * math.sin(i)])
        states.append(StateVector(T0 + float(rng.uniform(0, 21600.0)), pos, vel))
    return states


def propagate_chunk(states, epochs, model):
    return propagate(states, epochs, model)


def distributed_propagate(client, states, epochs, model, chunks):
    bounds = np.linspace(0, len(states), chunks + 1).astype(int)
    pieces = [states[a:b] for a, b in zip(bounds[:-1], bounds[1:], strict=True)]
    futures = [client.submit(propagate_chunk, piece, epochs, model, pure=False) for piece in pieces]
    return [eph for part in client.gather(futures) for eph in part]


def main(n=2000, workers=2):
    states = satellites(n)
    epochs = T0 + np.arange(0.0, 86401.0, 3600.0)
    model = ForceModel()
    with (
        LocalCluster(
            n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0"
        ) as cluster,
        Client(cluster) as client,
    ):
        start = time.perf_counter()
        spread = distributed_propagate(client, states, epochs, model, chunks=4 * workers)
        elapsed = time.perf_counter() - start
    start = time.perf_counter()
    here = propagate(states, epochs, model)
    local = time.perf_counter() - start
    same = all(np.array_equal(a.r, b.r) and np.array_equal(a.v, b.v) for a, b in zip(spread, here, strict=True))
    print(f"{n} satellites for a day on {workers} workers: {elapsed:.2f} s (here: {local:.2f} s); equal: {same}")


if __name__ == "__main__":
    main(*(int(x) for x in sys.argv[1:3]))
