"""Numerical propagation: the integrator against exact Kepler motion, the
geopotential against the gradient of its potential, the forces against
independent integrations, many satellites, impulses, re-entry, bad input."""

import math

import erfa
import numpy as np
import pytest
from scipy.integrate import solve_ivp
from scipy.special import lpmv

import astrovelkin
from astrovelkin import _platform
from astrovelkin.bodies import Earth, Moon, Sun
from astrovelkin.frames import ITRF
from astrovelkin.propagation import SRP, Drag, ForceModel, _tables, j2_secular, kepler, propagate, read_icgem
from astrovelkin.state import StateVector, StateVectorEphemeris
from astrovelkin.state.coe import coe_from_sv
from astrovelkin.time import Time

T0 = Time("2024-03-01T00:00:00")


def circular(alt, inc_deg, epoch=T0, mass=500.0):
    r = Earth.Re + alt
    vc = math.sqrt(Earth.GM / r)
    i = math.radians(inc_deg)
    return StateVector(epoch, [r, 0, 0], [0, vc * math.cos(i), vc * math.sin(i)], mass=mass)


def elliptic(sma, ecc, inc_deg):
    rp = sma * (1 - ecc)
    vp = math.sqrt(Earth.GM * (1 + ecc) / rp)
    i = math.radians(inc_deg)
    return StateVector(T0, [rp, 0, 0], [0, vp * math.cos(i), vp * math.sin(i)])


# -- integrator -----------------------------------------------------------------


@pytest.mark.parametrize(
    "initial, limit",
    [(elliptic(Earth.Re + 600e3, 0.001, 51.6), 2e-3), (elliptic(26554e3, 0.74, 63.4), 0.1)],
    ids=["LEO", "Molniya"],
)
def test_two_body_matches_kepler_over_ten_days(initial, limit):
    epochs = T0 + np.linspace(-86400.0, 10 * 86400.0, 397)
    got = propagate(initial, epochs, ForceModel.two_body(), rtol=1e-13, atol=1e-9)
    want = kepler(initial, epochs)
    assert got.status == "complete" and got.size == epochs.size
    assert np.abs(got.r - want.r).max() < limit
    assert np.abs(got.v - want.v).max() < limit * 1e-3


def test_dense_output_between_fixed_steps_is_seventh_order_accurate():
    initial = elliptic(Earth.Re + 600e3, 0.01, 30)
    epochs = T0 + np.arange(0.0, 6000.0, 7.0)  # outputs inside the 60 s steps
    got = propagate(initial, epochs, ForceModel.two_body(), step=60.0)
    assert np.abs(got.r - kepler(initial, epochs).r).max() < 1e-5
    # The same steps, outputs only at their ends: identical there bit for bit.
    ends = T0 + np.arange(0.0, 6000.0, 420.0)
    coarse = propagate(initial, ends, ForceModel.two_body(), step=60.0)
    np.testing.assert_array_equal(coarse.r, got.r[::60])


def test_backwards_returns_to_the_initial_state():
    initial = circular(700e3, 98)
    tol = dict(rtol=1e-13, atol=1e-9)
    there = propagate(initial, T0 + 43200.0, ForceModel.j2(), **tol)
    back = propagate(there, T0, ForceModel.j2(), **tol)
    np.testing.assert_allclose(back.r[0], initial.r, atol=1e-4)
    np.testing.assert_allclose(back.v[0], initial.v, atol=1e-7)


def test_j2_node_drifts_at_the_secular_rate():
    initial = circular(700e3, 98)
    epochs = T0 + np.arange(0.0, 3 * 86400.0, 120.0)
    got = propagate(initial, epochs, ForceModel.j2())
    raan = np.unwrap(coe_from_sv(got.r, got.v)["raa"])
    measured = np.polyfit(epochs.tai_seconds_since(T0), raan, 1)[0]
    coe = coe_from_sv(initial.r, initial.v)
    n = math.sqrt(Earth.GM / coe["sma"][0] ** 3)
    secular = -1.5 * n * 1.0826261738522e-3 * (Earth.Re / coe["slr"][0]) ** 2 * math.cos(coe["inc"][0])
    assert measured == pytest.approx(secular, rel=0.02)
    analytic = j2_secular(initial, epochs)
    raan_analytic = np.unwrap(coe_from_sv(analytic.r, analytic.v)["raa"])
    assert np.polyfit(epochs.tai_seconds_since(T0), raan_analytic, 1)[0] == pytest.approx(secular, rel=1e-9)


# -- forces ----------------------------------------------------------------------


def potential(field, p):
    """The field's potential at p from its definition (SciPy's Legendre functions)."""
    x, y, z = p
    r = math.sqrt(x * x + y * y + z * z)
    sin_lat, lon = z / r, math.atan2(y, x)
    total = 0.0
    for n in range(field.degree + 1):
        for m in range(n + 1):
            k = n * (n + 1) // 2 + m
            norm = math.sqrt((2 - (m == 0)) * (2 * n + 1) * math.factorial(n - m) / math.factorial(n + m))
            legendre = norm * (-1) ** m * lpmv(m, n, sin_lat)  # without the Condon-Shortley phase
            total += (
                (field.radius / r) ** n * legendre * (field.c[k] * math.cos(m * lon) + field.s[k] * math.sin(m * lon))
            )
    return field.gm / r * total


@pytest.mark.parametrize(
    "position",
    [[7e6, 1e6, 2e6], [-3e6, 4e6, -5.5e6], [1e3, 2e3, 7.1e6], [4.2164e7, 0, 0]],
    ids=["LEO", "south", "pole", "GEO"],
)
def test_geopotential_is_the_gradient_of_its_potential(position):
    field = read_icgem(degree=9)
    p = np.array([position], dtype=float)
    a = np.empty_like(p)
    _platform._geopotential_acceleration(field.c, field.s, field.gm, field.radius, 9, 9, p, a)
    h = 0.5
    grad = [(potential(field, p[0] + h * e) - potential(field, p[0] - h * e)) / (2 * h) for e in np.eye(3)]
    assert np.abs(a[0] - grad).max() < 1e-7 * np.linalg.norm(a[0])


def test_geopotential_stays_finite_and_smooth_at_high_degree():
    field = read_icgem(degree=240)
    p = np.array([[6.9e6, 1e5, 1e5], [1.0, 1.0, 6.9e6], [4e6, 4e6, -3e6]])
    a = np.empty_like(p)
    _platform._geopotential_acceleration(field.c, field.s, field.gm, field.radius, 240, 240, p, a)
    low = np.empty_like(p)
    _platform._geopotential_acceleration(field.c, field.s, field.gm, field.radius, 240, 60, p, low)
    assert np.isfinite(a).all()
    # Orders beyond 60 add under 1e-4 of the acceleration, even at the surface.
    assert (np.linalg.norm(a - low, axis=1) < 1e-4 * np.linalg.norm(a, axis=1)).all()


@pytest.mark.parametrize("body", [Sun, Moon], ids=["Sun", "Moon"])
def test_third_body_matches_an_independent_integration(body):
    """GEO for a day with the Earth's point mass and the Sun or the Moon:
    against SciPy integrating the same forces with the body's own state
    (DE421) at every evaluation."""
    initial = circular(42164e3 - Earth.Re, 0.1)
    epochs = T0 + np.array([0.0, 43200.0, 86400.0])
    model = ForceModel(gravity=None, sun=body is Sun, moon=body is Moon)
    got = propagate(initial, epochs, model, rtol=1e-12, atol=1e-6)

    def f(t, y):
        s, r = body.state(T0 + t)[0], y[:3]
        d = s - r
        a = -Earth.GM * r / np.linalg.norm(r) ** 3 + body.GM * (d / np.linalg.norm(d) ** 3 - s / np.linalg.norm(s) ** 3)
        return np.concatenate([y[3:], a])

    ref = solve_ivp(f, (0, 86400.0), np.concatenate([initial.r, initial.v]), method="DOP853", rtol=1e-12, atol=1e-6)
    two_body = kepler(initial, epochs)
    # Within 0.1 mm; the Moon from ERFA's series instead of DE421 is 9 cm off.
    assert np.linalg.norm(got.r[-1] - ref.y[:3, -1]) < 0.01
    assert np.linalg.norm(got.r[-1] - two_body.r[-1]) > 100.0  # the body's effect is there


def test_jacobi_integral_is_conserved_in_a_uniformly_rotating_field():
    model = ForceModel(gravity=(20, 20), sun=False, moon=False)
    model._uniform_rotation = True
    initial = circular(500e3, 51.6)
    epochs = T0 + np.arange(0.0, 86401.0, 3600.0)
    got = propagate(initial, epochs, model, rtol=1e-12, atol=1e-7)
    field = read_icgem(degree=20, mjd=float(T0.mjd("tt")))  # the coefficients at the first output epoch
    # In the frame turning with the field: v_rot^2 / 2 - w^2 (x^2 + y^2) / 2 - U.
    w = 2 * math.pi * 1.00273781191135448 / 86400.0
    theta = w * epochs.tai_seconds_since(_tables.ORIGIN)  # the field's angle from GCRF
    c, s = np.cos(theta), np.sin(theta)
    x = c * got.r[:, 0] + s * got.r[:, 1]
    y = -s * got.r[:, 0] + c * got.r[:, 1]
    vx = c * got.v[:, 0] + s * got.v[:, 1] + w * y
    vy = -s * got.v[:, 0] + c * got.v[:, 1] - w * x
    u = np.array([potential(field, (xi, yi, zi)) for xi, yi, zi in zip(x, y, got.r[:, 2], strict=True)])
    jacobi = 0.5 * (vx**2 + vy**2 + got.v[:, 2] ** 2) - 0.5 * w**2 * (x**2 + y**2) - u
    assert np.ptp(jacobi) < 1e-11 * abs(jacobi[0])  # 9e-13 seen; two-body energy: 8e-13


def test_drag_lowers_the_orbit_and_srp_moves_it():
    initial = circular(300e3, 51.6, mass=100.0)
    epochs = T0 + np.array([0.0, 21600.0])
    base = propagate(initial, epochs, ForceModel(gravity=None, sun=False, moon=False))
    drag = propagate(initial, epochs, ForceModel(gravity=None, sun=False, moon=False, drag=Drag(area=2.0)))
    srp = propagate(initial, epochs, ForceModel(gravity=None, sun=False, moon=False, srp=SRP(area=2.0)))
    energy = [0.5 * np.sum(e.v[-1] ** 2) - Earth.GM / np.linalg.norm(e.r[-1]) for e in (base, drag)]
    assert energy[1] < energy[0]
    assert 1e3 < np.linalg.norm(drag.r[-1] - base.r[-1]) < 1e6
    assert 1e-2 < np.linalg.norm(srp.r[-1] - base.r[-1]) < 1e3


# -- many satellites, impulses, re-entry ----------------------------------------------


def test_many_satellites_are_identical_for_any_thread_count():
    initials = [circular(400e3 + 50e3 * k, 10.0 * k) for k in range(8)]
    epochs = T0 + np.linspace(0.0, 7200.0, 5)
    model = ForceModel(gravity=(8, 8))
    before = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(1)
        one = propagate(initials, epochs, model)
        astrovelkin.set_num_threads(4)
        four = propagate(initials, epochs, model)
    finally:
        astrovelkin.set_num_threads(before)
    single = propagate(initials[3], epochs, model)
    for a, b in zip(one, four, strict=True):
        assert np.array_equal(a.r, b.r) and np.array_equal(a.v, b.v)
    assert np.array_equal(one[3].r, single.r)


def test_impulses_in_rtn_and_gcrf():
    initial = circular(700e3, 98)
    t1 = T0 + 1800.0
    epochs = T0 + np.array([0.0, 1800.0, 3600.0])
    model = ForceModel.two_body()
    got = propagate(initial, epochs, model, impulses=[(t1, [0.0, 10.0, 0.0], "RTN")])
    # By hand: to t1, add 10 m/s along the velocity (circular: T is along v), on to the end.
    mid = propagate(initial, t1, model)
    dv = 10.0 * mid.v[0] / np.linalg.norm(mid.v[0])
    after = StateVector(t1, mid.r[0], mid.v[0] + dv)
    np.testing.assert_allclose(got.v[1], after.v, atol=1e-9)  # the state after the impulse at its epoch
    end = propagate(after, epochs[2:], model)
    np.testing.assert_allclose(got.r[2], end.r[0], atol=1e-6)
    gcrf = propagate(initial, epochs, model, impulses=[(t1, dv, "GCRF")])
    np.testing.assert_allclose(gcrf.r, got.r, atol=1e-6)
    # Backwards through the impulse undoes it.
    back = propagate(StateVectorEphemeris(epochs[2:], got.r[2:], got.v[2:]), epochs, model, impulses=[(t1, dv, "GCRF")])
    np.testing.assert_allclose(back.r[0], initial.r, atol=1e-3)


def test_reentry_ends_with_the_last_state_without_losing_the_others():
    falling = circular(180e3, 51.6, mass=1.0)
    flying = circular(700e3, 51.6, mass=1.0)
    model = ForceModel(gravity=(4, 4), sun=False, moon=False, drag=Drag(area=5.0))
    epochs = T0 + np.arange(0.0, 86400.0, 600.0)
    down, up = propagate([falling, flying], epochs, model)
    assert up.status == "complete" and up.size == epochs.size
    assert down.status.startswith("re-entry: below 100 km at ")
    assert 1 < down.size < epochs.size
    alt = np.linalg.norm(down.r, axis=1) - Earth.Re
    assert alt[-1] < 110e3 < alt[-2]
    assert down.epoch[-1] > down.epoch[-2] and str(down.epoch.isot()[-1]) in down.status


def test_a_failed_step_ends_with_the_last_state_and_says_why():
    # Falling straight through the centre (no re-entry altitude): the steps
    # shrink to nothing at the singularity.
    falling = StateVector(T0, [7e6, 0, 0], [-1000.0, 0, 0])
    got = propagate(falling, T0 + np.arange(0.0, 3600.0, 60.0), ForceModel.two_body(), min_altitude=-math.inf)
    assert got.status.startswith("failed step (step size below the resolution of the time) at 2024-03-01T00:1")
    assert np.isfinite(got.r).all() and np.linalg.norm(got.r[-1]) < 1e3 < np.linalg.norm(got.r[-2])


# -- bad input ------------------------------------------------------------------------


def test_malformed_or_short_gravity_files(tmp_path):
    good = "end_of_head\ngfc 0 0 1.0 0.0\ngfc 1 0 0.0 0.0\n"
    header = "earth_gravity_constant 3.986004415E+14\nradius 6378136.3\nmax_degree 2\n"
    bad = tmp_path / "bad.gfc"
    bad.write_text(header + good + "gfc 2 x 1.0 0.0\n")
    with pytest.raises(ValueError, match=r"bad.gfc, line 7: expected 'gfc L M C S"):
        ForceModel(gravity=(2, 2), gravity_file=bad)
    short = tmp_path / "short.gfc"
    short.write_text(header + good)
    with pytest.raises(ValueError, match="gravity: degree 4 asked, but the field short.gfc goes to degree 2"):
        ForceModel(gravity=(4, 4), gravity_file=short)
    with pytest.raises(ValueError, match="gravity: degree must be 0 or more, got -1"):
        read_icgem(short, degree=-1)
    with pytest.raises(ValueError, match="no end_of_head"):
        ForceModel(gravity=(2, 2), gravity_file=tmp_path.joinpath("x.gfc").write_text(header) and tmp_path / "x.gfc")


@pytest.mark.parametrize(
    "change, error, message",
    [
        (
            dict(initial=StateVector(T0, [6.0e6, 0, 0], [0, 7e3, 0])),
            ValueError,
            "initial: the position .* inside the Earth",
        ),
        (
            dict(initial=StateVector(T0, [6778.137, 0, 0], [0, 7.7, 0])),
            ValueError,
            r"inside the Earth \(given in km\? positions are in metres\)",
        ),
        (
            dict(initial=StateVector(T0, [7e6, 0, 0], [0, 7.5e3, 0]), model=ForceModel(srp=SRP(area=1.0))),
            ValueError,
            r"^initial: its mass is unknown; give the mass of the SRP",
        ),
        (dict(initial=StateVector(T0, [7e6, math.nan, 0], [0, 7e3, 0])), ValueError, "initial holds NaN or infinite"),
        (dict(initial=StateVector(T0, [7e6, 0, 0], [0, math.inf, 0])), ValueError, "initial holds NaN or infinite"),
        (dict(epochs=T0 + np.array([60.0, 0.0])), ValueError, "epochs must be in ascending order"),
        (dict(rtol=0.0), ValueError, "rtol must be a finite number > 0"),
        (dict(atol=-1e-3), ValueError, "atol must be a finite number > 0"),
        (dict(step=math.nan), ValueError, "step must be a finite number > 0"),
        (dict(impulses=[(T0, [1, 0, 0], "ITRF")]), ValueError, r"impulses\[0\]: the frame must be 'GCRF' or 'RTN'"),
        (dict(impulses=None), TypeError, r"impulses must be a sequence of \(epoch, dv, frame\)"),
        (dict(model="J2"), TypeError, "model must be a ForceModel"),
        (dict(min_altitude=math.nan), ValueError, "min_altitude must be a height"),
        (
            dict(model=ForceModel(drag=Drag(area=1.0, mass=10.0)), min_altitude=50e3),
            ValueError,
            "min_altitude 50000 m is below the range of the atmosphere model",
        ),
    ],
    ids=[
        "inside",
        "km",
        "unknown mass",
        "nan",
        "inf",
        "unsorted",
        "rtol",
        "atol",
        "step",
        "impulse-frame",
        "impulses",
        "model",
        "min-alt",
        "atmosphere",
    ],
)
def test_bad_input_names_the_argument(change, error, message):
    args = dict(initial=circular(500e3, 45), epochs=T0 + np.array([0.0, 60.0]), model=ForceModel.two_body())
    args.update(change)
    with pytest.raises(error, match=message):
        propagate(args.pop("initial"), args.pop("epochs"), **args)


def test_initial_state_forms_and_frames_agree():
    record = circular(600e3, 51.6, mass=42.0)
    epochs = T0 + np.array([-600.0, 0.0, 3000.0])
    model = ForceModel(gravity=(4, 4), sun=False, moon=False)
    want = propagate(record, epochs, model)
    itrf = StateVectorEphemeris(T0, record.r.reshape(1, 3), record.v.reshape(1, 3), mass=42.0).transform_to(ITRF)
    forms = [
        StateVectorEphemeris(T0, record.r.reshape(1, 3), record.v.reshape(1, 3), mass=42.0),
        itrf,
        (T0, record.r, record.v),
    ]
    for form in forms:
        got = propagate(form, epochs, model)
        np.testing.assert_allclose(got.r, want.r, atol=1e-6)
    assert np.array_equal(want.mass, [42.0] * 3) and want.frame.name == "GCRF"
    in_itrf = propagate(record, epochs, model, frame="ITRF")
    np.testing.assert_allclose(in_itrf.r, want.transform_to(ITRF).r, atol=1e-9)


def test_relativity_advances_the_perigee_at_the_schwarzschild_rate():
    initial = elliptic(12000e3, 0.3, 30)
    epochs = T0 + np.arange(0.0, 10 * 86400.0, 300.0)
    without = propagate(initial, epochs, ForceModel.two_body(), rtol=1e-13, atol=1e-9)
    model = ForceModel.two_body()
    model.relativity = True
    with_gr = propagate(initial, epochs, model, rtol=1e-13, atol=1e-9)
    drift = np.unwrap(coe_from_sv(with_gr.r, with_gr.v)["arp"]) - np.unwrap(coe_from_sv(without.r, without.v)["arp"])
    measured = np.polyfit(epochs.tai_seconds_since(T0), drift, 1)[0]
    a, e, c = 12000e3, 0.3, 299792458.0
    expected = 3 * Earth.GM**1.5 / (c**2 * a**2.5 * (1 - e**2))
    assert measured == pytest.approx(expected, rel=0.05)


def test_srp_pushes_away_from_the_sun_at_the_cannonball_rate():
    # A GEO satellite on the Sun's side, 100 s in identical fixed steps with
    # and without SRP: the difference is a t^2 / 2 along Sun -> satellite.
    sun = Sun.state(T0)[0]
    toward = sun / np.linalg.norm(sun)
    r = 42164e3 * toward
    v = np.cross([0.0, 0.0, 1.0], toward)
    initial = StateVector(T0, r, math.sqrt(Earth.GM / 42164e3) * v / np.linalg.norm(v), mass=1000.0)
    epochs = T0 + np.array([0.0, 100.0])
    plain = propagate(initial, epochs, ForceModel(gravity=None, sun=False, moon=False), step=10.0)
    pushed = propagate(initial, epochs, ForceModel(gravity=None, sun=False, moon=False, srp=SRP(20.0, 1.5)), step=10.0)
    d = pushed.r[-1] - plain.r[-1]
    away = (r - sun) / np.linalg.norm(r - sun)
    accel = 4.56e-6 * 1.5 * 20.0 / 1000.0 * (erfa.DAU / np.linalg.norm(r - sun)) ** 2
    assert np.dot(d, away) == pytest.approx(0.5 * accel * 100.0**2, rel=1e-3)
    assert np.linalg.norm(d - np.dot(d, away) * away) < 1e-3 * np.linalg.norm(d)


def test_drag_over_the_pole_matches_the_harris_priester_density():
    # Over the pole the co-rotating air is still and the height is |z| - b;
    # the bulge's apex (the Sun's declination) sets cos(psi) = sin(dec).
    from astrovelkin.frames import GCRF

    b, h = 6378137.0 * (1 - 1 / 298.257223563), 400e3
    zero = np.zeros((1, 3))
    r, _ = ITRF.transform_to(GCRF, T0, np.array([[0.0, 0.0, b + h]]), zero)
    sun_itrf = Sun.state(T0, ITRF)[0]
    sin_dec = sun_itrf[2] / np.linalg.norm(sun_itrf)
    side = np.cross(r[0], [1.0, 0.0, 0.0])
    v = math.sqrt(Earth.GM / (b + h)) * side / np.linalg.norm(side)
    initial = StateVector(T0, r[0], v, mass=100.0)
    epochs = T0 + np.array([0.0, 2.0])
    bare = dict(gravity=None, sun=False, moon=False)
    plain = propagate(initial, epochs, ForceModel(**bare), step=0.5)
    dragged = propagate(initial, epochs, ForceModel(**bare, drag=Drag(area=10.0, cd=2.0, exponent=4)), step=0.5)
    rho = 2.249e-12 + (7.492e-12 - 2.249e-12) * ((1 + sin_dec) / 2) ** 2
    decel = 0.5 * rho * 2.0 * 10.0 / 100.0 * np.dot(v, v)
    d = dragged.r[-1] - plain.r[-1]
    assert np.dot(d, -v / np.linalg.norm(v)) == pytest.approx(0.5 * decel * 2.0**2, rel=2e-3)
