"""Geodetic conversion of the ellipsoids, checked against independent
references: the forward map and an inversion by a different method, both in
40-digit arithmetic (mpmath), never against our own inverse alone."""

import erfa
import mpmath as mp
import numpy as np
import pytest

from astrovelkin.datamodel import GeoState_dt
from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS84, Ellipsoid

mp.mp.dps = 40
GEO = 42164e3
B = WGS84.b


def exact_forward(ell, lon, lat, alt, rates=None):
    """Position (and velocity, given rates) of a geodetic state, in mpmath."""
    a, f = mp.mpf(ell.a), mp.mpf(ell.f)
    e2 = f * (2 - f)
    lon, lat, alt = mp.mpf(lon), mp.mpf(lat), mp.mpf(alt)
    sl, cl, so, co = mp.sin(lat), mp.cos(lat), mp.sin(lon), mp.cos(lon)
    w2 = 1 - e2 * sl**2
    n = a / mp.sqrt(w2)
    r = [(n + alt) * cl * co, (n + alt) * cl * so, (n * (1 - e2) + alt) * sl]
    if rates is None:
        return r
    lon_dot, lat_dot, alt_dot = map(mp.mpf, rates)
    ve, vn = lon_dot * (n + alt) * cl, lat_dot * n * (1 - e2) / w2 + lat_dot * alt
    vh = alt_dot * cl - vn * sl
    return r, [vh * co - ve * so, vh * so + ve * co, alt_dot * sl + vn * cl]


def exact_inverse(ell, x, y, z):
    """(lat, alt) by bracketed root finding on the reduced latitude of the
    nearest point, a parametrisation the native code does not use."""
    a, f = mp.mpf(ell.a), mp.mpf(ell.f)
    b = a * (1 - f)
    p, zz = mp.hypot(x, y), abs(mp.mpf(z))
    if p == 0:
        return (mp.pi / 2 if z >= 0 else -mp.pi / 2), zz - b

    # d/dbeta of half the squared distance to (a cos beta, b sin beta).
    def g(t):
        return a * p * mp.sin(t) - b * zz * mp.cos(t) - (a * a - b * b) * mp.sin(t) * mp.cos(t)

    beta = mp.findroot(g, (mp.mpf(0), mp.pi / 2), solver="anderson")
    lat = mp.atan2(a * mp.sin(beta), b * mp.cos(beta))
    alt = mp.hypot(p - a * mp.cos(beta), zz - b * mp.sin(beta))
    if (p / a) ** 2 + (zz / b) ** 2 < 1:
        alt = -alt
    return (-lat if z < 0 else lat), alt


def residual(ell, r, g):
    """Distance [m] between r and the exact position of the geodetic state g."""
    q = exact_forward(ell, g["lon"], g["lat"], g["alt"])
    return float(mp.sqrt(sum((q[k] - mp.mpf(r[k])) ** 2 for k in range(3))))


@pytest.fixture(scope="module")
def points():
    """Positions from the centre to GEO: random directions at radii spread
    evenly, logarithmically near the centre, and at the surface, plus points
    on the axis, at the centre and in the equatorial plane inside the evolute,
    all built in Cartesian coordinates."""
    rng = np.random.default_rng(20240611)
    d = rng.normal(size=(600, 3))
    d /= np.linalg.norm(d, axis=1)[:, None]
    rad = np.concatenate([rng.uniform(0, GEO, 250), 10 ** rng.uniform(-3, 7.6, 200), rng.uniform(6.35e6, 6.4e6, 150)])
    special = [
        [0, 0, 0],
        [0, 0, B + 400e3],
        [0, 0, -B - 1],
        [0, 0, 1e-3],
        [0, 0, -GEO],
        [1e-12, 0, B],
        [0, -1e-9, -B + 10],
        [1000, 0, 0],
        [0, 42697.6727, 0],
        [42697.6727, 0, 1e-9],
        [-GEO, 0, 0],
        [3e4, 3e4, -1e-6],
    ]
    return np.vstack([d * rad[:, None], special])


def test_position_within_1e8_metre_of_the_exact_point(points):
    g = WGS84.geodetic_state_from_state_vector(points, np.zeros_like(points))
    assert g.dtype == GeoState_dt and g.shape == (len(points),)
    worst = max(residual(WGS84, points[i], g[i]) for i in range(len(points)))
    assert worst <= 1e-8


def test_agrees_with_an_independent_inversion(points):
    sel = points[::5]
    g = WGS84.geodetic_state_from_state_vector(sel, np.zeros_like(sel))
    for i, r in enumerate(sel):
        lat, alt = exact_inverse(WGS84, *r)
        assert abs(g["alt"][i] - alt) <= 1e-8, r
        # The latitude is ill-conditioned next to the evolute (within 43 km
        # of the centre), where the position does not depend on it.
        if np.linalg.norm(r) > 1e5:
            assert abs(g["lat"][i] - lat) * np.linalg.norm(r) <= 1e-8, r


@pytest.mark.parametrize("radius", [1e9, 1e12, 1e20, 1e200])
def test_relative_accuracy_far_beyond_geo(radius):
    d = np.random.default_rng(int(np.log10(radius))).normal(size=(20, 3))
    r = radius * d / np.linalg.norm(d, axis=1)[:, None]
    g = WGS84.geodetic_state_from_state_vector(r, r)
    assert all(residual(WGS84, r[i], g[i]) <= 4e-16 * radius for i in range(len(r)))


@pytest.mark.parametrize(
    "ell", [WGS84, GRS80, Ellipsoid(6378137.0, 0.0), Ellipsoid(1.0, 0.5)], ids=["WGS84", "GRS80", "sphere", "flat"]
)
def test_other_ellipsoids(ell):
    rng = np.random.default_rng(3)
    d = rng.normal(size=(40, 3))
    r = ell.a * rng.uniform(0, 7, (40, 1)) * d / np.linalg.norm(d, axis=1)[:, None]
    g = ell.geodetic_state_from_state_vector(r, np.zeros_like(r))
    assert all(residual(ell, r[i], g[i]) <= 4e-16 * 8 * ell.a for i in range(len(r)))


def test_agrees_with_erfa_near_the_surface():
    # Guards the conventions (ellipsoid, signs) with another library; ERFA's
    # own inverse is good to a few 1e-13 rad at these heights.
    rng = np.random.default_rng(5)
    lon, lat, alt = rng.uniform(-np.pi, np.pi, 500), rng.uniform(-1.5, 1.5, 500), rng.uniform(-1e4, 1e6, 500)
    xyz = erfa.gd2gce(WGS84.a, WGS84.f, lon, lat, alt)
    g = WGS84.geodetic_state_from_state_vector(xyz, np.zeros_like(xyz))
    e_lon, e_lat, e_alt = erfa.gc2gde(WGS84.a, WGS84.f, xyz)
    np.testing.assert_allclose(g["lon"], e_lon, rtol=0, atol=1e-15)
    np.testing.assert_allclose(g["lat"], e_lat, rtol=0, atol=1e-12)
    np.testing.assert_allclose(g["alt"], e_alt, rtol=0, atol=1e-6)


def test_rates_rebuild_the_velocity_exactly():
    rng = np.random.default_rng(7)
    d, e = rng.normal(size=(2, 100, 3))
    r = rng.uniform(1e3, GEO, (100, 1)) * d / np.linalg.norm(d, axis=1)[:, None]
    v = 7e3 * e
    g = WGS84.geodetic_state_from_state_vector(r, v)
    for i in range(len(r)):
        _, w = exact_forward(
            WGS84, g["lon"][i], g["lat"][i], g["alt"][i], (g["lon_dot"][i], g["lat_dot"][i], g["alt_dot"][i])
        )
        assert max(abs(float(w[k]) - v[i, k]) for k in range(3)) <= 1e-12 * np.linalg.norm(v[i]), i


# (position, velocity, lon, lat, alt, lon_dot, lat_dot, alt_dot); M + alt at
# the poles is a^2 / b + alt.
_MP = WGS84.a**2 / B
POLAR = [
    ([0, 0, B + 500], [-3, 7, 2], 0, np.pi / 2, 500, 0, 3 / (_MP + 500), 2),
    ([0, 0, -B - 500], [-3, 7, 2], 0, -np.pi / 2, 500, 0, -3 / (_MP + 500), -2),
    ([0, 0, 0], [-3, 7, 2], 0, np.pi / 2, -B, 0, 3 / (_MP - B), 2),
    ([0, 1e-12, B + 500], [-3, 0, 2], np.pi / 2, np.pi / 2, 500, 3e12, 0, 2),
    ([-1e-9, 0, -B], [0, 2, 0], np.pi, -np.pi / 2, 0, -2e9, 0, 0),
]


@pytest.mark.parametrize(
    "r, v, lon, lat, alt, lon_dot, lat_dot, alt_dot",
    POLAR,
    ids=["north pole", "south pole", "centre", "1e-12 m from the axis", "1e-9 m from the axis, south"],
)
def test_polar_axis_and_centre(r, v, lon, lat, alt, lon_dot, lat_dot, alt_dot):
    g = WGS84.geodetic_state_from_state_vector([r], [v])[0]
    assert g["lon"] == lon
    assert g["lat"] == pytest.approx(lat, abs=1e-15)
    assert g["alt"] == pytest.approx(alt, abs=1e-9)
    assert g["lon_dot"] == pytest.approx(lon_dot, rel=1e-15)
    assert g["lat_dot"] == pytest.approx(lat_dot, rel=1e-12, abs=1e-15)
    assert g["alt_dot"] == pytest.approx(alt_dot, abs=1e-12)


def test_equatorial_plane_inside_the_evolute_takes_the_northern_foot_point():
    g = WGS84.geodetic_state_from_state_vector([[1000.0, 0, 0], [1000.0, 0, -1e-9]], np.zeros((2, 3)))
    assert g["lat"][0] > 1.5 and g["lat"][1] == pytest.approx(-g["lat"][0], abs=1e-9)
    lat, alt = exact_inverse(WGS84, 1000.0, 0, 1e-30)
    assert g["lat"][0] == pytest.approx(float(lat), abs=1e-14)
    assert g["alt"][0] == pytest.approx(float(alt), abs=1e-9)


def test_state_vectors_from_geodetic_states_match_the_exact_map():
    rng = np.random.default_rng(11)
    g = np.zeros(200, dtype=GeoState_dt)
    g["lon"], g["lat"], g["alt"] = (
        rng.uniform(-np.pi, np.pi, 200),
        rng.uniform(-1.57, 1.57, 200),
        rng.uniform(-6e6, 4e7, 200),
    )
    g["lon_dot"], g["lat_dot"], g["alt_dot"] = rng.uniform(-1e-3, 1e-3, (3, 200)) * [[1], [1], [1e6]]
    r, v = WGS84.state_vector_from_geodetic_state(g)
    assert r.shape == v.shape == (200, 3) and r.flags.c_contiguous and r.dtype == np.float64
    for i in range(200):
        qr, qv = exact_forward(
            WGS84, *(g[n][i] for n in ("lon", "lat", "alt")), (g["lon_dot"][i], g["lat_dot"][i], g["alt_dot"][i])
        )
        assert max(abs(float(qr[k]) - r[i, k]) for k in range(3)) <= 4e-16 * 5e7
        assert max(abs(float(qv[k]) - v[i, k]) for k in range(3)) <= 4e-16 * np.abs(v[i]).max() * 4
    back = WGS84.geodetic_state_from_state_vector(r, v)
    for name in GeoState_dt.names:
        np.testing.assert_allclose(back[name], g[name], rtol=1e-9, atol=1e-9)


# -- inputs ------------------------------------------------------------------

R1 = [[7e6, 0.0, 1e3]]
V1 = [[0.0, 7.5e3, 0.0]]


@pytest.mark.parametrize(
    "r, v, exc, match",
    [
        ([[1.0, 2.0]], [[1.0, 2.0]], ValueError, r"r must have shape \(N, 3\), got shape \(1, 2\)"),
        ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], ValueError, r"r must have shape \(N, 3\), got shape \(3,\)"),
        (np.zeros((2, 3, 1)), np.zeros((2, 3, 1)), ValueError, r"r must have shape"),
        (R1, [[1.0, 2.0, 3.0, 4.0]], ValueError, r"v must have shape \(N, 3\), got shape \(1, 4\)"),
        (R1, np.zeros((2, 3)), ValueError, "r and v must have the same number of rows, got 1 and 2"),
        (np.zeros((1, 3), complex), V1, TypeError, "r must be an array of real numbers, got dtype complex128"),
        (R1, [["a", "b", "c"]], TypeError, "v must be an array of real numbers"),
        (np.array([[1, 2, None]]), V1, TypeError, "r must be an array of real numbers, got dtype object"),
        (np.ones((1, 3), bool), V1, TypeError, "r must be an array of real numbers, got dtype bool"),
        (None, V1, TypeError, "r must be an array of real numbers"),
    ],
)
def test_geodetic_bad_inputs(r, v, exc, match):
    with pytest.raises(exc, match=match):
        WGS84.geodetic_state_from_state_vector(r, v)


def test_geodetic_input_layouts_give_the_same_result_and_are_not_written():
    r = np.array([[7e6, 1e5, 1e3], [0.0, 0.0, 7e6], [-4e7, 1.0, 2.0]])
    v = np.array([[1.0, 7.5e3, 3.0], [7e3, 0, 0], [0, 3e3, 1]])
    ref = WGS84.geodetic_state_from_state_vector(r, v)
    wide = np.zeros((3, 6))
    wide[:, ::2] = r  # not contiguous
    ro = r.copy()
    ro.flags.writeable = False
    big = r.astype(">f8")
    for rr in (wide[:, ::2], ro, big, r.astype(np.float32).astype(np.float64), r.tolist()):
        got = WGS84.geodetic_state_from_state_vector(rr, v)
        np.testing.assert_array_equal(got.view(np.float64), ref.view(np.float64))
    np.testing.assert_array_equal(r, [[7e6, 1e5, 1e3], [0.0, 0.0, 7e6], [-4e7, 1.0, 2.0]])
    ints = WGS84.geodetic_state_from_state_vector(np.array([[7000000, 0, 0]]), np.array([[0, 7500, 0]]))
    assert ints["alt"][0] == 7e6 - WGS84.a


def test_nan_rows_give_nan_and_leave_other_rows_alone():
    r = np.array([[7e6, 0, 0], [np.nan, 0, 0], [0, np.inf, 0]])
    g = WGS84.geodetic_state_from_state_vector(r, np.ones_like(r))
    assert g["alt"][0] == 7e6 - WGS84.a
    assert all(np.isnan(g[n][1]) and np.isnan(g[n][2]) for n in GeoState_dt.names)
    rr, vv = WGS84.state_vector_from_geodetic_state(g)
    assert np.isnan(rr[1:]).all() and not np.isnan(rr[0]).any()


def test_a_rows_result_does_not_depend_on_its_position_or_neighbours():
    # Ordinary points next to the cases the block loop hands to the scalar
    # code (axis, centre, equatorial plane in and outside the evolute, a
    # subnormal z, huge and tiny distances, NaN), each row placed at every
    # offset of a block of 64 and in the ragged tail of the last block.
    special = np.array(
        [
            [7e6, 1e5, 1e3],
            [0.0, 0.0, 7e6],
            [0.0, 0.0, 0.0],
            [2e4, 1e4, 0.0],
            [7e6, -3e6, 0.0],
            [6.4e6, 1.0, 5e-300],
            [-4e7, 3e7, -2e7],
            [1e135, 2e134, -3e134],
            [1e-150, -2e-150, 3e-150],
            [1e3, 2e3, -6.3e6],
            [np.nan, 1.0, 2.0],
            [-1.2e6, 6.1e6, -1.0],
        ]
    )
    rng = np.random.default_rng(7)
    v = rng.normal(size=special.shape) * 7e3
    alone = np.concatenate(
        [WGS84.geodetic_state_from_state_vector(special[i : i + 1], v[i : i + 1]) for i in range(12)]
    )
    alone = alone.view(np.float64).reshape(-1, 6)
    for shift in (0, 1, 13, 63):
        order = rng.permutation(150) % 12
        r_all = np.concatenate([np.tile([[7e6, 1.0, 2e6]], (shift, 1)), special[order]])
        v_all = np.concatenate([np.zeros((shift, 3)), v[order]])
        got = WGS84.geodetic_state_from_state_vector(r_all, v_all).view(np.float64).reshape(-1, 6)[shift:]
        np.testing.assert_array_equal(got, alone[order])


def test_empty_inputs():
    g = WGS84.geodetic_state_from_state_vector(np.zeros((0, 3)), np.zeros((0, 3)))
    assert g.dtype == GeoState_dt and g.shape == (0,)
    r, v = WGS84.state_vector_from_geodetic_state(g)
    assert r.shape == v.shape == (0, 3)


@pytest.mark.parametrize(
    "g, exc, match",
    [
        (np.zeros((2, 6)), TypeError, "g must be a structured array with the fields lon, lat, alt"),
        (np.zeros(2, [("lon", "f8"), ("lat", "f8")]), TypeError, "g must be a structured array"),
        (np.zeros(2, [(n, "c16") for n in GeoState_dt.names]), TypeError, "g: fields lon, lat.* must hold real"),
        (np.zeros((2, 2), GeoState_dt), ValueError, r"g must be one-dimensional, got shape \(2, 2\)"),
        (np.zeros((), GeoState_dt), ValueError, r"g must be one-dimensional, got shape \(\)"),
        ([1.0, 2.0], TypeError, "g must be a structured array"),
    ],
)
def test_state_vector_bad_inputs(g, exc, match):
    with pytest.raises(exc, match=match):
        WGS84.state_vector_from_geodetic_state(g)


def test_state_vector_accepts_other_layouts_of_the_fields():
    g = np.zeros(3, dtype=GeoState_dt)
    g["lat"], g["alt"], g["lon_dot"] = 0.5, 400e3, 1e-3
    ref = WGS84.state_vector_from_geodetic_state(g)
    extra = np.zeros(3, [("alt", "f4"), ("tag", "i4")] + [(n, ">f8") for n in GeoState_dt.names if n != "alt"])
    for n in GeoState_dt.names:
        extra[n] = g[n]
    strided = np.zeros(6, dtype=GeoState_dt)[::2]
    strided[:] = g
    for other in (extra, strided):
        r, v = WGS84.state_vector_from_geodetic_state(other)
        np.testing.assert_array_equal(r, ref[0])
        np.testing.assert_array_equal(v, ref[1])


def test_large_results_are_separate_writeable_arrays():
    # r and v of 10^5 rows share one huge-page-aligned buffer; neither may
    # overlap the other, and each equals what a few rows alone give.
    rng = np.random.default_rng(3)
    r0 = rng.normal(size=(100_000, 3)) * 7e6
    v0 = rng.normal(size=(100_000, 3)) * 7e3
    g = WGS84.geodetic_state_from_state_vector(r0, v0)
    r, v = WGS84.state_vector_from_geodetic_state(g)
    for x in (g, r, v):
        assert x.flags.c_contiguous and x.flags.writeable and x.ctypes.data % 64 == 0
    assert not np.shares_memory(r, v)
    np.testing.assert_array_equal(WGS84.geodetic_state_from_state_vector(r0[-2:], v0[-2:]), g[-2:])
    r_tail, v_tail = WGS84.state_vector_from_geodetic_state(g[-2:])
    np.testing.assert_array_equal(r_tail, r[-2:])
    np.testing.assert_array_equal(v_tail, v[-2:])


def test_strided_rows_read_in_place_give_the_contiguous_result():
    # Positions and velocities of any strides are read in place, a block of
    # rows at a time: many blocks, with rows of the scalar path (axis, centre,
    # NaN) among them, must give exactly what contiguous copies give.
    rng = np.random.default_rng(4)
    n = 5000
    rv = np.hstack([rng.normal(size=(n, 3)) * 7e6, rng.normal(size=(n, 3)) * 7e3])
    rv[::97, :2] = 0.0  # on the polar axis
    rv[5, :3] = 0.0  # the centre
    rv[11, 1] = np.nan
    frozen = rv.copy()
    layouts = {
        "halves of N x 6": (rv[:, :3], rv[:, 3:]),
        "reversed rows": (rv[::-1, :3], rv[::-1, 3:]),
        "fortran": (np.asfortranarray(rv[:, :3]), np.asfortranarray(rv[:, 3:])),
        "reversed columns": (rv[:, 2::-1], rv[:, :2:-1]),
    }
    for name, (r, v) in layouts.items():
        expected = WGS84.geodetic_state_from_state_vector(np.ascontiguousarray(r), np.ascontiguousarray(v))
        got = WGS84.geodetic_state_from_state_vector(r, v)
        np.testing.assert_array_equal(got.view(np.float64), expected.view(np.float64), err_msg=name)
    np.testing.assert_array_equal(rv, frozen)
