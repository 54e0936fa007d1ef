"""Slowly varying functions of time evaluated on a fixed grid of TT nodes
and interpolated to many epochs: node k of a grid of `per_day` nodes a day
lies at JD(TT) 2451545 + k / per_day (counted from J2000, so that a node does
not depend on the other epochs), and each epoch in [k, k + 1) takes the six
nodes k - 2 ... k + 3 (quintic Lagrange interpolation). The interpolant's
derivative gives the rates; at a node, where it changes from one stencil to
the next, the rate is that of the stencil starting two nodes before it."""

import erfa
import numpy as np

STENCIL = np.arange(-2, 4)
_DENOMINATORS = [np.prod([o - p for p in STENCIL if p != o]) for o in STENCIL]


def _weights(u):
    """The six Lagrange basis values at offsets u in [0, 1) from the node
    k and their derivatives [per node step] (arrays of K each)."""
    d = u - STENCIL[:, None]
    values, rates = [], []
    for j, denominator in enumerate(_DENOMINATORS):
        others = [i for i in range(len(STENCIL)) if i != j]
        value = np.full_like(u, 1 / denominator)
        for i in others:
            value = value * d[i]
        rate = np.zeros_like(u)
        for m in others:
            term = np.full_like(u, 1 / denominator)
            for i in others:
                if i != m:
                    term = term * d[i]
            rate += term
        values.append(value)
        rates.append(rate)
    return values, rates


def on_grid(tt1, tt2, per_day, evaluate):
    """The functions `evaluate(tt1, tt2)` returns at nodes (a sequence of
    arrays whose first axis runs over the nodes) interpolated to the TT dates
    (arrays of K): a list of values and a list of their rates [per second]."""
    t = ((tt1 - erfa.DJ00) + tt2) * per_day  # in node steps from J2000
    base = np.floor(t)
    bases = np.unique(base)
    nodes = np.unique(bases[:, None] + STENCIL)
    days, part = np.divmod(nodes, per_day)
    at_nodes = [np.asarray(a) for a in evaluate(erfa.DJ00 + days, part / per_day)]
    first = np.searchsorted(nodes, base + STENCIL[0])  # the stencil's nodes follow it
    weights, rates = _weights(t - base)
    scale = per_day / 86400.0
    values_out, rates_out = [], []
    for nodal in at_nodes:
        extra = (1,) * (nodal.ndim - 1)
        value = np.zeros(t.shape + nodal.shape[1:])
        rate = np.zeros_like(value)
        for j in range(len(STENCIL)):
            at = nodal[first + j]
            value += weights[j].reshape(t.shape + extra) * at
            rate += rates[j].reshape(t.shape + extra) * at
        values_out.append(value)
        rates_out.append(rate * scale)
    return values_out, rates_out
