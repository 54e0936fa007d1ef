"""Time: construction from the inputs callers pass, the refusal of what is
not an epoch, indexing, the int64 / datetime64 / pandas encodings."""

import copy
import datetime
import pickle

import numpy as np
import pandas as pd
import pytest

from astrovelkin.time.time import Time
from samples import epochs, make_sve

NS = np.datetime64("2024-03-01T12:00:00", "ns")
NS_INT = int(NS.astype(np.int64))


@pytest.mark.parametrize(
    "x",
    [
        "2024-03-01T12:00:00",
        "2024-03-01 12:00:00Z",
        "2024-03-01T14:00:00+02:00",
        datetime.datetime(2024, 3, 1, 12),
        datetime.datetime(2024, 3, 1, 13, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
        np.datetime64("2024-03-01T12:00:00"),
        np.datetime64("2024-03-01T12:00:00.000000000"),
        pd.Timestamp("2024-03-01 12:00"),
        pd.Timestamp("2024-03-01 07:00", tz="America/New_York"),
    ],
    ids=[
        "text",
        "text-Z",
        "text-offset",
        "datetime",
        "datetime-aware",
        "datetime64[s]",
        "datetime64[ns]",
        "Timestamp",
        "Timestamp-aware",
    ],
)
def test_scalar_epochs(x):
    t = Time(x)
    assert t.size == 1 and t.ndim == 0
    assert t.int64 == NS_INT and t.datetime64 == NS
    assert t.to_pandas() == pd.Timestamp(NS)
    assert Time(t) is t  # immutable: passing a Time through Time shares it


def test_a_date_is_its_midnight():
    assert Time(datetime.date(2024, 3, 1)) == Time("2024-03-01T00:00")


@pytest.mark.parametrize(
    "make",
    [
        lambda ts: list(ts),
        lambda ts: tuple(str(t) for t in ts),
        lambda ts: np.array([str(t) for t in ts]),
        lambda ts: np.array(ts),
        lambda ts: np.array(ts).astype("datetime64[ms]"),
        lambda ts: pd.DatetimeIndex(ts),
        lambda ts: pd.DatetimeIndex(ts).tz_localize("UTC").tz_convert("Asia/Tokyo"),
        lambda ts: pd.Series(pd.DatetimeIndex(ts)),
        lambda ts: [pd.Timestamp(t).to_pydatetime() for t in ts],
        lambda ts: [Time(t) for t in ts],
        lambda ts: [str(ts[0]), ts[1], pd.Timestamp(ts[2])],
        lambda ts: [
            str(ts[0]),
            str(ts[1]),
            pd.Timestamp(ts[2]).tz_localize("UTC").tz_convert("Europe/Paris").isoformat(),
        ],
        lambda ts: Time(ts),
    ],
    ids=[
        "datetime64-list",
        "texts",
        "text-array",
        "datetime64-array",
        "datetime64[ms]-array",
        "DatetimeIndex",
        "DatetimeIndex-aware",
        "Series",
        "datetimes",
        "scalar-Times",
        "mixed",
        "texts-with-offset",
        "Time",
    ],
)
def test_series_of_epochs(make):
    ts = NS + np.arange(3) * np.timedelta64(90, "s")
    t = Time(make(list(ts)))
    assert t.ndim == 1 and t.size == len(t) == 3
    assert t.int64.dtype == np.int64 and t.int64.tolist() == [NS_INT + k * 90 * 10**9 for k in range(3)]
    assert t.datetime64.dtype == np.dtype("datetime64[ns]")
    assert isinstance(t.to_pandas(), pd.DatetimeIndex) and t.to_pandas().tz is None
    np.testing.assert_array_equal(t.to_pandas().to_numpy(), ts)


def test_empty():
    t = Time([])
    assert t.size == 0 and t.int64.shape == (0,)


@pytest.mark.parametrize(
    "x, error, message",
    [
        (None, TypeError, "Time() expects an epoch, got NoneType"),
        (1.5, TypeError, "Time() expects an epoch, got float"),
        (True, TypeError, "Time() expects an epoch, got bool"),
        (np.int64(3), TypeError, "Time() expects an epoch, got int64"),
        (object(), TypeError, "Time() expects an epoch or an array-like of epochs, got object"),
        ({"a": 1}, TypeError, "Time() expects an epoch or an array-like of epochs, got dict"),
        ([1, 2], TypeError, "Time() expects epochs, got an element of type int"),
        (["2024-01-01", None], TypeError, "Time() expects epochs, got an element of type NoneType"),
        (np.array([1.0, 2.0]), TypeError, "Time() expects epochs, got an array of float64"),
        ("garbage", ValueError, "Time() cannot interpret 'garbage' as an epoch"),
        (["2024-01-01", "2024-13-01"], ValueError, "Time() cannot interpret '2024-13-01' as an epoch"),
        ("NaT", ValueError, "Time() cannot interpret 'NaT' as an epoch"),
        (np.datetime64("NaT", "ns"), ValueError, "Time() expects epochs, got NaT"),
        (pd.DatetimeIndex(["2024-01-01", None]), ValueError, "Time() expects epochs, got NaT"),
        ("3000-01-01", ValueError, "Time() cannot interpret '3000-01-01' as an epoch"),
        (np.array(["3000-01-01"], "datetime64[D]"), ValueError, "Time(): epochs must lie between"),
        ([["2024-01-01"]], ValueError, "Time() expects a scalar or a one-dimensional array of epochs"),
    ],
)
def test_what_is_not_an_epoch_is_refused(x, error, message):
    with pytest.raises(error) as info:
        Time(x)
    assert str(info.value).startswith(message)


def test_input_arrays_are_copied_and_the_epochs_are_read_only():
    a = NS + np.arange(3) * np.timedelta64(1, "s")
    t = Time(a)
    a[0] = NS + np.timedelta64(1, "D")
    assert t.datetime64[0] == NS
    with pytest.raises(ValueError, match="read-only"):
        t.datetime64[0] = NS
    with pytest.raises(ValueError, match="read-only"):
        t.int64[0] = 0


SERIES, SCALAR = Time(epochs(3)), Time(epochs(3))[1]
RESTORES = {
    "pickle": lambda t: pickle.loads(pickle.dumps(t)),
    "pickle5": lambda t: pickle.loads(pickle.dumps(t, protocol=5)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize(
    "t, restore",
    [(t, f) for t in (SERIES, SCALAR) for f in RESTORES.values()]
    + [
        (SERIES, lambda t: copy.deepcopy(make_sve(3)).epoch),  # the Time an ephemeris shares
        (SERIES, lambda t: pickle.loads(pickle.dumps(make_sve(3))).epoch),
    ],
    ids=[f"{k}-{n}" for k in ("series", "scalar") for n in RESTORES] + ["ephemeris deepcopy", "ephemeris pickle"],
)
def test_restored_epochs_stay_read_only(t, restore):
    u = restore(t)
    assert type(u) is Time and u.shape == t.shape and u == t
    assert not np.shares_memory(u.datetime64, t.datetime64)
    for view in (u.datetime64, u.int64):
        with pytest.raises(ValueError, match="read-only"):
            view[...] = 0


class TestIndexing:
    t = Time(NS + np.arange(5) * np.timedelta64(1, "s"))

    @pytest.mark.parametrize("i", [0, 4, -1, -5, np.int64(2), np.int32(-2)])
    def test_positions_give_scalar_times(self, i):
        s = self.t[i]
        assert s.ndim == 0 and s.int64 == self.t.int64[int(i)]
        assert s.datetime64.base is None or not np.shares_memory(s.datetime64, self.t.datetime64)

    @pytest.mark.parametrize(
        "item",
        [slice(1, 3), slice(None, None, -2), [0, 0, 3], np.array([True, False, True, False, False]), np.array([], int)],
    )
    def test_selections_give_series(self, item):
        s = self.t[item]
        assert s.ndim == 1 and s.int64.tolist() == self.t.int64[item].tolist()

    @pytest.mark.parametrize(
        "item, error",
        [
            (5, IndexError),
            (-6, IndexError),
            (True, TypeError),
            (np.True_, TypeError),
            (Time("2024-01-01"), TypeError),
            ("a", IndexError),
            (np.array([[0, 1]]), IndexError),
            (np.array([True]), IndexError),
        ],
    )
    def test_bad_items(self, item, error):
        with pytest.raises(error):
            self.t[item]

    def test_a_scalar_time_has_no_positions(self):
        with pytest.raises(TypeError):
            Time("2024-01-01")[0]
        with pytest.raises(TypeError):
            len(Time("2024-01-01"))

    def test_iteration(self):
        assert [s.int64 for s in self.t] == self.t.int64.tolist()


def test_equality_and_repr():
    assert Time(["2024-01-01"]) == Time(["2024-01-01T00:00:00"])
    assert Time(["2024-01-01"]) != Time("2024-01-01")  # a series is not a scalar
    assert Time("2024-01-01") != "2024-01-01"
    assert repr(Time("2024-01-01")) == "Time('2024-01-01T00:00:00.000000000')"
    long = repr(Time(NS + np.arange(10) * np.timedelta64(1, "s")))
    assert long.startswith("Time(['2024-03-01T12:00:00.000000000',") and long.endswith("size=10)")
    assert "..." in long


def test_bulk_texts_agree_with_one_by_one_parsing():
    texts = ["2024-03-01T12:00:00.123456789", "2024-03-01 12:00", "2024-03-01T13:00:00+01:00", "2024-03-01"]
    np.testing.assert_array_equal(Time(texts).datetime64, [Time(s).datetime64 for s in texts])
