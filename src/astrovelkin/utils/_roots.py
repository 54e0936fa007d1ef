"""Vectorised bisection of sign changes in time, shared by the event
searches (passes, eclipses)."""

from __future__ import annotations

import numpy as np

__all__ = ["bisect_ns"]


def bisect_ns(func, lo, hi, tol_ns=1_000):
    """Roots of many brackets at once.

    `lo`, `hi`: int64 epochs [ns since 1970, UTC] with ``func(lo) < 0 <=
    func(hi)`` or the reverse; `func` takes an int64 array of epochs and
    returns the values there. Each bracket is halved until it is at most
    `tol_ns` wide (about 26 calls for a minute to 1 µs); returns the
    epochs of the crossings (the midpoints of the last brackets).
    """
    lo = np.array(lo, dtype=np.int64)
    hi = np.array(hi, dtype=np.int64)
    if lo.size == 0:
        return lo
    below_lo = func(lo) < 0
    while True:
        width = hi - lo
        if (width <= tol_ns).all():
            break
        mid = lo + width // 2
        same = (func(mid) < 0) == below_lo
        lo = np.where(same, mid, lo)
        hi = np.where(same, hi, mid)
    return lo + (hi - lo) // 2
