"""The ground track: the antimeridian breaks, the map, the optional coastlines."""

import sys
import types

import numpy as np
import pytest
from matplotlib import pyplot

from astrovelkin.state import _ground_track
from astrovelkin.state import ephemeris as module
from astrovelkin.state._ground_track import ground_track, track_lines
from astrovelkin.state.ephemeris import GeoStateEphemeris
from samples import epochs

NAN = np.nan


@pytest.fixture(autouse=True)
def close_figures():
    yield
    pyplot.close("all")


@pytest.mark.parametrize(
    "lon, lat, want_lon, want_lat",
    [
        ([0, 10, 20], [0, 1, 2], [0, 10, 20], [0, 1, 2]),  # no crossing
        ([170, -170], [0, 10], [170, 180, NAN, -180, -170], [0, 5, NAN, 5, 10]),  # eastward
        ([-175, 175], [0, -4], [-175, -180, NAN, 180, 175], [0, -2, NAN, -2, -4]),  # westward
        ([350, 370], [2, 4], [-10, 10], [2, 4]),  # wrapped first
        (
            [179, -179, 179],
            [0, 2, 4],
            [179, 180, NAN, -180, -179, -180, NAN, 180, 179],
            [0, 1, NAN, 1, 2, 3, NAN, 3, 4],
        ),  # back and forth
        ([170, NAN, -170], [0, NAN, 10], [170, NAN, -170], [0, NAN, 10]),  # a gap breaks already
        ([], [], [], []),
    ],
    ids=["none", "east", "west", "wrap", "twice", "gap", "empty"],
)
def test_track_lines(lon, lat, want_lon, want_lat):
    got_lon, got_lat = track_lines(lon, lat)
    np.testing.assert_allclose(got_lon, want_lon)
    np.testing.assert_allclose(got_lat, want_lat)


def crossing_track(n=200):
    # Two revolutions eastward: crosses the antimeridian twice.
    lon = np.linspace(-3.0, 3.0 + 4 * np.pi, n)
    lat = 0.9 * np.sin(np.linspace(0.0, 4 * np.pi, n))
    return GeoStateEphemeris(epochs(n), lon=lon, lat=lat, alt=5e5)


def track_of(ax):
    line = next(line for line in ax.lines if line.get_label() == "track")
    return line.get_xdata(), line.get_ydata()


def test_map_and_track(tmp_path):
    geo = crossing_track()
    fig, ax = geo.ground_track()
    assert fig is ax.figure and fig.get_layout_engine() is not None
    assert ax.get_title() == "Ground Track"
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Longitude [deg]", "Latitude [deg]")
    assert ax.get_xlim() == (-180.0, 180.0) and ax.get_ylim() == (-90.0, 90.0)
    x, y = track_of(ax)
    assert np.isnan(x).sum() == 2  # two crossings, two breaks
    steps = np.abs(np.diff(x))
    assert np.nanmax(steps) < 10.0  # never drawn across the map
    np.testing.assert_allclose(np.nanmax(np.abs(y)), np.degrees(0.9), rtol=1e-3)
    fig.savefig(tmp_path / "ground_track.png")


def test_draws_into_given_axes_and_through_state_vectors(monkeypatch):
    fig, (left, right) = pyplot.subplots(1, 2)
    geo = crossing_track()
    assert geo.ground_track(axes=right) == (fig, right)
    assert not left.lines and right.lines
    sv = geo.to_sv()
    _, ax = sv.ground_track(figsize=(4.0, 2.0))
    assert tuple(ax.figure.get_size_inches()) == (4.0, 2.0)
    np.testing.assert_allclose(track_of(ax)[1], track_of(right)[1], atol=1e-9)
    with pytest.raises(TypeError, match="takes 1 positional argument"):
        geo.ground_track((4.0, 2.0))
    with pytest.raises(TypeError, match="give figsize= or axes=, not both"):
        geo.ground_track(figsize=(4.0, 2.0), axes=right)
    shown = []
    monkeypatch.setattr(module, "pyplot", types.SimpleNamespace(show=lambda: shown.append(1), subplots=pyplot.subplots))
    geo.ground_track(show=True)
    assert shown == [1]
    assert type(geo).ground_track.__qualname__ == "GeoStateEphemeris.ground_track"
    assert type(sv).ground_track.__module__ == "astrovelkin.state.ephemeris"


def test_coastlines_only_with_cartopy(monkeypatch):
    monkeypatch.setitem(sys.modules, "cartopy", None)  # not installed
    _, ax = crossing_track().ground_track()
    assert [line.get_label() for line in ax.lines] == ["track", "start"]

    class Line:
        xy = ([0.0, 10.0], [0.0, 5.0])

    reader = types.SimpleNamespace(
        natural_earth=lambda **kw: "coast.shp",
        Reader=lambda path: types.SimpleNamespace(geometries=lambda: [types.SimpleNamespace(geoms=[Line(), Line()])]),
    )
    cartopy = types.ModuleType("cartopy")
    io = types.ModuleType("cartopy.io")
    io.shapereader = reader
    cartopy.io = io
    monkeypatch.setitem(sys.modules, "cartopy", cartopy)
    monkeypatch.setitem(sys.modules, "cartopy.io", io)
    monkeypatch.setitem(sys.modules, "cartopy.io.shapereader", reader)
    _, ax = ground_track(crossing_track())
    assert len(ax.lines) == 4 and _ground_track._coastlines(pyplot.subplots()[1])

    # Without the file and a network the map has no coastlines; any other
    # failure inside cartopy is not hidden.
    def fetch_fails(error):
        def natural_earth(**kw):
            raise error

        return natural_earth

    monkeypatch.setattr(reader, "natural_earth", fetch_fails(OSError("<urlopen error no network>")))
    _, ax = ground_track(crossing_track())
    assert [line.get_label() for line in ax.lines] == ["track", "start"]
    monkeypatch.setattr(reader, "natural_earth", fetch_fails(AttributeError("a bug in the reader")))
    with pytest.raises(AttributeError, match="a bug in the reader"):
        ground_track(crossing_track())
