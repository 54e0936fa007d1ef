"""Earth orientation from the IERS data: the files, the interpolation per
epoch, the tidal corrections, the default model and its replacement, epochs
outside the data, EME2000, and the agreement with independent computations
(pyerfa on the same table; astropy where it is installed)."""

import datetime
import subprocess
import sys
import threading
import warnings

import erfa
import numpy as np
import pytest

from astrovelkin.frames import earth_orientation as eo
from astrovelkin.frames.frames import (
    EME2000,
    GCRF,
    ITRF,
    MOD,
    TEME,
    TOD,
    EarthOrientation,
    EarthOrientationWarning,
    Frame,
    get_earth_orientation,
    set_earth_orientation,
)
from astrovelkin.time import time as time_module
from astrovelkin.time.time import Time

ARCSEC = np.pi / 648000
FINALS = eo._shipped_file()
C04 = FINALS.parent / "eopc04.1962-now"


@pytest.fixture(autouse=True)
def default_model():
    set_earth_orientation()
    yield
    set_earth_orientation()


@pytest.fixture(scope="module")
def finals_rows():
    """(MJD, UT1-UTC [s], xp, yp [arcsec], dX, dY [mas]) of the shipped
    finals2000A file, read line by line (the Bulletin A columns)."""
    rows = []
    for line in FINALS.read_text().splitlines():
        if not line[58:68].strip():
            continue
        dx, dy = line[97:106].strip(), line[116:125].strip()
        rows.append(
            (
                float(line[7:15]),
                float(line[58:68]),
                float(line[18:27]),
                float(line[37:46]),
                float(dx) if dx else np.nan,
                float(dy) if dy else np.nan,
            )
        )
    rows = np.array(rows)
    for col in (4, 5):  # dX, dY predictions end first: the last value held
        last = np.flatnonzero(~np.isnan(rows[:, col]))[-1]
        rows[last + 1 :, col] = rows[last, col]
    return rows


def lagrange4(mjd0, values, x):
    """Four-point Lagrange interpolation of daily values at x (independent of
    the native code: stencil d-1 ... d+2 for x in [d, d+1))."""
    u = x - mjd0
    d = np.clip(np.floor(u).astype(int) - 1, 0, len(values) - 4)
    out = np.zeros_like(u)
    for j in range(4):
        w = np.ones_like(u)
        for i in range(4):
            if i != j:
                w *= (u - (d + i)) / (j - i)
        out += w * values[d + j]
    return out


def leo_geo_states(n, seed=0):
    rng = np.random.default_rng(seed)
    d, e = rng.normal(size=(2, n, 3))
    r = rng.uniform(6.6e6, 4.3e7, (n, 1)) * d / np.linalg.norm(d, axis=1)[:, None]
    return r, 7.5e3 * e / np.linalg.norm(e, axis=1)[:, None]


def erfa_reference(epoch, rows, r, v):
    """GCRF -> ITRF positions by pyerfa from the table interpolated here: UT1 from
    UT1 - TAI, the CIP X + dX, Y + dY through c2ixys, the pole through pom00."""
    ns = epoch.int64
    mjd = ns // 86_400_000_000_000 + 40587 + (ns % 86_400_000_000_000) / 86_400_000_000_000
    days = Time((rows[:, 0] - 40587).astype(int).astype("datetime64[D]"))
    ut1_tai = lagrange4(rows[0, 0], rows[:, 1] - days.tai_minus_utc(), mjd)
    xp, yp = (lagrange4(rows[0, 0], rows[:, c], mjd) * ARCSEC for c in (2, 3))
    dx, dy = (lagrange4(rows[0, 0], rows[:, c], mjd) * ARCSEC / 1000 for c in (4, 5))
    tai = epoch.tai()
    tt = erfa.taitt(*tai)
    ut1 = (tai[0], tai[1] + ut1_tai / 86400)
    x, y, s = erfa.xys06a(*tt)
    w = erfa.pom00(xp, yp, erfa.sp00(*tt))
    m = erfa.c2tcio(erfa.c2ixys(x + dx, y + dy, s), erfa.era00(*ut1), w)
    # Without dX, dY this is the matrix of c2t06a.
    np.testing.assert_allclose(
        erfa.c2tcio(erfa.c2ixys(x, y, s), erfa.era00(*ut1), w), erfa.c2t06a(*tt, *ut1, xp, yp), rtol=0, atol=1e-15
    )
    return np.einsum("kij,kj->ki", m, r)


NO_TIDES = dict(ocean_tides=False, libration=False)


@pytest.mark.parametrize(
    "epochs",
    [
        # Scattered epochs (direct precession-nutation), and a dense series
        # (interpolated from its grid), one across the leap second of 2016.
        np.datetime64("1990-01-01", "ns")
        + np.sort(np.random.default_rng(1).integers(0, 36 * 365 * 86400, 60)) * np.timedelta64(1, "s"),
        np.datetime64("2016-12-31T20:00:00", "ns") + np.arange(2000) * np.timedelta64(7, "s"),
    ],
    ids=["scattered", "dense"],
)
def test_gcrf_to_itrf_agrees_with_pyerfa_on_the_same_table(epochs, finals_rows):
    epoch = Time(epochs)
    r, v = leo_geo_states(epoch.size, seed=3)
    model = EarthOrientation.from_file(FINALS, **NO_TIDES)
    got_r, _ = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=model)
    ref_r = erfa_reference(epoch, finals_rows, r, v)

    def norm(a):
        return np.linalg.norm(a, axis=1)

    assert (norm(got_r - ref_r) <= 1e-12 * norm(r)).all(), (norm(got_r - ref_r) / norm(r)).max()


def test_default_model_is_the_shipped_finals_file_read_once():
    model = get_earth_orientation()
    assert model is EarthOrientation.default() is EarthOrientation.default()
    assert "finals2000A.all of astropy-iers-data" in model.source
    assert model.first == Time("1973-01-02")
    assert model.predicted_from is not None and model.date < model.last.isot()[:10]
    assert model.options == {"interpolation": "lagrange", "ocean_tides": True, "libration": True, "strict": False}


def test_the_data_is_read_on_the_first_transformation_that_needs_it_not_at_import():
    code = (
        "import astrovelkin, astrovelkin.state.ephemeris as m, numpy as np\n"
        "from astrovelkin.frames import earth_orientation as eo\n"
        "from astrovelkin.frames.frames import EME2000, GCRF, ITRF\n"
        "t, r = np.array(['2020-01-01'], dtype='datetime64[ns]'), np.ones((1, 3))\n"
        "GCRF.transform_to(EME2000, t, r, r)\n"
        "before = eo._shipped_model\n"
        "GCRF.transform_to(ITRF, t, r, r)\n"
        "print(before is None, eo._shipped_model is not None)\n"
    )
    out = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True", "True"]


def test_the_ut1_of_a_leap_second_day_has_no_jump():
    # Ten-minute steps over 2016-12-31 and into 2017: UT1 - UTC steps by
    # one second at the leap second, UT1 - TAI is smooth.
    epoch = Time(np.datetime64("2016-12-31T00:00", "ns") + np.arange(288) * np.timedelta64(10, "m"))
    for interpolation in ("lagrange", "linear"):
        model = EarthOrientation.default().replace(interpolation=interpolation, **NO_TIDES)
        ut1_utc = model.at(epoch)["ut1_utc"]
        ut1_tai = ut1_utc - epoch.tai_minus_utc()
        assert np.abs(np.diff(ut1_tai)).max() < 2e-5  # about 1.7 ms a day
        jumps = np.diff(ut1_utc)
        assert np.abs(jumps - 1.0).min() < 2e-5 and np.sort(np.abs(jumps))[-2] < 2e-5


def test_values_at_table_days_and_between(finals_rows):
    model = EarthOrientation.default().replace(**NO_TIDES)
    np.testing.assert_array_equal(model.series["mjd"], finals_rows[:, 0])
    np.testing.assert_array_equal(model.series["ut1_utc"], finals_rows[:, 1])
    assert np.nanmax(np.abs(model.series["lod"])) < 5e-3  # seconds
    k = 15000
    day = Time(np.datetime64(int(finals_rows[k, 0]) - 40587, "D"))
    got = model.at(day)
    assert got["ut1_utc"] == pytest.approx(finals_rows[k, 1], abs=1e-12)
    assert got["xp"] == pytest.approx(finals_rows[k, 2] * ARCSEC, rel=1e-14)
    assert got["dy"] == pytest.approx(finals_rows[k, 5] * ARCSEC / 1000, rel=1e-12)
    linear = model.replace(interpolation="linear").at(Time(day.datetime64 + np.timedelta64(12, "h")))
    assert linear["yp"] == pytest.approx((finals_rows[k, 3] + finals_rows[k + 1, 3]) / 2 * ARCSEC, rel=1e-14)


def test_tidal_corrections_are_centimetres_and_can_be_switched_off():
    epoch = Time(np.datetime64("2024-03-01", "ns") + np.arange(500) * np.timedelta64(3, "m"))
    r = np.tile([[6378137.0, 0.0, 0.0]], (500, 1))
    v = np.zeros((500, 3))
    model = EarthOrientation.default()
    full = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=model)[0]
    shift = {}
    switched_off = {"none": NO_TIDES, "ocean": dict(ocean_tides=False), "libration": dict(libration=False)}
    for name, options in switched_off.items():
        other = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=model.replace(**options))[0]
        shift[name] = np.linalg.norm(full - other, axis=1).max()
    assert 0.005 < shift["none"] < 0.1  # metres at the surface
    assert 1e-4 < shift["libration"] < shift["ocean"] < 0.1
    # The grid of nodes the tidal sums are interpolated from gives the
    # direct evaluation at the epochs to 4e-17 rad in the pole and 4e-13 s
    # in UT1.
    tai = epoch.tai()
    tt = erfa.taitt(*tai)
    with_tides = model._values(epoch, tai, tt)
    without = model.replace(**NO_TIDES)._values(epoch, tai, tt)
    direct = model._tides(tt, (tai[0], tai[1] + with_tides[0] / 86400))
    for a, b, tide, tolerance in zip(with_tides[1:3], without[1:3], direct[:2], [1e-16, 1e-16], strict=True):
        assert np.abs((a - b) - tide).max() < tolerance
    assert np.abs((with_tides[0] - without[0]) - direct[2]).max() < 1e-12


def test_the_iers_data_moves_itrf_by_hundreds_of_metres():
    epoch = Time("2024-03-01T00:00:00")
    r, v = np.array([[6378137.0, 0.0, 0.0]]), np.zeros((1, 3))
    zero = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=EarthOrientation.constant())[0]
    iers = GCRF.transform_to(ITRF, epoch, r, v)[0]
    ut1_utc = EarthOrientation.default().at(epoch)["ut1_utc"]
    # Mostly UT1 - UTC (0.01 s, 5 m on the equator) plus the pole (about 10 m).
    assert 1 < np.linalg.norm(iers - zero) < 30
    assert abs(ut1_utc) < 0.9


@pytest.mark.parametrize("text, held", [("1960-05-01T00:00:00", "first"), ("2035-01-01T00:00:00", "last")])
def test_epochs_outside_the_data_warn_once_and_hold_the_nearest_day(text, held):
    model = EarthOrientation.default().replace(**NO_TIDES)
    epoch = Time([text] * 3 + ["2024-03-01"])
    r, v = leo_geo_states(4)
    with pytest.warns(EarthOrientationWarning) as record:
        GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=model)
    assert len(record) == 1 and record[0].filename == __file__  # the caller's line
    message = str(record[0].message)
    assert "1 of 2 epochs lie outside" in message and "1973-01-02 to" in message
    assert "nearest tabulated day are held constant" in message
    with pytest.warns(EarthOrientationWarning):
        got = model.at(Time(text))
    day = getattr(model, held)
    assert got["xp"] == model.at(day)["xp"]
    strict = model.replace(strict=True)
    with pytest.raises(ValueError, match="epochs lie outside the Earth-orientation data"):
        GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=strict)
    assert issubclass(EarthOrientationWarning, UserWarning)
    import astrovelkin.frames

    assert astrovelkin.frames.EarthOrientationWarning is EarthOrientationWarning


def test_c04_file_agrees_with_finals_where_both_are_final():
    c04 = EarthOrientation.from_file(C04, **NO_TIDES)
    finals = EarthOrientation.default().replace(**NO_TIDES)
    assert c04.first == Time("1962-01-01") and c04.source == "eopc04.1962-now"
    epoch = Time(np.datetime64("2010-01-01", "ns") + np.arange(0, 3000, 7) * np.timedelta64(1, "D"))
    a, b = c04.at(epoch), finals.at(epoch)
    assert np.abs(a["ut1_utc"] - b["ut1_utc"]).max() < 2e-4  # seconds
    assert np.abs(a["xp"] - b["xp"]).max() < 1e-3 * ARCSEC


FINALS_LINE = (
    "25 1 8 60683.00 I  0.137044 0.000027  0.305531 0.000025  I 0.0429268 0.0000088  0.5359 0.0066"
    "  I     0.309    0.336    -0.176    0.196  0.137046  0.305476  0.0429511     0.262    -0.166  "
)


def finals_file(tmp_path, lines):
    path = tmp_path / "finals2000A.test"
    path.write_text("\n".join(lines) + "\n")
    return path


def with_mjd(line, mjd):
    return line[:7] + f"{mjd:8.2f}" + line[15:]


@pytest.mark.parametrize(
    "edit, message",
    [
        (
            lambda rows: [rows[0], rows[1][:58] + "   x.xxxxx" + rows[1][68:], rows[2]],
            r"line 2: ut1_utc is not a number: 'x.xxxxx'",
        ),
        (lambda rows: [rows[0], rows[0], rows[2]], "line 2: a duplicated day"),
        (lambda rows: [rows[1], rows[0], rows[2]], "line 2: a day out of order"),
        (lambda rows: [rows[0], rows[2]], "line 2: a gap before this day"),
        (lambda rows: [rows[0], rows[1][:18] + " " * 9 + rows[1][27:], rows[2]], "line 2: xp is missing"),
        (lambda rows: [rows[0], rows[1], rows[2][:37] + "      inf" + rows[2][46:]], "line 3: yp is not finite"),
        (
            lambda rows: [rows[0], rows[1][:57] + "Q" + rows[1][58:], rows[2]],
            "line 2: the UT1 flag must be I or P, got 'Q'",
        ),
        (
            lambda rows: [rows[0], rows[1][:7] + "60684.50" + rows[1][15:], rows[2]],
            "line 2: the MJD is not a whole day",
        ),
        (lambda rows: [line[:95] for line in rows], None),
        # A file of one line (its columns are views of the file's bytes).
        (lambda rows: [rows[0][:58] + "   x.xxxxx" + rows[0][68:]], r"line 1: ut1_utc is not a number: 'x.xxxxx'"),
    ],
)
def test_malformed_finals_files_name_file_and_line(tmp_path, edit, message):
    lines = [with_mjd(FINALS_LINE, 60683 + i) for i in range(3)]
    assert EarthOrientation.from_file(finals_file(tmp_path, lines)).last == Time("2025-01-10")
    assert EarthOrientation.from_file(finals_file(tmp_path, lines[:1])).last == Time("2025-01-08")
    message = f"finals2000A.test, {message}" if message else r"finals2000A.test: no dx values \(a finals2000A"
    with pytest.raises(ValueError, match=message):
        EarthOrientation.from_file(finals_file(tmp_path, edit(lines)))


def test_malformed_c04_line_names_file_and_line(tmp_path):
    lines = C04.read_text().splitlines()[:12]
    path = tmp_path / "c04.test"
    bad = lines[8][:52] + "abc" + lines[8][55:]
    path.write_text("\n".join(lines[:8] + [bad] + lines[9:]) + "\n")
    with pytest.raises(ValueError, match=r"c04.test, line 9: ut1_utc is not a number"):
        EarthOrientation.from_file(path)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        (dict(mjd=[1, 2, 2]), ValueError, "duplicated MJD 2"),
        (dict(mjd=[1, 3, 2]), ValueError, "missing days after MJD 1"),
        (dict(mjd=[3, 2, 1]), ValueError, "unsorted MJD 3"),
        (dict(mjd=[1.5, 2.5, 3.5]), ValueError, "whole days"),
        (dict(ut1_utc=[0.1, np.nan, 0.1]), ValueError, "ut1_utc is not finite on MJD 60001"),
        (dict(xp=[0.0, 0.0]), ValueError, r"xp must hold one value per day \(3\), got shape \(2,\)"),
        (dict(interpolation="cubic"), ValueError, "interpolation must be one of"),
        (dict(strict="yes"), TypeError, "strict must be True or False"),
    ],
)
def test_models_from_arrays_refuse_bad_tables(kwargs, exc, message):
    args = dict(mjd=[60000, 60001, 60002], ut1_utc=0.1, xp=1e-6, yp=2e-6) | kwargs
    with pytest.raises(exc, match=message):
        EarthOrientation(**args)


def test_model_from_arrays_and_its_immutability():
    model = EarthOrientation([60000, 60001, 60002, 60003], [0.1, 0.2, 0.3, 0.4], 1e-6, 2e-6, source="mine", **NO_TIDES)
    got = model.at(Time("2023-02-26T12:00:00"))  # MJD 60001.5
    assert got["ut1_utc"] == pytest.approx(0.25, abs=1e-12) and got["xp"] == pytest.approx(1e-6)
    assert got["dx"] == 0.0 and repr(model).startswith("EarthOrientation(mine, 2023-02-25 to 2023-02-28")
    series = model.series
    np.testing.assert_array_equal(series["mjd"], [60000, 60001, 60002, 60003])
    np.testing.assert_array_equal(series["ut1_utc"], [0.1, 0.2, 0.3, 0.4])
    assert np.isnan(series["lod"]).all() and EarthOrientation.constant().series is None
    with pytest.raises(ValueError, match="read-only"):
        series["xp"][0] = 1.0
    with pytest.raises(AttributeError):
        model.extra = 1


def test_keyword_model_for_one_call_and_set_earth_orientation():
    epoch = Time("2024-03-01T00:00:00")
    r, v = leo_geo_states(3)
    pinned = EarthOrientation.constant(0.3, 1e-6, 0.0)
    one_call = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=pinned)
    default = GCRF.transform_to(ITRF, epoch, r, v)
    set_earth_orientation(pinned)
    assert get_earth_orientation() is pinned
    np.testing.assert_array_equal(GCRF.transform_to(ITRF, epoch, r, v)[0], one_call[0])
    set_earth_orientation(0.3, 1e-6)
    np.testing.assert_array_equal(GCRF.transform_to(ITRF, epoch, r, v)[0], one_call[0])
    set_earth_orientation()
    np.testing.assert_array_equal(GCRF.transform_to(ITRF, epoch, r, v)[0], default[0])
    with pytest.raises(TypeError, match="earth_orientation must be an EarthOrientation, got tuple"):
        GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=(0.1, 0, 0))
    with pytest.raises(TypeError, match="give a model alone"):
        set_earth_orientation(pinned, 1e-6)


def test_replacing_the_default_while_transforming_in_threads():
    # Every result is that of one model or the other, never a mix.
    epoch = Time(np.datetime64("2024-03-01", "ns") + np.arange(300) * np.timedelta64(1, "s"))
    r, v = leo_geo_states(300)
    models = [EarthOrientation.constant(0.0), EarthOrientation.constant(0.5, 1e-6, 1e-6)]
    expected = [GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=m)[0] for m in models]
    stop, bad = threading.Event(), []

    def swap():
        i = 0
        while not stop.is_set():
            set_earth_orientation(models[i % 2])
            i += 1

    def work():
        for _ in range(40):
            got = GCRF.transform_to(ITRF, epoch, r, v)[0]
            if not any(np.array_equal(got, e) for e in expected):
                bad.append(got)

    swapper = threading.Thread(target=swap)
    workers = [threading.Thread(target=work) for _ in range(3)]
    swapper.start()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    stop.set()
    swapper.join()
    assert bad == []


# -- EME2000 ------------------------------------------------------------------


def test_eme2000_is_gcrf_rotated_by_the_frame_bias():
    rb = erfa.bp06(2451545.0, 0.0)[0]
    epoch = Time(["2024-03-01", "2030-06-01"])
    r, v = leo_geo_states(2)
    r_eme, v_eme = GCRF.transform_to(EME2000, epoch, r, v)
    np.testing.assert_allclose(r_eme, r @ rb.T, rtol=0, atol=1e-8)
    np.testing.assert_allclose(v_eme, v @ rb.T, rtol=0, atol=1e-12)
    # About 23 mas: 0.7 m at 7000 km.
    assert 0.3 < np.linalg.norm(r_eme[0] - r[0]) * 7e6 / np.linalg.norm(r[0]) < 1.0
    assert Frame["J2000"] is EME2000 and repr(EME2000) == "EME2000"


@pytest.mark.parametrize("other", [ITRF, TEME])
def test_eme2000_goes_through_gcrf(other):
    epoch = Time(np.datetime64("2024-03-01", "ns") + np.arange(200) * np.timedelta64(30, "s"))
    r, v = leo_geo_states(200)
    direct = EME2000.transform_to(other, epoch, r, v)
    via = GCRF.transform_to(other, epoch, *EME2000.transform_to(GCRF, epoch, r, v))
    np.testing.assert_allclose(direct[0], via[0], rtol=0, atol=1e-7)
    np.testing.assert_allclose(direct[1], via[1], rtol=0, atol=1e-10)
    back = other.transform_to(EME2000, epoch, *direct)
    np.testing.assert_allclose(back[0], r, rtol=0, atol=1e-7)
    np.testing.assert_allclose(back[1], v, rtol=0, atol=1e-10)


# -- leap seconds -------------------------------------------------------------


def test_leap_second_table_comes_from_the_shipped_file_where_newer(tmp_path):
    assert erfa.leap_seconds.expires >= datetime.datetime(2027, 6, 28)
    saved, expires = erfa.leap_seconds.get(), erfa.leap_seconds._expires
    text = eo._shipped_file().parent.joinpath("Leap_Second.dat").read_text()
    path = tmp_path / "Leap_Second.dat"
    path.write_text(text.replace("28 June 2027", "28 June 2030") + "    62321.0    1  7 2029       38\n")
    try:
        assert time_module._extend_leap_seconds(path) == 1
        assert Time("2029-07-01T00:00:00").tai_minus_utc() == 38.0
        assert Time("2029-06-30T23:59:59").tai_minus_utc() == 37.0
        assert time_module._extend_leap_seconds(path) == 0  # not newer any more
        path.write_text(text.replace("2017       37", "2017       3x"))
        with pytest.raises(ValueError, match="Leap_Second.dat, line .*: not a leap-second entry"):
            time_module._extend_leap_seconds(path)
    finally:
        erfa.leap_seconds.set(saved)
        erfa.leap_seconds._expires = expires


# -- astropy (not a dependency) ------------------------------------------------


def test_agrees_with_astropy_gcrs_to_itrs():
    pytest.importorskip("astropy")
    from astropy import units as u
    from astropy.coordinates import GCRS, ITRS, CartesianRepresentation
    from astropy.time import Time as ApTime
    from astropy.utils import iers

    iers.conf.auto_download = False
    epochs = np.datetime64("2021-05-01", "ns") + np.arange(0, 40 * 86400, 86400 // 3) * np.timedelta64(1, "s")
    epoch = Time(epochs)
    t = ApTime(epoch.isot(), scale="utc")
    table = iers.earth_orientation_table.get()
    # Astropy's own values at whole days, interpolated linearly as it does.
    days = np.arange(59330, 59380)
    dt = ApTime(days, format="mjd", scale="utc")
    ut1_utc = table.ut1_utc(dt).to_value(u.s)
    xp, yp = (c.to_value(u.rad) for c in table.pm_xy(dt))
    model = EarthOrientation(days, ut1_utc, xp, yp, interpolation="linear", **NO_TIDES)
    r, v = leo_geo_states(epoch.size, seed=8)
    ours = GCRF.transform_to(ITRF, epoch, r, v, earth_orientation=model)[0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        gcrs = GCRS(CartesianRepresentation(r.T * u.m), obstime=t)
        theirs = gcrs.transform_to(ITRS(obstime=t)).cartesian.xyz.to_value(u.m).T
    # Measured 1.1e-6 m over LEO to GEO.
    assert np.linalg.norm(ours - theirs, axis=1).max() < 1e-3


def test_a_leap_second_day_is_interpolated_over_its_86401_seconds():
    # UT1 - TAI falling 10 ms a day, linearly: at 23:59:59 of 2016-12-31 the
    # epoch is 86399 of the day's 86401 seconds in.
    days = np.arange(57750, 57760)
    tai_utc = Time((days - 40587).astype("datetime64[D]")).tai_minus_utc()
    ut1_tai = -0.5 - 0.01 * (days - days[0])
    model = EarthOrientation(days, ut1_tai + tai_utc, 0.0, 0.0, interpolation="linear", **NO_TIDES)
    epoch = Time(["2016-12-31T23:59:59", "2016-12-30T12:00:00"])
    got = model.at(epoch)["ut1_utc"] - epoch.tai_minus_utc()
    leap_day = 57753 - days[0]
    np.testing.assert_allclose(
        got, [-0.5 - 0.01 * (leap_day + 86399 / 86401), -0.5 - 0.01 * (leap_day - 0.5)], atol=1e-12, rtol=0
    )


@pytest.mark.parametrize("name", ["finals.all", "eop-1980.txt"])
def test_an_iau1980_finals_file_keeps_dpsi_deps_for_tod(tmp_path, name):
    # The same layout as finals2000A, dPsi, dEps (mas) where it has dX, dY:
    # told by the name, or by their size (tens of mas).
    lines = []
    for k in range(10):
        line = with_mjd(FINALS_LINE, 60683 + k)
        lines.append(line[:97] + f"{-110.5 + k:9.3f}" + line[106:116] + f"{-8.25:9.3f}" + line[125:])
    path = tmp_path / name
    path.write_text("\n".join(lines) + "\n")
    model = EarthOrientation.from_file(path, **NO_TIDES)
    assert model.series["dpsi"][3] == pytest.approx(-107.5 * ARCSEC / 1000, rel=1e-12)
    assert (model.series["dx"] == 0).all() and (model.series["dy"] == 0).all()
    epoch = Time(["2025-01-11T06:00:00", "2025-01-13T18:00:00"])
    m, _ = MOD.rotation_to(TOD, epoch, earth_orientation=model)
    tt = epoch.tt()
    dpsi, deps = erfa.nut80(*tt)
    corrections = model._nutation_1980(epoch)[0]
    expected = erfa.numat(erfa.obl80(*tt), dpsi + corrections[0], deps + corrections[1])
    np.testing.assert_allclose(m, expected, rtol=0, atol=1e-15)
    assert np.abs(corrections[0] - np.array([-107.25, -104.75]) * ARCSEC / 1000).max() < 1e-3 * ARCSEC / 1000
