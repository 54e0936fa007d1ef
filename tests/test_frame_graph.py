"""The frame tree: names, user-defined frames, rotation_to, composition of
every pair, and velocities as the time derivative of the positions."""

import pickle

import erfa
import numpy as np
import pytest

from astrovelkin.frames import (
    CIRS,
    EME2000,
    GCRF,
    ICRF,
    ITRF,
    MOD,
    PEF,
    TEME,
    TIRS,
    TOD,
    EarthOrientation,
    Frame,
    _grid,
    _transforms,
)
from astrovelkin.time.time import Time

BUILTIN = [GCRF, EME2000, MOD, TOD, CIRS, TIRS, ITRF, PEF, TEME]
EPOCHS = Time(["2016-12-31T12:00:00.25", "2024-03-01T05:17:11", "2026-07-04T03:21:09.123456789"])


def states(n=3, seed=0):
    rng = np.random.default_rng(seed)
    d, e = rng.normal(size=(2, n, 3))
    radius = np.where(np.arange(n) % 2, 4.2164e7, 7e6)[:, None]  # LEO and GEO
    return radius * d / np.linalg.norm(d, axis=1)[:, None], 3e3 * e


def turn_x(angle):
    c, s = np.cos(angle), np.sin(angle)
    m = np.zeros(np.shape(angle) + (3, 3))
    m[..., 0, 0], m[..., 1, 1], m[..., 1, 2], m[..., 2, 1], m[..., 2, 2] = 1, c, -s, s, c
    return m


class Spinning(Frame):
    """A frame turning about ITRF's x axis at a fixed rate: r_ITRF = M r."""

    parent = ITRF
    rate = 1e-3

    def rotation_to_parent(self, epoch):
        t = epoch.tai_seconds_since(Time("2024-01-01"))
        w = np.zeros((epoch.size, 3))
        w[:, 0] = self.rate
        return turn_x(self.rate * t), w


def test_names_aliases_and_parents():
    assert Frame["ICRF"] is GCRF and ICRF is GCRF and Frame[" icrf"] is GCRF
    for frame in BUILTIN:
        assert Frame[frame.name] is frame and repr(frame) == frame.name
    parents = {EME2000: GCRF, MOD: EME2000, TOD: MOD, CIRS: GCRF, TIRS: CIRS, ITRF: TIRS, PEF: ITRF, TEME: PEF}
    assert GCRF.parent is None and all(f.parent is p for f, p in parents.items())
    with pytest.raises(KeyError, match="unknown frame name 'XYZ': known names are .*ICRF.*PEF.*TIRS"):
        Frame["XYZ"]


@pytest.mark.parametrize("target", BUILTIN)
@pytest.mark.parametrize("source", BUILTIN)
def test_every_pair_composes_and_round_trips(source, target):
    r, v = states()
    m, w = source.rotation_to(target, EPOCHS)
    assert m.shape == (3, 3, 3) and w.shape == (3, 3)
    r1, v1 = source.transform_to(target, EPOCHS, r, v)
    # transform_to is the rotation (M, w) applied row by row.
    np.testing.assert_allclose(r1, np.einsum("kij,kj->ki", m, r), rtol=0, atol=5e-8)
    np.testing.assert_allclose(v1, np.einsum("kij,kj->ki", m, v) + np.cross(w, r1), rtol=0, atol=3e-11)
    # Through the common ancestor, GCRF, gives the same (to 1e-15 of GEO
    # distances).
    via = GCRF.transform_to(target, EPOCHS, *source.transform_to(GCRF, EPOCHS, r, v))
    np.testing.assert_allclose(via[0], r1, rtol=0, atol=5e-8)
    np.testing.assert_allclose(via[1], v1, rtol=0, atol=3e-11)
    r2, v2 = target.transform_to(source, EPOCHS, r1, v1)
    np.testing.assert_allclose(r2, r, rtol=0, atol=5e-8)
    np.testing.assert_allclose(v2, v, rtol=0, atol=3e-11)


def test_a_user_frame_plugs_into_the_tree():
    spin = Spinning()
    r, v = states(4)
    r_s, v_s = GCRF.transform_to(spin, EPOCHS[[0, 1, 1, 2]], r, v)
    back = spin.transform_to(GCRF, EPOCHS[[0, 1, 1, 2]], r_s, v_s)
    # To 1e-15 of each vector's length.
    assert (np.linalg.norm(back[0] - r, axis=1) <= 1e-15 * np.linalg.norm(r, axis=1)).all()
    # Velocities to 1e-15 of the largest term, w x r (42 km/s at GEO here).
    np.testing.assert_allclose(back[1], v, rtol=0, atol=1e-15 * Spinning.rate * 4.3e7)
    # Its rotation composes with ITRF's: ITRF -> spin is the inverse of the
    # user's rotation, and a point fixed in the user frame moves in ITRF.
    m, w = ITRF.rotation_to(spin, EPOCHS)
    m_up, w_up = spin.rotation_to_parent(EPOCHS)
    np.testing.assert_allclose(m, np.swapaxes(m_up, 1, 2), rtol=0, atol=1e-15)
    np.testing.assert_allclose(w, -w_up, rtol=0, atol=1e-18)
    fixed = np.array([[0.0, 1e7, 0.0]] * 3)
    _, v_itrf = spin.transform_to(ITRF, EPOCHS, fixed, np.zeros((3, 3)))
    np.testing.assert_allclose(np.linalg.norm(v_itrf, axis=1), 1e4, rtol=1e-14)


def eye(k):
    return np.broadcast_to(np.eye(3), (k, 3, 3)).copy()


@pytest.mark.parametrize(
    "returned, message",
    [
        (lambda k: (eye(k)[:, :2], np.zeros((k, 3))), r"must return M of shape \(3, 3, 3\) and w of shape \(3, 3\)"),
        (lambda k: (eye(k), np.zeros(3)), r"got \(3, 3, 3\) and \(3,\)"),
        (lambda k: (eye(k), np.full((k, 3), np.nan)), "values that are not finite"),
        (lambda k: (2 * eye(k), np.zeros((k, 3))), "a matrix that is not a rotation"),
        (lambda k: (-eye(k), np.zeros((k, 3))), "a matrix that is not a rotation"),  # a reflection
        (lambda k: eye(k), "must return a pair"),
        (lambda k: ("a", "b"), "must return a pair"),
    ],
)
def test_a_user_frame_returning_no_rotation_is_a_value_error_naming_it(returned, message):
    class Broken(Frame):
        name = "BROKEN"
        parent = GCRF

        def rotation_to_parent(self, epoch):
            return returned(epoch.size)

    r, v = states()
    for call in (
        lambda: Broken().transform_to(ITRF, EPOCHS, r, v),
        lambda: GCRF.rotation_to(Broken(), EPOCHS),
    ):
        with pytest.raises(ValueError, match=f"BROKEN.rotation_to_parent .*{message}"):
            call()


def test_a_frame_without_a_path_to_gcrf():
    class Orphan(Frame):
        name = "ORPHAN"

    with pytest.raises(NotImplementedError, match="ORPHAN has no parent frame leading to GCRF"):
        GCRF.rotation_to(Orphan(), EPOCHS)
    with pytest.raises(TypeError, match="target must be a Frame, got int"):
        GCRF.rotation_to(42, EPOCHS)
    # A name resolves as Frame[name] does.
    by_name, by_frame = GCRF.rotation_to("itrf", EPOCHS), GCRF.rotation_to(ITRF, EPOCHS)
    assert all(np.array_equal(a, b) for a, b in zip(by_name, by_frame, strict=True))


@pytest.mark.parametrize(
    "source, target, matrix",
    [
        (GCRF, CIRS, lambda tt, ut1, p: erfa.c2ixys(*erfa.xys06a(*tt))),
        (CIRS, TIRS, lambda tt, ut1, p: np.array([erfa.rz(a, np.eye(3)) for a in erfa.era00(*ut1)])),
        (TIRS, ITRF, lambda tt, ut1, p: erfa.pom00(*p, erfa.sp00(*tt))),
        (PEF, ITRF, lambda tt, ut1, p: erfa.pom00(*p, 0.0)),
        (GCRF, TOD, lambda tt, ut1, p: erfa.nutm80(*tt) @ erfa.pmat76(*tt) @ erfa.bp06(erfa.DJ00, 0.0)[0]),
    ],
)
def test_each_step_is_its_erfa_model(source, target, matrix):
    model = EarthOrientation.constant(0.3, 2e-6, -1e-6)
    tt, ut1 = EPOCHS.tt(), EPOCHS.ut1(0.3)
    m, _ = source.rotation_to(target, EPOCHS, earth_orientation=model)
    np.testing.assert_allclose(m, np.broadcast_to(matrix(tt, ut1, (2e-6, -1e-6)), m.shape), rtol=0, atol=1e-15)


def test_teme_to_tod_is_near_the_equation_of_the_equinoxes():
    # Through the tree the two differ by the gap between the IAU 1976/1980
    # and 2006/2000A models: under 0.1 arcsecond (about 3 m at LEO).
    epoch = Time(np.datetime64("1990-01-01", "ns") + np.arange(0, 36 * 365, 30) * np.timedelta64(1, "D"))
    m, _ = TEME.rotation_to(TOD, epoch)
    classical = np.array([erfa.rz(-e, np.eye(3)) for e in erfa.eqeq94(*epoch.tt())])
    gap = np.abs(m - classical).max()
    assert 1e-8 < gap < 0.1 / 206265


def rate_of_position(source, target, epoch, r, v, model, h=600.0):
    """d/dt of the transformed positions of states moving in straight lines,
    by an eighth-order central difference with steps of `h` seconds: long
    steps, for ERFA's rounding of the Earth rotation angle (about 2e-14 rad)
    gives 1e-9 m/s at GEO with them."""
    t0 = epoch.datetime64

    def f(k):
        return source.transform_to(
            target, Time(t0 + int(k * h) * np.timedelta64(1, "s")), r + v * k * h, v, earth_orientation=model
        )[0]

    weights = [4 / 5, -1 / 5, 4 / 105, -1 / 280]
    return sum(c * (f(i + 1) - f(-(i + 1))) for i, c in enumerate(weights)) / h


@pytest.mark.parametrize("source, target", [(GCRF, ITRF), (ITRF, GCRF), (TEME, ITRF), (MOD, TEME), (GCRF, TOD)])
def test_velocity_is_the_rate_of_the_transformed_position(source, target):
    # The IERS data with its tidal terms: the rates of precession-nutation,
    # UT1 and the pole are all in the velocities. Epochs away from 0h UTC,
    # where the daily interpolant's derivative jumps.
    r, v = states(4, seed=4)
    epoch = Time(["2016-12-31T12:00:00", "2016-12-31T12:00:00", "2026-06-01T07:00:00", "2026-06-01T07:00:00"])
    model = EarthOrientation.default()
    _, v_out = source.transform_to(target, epoch, r, v, earth_orientation=model)
    err = np.linalg.norm(rate_of_position(source, target, epoch, r, v, model) - v_out, axis=1)
    assert (err < 1e-8).all(), err


@pytest.mark.parametrize("source, target", [(GCRF, ITRF), (EME2000, MOD)])
def test_node_values_kept_from_earlier_calls_are_those_of_a_fresh_evaluation(monkeypatch, source, target):
    # A call over overlapping days reuses the nodes an earlier call
    # evaluated (and evaluates the others): its rows are those of a call
    # that evaluates every node itself.
    def fresh():
        for series in list(_transforms._SERIES_ROWS):
            monkeypatch.setitem(_transforms._SERIES_ROWS, series, _grid.NodeRows())
        return EarthOrientation.default().replace()  # its own tidal rows

    start = np.datetime64("2024-02-28T18:00:00", "ns")
    ns = start + np.arange(0, 3 * 86_400, 450).astype("timedelta64[s]")
    r, v = states(ns.size, seed=6)
    later = slice(200, None)
    cold = source.transform_to(target, Time(ns[later]), r[later], v[later], earth_orientation=fresh())
    model = fresh()
    source.transform_to(target, Time(ns[:300]), r[:300], v[:300], earth_orientation=model)
    warm = source.transform_to(target, Time(ns[later]), r[later], v[later], earth_orientation=model)
    # A model that kept rows pickles (for worker processes), without them.
    copied = pickle.loads(pickle.dumps(model))
    again = source.transform_to(target, Time(ns[later]), r[later], v[later], earth_orientation=copied)
    for got in (warm, again):
        np.testing.assert_array_equal(got[0], cold[0])
        np.testing.assert_array_equal(got[1], cold[1])


# Epochs whose presence in a call sends all its rows through the per-array
# evaluation instead of the single pass from UTC epochs.
OTHER_PASS = {
    "a leap-second day": "2016-12-31T23:59:59.5",
    "before 1972": "1971-06-01T03:00:00",
    "decades away": "2000-01-01T12:00:00",
}


@pytest.mark.filterwarnings("ignore::astrovelkin.frames.EarthOrientationWarning")
@pytest.mark.parametrize(
    "model",
    [
        EarthOrientation.default(),
        EarthOrientation.default().replace(interpolation="linear", ocean_tides=False),
        EarthOrientation.constant(0.25, 1e-6, -2e-6),
    ],
    ids=["iers", "linear-libration-only", "constant"],
)
@pytest.mark.parametrize("source, target", [(GCRF, ITRF), (TEME, ITRF), (ITRF, CIRS), (EME2000, MOD), (TIRS, PEF)])
def test_rows_do_not_depend_on_the_pass_that_evaluates_them(model, source, target):
    # Unsorted epochs over two days, one repeated, a day boundary between.
    rng = np.random.default_rng(5)
    start = np.datetime64("2024-02-28T18:00:00", "ns")
    ns = start + rng.integers(0, 2 * 86_400_000_000_000, 40).astype("timedelta64[ns]")
    ns[7] = ns[3]
    r, v = states(41, seed=2)
    alone = source.transform_to(target, Time(ns), r[:40], v[:40], earth_orientation=model)
    m_alone, w_alone = source.rotation_to(target, Time(ns), earth_orientation=model)
    for other in OTHER_PASS.values():
        epochs = Time(np.append(ns, np.datetime64(other, "ns")))
        r_out, v_out = source.transform_to(target, epochs, r, v, earth_orientation=model)
        m, w = source.rotation_to(target, epochs, earth_orientation=model)
        for got, expected in ((r_out, alone[0]), (v_out, alone[1]), (m, m_alone), (w, w_alone)):
            np.testing.assert_array_equal(got[:40], expected)
