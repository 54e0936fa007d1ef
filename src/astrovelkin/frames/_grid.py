"""Slowly varying functions of time evaluated on a fixed grid of TT nodes
and interpolated to many epochs: node k of a grid of `per_day` nodes a day
lies at JD(TT) 2451545 + k / per_day (counted from J2000, so that a node does
not depend on the other epochs), and each epoch in [k, k + 1) takes the six
nodes k - 2 ... k + 3 (quintic Lagrange interpolation)."""

import erfa
import numpy as np

STENCIL = np.arange(-2, 4)
_DENOMINATORS = [np.prod([o - p for p in STENCIL if p != o]) for o in STENCIL]


def grid_nodes(base, k):
    """The sorted nodes the stencils of epochs in the intervals `base` need,
    or None where they are not fewer than half the `k` epochs."""
    bases = np.unique(base)
    if 2 * bases.size > k:  # at least as many nodes as intervals
        return None
    nodes = np.unique(bases[:, None] + STENCIL)
    return nodes if 2 * nodes.size <= k else None


def on_grid(tt1, tt2, per_day, evaluate):
    """The functions `evaluate(tt1, tt2)` returns (a sequence of arrays)
    interpolated to the TT dates from the nodes of the grid, or None where
    the nodes would not be fewer than half the epochs."""
    t = ((tt1 - erfa.DJ00) + tt2) * per_day  # in node steps from J2000
    base = np.floor(t)
    nodes = grid_nodes(base, tt1.size)
    if nodes is None:
        return None
    days, part = np.divmod(nodes, per_day)
    at_nodes = evaluate(erfa.DJ00 + days, part / per_day)
    first = np.searchsorted(nodes, base + STENCIL[0])  # the stencil's nodes follow it
    d = (t - base) - STENCIL[:, None]
    out = [np.zeros_like(t) for _ in at_nodes]
    for j, denominator in enumerate(_DENOMINATORS):
        w = np.full_like(t, 1 / denominator)
        for i in range(len(STENCIL)):
            if i != j:
                w *= d[i]
        index = first + j
        for values, nodal in zip(out, at_nodes, strict=True):
            values += w * nodal[index]
    return out
