"""Checks of the N x 3 position and velocity arrays that the geodetic
conversion and the frame transformations accept."""

from __future__ import annotations

import math

import numpy as np

__all__ = ["rows3", "rows3_pair", "fresh_outputs"]


def rows3(name: str, value, contiguous=True) -> np.ndarray:
    """`value` as a C-contiguous float64 array of shape (N, 3) (with
    `contiguous=False`, a float64 array of any strides).

    Integer and floating-point inputs of any width, byte order and layout are
    converted (the result may be `value` itself when it already qualifies);
    other element types raise TypeError, other shapes ValueError, both naming
    the argument. The input is never written to.
    """
    arr = np.asarray(value)
    if arr.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be an array of real numbers, got dtype {arr.dtype}")
    if arr.ndim != 2 or arr.shape[1] != 3:
        raise ValueError(f"{name} must have shape (N, 3), got shape {arr.shape}")
    if not contiguous:
        return np.asarray(arr, dtype=np.float64)
    return np.ascontiguousarray(arr, dtype=np.float64)


def rows3_pair(r, v, contiguous=True) -> tuple[np.ndarray, np.ndarray]:
    """`r` and `v` checked by `rows3`, with equal numbers of rows."""
    r = rows3("r", r, contiguous)
    v = rows3("v", v, contiguous)
    if r.shape[0] != v.shape[0]:
        raise ValueError(f"r and v must have the same number of rows, got {r.shape[0]} and {v.shape[0]}")
    return r, v


# NumPy asks the kernel for 2 MiB pages for an allocation from 4 MiB on; the
# pages of a result are then zeroed by the kernel when the threads of its
# loop first write them.
_HUGE_PAGE = 2 << 20
_HUGE_FROM = 4 << 20


def fresh_outputs(*layouts) -> list[np.ndarray]:
    """Uninitialised result arrays of the given `(shape, dtype)` layouts, for
    a loop that writes every value.

    Small results are plain `np.empty` arrays. Large ones are views of one
    buffer whose start is on a 2 MiB boundary and whose end is padded to the
    next one: then every page of the results is a huge page, none of the 4 KiB
    pages that the unaligned ends of separate allocations get (hundreds of
    page faults a call, each taken while the other threads wait on the same
    memory map), and a call that frees them returns the whole buffer to the
    system at once. Each result is C-contiguous, 64-byte aligned and
    writeable; a view of any of them keeps the buffer alive.
    """
    layouts = [(shape if isinstance(shape, tuple) else (shape,), np.dtype(dtype)) for shape, dtype in layouts]
    sizes = [math.prod(shape) * dtype.itemsize for shape, dtype in layouts]
    if sum(sizes) < _HUGE_FROM:
        return [np.empty(shape, dtype) for shape, dtype in layouts]
    offsets, end = [], 0
    for size in sizes:
        offsets.append(end)
        end += -(-size // 64) * 64
    padded = -(-end // _HUGE_PAGE) * _HUGE_PAGE
    raw = np.empty(padded + _HUGE_PAGE, np.uint8)
    start = -raw.ctypes.data % _HUGE_PAGE
    return [
        raw[start + at : start + at + size].view(dtype).reshape(shape)
        for (shape, dtype), at, size in zip(layouts, offsets, sizes, strict=True)
    ]
