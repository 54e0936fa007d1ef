"""Time as a value to compute with: durations added and subtracted,
differences, elementwise ordering, ranges, Julian dates in the time scales,
other libraries' time objects, elapsed TAI, and the refusals (leap seconds,
dates outside datetime64[ns], overflow)."""

import datetime
import fractions
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from astrovelkin.time.time import Time

T = np.datetime64("2024-03-20T00:00:00", "ns")
NS = np.timedelta64(1, "ns")


@pytest.mark.parametrize(
    "offset, expected_ns",
    [
        (np.timedelta64(10, "s"), 10 * 10**9),
        (np.timedelta64(-3, "D"), -3 * 86_400 * 10**9),
        (np.timedelta64(7, "ns"), 7),
        (datetime.timedelta(hours=1, microseconds=5), 3_600 * 10**9 + 5_000),
        (pd.Timedelta(1, "ns") * 1001, 1001),
        (90, 90 * 10**9),
        (0.1, 100_000_000),
        (-1e-9, -1),
        (123_456_789.123456789, 123_456_789_123_456_791),  # whole seconds and fraction apart: ns kept
        (np.float32(0.5), 500_000_000),
        (np.float16(0.25), 250_000_000),
        (fractions.Fraction(1, 4), 250_000_000),
    ],
    ids=[
        "timedelta64[s]",
        "timedelta64[D]",
        "timedelta64[ns]",
        "timedelta",
        "Timedelta",
        "int seconds",
        "0.1 s",
        "-1 ns",
        "long float",
        "float32",
        "float16",
        "Fraction",
    ],
)
def test_adding_a_duration(offset, expected_ns):
    t = Time(T)
    assert (t + offset).datetime64 == T + expected_ns * NS
    assert (offset + t).datetime64 == T + expected_ns * NS
    assert (t - offset).datetime64 == T - expected_ns * NS


def test_durations_broadcast_against_epochs():
    one, three = Time(T), Time(T + np.arange(3) * np.timedelta64(1, "h"))
    steps = np.arange(3) * np.timedelta64(1, "m")
    assert np.array_equal((one + steps).datetime64, T + steps)
    assert (steps + one) == (one + steps)  # an ndarray defers to Time
    assert np.array_equal(
        (three + np.array([0.0, 1.5, -2.0])).datetime64,
        three.datetime64 + np.array([0, 1_500_000_000, -2_000_000_000]) * NS,
    )
    assert (three + [datetime.timedelta(seconds=1)] * 3) == three + 1
    with pytest.raises(ValueError, match=r"shapes \(3,\) and \(2,\) do not match"):
        three + np.array([1.0, 2.0])
    with pytest.raises(ValueError, match=r"a Time is one-dimensional"):
        three + np.ones((2, 3))


def test_differences_are_utc_and_elapsed_time_is_tai():
    # 2016-12-31 ends with a leap second: one UTC minute is 61 s of TAI.
    a, b = Time("2016-12-31T23:59:30"), Time("2017-01-01T00:00:30")
    d = b - a
    assert isinstance(d, np.timedelta64) and d == np.timedelta64(60, "s")
    assert b.tai_seconds_since(a) == 61.0
    assert "tai_seconds_since" in Time.__sub__.__doc__ and "UTC difference" in Time.__sub__.__doc__
    many = Time(T + np.arange(3) * np.timedelta64(5, "s"))
    assert (many - Time(T)).tolist() == (np.arange(3) * np.timedelta64(5, "s")).astype("m8[ns]").tolist()
    assert (many - "2024-03-20").dtype == np.dtype("m8[ns]")
    assert "2024-03-20T00:00:10" - many[0] == np.timedelta64(10, "s")
    assert (many - many.datetime64[::-1]).tolist() == (many.datetime64 - many.datetime64[::-1]).tolist()
    assert (many.datetime64 - many[0]).tolist() == (many - Time(T)).tolist()
    with pytest.raises(TypeError):
        np.timedelta64(1, "s") - many


def test_ordering_is_elementwise_and_equality_whole():
    t = Time(T + np.arange(4) * np.timedelta64(1, "m"))
    assert (t < "2024-03-20T00:02").tolist() == [True, True, False, False]
    assert (t >= t[2]).tolist() == [False, False, True, True]
    assert (t <= Time(T + np.array([5, 0, 0, 500], dtype="m8[s]"))).tolist() == [True, False, False, True]
    assert (np.array([T, T], dtype="M8[ns]") < Time([T, T + NS])).tolist() == [False, True]
    assert isinstance(t[0] < t[1], np.bool_) and t[0] < t[1]
    assert t == Time(t.datetime64.copy()) and not (t != Time(t.datetime64.copy()))  # noqa: SIM202 (checks !=)
    with pytest.raises(TypeError):
        t < 5  # noqa: B015 (the comparison itself must raise)


@pytest.mark.parametrize(
    "start, stop, step, expected",
    [
        ("2024-03-20", "2024-03-20T00:05", 60, [0, 60, 120, 180, 240]),
        ("2024-03-20", "2024-03-20T00:05:00.000000001", np.timedelta64(1, "m"), [0, 60, 120, 180, 240, 300]),
        ("2024-03-20T00:05", "2024-03-20", datetime.timedelta(minutes=-2), [300, 180, 60]),
        ("2024-03-20", "2024-03-20", 1.0, []),
        ("2024-03-20", "2024-03-19", 1.0, []),
        ("2024-03-20", "2024-03-20T00:00:01", 0.25, [0, 0.25, 0.5, 0.75]),
    ],
    ids=["seconds", "stop excluded", "counting down", "empty", "backwards empty", "fractional"],
)
def test_range_is_arange_on_epochs(start, stop, step, expected):
    r = Time.range(start, stop, step)
    assert r.ndim == 1
    assert np.array_equal(r.datetime64, np.array([T + int(s * 1e9) * NS for s in expected], dtype="M8[ns]"))


def test_julian_dates_in_every_scale():
    t = Time("2024-03-20")
    assert t.jd() == 2460389.5 and t.mjd("utc") == 60389.0
    assert t.mjd("tai") == pytest.approx(60389 + 37 / 86400, abs=1e-11)
    assert t.mjd("gps") == pytest.approx(60389 + 18 / 86400, abs=1e-11)
    assert t.mjd("tt") == pytest.approx(60389 + 69.184 / 86400, abs=1e-11)
    assert abs(t.mjd("ut1") - 60389.0) < 1 / 86400  # |UT1 - UTC| < 0.9 s
    assert Time(["2024-03-20", "2024-03-21"]).jd().tolist() == [2460389.5, 2460390.5]
    # J2000.0 is 12:00 TT on 2000-01-01, that is 11:58:55.816 UTC; the GPS
    # scale starts at 1980-01-06 00:00 UTC.
    assert Time.from_jd(2451545.0, scale="tt") == Time("2000-01-01T11:58:55.816")
    assert Time.from_mjd(44244.0, scale="GPS") == Time("1980-01-06")
    assert Time.from_jd(2460389.5) == t and Time.from_jd(2460389.0, 0.5) == t
    assert Time.from_mjd([60389.0, 60389.5]) == Time(["2024-03-20", "2024-03-20T12:00"])


def test_ut1_comes_from_the_earth_orientation_model():
    from astrovelkin.frames.earth_orientation import get_earth_orientation, set_earth_orientation

    t = Time(["2024-03-20", "2016-12-31T23:59:59.5", "2017-01-01T00:00:00.5"])
    dut1 = get_earth_orientation().at(t)["ut1_utc"]
    # UT1 is the UTC reading plus UT1 - UTC, in days of 86400 s (also on the
    # day of a leap second, where UTC's quasi Julian date is not).
    utc_reading = 40587 + t.int64 / 86_400e9
    assert np.abs(t.mjd("ut1") - (utc_reading + dut1 / 86400)).max() < 2e-11 and np.ptp(dut1) > 0
    set_earth_orientation(0.25)
    try:
        assert t[0].mjd("ut1") - t[0].mjd() == pytest.approx(0.25 / 86400, abs=1e-11)
    finally:
        set_earth_orientation()


@pytest.mark.parametrize("scale", ["utc", "tai", "tt", "gps", "tdb"])
def test_two_part_julian_dates_round_trip_to_the_nanosecond(scale):
    rng = np.random.default_rng(3)
    t = Time(np.sort(rng.integers(-2 * 10**18, 4 * 10**18, 500)).view("M8[ns]"))
    parts = {"utc": t._utc_jd, "tai": t.tai, "tt": t.tt, "tdb": t.tdb}.get(scale)
    if parts is None:
        d1, d2 = t.tai()
        d2 = d2 - 19 / 86400
    else:
        d1, d2 = parts()
    back = Time.from_jd(d1, d2, scale=scale)
    assert np.abs(back.int64 - t.int64).max() <= 1


# The ends of the datetime64[ns] range, and the first entry of the
# leap-second table (whose offset the iteration reads from both sides).
@pytest.mark.parametrize("epoch", ["1677-09-21T12:00", "2262-04-11T12:00", "1960-01-01T00:00"])
@pytest.mark.parametrize("scale", ["utc", "tt"])
def test_julian_dates_round_trip_at_the_ends_of_the_range(epoch, scale):
    t = Time(epoch)
    d1, d2 = t._utc_jd() if scale == "utc" else t.tt()
    assert Time.from_jd(d1, d2, scale=scale) == t


def test_elapsed_tai_nanoseconds_match_tai_minus_utc():
    # The segment lookup of the offsets agrees with ERFA per epoch, across
    # leap seconds and before 1972 (where the offset drifts).
    rng = np.random.default_rng(4)
    for lo, hi in [
        (-5 * 10**17, 9 * 10**18),
        (10**18, 10**18 + 10**15),
        (1_483_228_700 * 10**9, 1_483_228_900 * 10**9),
    ]:
        t = Time(np.sort(rng.integers(lo, hi, 3000)).view("M8[ns]"))
        assert (t._tai_ns() == t.int64 + np.rint(t.tai_minus_utc() * 1e9).astype(np.int64)).all()


class _AstropyLike:
    """The part of an astropy Time that Time() reads: .utc.jd1, .utc.jd2."""

    class _Scale:
        def __init__(self, jd1, jd2):
            self.jd1, self.jd2 = jd1, jd2

    def __init__(self, jd1, jd2):
        self.utc = self._Scale(jd1, jd2)


class _SkyfieldLike:
    """The part of a skyfield Time that Time() reads: the .utc calendar tuple."""

    class _Calendar:
        def __init__(self, *fields):
            self.year, self.month, self.day, self.hour, self.minute, self.second = fields

    def __init__(self, *fields):
        self.utc = self._Calendar(*fields)


def test_other_libraries_times_are_read_through_their_utc():
    assert Time(_AstropyLike(2460389.0, 0.5)) == Time("2024-03-20")
    assert Time(_AstropyLike(np.array([2460389.5, 2460389.5]), np.array([0.0, 0.25]))) == Time(
        ["2024-03-20", "2024-03-20T06:00"]
    )
    assert Time(_SkyfieldLike(2024, 3, 20, 12, 30, 15.25)) == Time("2024-03-20T12:30:15.25")
    sky = _SkyfieldLike(
        np.array([2024, 2016]),
        np.array([3, 12]),
        np.array([20, 31]),
        np.array([0, 23]),
        np.array([0, 59]),
        np.array([0.0, 59.5]),
    )
    assert Time(sky) == Time(["2024-03-20", "2016-12-31T23:59:59.5"])
    with pytest.raises(ValueError, match="leap second"):
        Time(_SkyfieldLike(2016, 12, 31, 23, 59, 60.5))
    with pytest.raises(ValueError, match=r"masked \(missing\) epochs"):
        Time(_AstropyLike(np.ma.masked_array([2460389.5, 2460389.5], mask=[False, True]), np.zeros(2)))


def test_neither_library_is_imported_and_foreign_types_are_named(tmp_path):
    # Importable stand-ins of both packages, so that an import of either
    # would show in sys.modules also where they are not installed.
    for name in ("astropy", "skyfield"):
        (tmp_path / name).mkdir()
        (tmp_path / name / "__init__.py").write_text("")
    code = (
        "import sys; from astrovelkin.time.time import Time; Time('2024-01-01'); Time(['2024-01-01']);\n"
        "import astrovelkin.state.ephemeris\n"
        "assert 'astropy' not in sys.modules and 'skyfield' not in sys.modules"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path), *sys.path]))
    subprocess.run([sys.executable, "-c", code], check=True, env=env)

    class Time_:
        pass

    Time_.__qualname__ = "Time"
    with pytest.raises(TypeError, match=r"got tests\.test_time_arithmetic\.Time$|got test_time_arithmetic\.Time$"):
        Time(Time_())


def test_a_real_astropy_time():
    astropy_time = pytest.importorskip("astropy.time")
    t = astropy_time.Time(["2024-03-20T12:00:00.123456789", "2016-12-31T23:59:59"], scale="tt")
    # TT - UTC is 69.184 s in 2024 (37 leap seconds + 32.184 s), 68.184 s before the 2016 leap second.
    assert Time(t) == Time(["2024-03-20T11:58:50.939456789", "2016-12-31T23:58:50.816"])


REFUSALS = {
    "leap-second text": (lambda: Time("2016-12-31T23:59:60"), ValueError, r"no 60th second; a leap second"),
    "leap-second text with Z": (lambda: Time(["2016-12-31T23:59:60.5Z"]), ValueError, r"leap second \(23:59:60\)"),
    "not a leap second: minute 60": (lambda: Time("2016-12-31T23:60"), ValueError, r"minute must be in 0\.\.59"),
    "text before 1677": (lambda: Time("1600-01-01"), ValueError, r"between 1677-09-21 and 2262-04-11"),
    "datetime64[Y] after 2262": (lambda: Time(np.datetime64("3000", "Y")), ValueError, r"and 2262-04-11"),
    "datetime64[M] array before 1677": (
        lambda: Time(np.array(["1500-01"], dtype="M8[M]")),
        ValueError,
        r"between 1677-09-21",
    ),
    "date-time after 2262": (lambda: Time(datetime.datetime(2300, 1, 1)), ValueError, r"and 2262-04-11"),
    "Julian date out of range": (lambda: Time.from_jd(2e6), ValueError, r"Time.from_jd: epochs must lie between"),
    "Julian date in a leap second": (
        lambda: Time.from_jd(2457754.0, 0.5 - 0.5 / 86401),
        ValueError,
        r"inside a leap second",
    ),
    "not a Julian date": (lambda: Time.from_jd("2024"), TypeError, r"jd1 must hold real numbers"),
    "NaN Julian date": (lambda: Time.from_mjd(np.nan), ValueError, r"must be finite"),
    "unknown scale": (
        lambda: Time.from_jd(2460389.5, scale="ut1"),
        ValueError,
        r"scale must be one of 'utc', 'tai', 'tt', 'gps', 'tdb', got 'ut1'",
    ),
    "overflow": (lambda: Time("2262-04-11") + np.timedelta64(1, "D"), ValueError, r"outside the range of Time"),
    "huge seconds": (lambda: Time(T) + 1e12, ValueError, r"too long"),
    "huge integer seconds": (lambda: Time(T) + 10**30, ValueError, r"too long"),
    "huge timedelta": (lambda: Time(T) - datetime.timedelta.max, ValueError, r"does not fit in timedelta64\[ns\]"),
    "months": (lambda: Time(T) + np.timedelta64(1, "M"), TypeError, r"years and months have no fixed length"),
    "range by years": (lambda: Time.range(T, "2030-01-01", np.timedelta64(1, "Y")), TypeError, r"no fixed length"),
    "NaN seconds": (lambda: Time(T) + np.nan, ValueError, r"must be finite"),
    "NaT duration": (lambda: Time(T) + np.timedelta64("NaT", "s"), ValueError, r"NaT"),
    "bool offset": (lambda: Time(T) + True, TypeError, r"unsupported operand"),
    "Time plus Time": (lambda: Time(T) + Time(T), TypeError, r"unsupported operand"),
    "zero step": (lambda: Time.range(T, T + NS, 0), ValueError, r"step must not be zero"),
    "range of arrays": (lambda: Time.range([T, T], T, 1), ValueError, r"must be single epochs"),
    "scalar len": (lambda: len(Time(T)), TypeError, r"scalar Time \(one epoch, size 1"),
}


@pytest.mark.parametrize("call, exc, message", REFUSALS.values(), ids=REFUSALS.keys())
def test_refusals(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


@pytest.mark.parametrize("scale", ["tt", "tai", "gps", "utc"])
def test_from_mjd_keeps_the_digits_of_the_fraction(scale):
    # One float of about 6e4 days holds the date to 7e-12 days (0.6 us);
    # handed on whole its fraction lost up to 0.4 us in the scale conversion.
    mjd = np.array([60000.123456789012, 58849.999999, 51544.5000001])
    day = np.floor(mjd)
    np.testing.assert_array_equal(
        Time.from_mjd(mjd, scale=scale).int64, Time.from_jd(2400000.5 + day, mjd - day, scale=scale).int64
    )
