"""Sample epochs and states shared by the test modules (importable as
`samples`: the pytest configuration puts tests/ on the import path)."""

import importlib.machinery
import pathlib
import types

import numpy as np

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


def c_type_name(dtype):
    """The C name that the "Buffer dtype mismatch" message gives an integer
    element type (a 64-bit integer is a C long on most platforms, a long long
    where long has 32 bits)."""
    return {"i": "int", "l": "long", "q": "long long"}[np.dtype(dtype).char]


#: NumPy's default integer (what a list of ints becomes), by its C name.
INT = c_type_name(np.int_)


EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def load_example(name):
    """The module of ``examples/<name>.py``, run from its file (the examples
    folder is not a package, so it is not imported by name)."""
    path = EXAMPLES / f"{name}.py"
    module = types.ModuleType(name)
    module.__file__ = str(path)
    importlib.machinery.SourceFileLoader(name, str(path)).exec_module(module)
    return module
