"""Eclipses against an independent computation of the shadow cones (the
umbra and penumbra cones tangent to the Sun and the Earth, the Sun from
ERFA's series), the illuminated fraction, the Moon's shadow, the beta angle
and the Sun-spacecraft-Earth angle."""

import math

import erfa
import numpy as np
import pandas as pd
import pytest

from astrovelkin.bodies import Earth, Moon, Sun
from astrovelkin.events import beta_angle, eclipses, illumination, sun_spacecraft_earth_angle
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time import Time

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
SMA, INC, RAAN = 6778e3, math.radians(51.6), math.radians(40.0)


ISS_PLANE = (
    np.array([math.cos(RAAN), math.sin(RAAN), 0.0]),
    np.array([-math.sin(RAAN) * math.cos(INC), math.cos(RAAN) * math.cos(INC), math.sin(INC)]),
)


def circular(seconds, plane=ISS_PLANE):
    """Positions and velocities of a circular two-body orbit (GCRF) in the
    plane of the unit vectors `plane` (p towards the start, q along the
    motion)."""
    p, q = plane
    n = math.sqrt(Earth.GM / SMA**3)
    u = n * seconds[:, None]
    return SMA * (np.cos(u) * p + np.sin(u) * q), SMA * n * (-np.sin(u) * p + np.cos(u) * q)


def ephemeris(seconds, plane=ISS_PLANE):
    r, v = circular(seconds, plane)
    return StateVectorEphemeris(T0 + (seconds * 1e9).astype("timedelta64[ns]"), r, v)


@pytest.fixture(scope="module")
def iss_day():
    return ephemeris(np.arange(0.0, 86400.0, 60.0))


def cone_margins(seconds, plane=ISS_PLANE):
    """Distances [m] of the positions at `seconds` to the surfaces of the
    umbra and penumbra cones (negative inside)."""
    t = Time(T0 + (seconds * 1e9).astype("timedelta64[ns]"))
    pvh, _ = erfa.epv00(*t.tdb())
    sun = -pvh["p"] * erfa.DAU
    d = np.linalg.norm(sun, axis=1)
    s = sun / d[:, None]
    r, _ = circular(seconds, plane)
    x = -np.einsum("ij,ij->i", r, s)  # distance behind the Earth along the shadow axis
    rho = np.linalg.norm(r + x[:, None] * s, axis=1)
    umbra = rho - (Earth.Re * d / (Sun.Re - Earth.Re) - x) * np.tan(np.arcsin((Sun.Re - Earth.Re) / d))
    penumbra = rho - (x + Earth.Re * d / (Sun.Re + Earth.Re)) * np.tan(np.arcsin((Sun.Re + Earth.Re) / d))
    # The shadows lie behind the Earth.
    return {kind: np.where(x > 0, m, 1e7) for kind, m in (("umbra", umbra), ("penumbra", penumbra))}


def cone_transitions(kind, end, plane=ISS_PLANE):
    """Entry and exit times [s] of the cone of `kind` in [0, end]: brackets
    from a 10 s grid, then a 0.1 s grid in each, interpolated linearly."""
    coarse = np.arange(0.0, end + 1.0, 10.0)
    m = cone_margins(coarse, plane)[kind]
    out = []
    for k in np.flatnonzero(np.sign(m[:-1]) != np.sign(m[1:])):
        fine = np.linspace(coarse[k], coarse[k + 1], 101)
        f = cone_margins(fine, plane)[kind]
        j = np.flatnonzero(np.sign(f[:-1]) != np.sign(f[1:]))[0]
        out.append(fine[j] + f[j] / (f[j] - f[j + 1]) * (fine[j + 1] - fine[j]))
    return np.array(out)


@pytest.mark.parametrize("kind", ["umbra", "penumbra"])
def test_entry_and_exit_against_the_shadow_cones(iss_day, kind):
    table = eclipses(iss_day)
    ours = table[table.kind == kind]
    assert (ours.body == "Earth").all()
    when = np.concatenate([ours.start.dropna(), ours.end.dropna()])
    got = np.sort(when - T0) / np.timedelta64(1, "s")
    expected = cone_transitions(kind, 86340.0)
    assert got.size == expected.size > 20
    assert np.abs(got - expected).max() < 0.01


def test_shadow_shorter_than_the_sampling():
    # An orbit whose plane is 0.14 deg short of grazing the shadow: an umbra
    # of 49 s, which no sample of a 150 s grid falls into.
    s = Sun.state(T0)[0]
    s /= np.linalg.norm(s)
    e = np.cross(s, [0.0, 0.0, 1.0])
    e /= np.linalg.norm(e)
    beta = math.asin(Earth.Re / SMA) - math.radians(0.14)
    h = math.sin(beta) * s + math.cos(beta) * e
    p = np.cross(h, s) / np.linalg.norm(np.cross(h, s))
    plane = (p, np.cross(h, p))
    eph = ephemeris(np.arange(0.0, 3 * 5560.0, 150.0), plane)
    assert (illumination(eph) > 0).all()
    table = eclipses(eph)
    umbra = table[table.kind == "umbra"]
    assert len(umbra) == 1 and 40 < umbra.duration.iloc[0].total_seconds() < 60
    for kind in ("umbra", "penumbra"):
        rows = table[table.kind == kind]
        got = np.sort(np.concatenate([rows.start, rows.end]) - T0) / np.timedelta64(1, "s")
        expected = cone_transitions(kind, 3 * 5560.0 - 150.0, plane)
        assert got.size == expected.size
        assert np.abs(got - expected).max() < 0.01


def test_illumination_follows_the_shadow(iss_day):
    table = eclipses(iss_day)
    lit = illumination(iss_day)
    assert lit.index.equals(pd.DatetimeIndex(iss_day.epoch.datetime64, name="epoch"))
    t = lit.index.to_numpy()

    def within(kind):
        rows = table[table.kind == kind]
        ends = rows.end.fillna(pd.Timestamp(t[-1]) + pd.Timedelta("1s"))
        return np.any([(t > a) & (t < b) for a, b in zip(rows.start, ends, strict=True)], axis=0)

    umbra, penumbra = within("umbra"), within("penumbra")
    assert umbra.any() and (penumbra & ~umbra).any()
    assert (lit[umbra] == 0).all()
    assert (lit[~penumbra] == 1).all()
    partial = lit[penumbra & ~umbra]
    assert ((partial > 0) & (partial < 1)).all()


def test_a_state_that_is_not_finite_is_not_called_lit(iss_day):
    r = iss_day.r.copy()
    r[5] = np.nan
    lit = illumination(StateVectorEphemeris(iss_day.epoch, r, iss_day.v, frame=iss_day.frame))
    assert np.isnan(lit.iloc[5]) and not lit.drop(lit.index[5]).isna().any()


def test_moon_shadow():
    t = Time(np.array([T0, T0 + np.timedelta64(60, "s")]))
    moon, _ = Moon.state(t)
    sun, _ = Sun.state(t)
    away = (moon - sun) / np.linalg.norm(moon - sun, axis=1)[:, None]
    r = moon + 2e6 * away  # 2000 km behind the Moon: inside its umbra
    eph = StateVectorEphemeris(t, r, np.zeros_like(r))
    assert (illumination(eph) == 1).all()
    assert (illumination(eph, moon=True) == 0).all()
    cut = eclipses(eph, moon=True)
    assert set(cut.body) == {"Moon"} and cut.cut.all() and cut.start.isna().all()


def test_oblate_earth_and_cut_periods(iss_day):
    sphere, oblate = eclipses(iss_day), eclipses(iss_day, oblate=True)
    shift = (oblate.start - sphere.start).dt.total_seconds()
    # The polar radius is 21 km smaller: a few seconds at most in LEO.
    assert (shift.abs() < 10).all() and (shift.abs() > 0.01).any()
    first = sphere.iloc[0]
    inside = iss_day[first.start + pd.Timedelta("1min") :]
    table = eclipses(inside)
    assert table.cut.iloc[0] and pd.isna(table.start.iloc[0]) and table.end.iloc[0] == first.end


def test_beta_and_sun_spacecraft_earth_angles():
    t = Time(np.array([T0, T0]))
    sun, _ = Sun.state(t[:1])
    s = sun[0] / np.linalg.norm(sun[0])
    side = np.cross(s, [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    # First orbit: the Sun in its plane; second: its normal towards the Sun.
    r = np.array([s, side]) * SMA
    v = np.array([side, np.cross(s, side)]) * 7.6e3
    beta = beta_angle(StateVectorEphemeris(t, r, v))
    np.testing.assert_allclose(beta.to_numpy(), [0.0, math.pi / 2], atol=1e-12)
    # Between the Earth and the Sun, then behind the Earth.
    angle = sun_spacecraft_earth_angle(StateVectorEphemeris(t, np.array([s, -s]) * SMA, v))
    np.testing.assert_allclose(angle.to_numpy(), [math.pi, 0.0], atol=1e-12)


def test_other_frames_are_accepted(iss_day):
    itrf = iss_day.transform_to(ITRF)
    pd.testing.assert_series_equal(illumination(itrf), illumination(iss_day), atol=1e-8, rtol=0)
    assert GCRF is iss_day.frame


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda e: eclipses("iss"), TypeError, "eph must be an ephemeris"),
        (lambda e: illumination(e, moon=1), TypeError, "moon must be True or False"),
        (lambda e: eclipses(e, oblate="yes"), TypeError, "oblate must be True or False"),
        (lambda e: eclipses(e[:1]), ValueError, "two or more epochs"),
    ],
)
def test_bad_input(iss_day, call, error, match):
    with pytest.raises(error, match=match):
        call(iss_day)


def test_shadow_plot(iss_day):
    from matplotlib import pyplot

    from astrovelkin.events import plot_shadow

    try:
        ax = plot_shadow(iss_day).axes[0]
        shaded = len(eclipses(iss_day))
        assert len(ax.patches) == shaded > 0
        np.testing.assert_array_equal(ax.lines[0].get_ydata(), 1.0 - illumination(iss_day).to_numpy())
    finally:
        pyplot.close("all")
