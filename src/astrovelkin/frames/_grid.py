"""Slowly varying functions of time evaluated on a fixed grid of TT nodes
and interpolated to many epochs: node k of a grid of `per_day` nodes a day
lies at JD(TT) 2451545 + k / per_day (counted from J2000, so that a node does
not depend on the other epochs), and each epoch in [k, k + 1) takes the six
nodes k - 2 ... k + 3 (quintic Lagrange interpolation, in the core:
``native/core/frames.hpp``). The interpolant's derivative gives the rates; at
a node, where it changes from one stencil to the next, the rate is that of
the stencil starting two nodes before it."""

import threading

import erfa
import numpy as np

from astrovelkin import _platform


def on_grid(tt1, tt2, per_day, evaluate):
    """The functions `evaluate(tt1, tt2)` returns at nodes (a sequence of
    arrays of one value per node) interpolated to the TT dates (arrays of
    K): a list of values and a list of their rates [per second]."""
    tt1, tt2 = (np.ascontiguousarray(np.atleast_1d(a), dtype=np.float64) for a in (tt1, tt2))
    nodes = _platform.grid_nodes(tt1, tt2, float(per_day))
    table = at_nodes(nodes, per_day, evaluate)
    values, rates = np.empty((table.shape[1], tt1.size)), np.empty((table.shape[1], tt1.size))
    _platform.interpolate_grid(nodes, table, float(per_day), tt1, tt2, values, rates)
    return list(values), list(rates)


def at_nodes(nodes, per_day, evaluate):
    """The table (nodes x functions) of `evaluate(tt1, tt2)` at the nodes."""
    days, part = np.divmod(nodes.astype(np.float64), per_day)
    return np.ascontiguousarray(np.column_stack(evaluate(erfa.DJ00 + days, part / per_day)), dtype=np.float64)


def node_range(tt1, tt2, per_day, limit):
    """Every node from the first to the last that the stencils of the TT
    dates need (for the dates of the first and the last of a set of epochs:
    all those of the set), or None where that is more than `limit` nodes."""
    nodes = _platform.grid_nodes(tt1, tt2, float(per_day))
    if nodes[-1] - nodes[0] >= limit:
        return None
    return np.arange(nodes[0], nodes[-1] + 1, dtype=np.int64)


class NodeRows:
    """The rows (one per node) of a function of the grid nodes, kept across
    calls. A node's row depends on that node alone, so a row computed once
    serves every later call that needs the node, with the same bits: a
    series of short spans over the same days (one satellite after another)
    evaluates the nodes once. At most `size` rows are kept (all are dropped
    when that is reached)."""

    def __init__(self, size: int = 1 << 16):
        self._rows: dict[int, np.ndarray] = {}
        self._size = size
        self._lock = threading.Lock()

    def __reduce__(self):
        # Pickled and copied empty: the rows are computed again where needed.
        return NodeRows, (self._size,)

    def table(self, nodes: np.ndarray, evaluate) -> np.ndarray:
        """The table (nodes x functions) at the sorted int64 `nodes`, the
        rows not kept yet from `evaluate(nodes)` (a table of those)."""
        keys = nodes.tolist()
        with self._lock:
            rows = self._rows
            missing = [k for k in keys if k not in rows]
            if missing:
                if len(rows) + len(missing) > self._size:
                    rows.clear()
                rows.update(zip(missing, evaluate(np.array(missing, dtype=np.int64)), strict=True))
            return np.ascontiguousarray(np.stack([rows[k] for k in keys]), dtype=np.float64)
