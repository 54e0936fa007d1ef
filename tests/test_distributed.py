"""An ephemeris spread over Dask worker processes: to_geostate per chunk,
gathered and joined, equals the single-process result bit for bit."""

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

from astrovelkin.state.ephemeris import GeoStateEphemeris  # noqa: E402
from samples import load_example  # noqa: E402


def test_to_geostate_on_two_worker_processes_equals_one_process():
    ex = load_example("dask_geostate")
    eph = ex.orbit(10**5)
    eph.mass[::7] = 321.0
    with (
        distributed.LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address="127.0.0.1:0",
            worker_class=distributed.Nanny,
        ) as cluster,
        distributed.Client(cluster, timeout="60s") as client,
    ):
        client.wait_for_workers(2, timeout=60)
        # Every chunk runs in a worker process, not here.
        pids = set(client.run(lambda: __import__("os").getpid()).values())
        assert len(pids) == 2 and __import__("os").getpid() not in pids
        geo = ex.distributed_geostate(client, eph, chunks=6)
    here = eph.to_geostate()
    assert type(geo) is GeoStateEphemeris and geo.frame is here.frame and geo.ell is here.ell
    np.testing.assert_array_equal(geo.epoch.int64, here.epoch.int64)
    for name in ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "mass"):
        assert np.array_equal(getattr(geo, name).view(np.uint64), getattr(here, name).view(np.uint64)), name


def test_catalogue_states_on_two_worker_processes_equal_one_process():
    ex = load_example("dask_catalogue")
    cat = ex.catalogue(60)
    epochs = np.datetime64("2024-03-02T00:00", "ns") + np.arange(100) * np.timedelta64(15, "m")
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0"
        ) as cluster,
        distributed.Client(cluster, timeout="60s") as client,
    ):
        spread = ex.distributed_states(client, cat, epochs, chunks=5)
    for a, b in zip(spread, cat.states(epochs), strict=True):
        assert a.dtype == b.dtype and np.array_equal(a.view(np.uint8), b.view(np.uint8))
