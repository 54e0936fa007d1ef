import numpy as np
import pytest

from astrovelkin.state.ephemeris import StateVectorEphemeris

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
MINUTE = np.timedelta64(60, "s")


def epochs(n):
    """n epochs one minute apart from T0, as datetime64[ns]."""
    return T0 + np.arange(n) * MINUTE


def states(n):
    """Distinct positions [m] and velocities [m/s] for n epochs."""
    k = np.arange(n, dtype=np.float64)[:, None]
    r = 7.0e6 + np.array([1.0, 2.0, 3.0]) * k + np.array([0.0, 10.0, 20.0])
    v = 7.5e3 + np.array([0.1, 0.2, 0.3]) * k
    return r, v


def make_sve(n, cls=StateVectorEphemeris, **kwargs):
    r, v = states(n)
    return cls(epochs(n), r, v, **kwargs)


@pytest.fixture
def eph3():
    """Three states, masses 100, 101, 102 kg."""
    return make_sve(3, mass=np.array([100.0, 101.0, 102.0]))
