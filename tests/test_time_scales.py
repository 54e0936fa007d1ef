"""Time scales of `Time`: TAI, TT, UT1 and elapsed TAI seconds, checked
against offsets added to the UTC reading in integer nanoseconds."""

import numpy as np
import pytest

from astrovelkin.time.time import Time

NS_PER_DAY = 86_400_000_000_000

# UTC reading, TAI - UTC [s]. 2016 ends with a leap second.
OFFSETS = [
    ("1965-01-01T12:00:00", 3.540778),  # drifting offset before 1972: 3.5401300 + 0.5 * 0.001296
    ("1972-01-01T00:00:00", 10.0),
    ("1999-01-01T00:00:00", 32.0),
    ("2016-12-31T12:00:00", 36.0),
    ("2016-12-31T23:59:59.5", 36.0),
    ("2017-01-01T00:00:00", 37.0),
    ("2024-06-01T06:30:00.123456789", 37.0),
]


def seconds_off(two_part, utc_ns, offset_s):
    """(two-part Julian date) - (UTC reading + offset) [s], to about 1e-11 s."""
    ns = np.int64(utc_ns) + np.int64(round(offset_s * 1e9))
    days, rem = divmod(int(ns), NS_PER_DAY)
    jd1, jd2 = two_part
    return float(((jd1 - (2440587.5 + days)) + (jd2 - rem / NS_PER_DAY)) * 86400)


@pytest.mark.parametrize("text, dat", OFFSETS)
def test_tai_tt_and_their_offsets(text, dat):
    t = Time(text)
    assert t.tai_minus_utc() == pytest.approx(dat, abs=1e-9)
    assert abs(seconds_off(t.tai(), t.int64, dat)) < 1e-9
    assert abs(seconds_off(t.tt(), t.int64, dat + 32.184)) < 1e-9


@pytest.mark.parametrize(
    "text, dut1",
    [
        ("2016-12-31T12:00:00", -0.4),  # noon of the leap-second day
        ("2016-12-31T23:59:59.9", -0.4),  # just before the leap second
        ("2017-01-01T00:00:00.1", 0.6),  # just after: UT1 - UTC jumped by +1 s
        ("2024-06-01T06:30:00.123456789", 0.0123),
    ],
)
def test_ut1_is_the_utc_reading_plus_dut1(text, dut1):
    t = Time(text)
    assert abs(seconds_off(t.ut1(dut1), t.int64, dut1)) < 1e-9


def test_ut1_defaults_to_the_earth_orientation_model():
    from astrovelkin.frames.earth_orientation import get_earth_orientation

    t = Time(["2019-03-01T00:00:00", "2023-07-15T06:00:00"])
    dut1 = get_earth_orientation().at(t)["ut1_utc"]
    assert np.abs(dut1).min() > 0.01  # the model's values, not zero
    np.testing.assert_array_equal(np.stack(t.ut1()), np.stack(t.ut1(dut1)))


def test_ut1_takes_one_dut1_per_epoch():
    t = Time(["2016-12-31T23:59:59.5", "2017-01-01T00:00:00.5"])
    u1, u2 = t.ut1(np.array([-0.4, 0.6]))
    # 1.5 s of UTC readings with the leap second between them: UT1 advances 1 s + 1 s.
    assert ((u1[1] - u1[0]) + (u2[1] - u2[0])) * 86400 == pytest.approx(2.0, abs=1e-9)


def test_two_part_dates_keep_microseconds():
    t = Time(["2024-01-01T18:00:00", "2024-01-01T18:00:00.000001"])
    for jd1, jd2 in (t.tai(), t.tt(), t.ut1(0.1)):
        assert ((jd1[1] - jd1[0]) + (jd2[1] - jd2[0])) * 86400 == pytest.approx(1e-6, abs=1e-10)
        assert (jd1 % 1 == 0.5).all() and (jd2 >= 0).all() and (jd2 < 1).all()


def test_elapsed_tai_seconds_count_the_leap_second():
    t = Time(["2016-12-31T23:59:59", "2017-01-01T00:00:00", "2017-01-01T00:00:01"])
    np.testing.assert_array_equal(t.tai_seconds_since(), [0.0, 2.0, 3.0])
    np.testing.assert_array_equal(t.tai_seconds_since("2016-12-31T23:59:58"), [1.0, 3.0, 4.0])
    np.testing.assert_array_equal(t.tai_seconds_since(Time(["2017-01-01T00:00:01"])), [-3.0, -1.0, 0.0])
    drift = Time(["1965-01-01", "1965-01-02"]).tai_seconds_since()
    assert drift[1] == pytest.approx(86400.001296, abs=1e-9)


@pytest.mark.parametrize(
    "t, expected",
    [
        (Time("2017-01-01T00:00:00"), np.zeros(())),
        (Time(np.array([], "datetime64[ns]")), np.zeros(0)),
    ],
)
def test_elapsed_tai_seconds_of_scalar_and_empty_times(t, expected):
    got = t.tai_seconds_since()
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


def test_elapsed_tai_seconds_origin_must_be_one_epoch():
    t = Time(["2017-01-01", "2017-01-02"])
    with pytest.raises(ValueError, match="origin must be one epoch, got 2"):
        t.tai_seconds_since(t)
    with pytest.raises(ValueError, match="origin must be one epoch, got 0"):
        t.tai_seconds_since(Time(np.array([], "datetime64[ns]")))
