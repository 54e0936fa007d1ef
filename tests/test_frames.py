"""Frame transformations between GCRF, ITRF and TEME: the rotation models
and their evaluation, under constant Earth-orientation models (the IERS data
and EME2000 are tested in test_earth_orientation.py)."""

import sys
import warnings

import erfa
import numpy as np
import pytest

from astrovelkin.frames import _transforms
from astrovelkin.frames.frames import (
    ENU,
    GCRF,
    ITRF,
    TEME,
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
    np.testing.assert_allclose(matrix_of(GCRF, ITRF, epoch), expected, rtol=0, atol=2e-16)
    np.testing.assert_allclose(matrix_of(ITRF, GCRF, epoch), expected.T, rtol=0, atol=2e-16)


def test_teme_to_itrf_is_gmst82_then_polar_motion():
    set_earth_orientation(0.1, 1e-6, -2e-6)
    tt, ut1 = erfa_dates(EPOCHS[1], 0.1)
    expected = erfa.pom00(1e-6, -2e-6, erfa.sp00(*tt)) @ erfa.rz(erfa.gmst82(*ut1), np.eye(3))
    np.testing.assert_allclose(matrix_of(TEME, ITRF, EPOCHS[1]), expected, rtol=0, atol=2e-16)


@pytest.mark.parametrize("epoch", EPOCHS + ["2024-03-01T18:17:16.123456789"])
def test_teme_gmst_keeps_the_two_part_ut1_date(epoch):
    # GMST 1982 from the exact UT1 (mpmath, 40 digits) against the angle of
    # the TEME -> ITRF rotation (no pole, so W is R3(s') with the TIO
    # locator s'): the date goes to GMST as day at 0h and fraction, so no
    # microsecond of UT1 is lost (1e-13 rad is 1.4 ns; a single Julian date
    # loses about 1.2 us, 9e-11 rad).
    import mpmath

    set_earth_orientation(0.25)
    tt, (u1, u2) = erfa_dates(epoch, 0.25)
    with mpmath.workdps(40):
        d = mpmath.mpf(u1) + mpmath.mpf(u2)
        t = (d - 2451545) / 36525
        seconds = (
            24110.54841
            - 43200
            + (mpmath.mpf("8640184.812866") + (mpmath.mpf("0.093104") - mpmath.mpf("6.2e-6") * t) * t) * t
            + (d - mpmath.floor(d)) * 86400
        )
        expected = float((seconds * 2 * mpmath.pi / 86400 + erfa.sp00(*tt)) % (2 * mpmath.pi))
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


def rate_of_position(source, target, epoch, r, v):
    """d/dt of the transformed position of a state moving in a straight line,
    by a fourth-order central difference over +-1 s and +-2 s (its own
    error is below 2e-6 m/s here, mostly the rounding of GMST 1982 in ERFA)."""
    t0 = np.datetime64(epoch, "ns")

    def f(k):
        return source.transform_to(target, Time(t0 + k * np.timedelta64(1, "s")), r + v * k, v)[0]

    return (8 * (f(1) - f(-1)) - (f(2) - f(-2))) / 12


# The Earth-rotation term leaves out the rates of precession-nutation, about
# 5e-12 rad/s times the distance, in every pair whose chain holds them.
@pytest.mark.parametrize(
    "source, target, neglected",
    [
        ("GCRF", "ITRF", 1e-11),
        ("ITRF", "GCRF", 1e-11),
        ("TEME", "ITRF", 0.0),
        ("ITRF", "TEME", 0.0),
        ("GCRF", "TEME", 1e-11),
    ],
)
def test_velocity_is_the_rate_of_the_transformed_position(source, target, neglected):
    r, v = leo_states(n=20, seed=4)
    r[:10] *= 6.0  # GEO distance
    src, dst = FRAMES[source], FRAMES[target]
    for epoch in ("2016-12-31T12:00:00", "2030-01-01T00:00:00"):
        _, v_out = src.transform_to(dst, Time(epoch), r, v)
        err = np.linalg.norm(rate_of_position(src, dst, epoch, r, v) - v_out, axis=1)
        assert (err <= neglected * np.linalg.norm(r, axis=1) + 5e-6).all(), err


def test_neglected_rates_are_as_documented():
    # Large enough to see against the difference error, small against 7.5 km/s.
    r, v = leo_states(n=50, seed=9)
    _, v_out = GCRF.transform_to(ITRF, Time("2030-01-01"), r, v)
    err = np.linalg.norm(rate_of_position(GCRF, ITRF, "2030-01-01", r, v) - v_out, axis=1)
    assert 1e-5 < err.max() < 7e-5


def test_models_evaluated_once_per_distinct_epoch(monkeypatch):
    sizes = []
    xys06a = erfa.xys06a

    def spy(tt1, tt2):
        sizes.append(np.size(tt1))
        return xys06a(tt1, tt2)

    monkeypatch.setattr(erfa, "xys06a", spy)
    r, v = leo_states(n=300, seed=2)
    texts = np.array(EPOCHS)[np.arange(300) % 3]
    r1, v1 = GCRF.transform_to(ITRF, Time(texts), r, v)
    assert sizes == [3]
    # Each row as if transformed alone.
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
        (ENU(), ITRF, EPOCHS[0], R1, V1, NotImplementedError, "between GCRF, EME2000, ITRF and TEME only"),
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


# Many distinct epochs close together: X, Y, s of the precession-nutation are
# interpolated from a grid of nodes every 2 hours of TT.
def epoch_series(spans):
    """Epochs of (start, count, step in seconds) runs, concatenated."""
    return Time(
        np.concatenate(
            [np.datetime64(start, "ns") + np.arange(count) * np.timedelta64(step, "s") for start, count, step in spans]
        )
    )


SERIES = {
    "second steps across a leap second": [("2016-12-31T23:51:40", 1000, 1)],
    "a fortnight in 20-minute steps": [("2031-07-04T03:21:09", 1000, 1200)],
    "bursts over seventy years": [(f"{year}-03-01T05:00:00", 100, 1) for year in range(1990, 2060, 7)],
}


@pytest.fixture
def model_calls(monkeypatch):
    """The number of dates each call of xys06a was given: at the epochs
    (direct) or at the nodes of the grid, told apart by the caller."""
    calls = {"direct": [], "nodes": []}
    xys06a = erfa.xys06a

    def spy(tt1, tt2):
        caller = sys._getframe(1).f_code.co_name
        calls["nodes" if caller == "on_grid" else "direct"].append(np.size(tt1))
        return xys06a(tt1, tt2)

    monkeypatch.setattr(erfa, "xys06a", spy)
    return calls


@pytest.mark.parametrize("series", SERIES)
@pytest.mark.parametrize("source, target", [("GCRF", "ITRF"), ("ITRF", "GCRF"), ("GCRF", "TEME"), ("TEME", "GCRF")])
def test_interpolated_precession_nutation_is_the_direct_one(series, source, target, model_calls, monkeypatch):
    set_earth_orientation(0.2, 1e-6, 2e-6)
    epoch = epoch_series(SERIES[series])
    r, v = leo_states(n=epoch.size, seed=5)
    r[::2] *= 6.0  # GEO distance
    src, dst = FRAMES[source], FRAMES[target]
    r1, v1 = src.transform_to(dst, epoch, r, v)
    assert model_calls["direct"] == [] and 0 < model_calls["nodes"][0] < epoch.size / 5
    # Both directions take the same matrices: round trips close to rounding,
    # which reaches 3e-8 m (7e-16 relative) among 500 rows at GEO distance.
    r3, v3 = dst.transform_to(src, epoch, r1, v1)
    np.testing.assert_allclose(r3, r, rtol=0, atol=1e-7)
    np.testing.assert_allclose(v3, v, rtol=0, atol=1e-11)
    monkeypatch.setattr(_transforms, "_MIN_INTERPOLATED", np.inf)
    r2, v2 = src.transform_to(dst, epoch, r, v)
    assert model_calls["direct"] == [epoch.size]
    # Measured at most 5e-16 rad of rotation (the rounding of the direct
    # evaluation); the velocities hold the same matrices.
    angle = 1e-15

    def norm(a):
        return np.linalg.norm(a, axis=1)

    assert (norm(r1 - r2) <= angle * norm(r)).all()
    assert (norm(v1 - v2) <= angle * (norm(v) + _transforms.ERA_RATE * norm(r))).all()


@pytest.mark.parametrize(
    "spans, direct, nodes",
    [
        ([("2024-03-01", 127, 1)], [127], []),  # too few epochs
        ([("2024-03-01T00:30:00", 128, 1)], [], [6]),  # one interval of the grid
        ([("2024-03-01T01:57:00", 128, 1)], [], [7]),  # across a node (TT = UTC + 69.184 s)
        ([("2024-03-01", 1000, 600)], [], [84 + 5]),  # about a week: 84 intervals
        ([("2024-03-01", 200, 86400)], [200], []),  # sparse: a node set per epoch
        ([("2024-03-01", 1000, 3600)], [1000], []),  # 505 nodes, more than half the epochs
    ],
)
def test_interpolation_only_where_it_saves_evaluations(spans, direct, nodes, model_calls):
    epoch = epoch_series(spans)
    r, v = leo_states(n=epoch.size)
    GCRF.transform_to(ITRF, epoch, r, v)
    assert model_calls == {"direct": direct, "nodes": nodes}


def test_interpolated_rows_do_not_depend_on_the_other_epochs():
    # The nodes are fixed in TT (counted from J2000), not fitted to the set.
    epoch = epoch_series([("2024-03-01", 1000, 60)])
    r, v = leo_states(n=1000, seed=3)
    whole = GCRF.transform_to(TEME, epoch, r, v)
    part = GCRF.transform_to(TEME, epoch[400:800], r[400:800], v[400:800])
    np.testing.assert_array_equal(part[0], whole[0][400:800])
    np.testing.assert_array_equal(part[1], whole[1][400:800])
