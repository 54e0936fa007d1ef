"""Frame transformations between GCRF, ITRF and TEME: the rotation models
and their evaluation, under constant Earth-orientation models (the IERS data
and EME2000 are tested in test_earth_orientation.py)."""

import warnings

import erfa
import numpy as np
import pytest

from astrovelkin.frames.frames import (
    CIRS,
    EME2000,
    ENU,
    GCRF,
    ITRF,
    MOD,
    TEME,
    TOD,
    EarthOrientation,
    get_earth_orientation,
    set_earth_orientation,
)
from astrovelkin.time.time import Time

ARCSEC = np.pi / 648000
FRAMES = {"GCRF": GCRF, "ITRF": ITRF, "TEME": TEME}
PAIRS = [(a, b) for a in FRAMES for b in FRAMES if a != b]
# Epochs: J2000 itself, noon of a day that ends with a leap second, and one
# in the future.
EPOCHS = ["2000-01-01T12:00:00", "2016-12-31T12:00:00.25", "2031-07-04T03:21:09.123456789"]


@pytest.fixture(autouse=True)
def zero_earth_orientation():
    # These tests check the rotation models against ERFA with the Earth
    # orientation they set (zero unless set): a constant model, pinned.
    set_earth_orientation(0.0, 0.0, 0.0)
    yield
    set_earth_orientation()


def leo_states(n=6, seed=0):
    rng = np.random.default_rng(seed)
    d, e = rng.normal(size=(2, n, 3))
    return 7e6 * d / np.linalg.norm(d, axis=1)[:, None], 7.5e3 * e / np.linalg.norm(e, axis=1)[:, None]


def erfa_dates(text, dut1):
    """TT and UT1 of a UTC text through ERFA's UTC routines."""
    ymd, hms = text.split("T")
    y, mo, d = map(int, ymd.split("-"))
    h, mi, s = hms.split(":")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", erfa.ErfaWarning)  # years past the leap-second table
        u1, u2 = erfa.dtf2d("UTC", y, mo, d, int(h), int(mi), float(s))
        return erfa.taitt(*erfa.utctai(u1, u2)), erfa.utcut1(u1, u2, dut1)


def matrix_of(source, target, epoch):
    """The rotation of source -> target at one epoch, read off unit vectors."""
    r, _ = source.transform_to(target, Time(epoch), np.eye(3), np.zeros((3, 3)))
    return r.T


@pytest.mark.parametrize("epoch", EPOCHS)
@pytest.mark.parametrize(
    "eop", [(0.0, 0.0, 0.0), (-0.4399619, -0.140682 * ARCSEC, 0.333309 * ARCSEC)], ids=["no EOP", "EOP set"]
)
def test_gcrf_to_itrf_is_erfa_c2t06a(epoch, eop):
    set_earth_orientation(*eop)
    tt, ut1 = erfa_dates(epoch, eop[0])
    expected = erfa.c2t06a(*tt, *ut1, eop[1], eop[2])
    np.testing.assert_allclose(matrix_of(GCRF, ITRF, epoch), expected, rtol=0, atol=1e-15)
    np.testing.assert_allclose(matrix_of(ITRF, GCRF, epoch), expected.T, rtol=0, atol=1e-15)


def test_teme_to_itrf_is_gmst82_then_polar_motion_without_the_tio_locator():
    set_earth_orientation(0.1, 1e-6, -2e-6)
    _, ut1 = erfa_dates(EPOCHS[1], 0.1)
    expected = erfa.pom00(1e-6, -2e-6, 0.0) @ erfa.rz(erfa.gmst82(*ut1), np.eye(3))
    np.testing.assert_allclose(matrix_of(TEME, ITRF, EPOCHS[1]), expected, rtol=0, atol=1e-15)


@pytest.mark.parametrize("epoch", EPOCHS + ["2024-03-01T18:17:16.123456789"])
def test_teme_gmst_keeps_the_two_part_ut1_date(epoch):
    # GMST 1982 from the exact UT1 (mpmath, 40 digits) against the angle of
    # the TEME -> ITRF rotation (no pole, so W is the identity): the date goes to GMST as day at 0h and fraction, so no
    # microsecond of UT1 is lost (1e-13 rad is 1.4 ns; a single Julian date
    # loses about 1.2 us, 9e-11 rad).
    import mpmath

    set_earth_orientation(0.25)
    _, (u1, u2) = erfa_dates(epoch, 0.25)
    with mpmath.workdps(40):
        d = mpmath.mpf(u1) + mpmath.mpf(u2)
        t = (d - 2451545) / 36525
        seconds = (
            24110.54841
            - 43200
            + (mpmath.mpf("8640184.812866") + (mpmath.mpf("0.093104") - mpmath.mpf("6.2e-6") * t) * t) * t
            + (d - mpmath.floor(d)) * 86400
        )
        expected = float((seconds * 2 * mpmath.pi / 86400) % (2 * mpmath.pi))
    m = matrix_of(TEME, ITRF, epoch)
    angle = np.arctan2(m[0, 1], m[0, 0]) % (2 * np.pi)
    assert abs(angle - expected) < 1e-13


def test_published_teme_example():
    # A widely used published test case of the TEME, ITRF and GCRF chain
    # (2004-04-06 07:51:28.386009 UTC with its Earth-orientation values).
    # Its velocities use a slightly different Earth rotation rate (with the
    # length of day) and its GCRF values the IERS celestial-pole offsets,
    # together worth about a centimetre and 1e-4 m/s.
    set_earth_orientation(-0.4399619, -0.140682 * ARCSEC, 0.333309 * ARCSEC)
    epoch = Time("2004-04-06T07:51:28.386009")
    r = np.array([[5094.18016210, 6127.64465950, 6380.34453270]]) * 1e3
    v = np.array([[-4.746131487, 0.785818041, 5.531931288]]) * 1e3
    ri, vi = TEME.transform_to(ITRF, epoch, r, v)
    np.testing.assert_allclose(ri, [[-1033479.3830, 7901295.2754, 6380356.5958]], rtol=0, atol=0.02)
    np.testing.assert_allclose(vi, [[-3225.636520, -2872.451450, 5531.924446]], rtol=0, atol=2e-4)
    rg, vg = ITRF.transform_to(GCRF, epoch, ri, vi)
    np.testing.assert_allclose(rg, [[5102508.958, 6123011.401, 6378136.928]], rtol=0, atol=0.02)
    np.testing.assert_allclose(vg, [[-4743.220157, 790.536497, 5533.755727]], rtol=0, atol=2e-4)


@pytest.mark.parametrize("source, target", PAIRS)
def test_round_trips_close(source, target):
    set_earth_orientation(0.2, 1e-6, 2e-6)
    r, v = leo_states()
    r[0] *= 6.0  # one at GEO distance
    epoch = Time(EPOCHS * 2)
    src, dst = FRAMES[source], FRAMES[target]
    r1, v1 = src.transform_to(dst, epoch, r, v)
    r2, v2 = dst.transform_to(src, epoch, r1, v1)
    np.testing.assert_allclose(r2, r, rtol=0, atol=1e-8)
    np.testing.assert_allclose(v2, v, rtol=0, atol=1e-11)


def test_teme_to_gcrf_goes_through_itrf():
    r, v = leo_states()
    epoch = Time(EPOCHS * 2)
    direct = TEME.transform_to(GCRF, epoch, r, v)
    via = ITRF.transform_to(GCRF, epoch, *TEME.transform_to(ITRF, epoch, r, v))
    np.testing.assert_allclose(direct[0], via[0], rtol=0, atol=1e-8)
    np.testing.assert_allclose(direct[1], via[1], rtol=0, atol=1e-11)


def test_rows_do_not_depend_on_each_other():
    r, v = leo_states(n=300, seed=2)
    texts = np.array(EPOCHS)[np.arange(300) % 3]
    r1, v1 = GCRF.transform_to(ITRF, Time(texts), r, v)
    for i in (0, 1, 2, 299):
        ri, vi = GCRF.transform_to(ITRF, Time(texts[i]), r[i : i + 1], v[i : i + 1])
        np.testing.assert_array_equal(ri[0], r1[i])
        np.testing.assert_array_equal(vi[0], v1[i])


def test_one_epoch_applies_to_all_rows():
    r, v = leo_states()
    one = GCRF.transform_to(ITRF, Time(EPOCHS[0]), r, v)
    many = GCRF.transform_to(ITRF, Time([EPOCHS[0]] * len(r)), r, v)
    as_text = GCRF.transform_to(ITRF, EPOCHS[0], r, v)
    # A series of one epoch is one epoch too, as the error for other counts says.
    series_of_one = GCRF.transform_to(ITRF, Time([EPOCHS[0]]), r, v)
    for got in (many, as_text, series_of_one):
        np.testing.assert_array_equal(got[0], one[0])
        np.testing.assert_array_equal(got[1], one[1])


@pytest.mark.parametrize("target", [GCRF, ITRF, TEME])
def test_outputs_are_new_arrays_and_inputs_are_not_written(target):
    r, v = leo_states()
    r0, v0 = r.copy(), v.copy()
    r.flags.writeable = v.flags.writeable = False
    r1, v1 = GCRF.transform_to(target, Time(EPOCHS * 2), r, v)
    for out in (r1, v1):
        assert out.dtype == np.float64 and out.shape == (6, 3) and out.flags.c_contiguous
        assert out.flags.writeable and not np.shares_memory(out, r) and not np.shares_memory(out, v)
    np.testing.assert_array_equal(r, r0)
    np.testing.assert_array_equal(v, v0)
    if target is GCRF:
        np.testing.assert_array_equal(r1, r0)
        np.testing.assert_array_equal(v1, v0)


def test_other_input_layouts():
    r, v = leo_states()
    ref = GCRF.transform_to(ITRF, Time(EPOCHS[1]), r, v)
    wide = np.zeros((6, 6))
    wide[:, ::2] = r
    for rr in (wide[:, ::2], r.astype(">f8"), r.tolist()):
        got = GCRF.transform_to(ITRF, Time(EPOCHS[1]), rr, v)
        np.testing.assert_array_equal(got[0], ref[0])
    ints = GCRF.transform_to(ITRF, EPOCHS[1], np.array([[7000000, 0, 0]]), np.array([[0, 7500, 0]]))
    np.testing.assert_array_equal(ints[0], GCRF.transform_to(ITRF, EPOCHS[1], [[7e6, 0, 0]], [[0, 7.5e3, 0]])[0])


def test_nan_rows_and_empty_inputs():
    r, v = leo_states(n=3)
    r[1, 0] = np.nan
    r1, v1 = GCRF.transform_to(ITRF, Time(EPOCHS), r, v)
    assert np.isnan(r1[1]).all() and np.isfinite(r1[[0, 2]]).all() and np.isfinite(v1[[0, 2]]).all()
    for epoch in (Time(np.array([], "datetime64[ns]")), Time(EPOCHS[0])):
        r0, v0 = TEME.transform_to(GCRF, epoch, np.zeros((0, 3)), np.zeros((0, 3)))
        assert r0.shape == v0.shape == (0, 3)


R1, V1 = [[7e6, 0.0, 0.0]], [[0.0, 7.5e3, 0.0]]


@pytest.mark.parametrize(
    "source, target, epoch, r, v, exc, match",
    [
        (GCRF, None, EPOCHS[0], R1, V1, TypeError, "target must be a Frame, got NoneType"),
        (GCRF, "ITRF", EPOCHS[0], R1, V1, TypeError, "target must be a Frame, got str"),
        (GCRF, ENU, EPOCHS[0], R1, V1, TypeError, "target must be a Frame, got type"),
        (GCRF, ENU(), EPOCHS[0], R1, V1, NotImplementedError, "cannot transform from GCRF to ENU"),
        (ENU(), ITRF, EPOCHS[0], R1, V1, NotImplementedError, "ENU has no parent frame leading to GCRF"),
        (
            GCRF,
            ITRF,
            EPOCHS[:2],
            R1,
            V1,
            ValueError,
            "epoch must hold one epoch or one per row: got 2 epochs for 1 rows",
        ),
        (GCRF, ITRF, EPOCHS[0], [[7e6, 0.0]], V1, ValueError, r"r must have shape \(N, 3\)"),
        (GCRF, ITRF, EPOCHS[0], R1, [V1[0] * 2], ValueError, r"v must have shape \(N, 3\), got shape \(1, 6\)"),
        (GCRF, ITRF, EPOCHS[0], R1 * 2, V1, ValueError, "r and v must have the same number of rows, got 2 and 1"),
        (GCRF, ITRF, EPOCHS[0], np.ones((1, 3), complex), V1, TypeError, "r must be an array of real numbers"),
        (GCRF, ITRF, 12.5, R1, V1, TypeError, r"Time\(\) expects an epoch"),
    ],
)
def test_bad_inputs(source, target, epoch, r, v, exc, match):
    with pytest.raises(exc, match=match):
        source.transform_to(target, epoch, r, v)


def test_set_earth_orientation():
    r, v = np.array([[7e6, 0.0, 0.0]]), np.array([[0.0, 7.5e3, 0.0]])
    base = GCRF.transform_to(ITRF, EPOCHS[2], r, v)
    set_earth_orientation(dut1=0.5)
    shifted = GCRF.transform_to(ITRF, EPOCHS[2], r, v)
    # Half a second of Earth rotation, about 255 m at 7000 km on the equator.
    assert 250 < np.linalg.norm(shifted[0] - base[0]) < 260
    for bad, exc in [
        ((np.nan,), ValueError),
        ((0.0, np.inf), ValueError),
        (("0.1",), TypeError),
        ((0.0, 0.0, None), TypeError),
        ((1j,), TypeError),
    ]:
        with pytest.raises(exc, match="set_earth_orientation: (dut1|xp|yp) must be"):
            set_earth_orientation(*bad)
    assert get_earth_orientation().constant_values == (0.5, 0.0, 0.0)
    set_earth_orientation(0.0)
    np.testing.assert_array_equal(GCRF.transform_to(ITRF, EPOCHS[2], r, v)[0], base[0])
    # Without arguments: back to the default, the IERS data.
    set_earth_orientation()
    assert get_earth_orientation() is EarthOrientation.default()


# Many distinct epochs close together, and scattered ones.
def epoch_series(spans):
    """Epochs of (start, count, step in seconds) runs, concatenated."""
    return Time(
        np.concatenate(
            [np.datetime64(start, "ns") + np.arange(count) * np.timedelta64(step, "s") for start, count, step in spans]
        )
    )


SERIES = {
    "second steps across a leap second": [("2016-12-31T23:51:40", 300, 1)],
    "a fortnight in 20-minute steps": [("2031-07-04T03:21:09", 1000, 1200)],
    "bursts over seventy years": [(f"{year}-03-01T05:00:00", 20, 1) for year in range(1990, 2060, 7)],
    "days over a century": [("1980-01-01T03:00:00", 300, 86400 * 122)],
}


@pytest.mark.parametrize("series", SERIES)
def test_interpolated_precession_nutation_is_the_direct_one(series):
    # The series are evaluated on their grid of nodes only; the matrices
    # match ERFA's direct evaluation at each epoch to rounding.
    set_earth_orientation(0.2, 1e-6, 2e-6)
    epoch = epoch_series(SERIES[series])
    tt = epoch.tt()
    ut1 = epoch.ut1(0.2)
    expected = {
        (GCRF, ITRF): erfa.c2t06a(*tt, *ut1, 1e-6, 2e-6),
        (GCRF, CIRS): erfa.c2i06a(*tt),
        (EME2000, MOD): erfa.pmat76(*tt),
        (MOD, TOD): erfa.nutm80(*tt),
    }
    for (source, target), matrix in expected.items():
        m, _ = source.rotation_to(target, epoch)
        assert np.abs(m - matrix).max() <= 1e-15, (source, target)


def test_interpolated_rows_do_not_depend_on_the_other_epochs():
    # The nodes are fixed in TT (counted from J2000), not fitted to the set.
    epoch = epoch_series([("2024-03-01", 1000, 60)])
    r, v = leo_states(n=1000, seed=3)
    whole = GCRF.transform_to(TEME, epoch, r, v)
    for part in (slice(400, 800), slice(517, 518)):
        got = GCRF.transform_to(TEME, epoch[part], r[part], v[part])
        np.testing.assert_array_equal(got[0], whole[0][part])
        np.testing.assert_array_equal(got[1], whole[1][part])
