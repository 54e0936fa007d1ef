"""The figure and axes a plot draws into: new stacked panels with constrained
layout (readable at Matplotlib's default size), or axes the caller gives."""

from __future__ import annotations

import numpy as np

__all__ = ["panels"]


def panels(n: int, *, figsize=None, axes=None, sharex: bool = True, pyplot=None):
    """(figure, axes) for `n` stacked panels sharing the time axis.

    Without `axes`: a new figure of size `figsize` (inches, Matplotlib's
    default when None) with constrained layout, as pyplot.subplots returns
    it (`pyplot`: the pyplot module to call, Matplotlib's by default). With
    `axes`: one Axes (n == 1) or a sequence of exactly `n` Axes of one
    figure, drawn into (with `sharex`, they share the last one's x axis,
    whose tick labels alone are shown); returned as an array like the one
    pyplot.subplots gives. `figsize` and `axes` exclude each other.

    Raises TypeError for both, or for an `axes` item that is not an Axes;
    ValueError for another number of axes or axes of several figures.
    """
    from matplotlib.axes import Axes

    if pyplot is None:
        from matplotlib import pyplot

    if axes is None:
        return pyplot.subplots(n, sharex=sharex, figsize=figsize, layout="constrained")
    if figsize is not None:
        raise TypeError("give figsize= or axes=, not both: the figure of the given axes keeps its size")
    items = [axes] if isinstance(axes, Axes) else list(np.ravel(np.asarray(axes, dtype=object)))
    for item in items:
        if not isinstance(item, Axes):
            raise TypeError(f"axes must hold Matplotlib Axes, got {type(item).__name__}")
    if len(items) != n:
        raise ValueError(f"axes must hold {n} Axes (one per panel), got {len(items)}")
    figures = {id(ax.figure) for ax in items}
    if len(figures) != 1:
        raise ValueError("axes must all belong to one figure")
    if n == 1:
        return items[0].figure, items[0]
    if sharex:
        # As pyplot.subplots(sharex=True) would: one time axis, its tick
        # labels on the last panel only.
        last = items[-1]
        for ax in items[:-1]:
            if not ax.get_shared_x_axes().joined(ax, last):
                ax.sharex(last)
            ax.tick_params(labelbottom=False)
    out = np.empty(n, dtype=object)
    out[:] = items
    return items[0].figure, out
