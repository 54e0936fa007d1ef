"""Pickling and copying of the three concrete ephemeris classes.

The reduction hands the constructor's own inputs to a restoring function:
the epochs as int64 nanoseconds, each stored series and the masses, plus
the constants (the frame, `GM`/`Re`, the ellipsoid's a, f and name). Restoring calls the
constructor of the class (so its checks apply and the arrays are fresh),
keeps a Python subclass and puts back the instance `__dict__`; the result
is equal bit for bit.

With pickle protocol 5 the arrays travel as `pickle.PickleBuffer` objects
over the stored memory: with a `buffer_callback` they go out of band
without any copy, without one they are written in band. Older protocols
and the `copy` module get the arrays themselves.

The base class `Ephemeris` keeps its own checksummed state format.
"""

from __future__ import annotations

import pickle

import numpy as np

from astrovelkin.io import _parts
from astrovelkin.time.time import Time

# Version of the reduction's payload; the restoring function refuses others.
VERSION = 1


def reduce_ex(self, protocol):
    """(restore, (class, version, constants, arrays), __dict__ or None).

    The arrays are the stored series and masses and the epochs as int64
    nanoseconds (protocol 5: PickleBuffers over them; protocols 2 to 4 give
    the epochs as the `Time` itself)."""
    _, consts, arrays = _parts.parts(self, named=False)
    if protocol >= 5:
        arrays = {key: pickle.PickleBuffer(value) for key, value in arrays.items()}
    elif protocol >= 2:
        # The epochs as the Time itself: a copy shares it, as every
        # ephemeris derived from another does (a Time is immutable). It has
        # slots, which protocols 0 and 1 cannot pickle: they take the int64
        # epochs.
        arrays["epoch"] = self.epoch
    from astrovelkin.state.ephemeris import _restore_ephemeris

    attributes = getattr(self, "__dict__", None) or None
    return _restore_ephemeris, (type(self), VERSION, consts, arrays), attributes


def reduce(self):
    return reduce_ex(self, 2)


def setstate(self, state):
    """Puts back the instance `__dict__` of a restored ephemeris. Its
    arrays, epochs and frame are set by its constructor only, so any other
    state is refused."""
    if type(state) is not dict:
        raise TypeError(
            f"{type(self).__name__}.__setstate__ expects the instance dictionary (a dict), "
            f"got {type(state).__name__}; the series are set by the constructor only"
        )
    self.__dict__.update(state)


def _array(value, name, dtype):
    if name == "epoch" and isinstance(value, Time):
        return value
    width = 3 if name in ("r", "v") else 1
    if isinstance(value, np.ndarray):
        arr = value
    else:
        # A PickleBuffer, bytes, bytearray or memoryview of the raw items.
        try:
            raw = memoryview(value).cast("B")
        except TypeError:
            raise pickle.UnpicklingError(
                f"pickled series {name!r} must be an array or a buffer, got {type(value).__name__}"
            ) from None
        if raw.nbytes % (width * np.dtype(dtype).itemsize):
            raise pickle.UnpicklingError(
                f"pickled series {name!r} holds {raw.nbytes} bytes, not a whole number of "
                f"{'rows of 3 ' if width == 3 else ''}{np.dtype(dtype)} values"
            )
        arr = np.frombuffer(raw, dtype=np.uint8).view(dtype)
    if arr.dtype != dtype:
        raise ValueError(f"pickled series {name!r} must have element type {dtype}, got {arr.dtype}")
    if width == 3 and arr.ndim == 1:
        arr = arr.reshape(-1, 3)
    return arr


def restore(cls, version, consts, arrays):
    """Rebuilds an ephemeris pickled by `reduce_ex`."""
    if version != VERSION:
        raise pickle.UnpicklingError(
            f"ephemeris pickle version {version!r} is not supported (this version reads {VERSION})"
        )
    name = _parts.kind_of(cls).__name__
    expected = {"epoch", "mass", *_parts.FIELDS[name]}
    if not isinstance(arrays, dict) or set(arrays) != expected:
        got = sorted(arrays) if isinstance(arrays, dict) else type(arrays).__name__
        raise pickle.UnpicklingError(f"pickled {name} must hold the series {sorted(expected)}, got {got}")
    values = {key: _array(value, key, np.int64 if key == "epoch" else np.float64) for key, value in arrays.items()}
    return _parts.build(cls, consts, values)
