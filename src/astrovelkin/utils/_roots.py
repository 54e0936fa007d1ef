"""Vectorised root finding in time for the eclipse search: many brackets at
once, each call of the function evaluating all of them together (the pass
search has the same method natively, core/passes.hpp)."""

from __future__ import annotations

import numpy as np

__all__ = ["find_roots_ns", "hermite_degree", "intervals"]


def hermite_degree(samples):
    """The Hermite degree the event searches interpolate with: 7 (four
    samples with their rates), or the most that `samples` (2 or 3) allow."""
    return min(7, 2 * samples - 1)


def find_roots_ns(func, lo, hi, tol_ns=1_000):
    """The crossings of zero of `func` in the brackets [lo, hi].

    `lo`, `hi`: int64 epochs [ns since 1970, UTC] whose values have opposite
    signs; `func` takes an int64 array of epochs and returns the values
    there. Returns the crossing of each bracket to within `tol_ns`.

    Method: regula falsi with the Illinois modification (the value kept at
    the older end is halved when the same end is kept twice, so that both
    ends move), each step evaluating the two points `tol_ns / 2` either side
    of the estimate: once the estimate is that close, the two points
    bracket the crossing and the search ends. A step that does not halve
    the bracket is followed by a bisection, so that no bracket takes more
    than about twice the steps of bisection; on smooth functions three to
    five steps reach a microsecond from a minute.
    """
    lo = np.array(lo, dtype=np.int64).reshape(-1)
    hi = np.array(hi, dtype=np.int64).reshape(-1)
    n = lo.size
    if n == 0:
        return lo
    half = max(1, tol_ns // 2)
    values = func(np.concatenate([lo, hi]))
    flo, fhi = values[:n].astype(np.float64), values[n:].astype(np.float64)
    kept = np.zeros(n, np.int8)  # the end kept last time: -1 lo, 1 hi, 0 none
    bisect = np.zeros(n, bool)
    while True:
        a = np.flatnonzero(hi - lo > 2 * half)
        if a.size == 0:
            break
        lo_a, hi_a, flo_a, fhi_a = lo[a], hi[a], flo[a], fhi[a]
        width = hi_a - lo_a
        with np.errstate(divide="ignore", invalid="ignore"):
            share = flo_a / (flo_a - fhi_a)
        share = np.where(np.isfinite(share) & ~bisect[a], share, 0.5)
        x = lo_a + np.round(width * np.clip(share, 0.0, 1.0)).astype(np.int64)
        x = np.clip(x, lo_a + half, hi_a - half)
        p1, p2 = x - half, x + half
        both = func(np.concatenate([p1, p2]))
        f1, f2 = both[: a.size], both[a.size :]
        sign_lo = flo_a < 0
        same1, same2 = (f1 < 0) == sign_lo, (f2 < 0) == sign_lo
        inner = same1 & ~same2  # the crossing lies between the two points
        left = ~same1  # between lo and p1
        right = same1 & same2  # between p2 and hi
        new_lo = np.where(inner | right, np.where(inner, p1, p2), lo_a)
        new_hi = np.where(inner | left, np.where(inner, p2, p1), hi_a)
        new_flo = np.where(inner, f1, np.where(right, f2, flo_a))
        new_fhi = np.where(inner, f2, np.where(left, f1, fhi_a))
        # Illinois: the end kept a second time in a row has its value halved.
        keep = np.where(left, -1, np.where(right, 1, 0)).astype(np.int8)
        new_flo = np.where((keep == -1) & (kept[a] == -1), new_flo / 2, new_flo)
        new_fhi = np.where((keep == 1) & (kept[a] == 1), new_fhi / 2, new_fhi)
        kept[a] = keep
        bisect[a] = (new_hi - new_lo) * 2 > width
        lo[a], hi[a], flo[a], fhi[a] = new_lo, new_hi, new_flo, new_fhi
    return lo + (hi - lo) // 2


def intervals(roots, entering, inside_first):
    """The intervals between the crossings `roots` (sorted) into (`entering`
    True) and out of a region: pairs (start, end), None for an end cut by
    the data (`inside_first`: the data begin inside)."""
    out = []
    start = None if inside_first else False  # False: outside
    for root, enter in zip(roots, entering, strict=True):
        if enter:
            start = root
        elif start is not False:
            out.append((start, root))
            start = False
    if start is not False:
        out.append((start, None))
    return out
