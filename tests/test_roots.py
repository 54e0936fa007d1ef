"""The root finder of the event searches: crossings to the tolerance for
smooth, flat and strongly curved functions, in few calls."""

import numpy as np
import pytest

from astrovelkin.utils._roots import find_roots_ns

MINUTE = 60_000_000_000
ROOT = 1_700_000_000_000_000_000  # an epoch in 2023 [ns]


@pytest.mark.parametrize(
    "shape, max_calls",
    [
        (lambda s: np.sin(s / 20.0), 8),  # smooth: a few steps
        (lambda s: -(s**3), 60),  # flat at the root: bisection takes over
        (lambda s: np.expm1(s / 10.0), 27),  # strongly curved: no worse than bisection
    ],
    ids=["sine", "cube", "exponential"],
)
def test_crossings_to_the_tolerance(shape, max_calls):
    rng = np.random.default_rng(5)
    calls = []

    def func(t):
        calls.append(t.size)
        return shape((t - ROOT) * 1e-9)  # seconds from the root

    lo = ROOT - rng.integers(1, MINUTE, 50)
    hi = ROOT + rng.integers(1, MINUTE, 50)
    got = find_roots_ns(func, lo, hi, tol_ns=1_000)
    assert np.abs(got - ROOT).max() <= 1_000
    assert len(calls) <= max_calls
    assert find_roots_ns(func, [], []).size == 0
