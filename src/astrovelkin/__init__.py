"""astrovelkin: time series of orbital states for flight dynamics.

The heart of the package is :mod:`astrovelkin.state.ephemeris`; the other
subpackages supply epochs, frames, ellipsoids, body constants, units, records
and element conversions.

The main names are importable from here (``from astrovelkin import Time,
StateVectorEphemeris``). They are imported on first use, so ``import
astrovelkin`` itself loads neither NumPy, the ephemeris extension nor
Matplotlib.
"""

import os as _os
from importlib.metadata import PackageNotFoundError, version
from typing import TYPE_CHECKING

from astrovelkin._lazy import lazy

# OpenMP threads that wait for work by spinning hold their cores for a while
# after every loop; on a machine shared with other work that starves the
# others and delays the next loop by milliseconds (measured on 15 cores
# under load: 8 ms per parallel region spinning, 0.1-0.2 ms sleeping). So the
# threads sleep as soon as a loop ends: libgomp reads the policy once, when
# it is loaded with the extension module below, and the environment is put
# back as it was. (A caller's own OMP_WAIT_POLICY is kept.)
_policy_set = "OMP_WAIT_POLICY" not in _os.environ
if _policy_set:
    _os.environ["OMP_WAIT_POLICY"] = "PASSIVE"
try:
    from astrovelkin import _platform
finally:
    if _policy_set:
        del _os.environ["OMP_WAIT_POLICY"]

# The version is written once, in pyproject.toml; the installed metadata
# carries it here.
try:
    __version__ = version("astrovelkin")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

del PackageNotFoundError, version

# Public name -> the module that defines it, imported on first access.
_LAZY = {
    "Time": "astrovelkin.time.time",
    "Frame": "astrovelkin.frames.frames",
    "GCRF": "astrovelkin.frames.frames",
    "ITRF": "astrovelkin.frames.frames",
    "TEME": "astrovelkin.frames.frames",
    "Ellipsoid": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "WGS84": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "WGS72": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "GRS80": "astrovelkin.mathtools.ellipsoid.ellipsoid",
    "Earth": "astrovelkin.bodies.bodies",
    "Sun": "astrovelkin.bodies.bodies",
    "Moon": "astrovelkin.bodies.bodies",
    "StateVector": "astrovelkin.state.state",
    "COE": "astrovelkin.state.state",
    "GeoState": "astrovelkin.state.state",
    "StateVectorEphemeris": "astrovelkin.state.ephemeris",
    "COEEphemeris": "astrovelkin.state.ephemeris",
    "GeoStateEphemeris": "astrovelkin.state.ephemeris",
    "load": "astrovelkin.state.ephemeris",
    "save": "astrovelkin.state.ephemeris",
    "concatenate": "astrovelkin.state.ephemeris",
}

__all__ = ["__version__", "set_num_threads", "get_num_threads", *_LAZY]

# The same names for type checkers and editors, which do not run
# __getattr__ (tests/test_typing.py keeps this list equal to _LAZY).
if TYPE_CHECKING:
    from astrovelkin.bodies.bodies import Earth as Earth
    from astrovelkin.bodies.bodies import Moon as Moon
    from astrovelkin.bodies.bodies import Sun as Sun
    from astrovelkin.frames.frames import GCRF as GCRF
    from astrovelkin.frames.frames import ITRF as ITRF
    from astrovelkin.frames.frames import TEME as TEME
    from astrovelkin.frames.frames import Frame as Frame
    from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80 as GRS80
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS72 as WGS72
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84 as WGS84
    from astrovelkin.mathtools.ellipsoid.ellipsoid import Ellipsoid as Ellipsoid
    from astrovelkin.state.ephemeris import COEEphemeris as COEEphemeris
    from astrovelkin.state.ephemeris import GeoStateEphemeris as GeoStateEphemeris
    from astrovelkin.state.ephemeris import StateVectorEphemeris as StateVectorEphemeris
    from astrovelkin.state.ephemeris import concatenate as concatenate
    from astrovelkin.state.ephemeris import load as load
    from astrovelkin.state.ephemeris import save as save
    from astrovelkin.state.state import COE as COE
    from astrovelkin.state.state import GeoState as GeoState
    from astrovelkin.state.state import StateVector as StateVector
    from astrovelkin.time.time import Time as Time


__getattr__, __dir__ = lazy(globals(), _LAZY)


def _check_count(n, name):
    if isinstance(n, bool) or not hasattr(type(n), "__index__"):
        raise TypeError(f"{name} must be an integer, got {type(n).__name__}")
    n = n.__index__()
    if n < 1:
        raise ValueError(f"{name} must be at least 1, got {n}")
    if n > _MAX_THREADS:
        raise ValueError(f"{name} must be at most {_MAX_THREADS}, got {n}")
    return n


# The largest count the native thread pool takes (a C int).
_MAX_THREADS = 2**31 - 1


def set_num_threads(n):
    """Sets the number of threads the native array loops (element
    conversions, Kepler, geodesy, frame rotation, ephemeris conversions) may
    use; 1 keeps every loop on the calling thread. Results are identical for
    every count. Loops too short to gain stay on the calling thread; idle
    threads sleep. The default is the environment variable
    ``ASTROVELKIN_NUM_THREADS`` or else the cores this process may run on
    (``os.sched_getaffinity``). In a child process made by ``fork()`` the
    parent's threads do not exist and every loop stays on the calling thread
    (the count stays 1); start worker processes by "spawn" or "forkserver"
    to use threads in them.

    Raises TypeError when `n` is not an integer, ValueError when it is not
    in [1, 2**31 - 1]."""
    _platform._set_num_threads(_check_count(n, "n"))


def get_num_threads():
    """The number of threads the native array loops may use."""
    return _platform._get_num_threads()


def _default_num_threads():
    text = _os.environ.get("ASTROVELKIN_NUM_THREADS", "").strip()
    if text:
        try:
            value = int(text)
        except ValueError:
            value = 0
        if 1 <= value <= _MAX_THREADS:
            return value
        # A bad setting must not make the import fail: say so and use the cores.
        import warnings

        warnings.warn(
            f"ASTROVELKIN_NUM_THREADS must be a positive integer, got {text!r}; using the cores instead",
            RuntimeWarning,
            stacklevel=2,
        )
    try:
        return len(_os.sched_getaffinity(0))
    except (AttributeError, OSError):  # platforms without affinity masks
        return _os.cpu_count() or 1


set_num_threads(_default_num_threads())
# The OpenMP threads of a parent do not exist in a child made by fork(), and
# libgomp would wait for them forever: a forked child runs every loop on its
# calling thread (processes started by "spawn" or "forkserver" use threads).
_os.register_at_fork(after_in_child=_platform._keep_single_threaded)
