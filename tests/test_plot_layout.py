"""Figure size, drawing into given axes and the panel layout of the plots."""

import numpy as np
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


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(axes=[], figsize=(3, 3)), TypeError, "give figsize= or axes=, not both"),
        (dict(axes=["x", "y"]), TypeError, "axes must hold Matplotlib Axes, got str"),
        (dict(axes="one"), TypeError, "axes must hold Matplotlib Axes, got str"),
        (dict(axes="two figures"), ValueError, "axes must all belong to one figure"),
        (dict(axes="one of two"), ValueError, "axes must hold 2 Axes (one per panel), got 1"),
    ],
    ids=["both", "strings", "a string", "two figures", "too few"],
)
def test_bad_axes(kwargs, error, message):
    if kwargs["axes"] == "two figures":
        kwargs["axes"] = [pyplot.subplots()[1], pyplot.subplots()[1]]
    elif kwargs["axes"] == "one of two":
        kwargs["axes"] = [pyplot.subplots()[1]]
    with pytest.raises(error) as info:
        panels(2, **kwargs)
    assert str(info.value).startswith(message)


# -- plot() of the three kinds ---------------------------------------------------

N = 4


def statevector():
    from samples import make_sve

    return make_sve(N, mass=[10.0, 11.0, 12.0, 13.0])


def elements():
    return statevector().to_coe()


def geodetic():
    return statevector().to_geostate()


KINDS = {"statevector": (statevector, 3), "elements": (elements, 6), "geodetic": (geodetic, 7)}


@pytest.fixture(params=list(KINDS), ids=list(KINDS))
def kind(request):
    build, n_axes = KINDS[request.param]
    return build(), n_axes


def texts(fig, axes):
    return (
        fig.get_suptitle(),
        [(ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) for ax in axes],
        [[line.get_label() for line in ax.lines] for ax in axes],
    )


def test_default_figure_is_readable(kind):
    # Constrained layout, and a height with room for every panel: no panel's
    # title or tick labels run into the next one.
    eph, n_axes = kind
    fig, axes = eph.plot()
    assert type(fig.get_layout_engine()).__name__ == "ConstrainedLayoutEngine"
    width, height = fig.get_size_inches()
    assert width == pyplot.rcParams["figure.figsize"][0] and height >= 1.45 * n_axes
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    boxes = [ax.get_tightbbox(renderer) for ax in axes]
    for upper, lower in zip(boxes, boxes[1:], strict=False):
        assert upper.y0 >= lower.y1 - 1.0
    for legend in fig.legends:
        assert legend.get_window_extent().y1 <= boxes[-1].y0 + 1.0


def test_figsize_and_given_axes_keep_titles_labels_and_return_values(kind):
    eph, n_axes = kind
    fig, axes = eph.plot()
    expected = texts(fig, axes)
    sized, sized_axes = eph.plot(figsize=(5.0, 9.0))
    assert tuple(sized.get_size_inches()) == (5.0, 9.0) and texts(sized, sized_axes) == expected
    host, grid = pyplot.subplots(n_axes, 2)
    got_fig, got_axes = eph.plot(axes=grid[:, 1])
    assert got_fig is host and list(got_axes) == list(grid[:, 1]) and len(got_axes) == len(axes)
    assert texts(got_fig, got_axes) == expected
    assert all(not ax.lines and ax.get_xticklabels()[0].get_visible() for ax in grid[:, 0])
    assert all(ax.get_shared_x_axes().joined(ax, got_axes[-1]) for ax in got_axes)
    np.testing.assert_array_equal(got_axes[-1].lines[0].get_xdata(), eph.epoch.datetime64)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda e, n: e.plot("op", False, True, (5, 5)), TypeError, "takes from 1 to 4 positional arguments"),
        (
            lambda e, n: e.plot(figsize=(5, 5), axes=pyplot.subplots(n)[1]),
            TypeError,
            "give figsize= or axes=, not both",
        ),
        (
            lambda e, n: e.plot(axes=pyplot.subplots(n - 1)[1]),
            ValueError,
            r"axes must hold {n} Axes \(one per panel\), got {m}",
        ),
        (lambda e, n: e.plot(axes=[None] * n), TypeError, "axes must hold Matplotlib Axes, got NoneType"),
        (lambda e, n: e.plot(axes=pyplot.subplots(n)[1], units=None), TypeError, "Argument 'units' has incorrect type"),
    ],
    ids=["figsize by position", "both", "too few axes", "not axes", "units first"],
)
def test_bad_figure_arguments_draw_nothing(kind, call, error, message):
    eph, n_axes = kind
    with pytest.raises(error, match=message.format(n=n_axes, m=n_axes - 1)):
        call(eph, n_axes)
    assert all(not ax.lines for num in pyplot.get_fignums() for ax in pyplot.figure(num).axes)
