"""Figure size, drawing into given axes and the panel layout of the plots."""

import pytest
from matplotlib import pyplot

from astrovelkin.state._figures import panels


@pytest.fixture(autouse=True)
def close_figures():
    yield
    pyplot.close("all")


def test_new_panels_use_constrained_layout_and_the_size_asked_for():
    fig, axes = panels(3, figsize=(5.0, 7.0))
    assert tuple(fig.get_size_inches()) == (5.0, 7.0) and len(axes) == 3
    assert type(fig.get_layout_engine()).__name__ == "ConstrainedLayoutEngine"
    assert tuple(panels(2)[0].get_size_inches()) == tuple(pyplot.rcParams["figure.figsize"])


def test_given_axes_are_drawn_into():
    fig, grid = pyplot.subplots(2, 2)
    got_fig, got = panels(3, axes=grid.ravel()[:3])
    assert got_fig is fig and list(got) == list(grid.ravel()[:3])
    one_fig, one = pyplot.subplots()
    assert panels(1, axes=one) == (one_fig, one)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(axes=[], figsize=(3, 3)), TypeError, "give figsize= or axes=, not both"),
    (dict(axes=["x", "y"]), TypeError, "axes must hold Matplotlib Axes, got str"),
    (dict(axes="one"), TypeError, "axes must hold Matplotlib Axes, got str"),
    (dict(axes="two figures"), ValueError, "axes must all belong to one figure"),
    (dict(axes="one of two"), ValueError, "axes must hold 2 Axes (one per panel), got 1"),
], ids=["both", "strings", "a string", "two figures", "too few"])
def test_bad_axes(kwargs, error, message):
    if kwargs["axes"] == "two figures":
        kwargs["axes"] = [pyplot.subplots()[1], pyplot.subplots()[1]]
    elif kwargs["axes"] == "one of two":
        kwargs["axes"] = [pyplot.subplots()[1]]
    with pytest.raises(error) as info:
        panels(2, **kwargs)
    assert str(info.value).startswith(message)
