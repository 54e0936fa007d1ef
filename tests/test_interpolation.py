"""interpolate() of the three ephemeris classes: accuracy against two-body
motion computed here independently of the library, samples returned at their
own epochs, elements through revolutions, longitudes through the wrap,
masses, leap seconds, and the refusals."""

import numpy as np
import pytest

from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2024-03-20T00:00:00", "ns")
ORIENTATION = dict(inc=0.9, raa=1.1, arp=0.3)


def at(ns):
    """Epochs at the given nanoseconds after T0."""
    return T0 + np.asarray(ns, dtype=np.int64).astype("timedelta64[ns]")


def two_body(a, e, t, M0=0.2, inc=0.9, raa=1.1, arp=0.3):
    """Positions and velocities of an ellipse at t seconds after T0: Kepler's
    equation by Newton's method in float64 (converged to rounding for these
    eccentricities), perifocal vectors rotated by the orientation angles."""
    t = np.asarray(t, dtype=float)
    M = np.remainder(M0 + np.sqrt(GM / a**3) * t, 2 * np.pi)
    E = M.copy()
    for _ in range(30):
        E = E - (E - e * np.sin(E) - M) / (1 - e * np.cos(E))
    cE, sE, b = np.cos(E), np.sin(E), np.sqrt(1 - e * e)
    rad = a * (1 - e * cE)
    cO, sO, ci, si, cw, sw = np.cos(raa), np.sin(raa), np.cos(inc), np.sin(inc), np.cos(arp), np.sin(arp)
    P = np.array([cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si])
    Q = np.array([-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si])
    r = np.outer(a * (cE - e), P) + np.outer(a * b * sE, Q)
    v = np.outer(-np.sqrt(GM * a) / rad * sE, P) + np.outer(np.sqrt(GM * a) / rad * b * cE, Q)
    return r, v


# orbit, step [s], samples, method, degree, bounds (position [m], velocity
# [m/s]) away from the ends and within the end windows
ACCURACY = {
    "LEO 60 s Lagrange 8": ((7000e3, 0.001), 60, 1441, "lagrange", 8, (1e-6, 1e-9), (3e-6, 4e-9)),
    "GEO 10 min Lagrange 8": ((42164e3, 0.0002), 600, 433, "lagrange", 8, (1e-6, 1e-10), (1e-6, 1e-10)),
    "LEO 120 s Hermite 7": ((7000e3, 0.001), 120, 721, "hermite", 7, (1e-5, 3e-7), (2e-5, 1e-6)),
}


@pytest.mark.parametrize("case", ACCURACY.values(), ids=ACCURACY.keys())
def test_accuracy_against_two_body_motion(case):
    (a, e), step, n, method, degree, inner_bound, end_bound = case
    ts = np.arange(n) * step
    r, v = two_body(a, e, ts)
    eph = StateVectorEphemeris(at(ts * 10**9), r, v)
    ns = np.sort(np.random.default_rng(5).integers(0, ts[-1] * 10**9, 20_000))
    out = eph.interpolate(at(ns), method=method, degree=degree)
    r_ref, v_ref = two_body(a, e, ns / 1e9)
    dr = np.linalg.norm(out.r - r_ref, axis=1)
    dv = np.linalg.norm(out.v - v_ref, axis=1)
    half = (degree + 1) // (2 if method == "lagrange" else 4)  # samples on each side of a centred window
    inner = (ns >= half * step * 10**9) & (ns <= (n - 1 - half) * step * 10**9)
    assert dr[inner].max() <= inner_bound[0] and dv[inner].max() <= inner_bound[1]
    assert dr.max() <= end_bound[0] and dv.max() <= end_bound[1]
    # Targets in any order give the same states.
    shuffled = np.random.default_rng(6).permutation(ns.size)
    again = eph.interpolate(at(ns[shuffled]), method=method, degree=degree)
    assert np.array_equal(again.r, out.r[shuffled]) and np.array_equal(again.v, out.v[shuffled])


def keplerian_coe(ts, a=7000e3, e=0.01, mass=np.nan):
    """A Keplerian element series: constant elements, mean anomaly linear in time."""
    mea = 0.2 + np.sqrt(GM / a**3) * ts
    return COEEphemeris(
        at(ts * 10**9),
        ecc=np.full(ts.size, e),
        sma=np.full(ts.size, a),
        mea=np.remainder(mea + np.pi, 2 * np.pi) - np.pi,
        mass=mass,
        **{k: np.full(ts.size, x) for k, x in ORIENTATION.items()},
    )


@pytest.mark.parametrize("step", [60, 2400, 7000], ids=["60 s", "0.4 rev", "1.2 rev"])
def test_keplerian_elements_are_reproduced_through_revolutions(step):
    # The mean anomaly is unwrapped with the mean motion, so even samples
    # more than a revolution apart give the orbit to rounding.
    ts = np.arange(40) * float(step)
    coe = keplerian_coe(ts)
    ns = (ts[4:-5, None] * 10**9 + np.array([[1, step * 10**9 // 3, step * 10**9 - 7]])).reshape(-1)
    out = coe.interpolate(at(ns))
    r_ref, v_ref = two_body(7000e3, 0.01, ns / 1e9)
    sv = out.to_sv()
    assert np.abs(sv.r - r_ref).max() < 1e-6
    assert np.abs(sv.v - v_ref).max() < 1e-9
    assert np.allclose(out.ecc, 0.01, rtol=1e-14, atol=0) and np.allclose(out.sma, 7000e3, rtol=1e-14, atol=0)
    assert ((out.raa >= 0) & (out.raa < 2 * np.pi)).all()


def test_eccentricities_dipping_below_zero_give_the_same_orbit():
    # ecc = 1e-6 ((t / 60)^2 - 0.2): positive at every sample (t = +-30 s,
    # +-90 s, ...), negative between the middle two, where the interpolant
    # (which reproduces the quadratic) stands for the orbit (-ecc, arp + pi).
    def ecc(t):
        return 1e-6 * ((t / 60) ** 2 - 0.2)

    ts = 60.0 * (np.arange(12) - 5.5)
    n = np.sqrt(GM / 7000e3**3)
    coe = COEEphemeris(
        at((ts - ts[0]) * 1e9),
        ecc=ecc(ts),
        sma=np.full(12, 7000e3),
        mea=np.remainder(0.2 + n * ts + np.pi, 2 * np.pi) - np.pi,
        **{k: np.full(12, x) for k, x in ORIENTATION.items()},
    )
    t = np.array([-20.0, 0.0, 7.0, 25.0])
    out = coe.interpolate(at((t - ts[0]) * 1e9))
    r_ref, v_ref = two_body(7000e3, ecc(t), t)
    assert (out.ecc >= 0).all() and out.ecc[1] == pytest.approx(2e-7, rel=1e-6)
    sv = out.to_sv()
    assert np.abs(sv.r - r_ref).max() < 1e-6 and np.abs(sv.v - v_ref).max() < 1e-9


def test_hyperbolic_elements_are_interpolated_without_revolutions():
    a, e = -20000e3, 1.5
    n = np.sqrt(GM / -(a**3))
    ts = np.arange(30) * 300.0
    mea = -1.0 + n * ts  # e sinh H - H, growing
    coe = COEEphemeris(
        at(ts * 10**9),
        ecc=np.full(30, e),
        sma=np.full(30, a),
        mea=mea,
        inc=np.full(30, 0.5),
        raa=np.full(30, 0.1),
        arp=np.full(30, 0.2),
    )
    mid = (ts[10] + 150) * 1e9
    out = coe.interpolate(at([mid]))
    ref = COEEphemeris(at([mid]), ecc=[e], sma=[a], mea=[-1.0 + n * mid / 1e9], inc=[0.5], raa=[0.1], arp=[0.2])
    assert out.tra == pytest.approx(ref.tra, abs=1e-12)


def geo_series(ts):
    """A longitude that wraps every 20 minutes, a latitude and an altitude
    oscillating, with their exact rates."""
    w, u = 2 * np.pi / 1200.0, 2 * np.pi / 5400.0
    lon = np.remainder(2.0 + w * ts + np.pi, 2 * np.pi) - np.pi
    return dict(
        lon=lon,
        lat=0.8 * np.sin(u * ts),
        alt=500e3 + 1e4 * np.cos(u * ts),
        lon_dot=np.full(ts.size, w),
        lat_dot=0.8 * u * np.cos(u * ts),
        alt_dot=-1e4 * u * np.sin(u * ts),
    )


EARTH_RATE = 7.292115e-5  # [rad/s]


def earth_fixed(r, v, t):
    """Inertial states at t seconds as states in a frame turning with the Earth."""
    c, s = np.cos(EARTH_RATE * t), np.sin(EARTH_RATE * t)
    x, y = c * r[:, 0] + s * r[:, 1], -s * r[:, 0] + c * r[:, 1]
    vx, vy = c * v[:, 0] + s * v[:, 1] + EARTH_RATE * y, -s * v[:, 0] + c * v[:, 1] - EARTH_RATE * x
    return np.stack([x, y, r[:, 2]], axis=1), np.stack([vx, vy, v[:, 2]], axis=1)


@pytest.mark.parametrize("inc_deg", [51.6, 98.0, 89.9], ids=["ISS", "SSO", "polar"])
@pytest.mark.parametrize("method, degree", [("lagrange", 8), ("hermite", 7)])
def test_geodetic_interpolation_is_as_accurate_as_state_vectors_near_the_poles(inc_deg, method, degree):
    # 700 km, sampled every 60 s over two revolutions: the longitude crosses
    # the wrap and, at 89.9 deg, sweeps by nearly pi at each pole.
    inc = np.radians(inc_deg)
    ts = np.arange(200) * 60.0
    r, v = earth_fixed(*two_body(7078e3, 0.001, ts, inc=inc), ts)
    samples = WGS84.geodetic_state_from_state_vector(r, v)
    geo = GeoStateEphemeris(at(ts * 10**9), **{k: samples[k] for k in samples.dtype.names})
    t = np.sort(np.random.default_rng(3).uniform(ts[5], ts[-6], 2000))
    out = geo.interpolate(at(t * 1e9), method=method, degree=degree)
    r_ref, v_ref = earth_fixed(*two_body(7078e3, 0.001, t, inc=inc), t)
    g = np.zeros(t.size, dtype=samples.dtype)
    for k in samples.dtype.names:
        g[k] = getattr(out, k)
    r_out, v_out = WGS84.state_vector_from_geodetic_state(g)
    # About the floor of the geodetic conversions (1e-12 of the radius).
    assert np.linalg.norm(r_out - r_ref, axis=1).max() < 2e-5
    assert np.linalg.norm(v_out - v_ref, axis=1).max() < 1e-7
    assert np.abs(out.lon).max() <= np.pi and np.abs(out.lat).max() <= np.pi / 2


def all_kinds():
    ts = np.arange(12) * 60.0
    r, v = two_body(7000e3, 0.001, ts)
    mass = 1000.0 - ts / 60
    return [
        StateVectorEphemeris(at(ts * 10**9), r, v, mass=mass),
        keplerian_coe(ts, mass=mass),
        GeoStateEphemeris(at(ts * 10**9), mass=mass, **geo_series(ts)),
    ]


FIELDS = {
    StateVectorEphemeris: ("r", "v", "mass"),
    COEEphemeris: ("ecc", "sma", "inc", "raa", "arp", "tra", "slr", "mass"),
    GeoStateEphemeris: ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "mass"),
}


@pytest.mark.parametrize("method", ["lagrange", "hermite"])
def test_own_epochs_give_the_samples_exactly(method):
    for eph in all_kinds():
        if method == "hermite" and isinstance(eph, COEEphemeris):
            continue
        degree = 8 if method == "lagrange" else 7
        out = eph.interpolate(eph.epoch[::-1], method=method, degree=degree)  # any order
        assert type(out) is type(eph)
        for name in FIELDS[type(eph)]:
            assert np.array_equal(getattr(out, name), getattr(eph, name)[::-1]), (type(eph).__name__, name)
        # Without a degree, each method takes its own default (Hermite's is odd).
        t = eph.epoch[:1].int64 + np.int64(30 * 10**9)
        plain = eph.interpolate(Time(t.view("datetime64[ns]")), method=method)
        given = eph.interpolate(Time(t.view("datetime64[ns]")), method=method, degree=degree)
        for name in FIELDS[type(eph)]:
            assert np.array_equal(getattr(plain, name), getattr(given, name), equal_nan=True), name


def test_masses_are_linear_and_unknown_masses_stay_unknown():
    ts = np.arange(12) * 60.0
    r, v = two_body(7000e3, 0.001, ts)
    mass = 1000.0 - (ts / 60) ** 2
    eph = StateVectorEphemeris(at(ts * 10**9), r, v, mass=mass)
    out = eph.interpolate(at([90 * 10**9, 600 * 10**9 + 15 * 10**9]))
    assert out.mass.tolist() == [997.5, 900.0 - 0.25 * 21]  # (1 + 4) / 2 below 1000; a quarter from 900 to 879
    assert np.isnan(StateVectorEphemeris(at(ts * 10**9), r, v).interpolate(at([90 * 10**9])).mass).all()


def test_elapsed_time_is_tai_across_a_leap_second():
    # 2016-12-31 ends with a leap second: the samples 60 s apart in UTC are
    # 61 s apart in TAI there. A uniform motion in TAI is interpolated exactly.
    utc = np.datetime64("2016-12-31T23:58:00", "ns") + np.arange(4) * np.timedelta64(60, "s")
    tai = Time(utc).tai_seconds_since()
    r = np.zeros((4, 3))
    r[:, 0] = 1000.0 * tai
    eph = StateVectorEphemeris(utc, r, np.tile([1000.0, 0, 0], (4, 1)))
    target = np.datetime64("2016-12-31T23:59:59.5", "ns") + np.timedelta64(1, "s")  # 00:00:00.5
    out = eph.interpolate([target], degree=1)
    assert out.r[0, 0] == pytest.approx(1000.0 * Time([target]).tai_seconds_since(Time(utc[0]))[0], abs=1e-9)


def test_edges_one_sample_empty_targets_and_extrapolation():
    eph = StateVectorEphemeris(at([0]), [[7e6, 0, 0]], [[0, 7.5e3, 0]])
    assert np.array_equal(eph.interpolate(eph.epoch, degree=0).r, eph.r)
    assert eph.interpolate(at([10**9]), degree=0, extrapolate=True).r.tolist() == [[7e6, 0, 0]]
    assert eph.interpolate(at([10**9]), method="hermite", degree=1, extrapolate=True).r.tolist() == [[7e6, 7.5e3, 0]]
    sv = all_kinds()[0]
    assert (
        sv.interpolate(
            at(
                [],
            )
        ).size
        == 0
    )
    late = sv.epoch.int64[-1] - T0.astype(np.int64) + 10**9
    out = sv.interpolate(at([late]), extrapolate=True)
    r_ref, _ = two_body(7000e3, 0.001, [late / 1e9])
    assert np.abs(out.r - r_ref).max() < 1e-5


def sv_with_epochs(ns):
    n = len(ns)
    return StateVectorEphemeris(at(ns), np.ones((n, 3)) * 7e6, np.ones((n, 3)))


REFUSALS = {
    "not increasing": (
        lambda: sv_with_epochs(np.array([0, 60, 60, 120]) * 10**9),
        dict(epochs=at([30])),
        ValueError,
        r"must increase strictly; epoch 2 \(2024-03-20T00:01:00\) does not follow epoch 1",
    ),
    "outside the span": (
        lambda: sv_with_epochs(np.arange(10) * 60 * 10**9),
        dict(epochs=at([-1])),
        ValueError,
        r"epoch 2024-03-19T23:59:59.999999999 lies outside the span of the ephemeris, "
        r"2024-03-20T00:00:00 to 2024-03-20T00:09:00 \(pass extrapolate=True",
    ),
    "degree too high": (
        lambda: sv_with_epochs(np.arange(5) * 60 * 10**9),
        dict(epochs=at([30])),
        ValueError,
        r"degree 8 \(lagrange\) needs 9 samples, the ephemeris has 5",
    ),
    "hermite degree too high": (
        lambda: sv_with_epochs(np.arange(3) * 60 * 10**9),
        dict(epochs=at([30]), method="hermite", degree=7),
        ValueError,
        r"degree 7 \(hermite\) needs 4 samples, the ephemeris has 3",
    ),
    "even hermite degree": (
        lambda: sv_with_epochs(np.arange(10) * 60 * 10**9),
        dict(epochs=at([30]), method="hermite", degree=8),
        ValueError,
        r"the Hermite degree must be odd \(2 x samples - 1\), got 8",
    ),
    "unknown method": (
        lambda: sv_with_epochs(np.arange(10) * 60 * 10**9),
        dict(epochs=at([30]), method="spline"),
        ValueError,
        r"method must be 'lagrange' or 'hermite', got 'spline'",
    ),
    "degree not an integer": (
        lambda: sv_with_epochs(np.arange(10) * 60 * 10**9),
        dict(epochs=at([30]), degree=8.0),
        TypeError,
        r"degree must be an integer, got float",
    ),
    "negative degree": (
        lambda: sv_with_epochs(np.arange(10) * 60 * 10**9),
        dict(epochs=at([30]), degree=-1),
        ValueError,
        r"degree must be 0 or more, got -1",
    ),
    "elements by hermite": (
        lambda: keplerian_coe(np.arange(10) * 60.0),
        dict(epochs=at([30]), method="hermite"),
        ValueError,
        r"COEEphemeris.interpolate: method 'hermite' needs rates of the elements",
    ),
    "ellipse and hyperbola": (
        lambda: COEEphemeris(
            at(np.arange(10) * 60 * 10**9),
            ecc=np.r_[np.full(5, 0.5), np.full(5, 1.5)],
            sma=np.r_[np.full(5, 7e6), np.full(5, -7e6)],
            tra=np.zeros(10),
            inc=np.zeros(10),
            raa=np.zeros(10),
            arp=np.zeros(10),
        ),
        dict(epochs=at([30])),
        ValueError,
        r"must be all ellipses \(ecc < 1\) or all hyperbolas",
    ),
    "extrapolated past ecc = 1": (
        lambda: COEEphemeris(
            at(np.arange(10) * 60 * 10**9),
            ecc=0.99 + 0.001 * np.arange(10),
            sma=np.full(10, 7e6),
            tra=np.zeros(10),
            inc=np.zeros(10),
            raa=np.zeros(10),
            arp=np.zeros(10),
        ),
        dict(epochs=at([900 * 10**9]), extrapolate=True),
        ValueError,
        r"at 2024-03-20T00:15:00 the interpolated elements are no ellipse \(ecc 1\.005",
    ),
    "unknown eccentricity": (
        lambda: COEEphemeris(
            at(np.arange(10) * 60 * 10**9),
            ecc=np.r_[np.nan, np.full(9, 0.1)],
            sma=np.full(10, 7e6),
            tra=np.zeros(10),
            inc=np.zeros(10),
            raa=np.zeros(10),
            arp=np.zeros(10),
        ),
        dict(epochs=at([30])),
        ValueError,
        r"or has unknown \(NaN\) eccentricities",
    ),
    "no samples": (
        lambda: sv_with_epochs([]),
        dict(epochs=at([30]), degree=0),
        ValueError,
        r"degree 0 \(lagrange\) needs 1 samples, the ephemeris has 0",
    ),
}


@pytest.mark.parametrize("make, kwargs, exc, message", REFUSALS.values(), ids=REFUSALS.keys())
def test_refusals(make, kwargs, exc, message):
    eph = make()
    with pytest.raises(exc, match=message):
        eph.interpolate(kwargs.pop("epochs"), **kwargs)


def test_method_is_published_under_the_module_and_class():
    for cls in (StateVectorEphemeris, COEEphemeris, GeoStateEphemeris):
        assert cls.interpolate.__module__ == "astrovelkin.state.ephemeris"
        assert cls.interpolate.__qualname__ == f"{cls.__name__}.interpolate"
        assert "Raises" in cls.interpolate.__doc__
