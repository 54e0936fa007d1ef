"""Satellites propagated on Dask worker processes equal, bit for bit, one
propagation of all of them in this process."""

import os

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

from astrovelkin.propagation import ForceModel, propagate  # noqa: E402
from samples import load_example  # noqa: E402


def test_propagation_on_two_worker_processes_equals_one_process():
    ex = load_example("dask_propagation")
    states = ex.satellites(12)
    epochs = ex.T0 + np.arange(0.0, 7201.0, 1800.0)
    model = ForceModel(gravity=(8, 8))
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
        pids = set(client.run(os.getpid).values())
        assert len(pids) == 2 and os.getpid() not in pids
        spread = ex.distributed_propagate(client, states, epochs, model, chunks=3)
    here = propagate(states, epochs, model)
    assert len(spread) == len(here) == 12
    for a, b in zip(spread, here, strict=True):
        assert a.status == b.status == "complete"
        np.testing.assert_array_equal(a.epoch.int64, b.epoch.int64)
        assert np.array_equal(a.r.view(np.uint64), b.r.view(np.uint64))
        assert np.array_equal(a.v.view(np.uint64), b.v.view(np.uint64))
