"""Checks of the N x 3 position and velocity arrays that the geodetic
conversion and the frame transformations accept."""

from __future__ import annotations

import numpy as np

__all__ = ["rows3", "rows3_pair"]


def rows3(name: str, value) -> np.ndarray:
    """`value` as a C-contiguous float64 array of shape (N, 3).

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
    return np.ascontiguousarray(arr, dtype=np.float64)


def rows3_pair(r, v) -> tuple[np.ndarray, np.ndarray]:
    """`r` and `v` checked by `rows3`, with equal numbers of rows."""
    r = rows3("r", r)
    v = rows3("v", v)
    if r.shape[0] != v.shape[0]:
        raise ValueError(f"r and v must have the same number of rows, got {r.shape[0]} and {v.shape[0]}")
    return r, v
