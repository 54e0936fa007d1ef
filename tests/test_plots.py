"""plot() of the three ephemeris classes, drawn headless and read back from the figure."""

import numpy as np
import pytest
from matplotlib import pyplot

from astrovelkin.state import ephemeris as module
from astrovelkin.time.time import Time

DATE_TIME = "%d/%b/%Y %H:%M:%S"
SCALED = [
    (365.0, "%Y"),
    (30.0, "%d/%b/%Y"),
    (1.0, "%d/%b/%Y"),
    (1 / 24, DATE_TIME),
    (1 / 1440, DATE_TIME),
    (1 / 86400, DATE_TIME),
    (1.1574074074074074e-11, DATE_TIME),
]
N = 4
EPOCH = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(N) * np.timedelta64(90, "s"))
MASS = np.array([10.0, 11.0, 12.0, 13.0])


def statevector():
    r = np.tile([7.0e6, 0.0, 0.0], (N, 1)) + np.arange(N)[:, None]
    v = np.tile([0.0, 7.5e3, 1.0e3], (N, 1))
    return module.StateVectorEphemeris(EPOCH, r, v, mass=MASS)


def elements():
    return module.COEEphemeris(
        EPOCH,
        mass=MASS,
        sma=np.full(N, 7.0e6),
        ecc=np.full(N, 0.01),
        inc=np.full(N, np.pi / 2),
        raa=np.full(N, 0.5),
        arp=np.full(N, 0.25),
        tra=np.linspace(0.0, 1.0, N),
    )


def geodetic():
    return module.GeoStateEphemeris(
        EPOCH, lon=np.pi / 2, lat=0.5, alt=4.0e5, lon_dot=1e-3, lat_dot=2e-3, alt_dot=10.0, mass=MASS
    )


# Per class: the builder, the number of series subplots and the figure title.
KINDS = {
    "statevector": (statevector, 2, "Ephemeris"),
    "elements": (elements, 5, "Osculating Classical Orbital Elements"),
    "geodetic": (geodetic, 6, "Instantaneous Geodetic States"),
}


@pytest.fixture(autouse=True)
def close_figures():
    yield
    pyplot.close("all")


@pytest.fixture
def shows(monkeypatch):
    calls = []
    monkeypatch.setattr(pyplot, "show", lambda *a, **k: calls.append((a, k)))
    return calls


@pytest.fixture(params=list(KINDS), ids=list(KINDS))
def kind(request):
    build, n_series, title = KINDS[request.param]
    return build(), n_series, title


def ydata(ax):
    return [np.asarray(line.get_ydata()) for line in ax.lines]


def time_axis_formats(ax):
    return list(ax.xaxis.get_major_formatter().scaled.items())


@pytest.mark.parametrize("plot_mass", [True, False], ids=["with mass", "without mass"])
def test_layout_shared_by_all_kinds(kind, shows, plot_mass):
    eph, n_series, title = kind
    fig, axes = eph.plot(plot_mass=plot_mass)
    assert fig is axes[0].figure and fig.get_suptitle() == title
    assert len(axes) == n_series + plot_mass and len(fig.axes) == len(axes)
    assert all(ax.get_shared_x_axes().joined(axes[0], ax) for ax in axes)
    last = axes[-1]
    assert last.get_xlabel() == "Epoch" and time_axis_formats(last) == SCALED
    assert [ax.get_xlabel() for ax in axes[:-1]] == [""] * (len(axes) - 1)
    # Every series is drawn against the epochs unchanged, on a date axis: its
    # tick labels are dates in the table's formats.
    x = eph.epoch.datetime64
    assert all(np.array_equal(line.get_xdata(), x) for ax in axes for line in ax.lines)
    fig.canvas.draw()
    ticks = [label.get_text() for label in last.get_xticklabels() if label.get_text()]
    assert ticks and all(text.startswith("01/Mar/2024 00:0") for text in ticks)
    if plot_mass:
        assert (last.get_title(), last.get_ylabel()) == ("Mass", "Values [kg]")
        np.testing.assert_array_equal(ydata(last)[0], MASS)
    assert shows == []


def test_show_calls_pyplot_show_once(kind, shows):
    kind[0].plot(show=True)
    assert shows == [((), {})]


class Text(str):
    pass


@pytest.mark.parametrize("units, got", [(None, "NoneType"), (Text("op"), "Text"), (b"op", "bytes")])
def test_units_must_be_exactly_a_str_before_anything_is_drawn(kind, units, got):
    with pytest.raises(TypeError) as info:
        kind[0].plot(units=units)
    assert str(info.value) == f"Argument 'units' has incorrect type (expected str, got {got})"
    assert pyplot.get_fignums() == []


STORED = (
    "mass",
    "r",
    "v",
    "ecc",
    "sma",
    "inc",
    "raa",
    "arp",
    "tra",
    "slr",
    "lon",
    "lat",
    "alt",
    "lon_dot",
    "lat_dot",
    "alt_dot",
)


def test_plot_reached_through_another_class_checks_self(kind):
    other = geodetic() if isinstance(kind[0], module.StateVectorEphemeris) else statevector()
    with pytest.raises(TypeError, match="Argument 'self' has incorrect type"):
        type(kind[0]).plot(other)
    assert pyplot.get_fignums() == []


def test_plot_leaves_the_ephemeris_unchanged_and_repeats(kind):
    eph = kind[0]

    def stored():
        return [np.array(getattr(eph, name)).tobytes() for name in STORED if hasattr(eph, name)]

    before = stored()
    first = [ydata(ax) for ax in eph.plot()[1]]
    second = [ydata(ax) for ax in eph.plot()[1]]
    assert stored() == before
    for a, b in zip(sum(first, []), sum(second, []), strict=True):
        np.testing.assert_array_equal(a, b)


def test_an_ephemeris_without_mass_still_gets_the_mass_subplot():
    eph = module.StateVectorEphemeris(EPOCH, statevector().r, statevector().v)
    fig, axes = eph.plot()
    assert len(axes) == 3 and np.isnan(ydata(axes[2])[0]).all()


# -- per class -----------------------------------------------------------


@pytest.mark.parametrize(
    "units, scale, labels",
    [
        ("op", 1e3, ("Values [km]", "Values [km/s]")),
        ("si", 1.0, ("Values [m]", "Values [m/s]")),
        ("OP", 1.0, ("Values [m]", "Values [m/s]")),
    ],
)
def test_statevector_plot(units, scale, labels):
    eph = statevector()
    fig, axes = eph.plot(units=units)
    position, velocity, _ = axes
    assert [ax.get_title() for ax in axes] == ["Position $\\boldsymbol{r}$", "Velocity $\\boldsymbol{v}$", "Mass"]
    assert (position.get_ylabel(), velocity.get_ylabel()) == labels
    assert [line.get_label() for line in position.lines] == ["x", "y", "z", "norm"]
    assert all(line.get_label().startswith("_") for line in velocity.lines)
    assert [line.get_linestyle() for line in position.lines + velocity.lines] == ["None"] * 8
    assert [line.get_marker() for line in position.lines] == ["."] * 4
    assert position.lines[3].get_color() == velocity.lines[3].get_color() == "k"
    r, v = eph.r / scale, eph.v / scale
    for ax, xyz in ((position, r), (velocity, v)):
        got = ydata(ax)
        for j in range(3):
            np.testing.assert_array_equal(got[j], xyz[:, j])
        np.testing.assert_allclose(got[3], np.linalg.norm(xyz, axis=1), rtol=1e-15)
    (legend,) = fig.legends
    assert [t.get_text() for t in legend.get_texts()] == ["x", "y", "z", "norm"]
    # One row at the lower centre of the figure.
    fig.canvas.draw()
    box, (width, height) = legend.get_window_extent(), fig.canvas.get_width_height()
    assert abs((box.x0 + box.x1) / 2 - width / 2) < 1 and box.y0 < 0.05 * height
    assert len({round(t.get_window_extent().y0) for t in legend.get_texts()}) == 1
    assert position.get_legend() is None


@pytest.mark.parametrize(
    "units, lengths, angles, period",
    [
        ("op", ("km", 1e3), ("deg", np.pi / 180), ("hour", 3600.0)),
        ("si", ("m", 1.0), ("rad", 1.0), ("sec", 1.0)),
    ],
)
def test_elements_plot(units, lengths, angles, period):
    eph = elements()
    fig, axes = eph.plot(units=units)
    assert [ax.get_title() for ax in axes] == [
        "Eccentricity --- $e$",
        "Length Quantities",
        "Angular Quantities",
        "Anomalies",
        "Orbital Period",
        "Mass",
    ]
    assert [ax.get_ylabel() for ax in axes] == [
        "Values",
        f"Values [{lengths[0]}]",
        f"Values [{angles[0]}]",
        f"Values [{angles[0]}]",
        f"Values [{period[0]}]",
        "Values [kg]",
    ]
    labels = [[line.get_label() for line in ax.lines] for ax in axes[1:4]]
    assert labels == [
        ["Semimajor axis $a$", "Perigee Altitude", "Apogee Altitude"],
        ["Inclination $i$", "RAAN $\\Omega$", "Arg. of Perigee $\\omega$"],
        ["True Anomaly $\\nu$", "Mean Anomaly $M$", "Ecc. Anomaly $E$"],
    ]
    assert [ax.get_legend() is not None for ax in axes] == [False, True, True, True, False, False]
    assert fig.legends == []
    expected = [
        [eph.ecc],
        [eph.sma / lengths[1], eph.pge / lengths[1], eph.apg / lengths[1]],
        [eph.inc / angles[1], eph.raa / angles[1], eph.arp / angles[1]],
        [eph.tra / angles[1], eph.mea / angles[1], eph.eca / angles[1]],
        [eph.orp / period[1]],
    ]
    for ax, series in zip(axes, expected, strict=False):  # no expected series for the mass panel
        got = ydata(ax)
        assert len(got) == len(series)
        for y, want in zip(got, series, strict=True):
            np.testing.assert_array_equal(y, want)
    if units == "op":
        np.testing.assert_allclose(ydata(axes[1])[0], 7000.0)
        np.testing.assert_allclose(ydata(axes[2])[0], 90.0)


@pytest.mark.parametrize(
    "units, ylabels, values",
    [
        (
            "op",
            ["deg", "deg", "km", "deg/s", "deg/s", "km/s"],
            [90.0, np.degrees(0.5), 400.0, np.degrees(1e-3), np.degrees(2e-3), 0.01],
        ),
        ("Op", ["rad", "rad", "m", "rad/s", "rad/s", "m/s"], [np.pi / 2, 0.5, 4.0e5, 1e-3, 2e-3, 10.0]),
    ],
)
def test_geodetic_plot(units, ylabels, values):
    eph = geodetic()
    fig, axes = eph.plot(units=units)
    assert [ax.get_title() for ax in axes] == [
        "Longitude --- $\\lambda$",
        "Latitude --- $\\phi$",
        "Altitude --- $h$",
        "Longitude rate --- $\\dot{\\lambda}$",
        "Latitude rate --- $\\dot{\\phi}$",
        "Altitude rate --- $\\dot{h}$",
        "Mass",
    ]
    assert [ax.get_ylabel() for ax in axes[:6]] == [f"Values [{u}]" for u in ylabels]
    assert [len(ax.lines) for ax in axes] == [1] * 7
    assert fig.legends == [] and all(ax.get_legend() is None for ax in axes)
    for ax, want in zip(axes, values, strict=False):  # no expected series for the mass panel
        np.testing.assert_allclose(ydata(ax)[0], want, rtol=1e-14)


@pytest.mark.parametrize("kind_name", list(KINDS))
def test_dense_series_are_drawn_point_by_point_as_rasterised_pixels(kind_name):
    # Past 20 000 epochs every point is still drawn, as a rasterised pixel
    # marker, against the epochs unchanged; the legends take a fixed
    # corner ("best" would test every point).
    n = 30_000
    epoch = Time(np.datetime64("2024-03-01", "ns") + np.arange(n) * np.timedelta64(1, "s"))
    tra = np.linspace(0, 3, n)
    eph = {
        "statevector": lambda: module.StateVectorEphemeris(
            epoch, np.stack([7.0e6 * np.cos(tra), 7.0e6 * np.sin(tra), tra], axis=1), np.ones((n, 3)), mass=tra
        ),
        "elements": lambda: module.COEEphemeris(
            epoch, mass=tra, sma=7.0e6, ecc=0.01, inc=1.0, raa=0.5, arp=0.25, tra=tra
        ),
        "geodetic": lambda: module.GeoStateEphemeris(epoch, lon=tra, lat=0.5, alt=4.0e5, mass=tra),
    }[kind_name]()
    fig, axes = eph.plot(units="si")
    x = epoch.datetime64
    lines = [line for ax in axes for line in ax.lines]
    assert len(lines) == {"statevector": 9, "elements": 12, "geodetic": 7}[kind_name]
    assert all(line.get_marker() == "," and line.get_rasterized() for line in lines)
    assert all(np.array_equal(line.get_xdata(), x) for line in lines)
    # The mass series and one more, point by point.
    np.testing.assert_array_equal(axes[-1].lines[0].get_ydata(), tra)
    first = {"statevector": 7.0e6 * np.cos(tra), "elements": np.full(n, 0.01), "geodetic": tra}[kind_name]
    np.testing.assert_array_equal(axes[0].lines[0].get_ydata(), first)
    fig.canvas.draw()
    for ax in axes:
        legend = ax.get_legend()
        if legend is not None:
            box, frame = legend.get_window_extent(), ax.get_window_extent()
            assert abs(box.x1 - frame.x1) < 0.1 * frame.width and abs(box.y1 - frame.y1) < 0.2 * frame.height
