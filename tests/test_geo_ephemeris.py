"""GeoStateEphemeris: construction and storage, rate estimation, item access,
copy, export, conversion to state vectors and text."""

import gc

import numpy as np
import pytest

from astrovelkin.datamodel import GeoState_dt
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS72, WGS84, Ellipsoid
from astrovelkin.state import ephemeris as module
from astrovelkin.state.ephemeris import GeoStateEphemeris, StateVectorEphemeris
from astrovelkin.state.state import GeoState
from astrovelkin.time.time import Time

T0 = np.datetime64("2020-01-01T00:00:00", "ns")
FIELDS = ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")
ELL_ERROR = "Argument 'ell' has incorrect type (expected astrovelkin.mathtools.ellipsoid.ellipsoid.Ellipsoid, got {})"


def epochs(seconds):
    """A Time at the given elapsed seconds after T0."""
    return Time(T0 + (np.asarray(seconds, dtype=float) * 1e9).astype("timedelta64[ns]"))


def sample(n=5, **kw):
    """n states 60 s apart with distinct coordinates, rates and masses."""
    i = np.arange(n, dtype=float)
    args = dict(
        lon=0.1 * i, lat=0.01 * i, alt=400e3 + i, lon_dot=1e-3 + i, lat_dot=2e-3 + i, alt_dot=3.0 + i, mass=100.0 + i
    )
    args.update(kw)
    return GeoStateEphemeris(epochs(60 * i), **args)


@pytest.fixture
def spline_calls(monkeypatch):
    """Counts the CubicSpline fits, looked up in the module namespace."""
    calls = []
    real = module.CubicSpline

    def spy(x, y):
        calls.append((np.array(x), np.array(y)))
        return real(x, y)

    monkeypatch.setattr(module, "CubicSpline", spy)
    return calls


# -- rate estimation -------------------------------------------------------


def test_two_samples_give_the_slope_exactly():
    eph = GeoStateEphemeris(epochs([0, 60]), lon=np.array([0.0, 0.006]))
    assert eph.lon_dot.tolist() == [1e-4, 1e-4]


@pytest.mark.parametrize("seconds", [[0, 7, 20, 33, 61, 90, 150], [0, 60, 120, 180]], ids=["irregular", "regular"])
def test_polynomials_up_to_cubic_give_their_derivative(seconds):
    t = np.asarray(seconds, dtype=float)
    lat = 0.1 + 1e-3 * t - 2e-6 * t**2 + 3e-9 * t**3
    eph = GeoStateEphemeris(epochs(t), lat=lat, alt=400e3 + 10.0 * t)
    np.testing.assert_allclose(eph.lat_dot, 1e-3 - 4e-6 * t + 9e-9 * t**2, rtol=1e-9, atol=1e-15)
    np.testing.assert_allclose(eph.alt_dot, 10.0, rtol=1e-10)
    assert eph.lon_dot.tolist() == [0.0] * t.size


def test_three_samples_give_the_parabola_slopes():
    t = np.array([0.0, 30.0, 90.0])
    eph = GeoStateEphemeris(epochs(t), alt=5.0 * t**2 - t)
    np.testing.assert_allclose(eph.alt_dot, 10.0 * t - 1.0, rtol=1e-12, atol=1e-12)


def test_elapsed_time_is_counted_on_tai_across_a_leap_second():
    # 2016-12-31T23:59:60 exists: 31 s elapse between these two UTC epochs.
    eph = GeoStateEphemeris(Time(["2016-12-31T23:59:30", "2017-01-01T00:00:00"]), lon=np.array([0.0, 0.031]))
    assert eph.lon_dot.tolist() == [1e-3, 1e-3]


@pytest.mark.parametrize("n", [0, 1])
def test_fewer_than_two_epochs_give_zero_rates(n, spline_calls):
    eph = GeoStateEphemeris(epochs(np.arange(n)), lon=np.ones(n))
    for name in ("lon_dot", "lat_dot", "alt_dot"):
        assert getattr(eph, name).tolist() == [0.0] * n
    assert not spline_calls


@pytest.mark.parametrize("seconds", [[0, 60, 60], [0, 60, 30]], ids=["repeated", "backwards"])
def test_epochs_not_increasing(seconds):
    with pytest.raises(ValueError, match="strictly increasing"):
        GeoStateEphemeris(epochs(seconds), lat_dot=0.0, alt_dot=0.0)
    assert GeoStateEphemeris(epochs(seconds), lon_dot=0.0, lat_dot=0.0, alt_dot=0.0).size == 3


def test_each_rate_is_estimated_only_when_left_out(spline_calls):
    t = np.array([0.0, 60.0, 120.0])
    eph = GeoStateEphemeris(epochs(t), lon=[0.0, 1.0, 2.0], lat=[0.0, 0.5, 1.5], lon_dot=[7.0, 8.0, 9.0], alt_dot=2.0)
    assert eph.lon_dot.tolist() == [7.0, 8.0, 9.0] and eph.alt_dot.tolist() == [2.0] * 3
    assert len(spline_calls) == 1
    x, y = spline_calls[0]
    assert x.tolist() == t.tolist() and y.tolist() == [0.0, 0.5, 1.5]


@pytest.mark.parametrize("step", [0.1, -0.1], ids=["east", "west"])
def test_the_longitude_rate_runs_through_the_wrap_at_pi(step):
    # A longitude moving steadily across +-pi: the rate is the steady one,
    # without the spike of 2 pi / 60 s a spline through the jump would give.
    lon = np.remainder(3.0 * np.sign(step) + step * np.arange(6) + np.pi, 2 * np.pi) - np.pi
    eph = GeoStateEphemeris(epochs(60 * np.arange(6)), lon=lon)
    np.testing.assert_allclose(eph.lon_dot, step / 60, rtol=1e-9)
    np.testing.assert_array_equal(eph.lon, lon)


# -- construction and storage ----------------------------------------------


def test_defaults_for_one_epoch():
    eph = GeoStateEphemeris(Time(["2020-01-01"]))
    assert eph.size == 1
    for name in FIELDS:
        assert getattr(eph, name).tolist() == [0.0]
    assert eph.frame is ITRF and eph.ell is WGS84 and np.isnan(eph.mass).all()


@pytest.mark.parametrize(
    "value, n, expected",
    [
        (1, 3, [1.0] * 3),
        (np.float64(2.5), 2, [2.5] * 2),
        (True, 1, [1.0]),
        ([0.5, 1.5, 2.5], 3, [0.5, 1.5, 2.5]),
        (np.array([[1.0], [2.0]]), 2, [1.0, 2.0]),
        (np.array([[1.0, 2.0], [3.0, 4.0]]), 4, [1.0, 2.0, 3.0, 4.0]),
        (np.array(4.0), 1, [4.0]),
        (np.array([1.0, 2.0, 3.0])[::-1], 3, [3.0, 2.0, 1.0]),
    ],
    ids=["int", "np.float64", "bool", "list", "(N,1)", "(2,2)", "0-d", "strided"],
)
@pytest.mark.parametrize("name", ["lon", "alt", "lat_dot"])
def test_scalars_and_any_shape_of_n_values(name, value, n, expected):
    eph = GeoStateEphemeris(epochs(np.arange(n)), **{name: value})
    stored = getattr(eph, name)
    assert stored.tolist() == expected and stored.dtype == np.float64 and stored.shape == (n,)


@pytest.mark.parametrize(
    "kw, error, message",
    [
        # Integer and float32 inputs, refused here before, are converted (tests/test_input_errors.py).
        (
            {"lon": [1j, 2, 3]},
            TypeError,
            "lon must hold real numbers, got an array of dtype complex128 "
            "(Buffer dtype mismatch, expected 'double' but got 'complex double')",
        ),
        (
            {"alt_dot": np.array(["1", "2", "3"], dtype=object)},
            TypeError,
            "alt_dot must hold real numbers, got an "
            "array of dtype object (Buffer dtype mismatch, expected 'double' but got 'Python object')",
        ),
        ({"lat": np.ones(4)}, ValueError, "cannot reshape array of size 4 into shape (3,)"),
        ({"lat_dot": np.array(1.0)}, ValueError, "cannot reshape array of size 1 into shape (3,)"),
        (
            {"mass": ["1", "2", "3"]},
            TypeError,
            "mass must hold real numbers, got an array of dtype <U1 "
            "(Buffer dtype mismatch, expected 'double' but got '<U1')",
        ),
        ({"mass": np.ones((3, 1))}, ValueError, "Buffer has wrong number of dimensions (expected 1, got 2)"),
        ({"mass": [1.0, 2.0]}, AssertionError, "mass must have shape (N,) with N = 3 epochs, got (2,)"),
        ({"ell": None}, TypeError, ELL_ERROR.format("NoneType")),
        ({"ell": "WGS84"}, TypeError, ELL_ERROR.format("str")),
        ({"frame": "nowhere"}, KeyError, "nowhere"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_bad_arguments(kw, error, message):
    with pytest.raises(error) as info:
        GeoStateEphemeris(epochs([0, 1, 2]), **kw)
    if error is not KeyError:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "args, kw, message",
    [
        ((), {}, "GeoStateEphemeris() missing 1 required positional argument: 'epoch'"),
        ((0,) * 11, {}, "GeoStateEphemeris() takes from 1 to 10 positional arguments but 11 were given"),
        ((epochs([0]),), {"longitude": 0.0}, "GeoStateEphemeris() got an unexpected keyword argument 'longitude'"),
        ((epochs([0]), 0.0), {"lon": 0.0}, "GeoStateEphemeris() got multiple values for argument 'lon'"),
        # The ellipsoid is tested with the arguments, before the epochs are read.
        (("not an epoch",), {"ell": None}, ELL_ERROR.format("NoneType")),
    ],
)
def test_argument_binding(args, kw, message):
    with pytest.raises(TypeError) as info:
        GeoStateEphemeris(*args, **kw)
    assert str(info.value) == message


def test_positional_order_frame_ellipsoid_and_mass():
    class Oblate(Ellipsoid):
        pass

    ell = Oblate(6378137.0, 0.003, "oblate")
    eph = GeoStateEphemeris(epochs([0, 60]), 1.0, 0.5, 10.0, 0.0, 0.0, 0.0, "gcrf", ell, 75)
    assert eph.frame is GCRF and eph.ell is ell and eph.mass.tolist() == [75.0, 75.0]
    assert (eph.lon[0], eph.lat[0], eph.alt[0]) == (1.0, 0.5, 10.0)
    assert GeoStateEphemeris(epochs([0]), frame=GCRF).frame is GCRF


def test_storage_is_owned_and_the_views_write_through():
    lon = np.array([0.0, 1.0, 2.0])
    eph = GeoStateEphemeris(epochs([0, 60, 120]), lon=lon, lon_dot=lon, mass=lon)
    lon[:] = -1.0
    assert eph.lon.tolist() == eph.lon_dot.tolist() == eph.mass.tolist() == [0.0, 1.0, 2.0]
    eph.lon[0] = 5.0
    assert eph._lon[0] == 5.0 and eph.to_numpy()["lon"][0] == 5.0 and eph[0].lon == 5.0
    assert not np.shares_memory(eph.lon, eph.lon_dot)


def test_init_changes_nothing():
    eph = sample(3)
    before = eph.to_numpy()
    eph.__init__(epochs([0, 1, 2]), lon=9.0, lon_dot=9.0, mass=1.0)
    assert (eph.to_numpy() == before).all() and eph.mass.tolist() == [100.0, 101.0, 102.0]
    with pytest.raises(TypeError, match="Argument 'ell'"):
        eph.__init__(epochs([0]), ell=None)
    with pytest.raises(TypeError, match="unexpected keyword"):
        eph.__init__(epochs([0]), nope=1)


@pytest.mark.parametrize(
    "name, doc",
    [
        ("lon", "Geodetic longitude(s) [radians]."),
        ("lat", "Geodetic latitude(s) [radians]."),
        ("alt", "Altitude(s) above ellipsoid [meters]."),
        ("lon_dot", "Time derivative(s) of longitude [radians/second]."),
        ("lat_dot", "Time derivative(s) of latitude [radians/second]."),
        ("alt_dot", "Time derivative(s) of altitude [meters/second]."),
    ],
)
def test_series_attributes(name, doc):
    assert getattr(GeoStateEphemeris, name).__doc__ == f"GeoStateEphemeris.{name}: ndarray[double]\n\n{doc}"
    eph = sample(3)
    assert np.shares_memory(getattr(eph, name), np.asarray(getattr(eph, "_" + name)))
    for attr in (name, "_" + name, "ell"):
        with pytest.raises(AttributeError):
            setattr(eph, attr, 0.0)


def test_class_docstring_shows_the_annotated_signature():
    assert GeoStateEphemeris.__doc__.splitlines()[0] == (
        "GeoStateEphemeris(epoch: DatetimeLike, lon: float | ArrayLike = 0.0, lat: float | ArrayLike = 0.0, "
        "alt: float | ArrayLike = 0.0, lon_dot: float | ArrayLike | None = None, "
        "lat_dot: float | ArrayLike | None = None, alt_dot: float | ArrayLike | None = None, "
        "frame: Frame | str = ITRF, ell: Ellipsoid = WGS84, mass: float | ArrayLike = NAN) -> None"
    )


def test_a_cycle_through_the_ellipsoid_is_collected():
    collected = []

    class Tracked(Ellipsoid):
        __slots__ = ("owner",)

        def __del__(self):
            collected.append(True)

    eph = GeoStateEphemeris(epochs([0]), ell=Tracked(6378137.0, 0.0))
    eph.ell.owner = eph
    del eph
    gc.collect()
    assert collected == [True]


# -- item access, copy, export and conversion --------------------------------


@pytest.mark.parametrize("position, expected", [(0, 0), (2, 2), (-1, 4), (-5, 0), (np.int64(3), 3), (True, 1)])
def test_one_state_is_the_exported_record(position, expected):
    eph = sample(5)
    state = eph[position]
    row = eph.to_numpy()[expected]
    assert type(state) is GeoState
    assert state.epoch == eph.epoch[expected]
    assert state.frame is eph.frame and state.ell is eph.ell and state.mass == 100.0 + expected
    for name in FIELDS:
        value = getattr(state, name)
        assert type(value) is float and value == row[name]


@pytest.mark.parametrize("position", [5, -6, 10**20])
def test_positions_out_of_range(position):
    # Below -N the position does not wrap round a second time.
    with pytest.raises(IndexError):
        sample(5)[position]


def test_iteration_and_pairs():
    eph = sample(3)
    assert [s.lon for s in eph] == eph.lon.tolist()
    assert [(a.alt, b.alt) for a, b in eph.pairwise()] == [(400e3, 400e3 + 1), (400e3 + 1, 400e3 + 2)]


@pytest.mark.parametrize(
    "key, positions",
    [
        (slice(None, None, 2), [0, 2, 4]),
        (slice(None, None, -1), [4, 3, 2, 1, 0]),
        (slice(3, 1), []),
        (np.array([True, False, False, True, False]), [0, 3]),
        ([4, 1, 1], [4, 1, 1]),
        (slice(T0 + np.timedelta64(60, "s"), T0 + np.timedelta64(180, "s")), [1, 2]),
    ],
    ids=["step", "reversed", "empty", "mask", "positions", "epoch-range"],
)
def test_sub_ephemerides_carry_the_source_rates(key, positions, spline_calls):
    eph = sample(5, lon_dot=None)  # the longitude rate is estimated once, here
    spline_calls.clear()
    sub = eph[key]
    assert type(sub) is GeoStateEphemeris and sub.size == len(positions)
    assert sub.epoch == eph.epoch[np.array(positions, dtype=int)]
    for name in FIELDS + ("mass",):
        assert getattr(sub, name).tolist() == getattr(eph, name)[positions].tolist()
    assert sub.frame is eph.frame and sub.ell is eph.ell
    assert not spline_calls


def test_copy_shares_time_frame_and_ellipsoid():
    eph = sample(4, ell=WGS72, frame=GCRF)
    dup = eph.copy()
    assert type(dup) is GeoStateEphemeris and dup.ell is WGS72 and dup.frame is GCRF
    assert (dup.to_numpy() == eph.to_numpy()).all() and dup.mass.tolist() == eph.mass.tolist()
    assert dup.epoch is eph.epoch


def test_to_numpy_is_a_new_structured_array():
    eph = sample(4)
    geo = eph.to_numpy()
    assert geo.dtype == GeoState_dt and geo.shape == (4,)
    for name in FIELDS:
        assert geo[name].tolist() == getattr(eph, name).tolist()
    geo["lon"] = 7.0
    assert eph.lon[0] == 0.0


class Shifted(GeoStateEphemeris):
    """A subclass whose longitude property is shifted by one radian."""

    @property
    def lon(self):
        return super().lon + 1.0


@pytest.mark.parametrize(
    "derive, lon",
    [
        (lambda e: e[:2], [1.0, 1.1]),
        (lambda e: e[[0, 2]], [1.0, 1.2]),
        (lambda e: e.copy(), [1.0, 1.1, 1.2]),
    ],
    ids=["slice", "selection", "copy"],
)
def test_subclass_properties_are_honoured_and_results_are_plain(derive, lon):
    eph = Shifted(epochs([0, 60, 120]), lon=np.array([0.0, 0.1, 0.2]), lon_dot=0.0, lat_dot=0.0, alt_dot=0.0)
    assert eph.to_numpy()["lon"].tolist() == [1.0, 1.1, 1.2]
    assert eph[1].lon == eph.to_numpy()[1]["lon"] == 1.1
    derived = derive(eph)
    assert type(derived) is GeoStateEphemeris and derived.lon.tolist() == lon


class Scripted(Ellipsoid):
    """An ellipsoid whose conversion to state vectors returns what a test scripts."""

    __slots__ = ("result", "received")

    def state_vector_from_geodetic_state(self, g):
        self.received = g
        return self.result(g.size) if callable(self.result) else self.result


def rows(n, value):
    return np.full((n, 3), value)


def test_to_sv_hands_the_export_to_the_ellipsoid():
    ell = Scripted(6378137.0, 0.0)
    ell.result = lambda n: (rows(n, 1.0), rows(n, 2.0))
    eph = sample(3, ell=ell)
    sv = eph.to_sv()
    assert type(sv) is StateVectorEphemeris
    assert (ell.received == eph.to_numpy()).all()
    assert sv.epoch is eph.epoch and sv.frame is eph.frame and sv.mass.tolist() == eph.mass.tolist()
    assert sv.r.tolist() == rows(3, 1.0).tolist() and sv.v.tolist() == rows(3, 2.0).tolist()


@pytest.mark.parametrize(
    "result, message",
    [
        (lambda n: (rows(n, 1.0),), "need more than 1 value to unpack"),
        (lambda n: [], "need more than 0 values to unpack"),
        (lambda n: (rows(n, 1.0),) * 3, "too many values to unpack (expected 2)"),
        (lambda n: iter([rows(n, 1.0)] * 3), "too many values to unpack (expected 2)"),
        (lambda n: (rows(n, 1.0), rows(n + 1, 1.0)), None),  # velocities for another count of epochs
    ],
)
def test_to_sv_refuses_results_of_the_wrong_shape(result, message):
    ell = Scripted(6378137.0, 0.0)
    ell.result = result
    with pytest.raises((ValueError, AssertionError)) as info:
        sample(2, ell=ell).to_sv()
    if message is not None:
        assert str(info.value) == message


def test_to_sv_accepts_any_iterable_of_two():
    ell = Scripted(6378137.0, 0.0)
    ell.result = lambda n: (x for x in (rows(n, 3.0), rows(n, 4.0)))
    assert sample(2, ell=ell).to_sv().v.tolist() == rows(2, 4.0).tolist()


def test_state_vector_round_trip_within_a_micrometre():
    rng = np.random.default_rng(20200101)
    n = 50
    direction = rng.normal(size=(n, 3))
    r = direction / np.linalg.norm(direction, axis=1)[:, None] * rng.uniform(6.4e6, 4.3e7, size=(n, 1))
    v = rng.normal(scale=3e3, size=(n, 3))
    sv = StateVectorEphemeris(epochs(60 * np.arange(n)), r, v, frame=ITRF, mass=np.arange(n, dtype=float))
    geo = WGS84.geodetic_state_from_state_vector(sv.r, sv.v)
    eph = GeoStateEphemeris(sv.epoch, frame=ITRF, mass=sv.mass, **{name: geo[name] for name in GeoState_dt.names})
    back = eph.to_sv()
    np.testing.assert_allclose(back.r, r, rtol=0, atol=1e-6)
    np.testing.assert_allclose(back.v, v, rtol=0, atol=1e-6)
    assert back.frame is ITRF and back.mass.tolist() == sv.mass.tolist()


# -- text ----------------------------------------------------------------------


class Captured(GeoStateEphemeris):
    """Records what the body hands to the two formatting methods."""

    def _create_formatted_form(self, d):
        self.form = dict(d)
        return "FORM"

    def _create_formatted_frame(self, d):
        self.table = dict(d)
        return 42  # not a string: turned into one


def test_text_body_and_header():
    eph = Captured(epochs([0, 60, 120]), lon=np.array([0.1, 0.2, 0.3]))
    assert eph._get_header() == "Geodetic Ephemeris"
    assert eph._get_body() == "FORM\n{fence}\n42"
    assert eph.form == {"frame": "ITRF", "size": 3}
    assert list(eph.table) == [
        "epoch",
        "lon [rad]",
        "lat [rad]",
        "alt [m]",
        "lon_dot [rad/s]",
        "lat_dot [rad/s]",
        "alt_dot [m/s]",
        "mass [kg]",
    ]
    assert eph.table["lon [rad]"].tolist() == [0.1, 0.2, 0.3] and np.isnan(eph.table["mass [kg]"]).all()
    assert list(eph.table["epoch"]) == list(eph.epoch.to_pandas())


def test_text_form():
    text = str(sample(3))
    assert text.startswith("Geodetic Ephemeris") and "lon_dot [rad/s]" in text and "{fence}" not in text
