import numpy as np
import pytest

from samples import make_sve


@pytest.fixture
def eph3():
    """Three states, masses 100, 101, 102 kg."""
    return make_sve(3, mass=np.array([100.0, 101.0, 102.0]))
