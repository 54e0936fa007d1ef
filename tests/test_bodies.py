"""Sun, Moon and planet states against skyfield reading the same DE421
file, the analytic series against DE421, and TDB against astropy."""

import os

import numpy as np
import pytest

from astrovelkin import _platform
from astrovelkin.bodies import Earth, Mars, Moon, Sun, _ephemeris
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.time import Time

# 1900-2050 at irregular spacing, so that many Chebyshev records are hit.
SPAN = Time(
    np.datetime64("1900-01-02", "ns") + (np.linspace(0.0, 150 * 365.25, 400) * 86400e9).astype("timedelta64[ns]")
)


@pytest.fixture(scope="module")
def skyfield_de421():
    api = pytest.importorskip("skyfield.api")
    import skyfield_data

    load = api.Loader(os.path.join(os.path.dirname(skyfield_data.__file__), "data"), verbose=False)
    planets = load("de421.bsp")
    yield load.timescale(builtin=True), planets
    planets.close()


@pytest.mark.filterwarnings("ignore::erfa.ErfaWarning")  # UTC before 1960 is "dubious" to ERFA
@pytest.mark.parametrize(
    "body, target, tol_r",
    [(Sun, "sun", 10.0), (Moon, "moon", 1.0), (Mars, "mars", 10.0)],
    ids=["sun", "moon", "mars"],
)
def test_de421_against_skyfield(skyfield_de421, body, target, tol_r):
    ts, planets = skyfield_de421
    r, v = body.state(SPAN)
    # Compared at the same TT: the tools convert UTC before 1972 differently.
    pos = (planets[target] - planets["earth"]).at(ts.tt_jd(*SPAN.tt()))
    assert np.abs(r - pos.position.m.T).max() < tol_r
    assert np.abs(v - pos.velocity.m_per_s.T).max() < 1e-5


@pytest.mark.filterwarnings("ignore::erfa.ErfaWarning")
@pytest.mark.parametrize("body, tol_km", [(Sun, 15.0), (Moon, 25.0)], ids=["sun", "moon"])
def test_analytic_series_within_their_accuracy(body, tol_km):
    r, _ = body.state(SPAN)
    ra, _ = body.state(SPAN, source="analytic")
    assert np.linalg.norm(ra - r, axis=1).max() < tol_km * 1e3


def test_outside_de421_falls_back_and_scalar_epochs():
    t = Time(["2060-01-01T00:00:00", "2024-01-01T00:00:00"])
    r, _ = Sun.state(t)
    ra, _ = Sun.state(t, source="analytic")
    assert r[0] == pytest.approx(ra[0]) and not np.array_equal(r[1], ra[1])
    r1, v1 = Moon.state("2024-01-01T00:00:00")
    assert r1.shape == v1.shape == (3,)
    assert np.array_equal(r1, Moon.state(t)[0][1])


def test_frames_rotate_the_geocentric_state():
    t = Time(np.datetime64("2024-03-01", "ns") + np.arange(3) * np.timedelta64(1, "h"))
    r, v = Sun.state(t, GCRF)
    ri, vi = Sun.state(t, "itrf")
    expect_r, expect_v = GCRF.transform_to(ITRF, t, r, v)
    np.testing.assert_array_equal(ri, expect_r)
    np.testing.assert_array_equal(vi, expect_v)


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda: Sun.state("2024-01-01", source="vsop"), ValueError, "source must be one of"),
        (lambda: Sun.state("2024-01-01", frame="XYZ"), ValueError, "frame must be a Frame"),
        (lambda: Moon.state("2060-01-01", source="de421"), ValueError, "1899-07-29"),
        (lambda: Mars.state("2060-01-01"), ValueError, "planets are known over DE421's span"),
        (lambda: Mars.state("2024-01-01", source="analytic"), ValueError, "Sun and the Moon only"),
        (lambda: Earth.state("2024-01-01"), TypeError, "no ephemeris"),
    ],
)
def test_bad_input(call, error, match):
    with pytest.raises(error, match=match):
        call()


@pytest.mark.filterwarnings("ignore::erfa.ErfaWarning")
def test_tdb_against_astropy():
    atime = pytest.importorskip("astropy.time")
    jd1, jd2 = SPAN.tt()
    ref = atime.Time(jd1, jd2, format="jd", scale="tt").tdb
    b1, b2 = SPAN.tdb()
    assert np.abs(((b1 - ref.jd1) + (b2 - ref.jd2)) * 86400.0).max() < 1e-9


@pytest.mark.filterwarnings("ignore::erfa.ErfaWarning")
def test_many_epochs_take_the_interpolated_tdb():
    # A month of 10-minute epochs: TDB - TT from the grid, as Time.tdb gives it.
    t = Time(np.datetime64("1950-06-01", "ns") + np.arange(4320) * np.timedelta64(600, "s"))
    _, exact = t.tdb()
    _, grid = _ephemeris._tdb(t)
    assert np.abs(grid - exact).max() * 86400.0 < 1e-10  # the rounding of a day fraction: 2e-11 s
    r, _ = Sun.state(t)
    np.testing.assert_allclose(r[::500], Sun.state(t[::500])[0], rtol=0, atol=1e-6)


@pytest.mark.filterwarnings("ignore::erfa.ErfaWarning")
def test_native_series_match_jplephem():
    # The same coefficients summed by jplephem: to rounding (micrometres).
    jd1, jd2 = _ephemeris._tdb(SPAN)
    kernel = _ephemeris._de421()
    for key in [(0, 10), (3, 301), (3, 399)]:
        pos, vel = kernel[key].compute_and_differentiate(jd1, jd2)
        values, (size, init, intlen) = _ephemeris._segment(key)
        r, v = np.zeros((jd1.size, 3)), np.zeros((jd1.size, 3))
        _platform.add_chebyshev_states([values], [size, init, intlen, 1.0], jd1, jd2, r, v)
        assert np.abs(r - pos.T).max() < 1e-8  # km
        assert np.abs(v - vel.T / 86400.0).max() < 1e-12  # km/s
