"""Local orbital frames of a reference ephemeris and relative_to(): offsets
built by hand come back, the frame rate agrees with the derivative of its
rotation, and bad input is refused."""

import numpy as np
import pytest

from astrovelkin.frames import GCRF, ITRF, LocalOrbitalFrame
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2026-03-01T00:00:00", "ns")


def at(seconds):
    return Time(T0 + (np.asarray(seconds) * 1e9).astype("timedelta64[ns]"))


def orbit(t, a=7000e3, inc=0.9, raan0=0.4, raan_rate=0.0):
    """Circular orbit with a node turning at raan_rate [rad/s] (raan_rate
    0: two-body motion); positions and velocities (exact derivatives)."""
    n = np.sqrt(GM / a**3)
    u, raan = n * t, raan0 + raan_rate * t
    cu, su, ci, si, co, so = np.cos(u), np.sin(u), np.cos(inc), np.sin(inc), np.cos(raan), np.sin(raan)
    p = np.stack([cu, ci * su, si * su], axis=1)  # in the frame of the node
    dp = n * np.stack([-su, ci * cu, si * cu], axis=1)
    rot = np.stack(
        [np.stack([co, -so, 0 * co], -1), np.stack([so, co, 0 * co], -1), np.stack([0 * co] * 2 + [1 + 0 * co], -1)], 1
    )
    drot = raan_rate * np.stack(
        [np.stack([-so, -co, 0 * co], -1), np.stack([co, -so, 0 * co], -1), np.stack([0 * co] * 3, -1)], 1
    )
    r = a * np.einsum("nij,nj->ni", rot, p)
    v = a * (np.einsum("nij,nj->ni", rot, dp) + np.einsum("nij,nj->ni", drot, p))
    return r, v


def by_hand(kind, r, v):
    """The axes of `kind` as the columns of N matrices, written out."""
    unit = lambda x: x / np.linalg.norm(x, axis=1, keepdims=True)  # noqa: E731
    rad, nor = unit(r), unit(np.cross(r, v))
    tra = np.cross(nor, rad)
    if kind == "RTN":
        cols = (rad, tra, nor)
    elif kind == "LVLH":
        cols = (tra, -nor, -rad)
    else:
        t = unit(v)
        cols = (t, np.cross(nor, t), nor)
    return np.stack(cols, axis=2)


@pytest.fixture(scope="module")
def reference():
    t = 60.0 * np.arange(121)
    return StateVectorEphemeris(at(t), *orbit(t))


# Epochs on samples of the reference and between them (away from its ends,
# where the interpolation error of an uncentred window is some 2e-6 m).
OFFSETS = np.array([0.0, 1817.0, 600.0, 3601.5, 7200.0])


@pytest.mark.parametrize("kind", ["RTN", "rsw", "TNW", "LVLH"])
def test_an_offset_built_by_hand_comes_back(reference, kind):
    r, v = orbit(OFFSETS)
    m = by_hand("TNW" if kind == "TNW" else "LVLH" if kind == "LVLH" else "RTN", r, v)
    delta = np.array([[100.0, -250.0, 40.0], [-3.0, 2.0, 1.0], [0.0, 0.0, 0.0], [1e3, 5e3, -2e3], [7.0, 8.0, 9.0]])
    rate = np.array([[0.1, -0.2, 0.3], [0.0, 0.0, 0.0], [1.0, 2.0, 3.0], [-0.5, 0.5, 0.0], [0.01, 0.0, -0.01]])
    # Two-body motion: the axes turn at h / r^2 about the orbit normal.
    w = np.cross(r, v) / np.sum(r * r, axis=1, keepdims=True)
    dr = np.einsum("nij,nj->ni", m, delta)
    other = StateVectorEphemeris(at(OFFSETS), r + dr, v + np.einsum("nij,nj->ni", m, rate) + np.cross(w, dr))
    rel = other.relative_to(reference, frame=kind)
    assert isinstance(rel.frame, LocalOrbitalFrame) and rel.frame.parent is GCRF
    assert rel.frame.reference is reference and rel.epoch == other.epoch
    np.testing.assert_allclose(rel.r, delta, rtol=0, atol=1e-6)
    np.testing.assert_allclose(rel.v, rate, rtol=0, atol=1e-7)


@pytest.mark.parametrize("kind", ["RTN", "TNW", "LVLH"])
def test_the_rate_is_the_derivative_of_the_rotation(kind):
    # A node turning at 2e-4 rad/s gives an acceleration out of the plane,
    # so the axes also turn about the radius (the small term of the rate).
    t = 30.0 * np.arange(241)
    ref = StateVectorEphemeris(at(t), *orbit(t, raan_rate=2e-4))
    frame = LocalOrbitalFrame(ref, kind)
    epochs = np.array([90.0, 1234.567, 3000.0, 6000.25])
    m, w = frame.rotation_to_parent(at(epochs))
    np.testing.assert_allclose(m, by_hand(kind, *orbit(epochs, raan_rate=2e-4)), rtol=0, atol=1e-12)
    step = 0.05
    dm = (frame.rotation_to_parent(at(epochs + step))[0] - frame.rotation_to_parent(at(epochs - step))[0]) / (2 * step)
    skew = np.einsum("nij,nkj->nik", dm, m)  # dM/dt M^T = [w x]
    numeric = np.stack([skew[:, 2, 1], skew[:, 0, 2], skew[:, 1, 0]], axis=1)
    np.testing.assert_allclose(w, numeric, rtol=0, atol=1e-8 * np.abs(w).max())
    radial = np.einsum("ni,ni->n", w, m[:, :, 0] if kind != "LVLH" else -m[:, :, 2])
    if kind != "TNW":
        assert np.all(np.abs(radial) > 1e-5)  # the term from the acceleration is there


def test_the_frame_graph_takes_differences_back_to_the_parent(reference):
    t = np.array([600.0, 1234.5])
    r, v = orbit(t)
    other = StateVectorEphemeris(at(t), r + [1e3, -2e3, 5e2], v + [0.5, 0.25, -1.0])
    rel = other.relative_to(reference)
    back = rel.transform_to(GCRF)
    np.testing.assert_allclose(back.r, other.r - r, rtol=0, atol=1e-6)
    np.testing.assert_allclose(back.v, other.v - v, rtol=0, atol=1e-8)


def test_another_frame_is_transformed_first(reference):
    t = np.array([100.0, 200.0])
    r, v = orbit(t)
    other = StateVectorEphemeris(at(t), r + 1e3, v + 1.0).transform_to(ITRF)
    got = other.relative_to(reference)
    want = other.transform_to(GCRF).relative_to(reference)
    np.testing.assert_allclose(got.r, want.r, rtol=0, atol=1e-9)
    np.testing.assert_allclose(got.v, want.v, rtol=0, atol=1e-12)


def test_epochs_outside_the_reference_are_left_out(reference):
    t = np.array([-60.0, 30.0, 7200.0, 7260.0])
    rel = StateVectorEphemeris(at(t), *orbit(t)).relative_to(reference)
    assert rel.epoch == at([30.0, 7200.0])
    np.testing.assert_allclose(rel.r, 0.0, atol=1e-5)  # interpolated in an end window


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda e, ref: e.relative_to(ref, frame="XYZ"), ValueError, "frame must be one of RTN"),
        (lambda e, ref: e.relative_to(ref, frame=None), TypeError, "frame must be a str"),
        (lambda e, ref: e.relative_to("GCRF"), TypeError, "reference must be an ephemeris"),
        (lambda e, ref: e[5:].relative_to(ref[:3]), ValueError, "no epochs in common"),
        (lambda e, ref: LocalOrbitalFrame(ref).rotation_to_parent(at([-1.0])), ValueError, "epoch must lie within"),
        (lambda e, ref: LocalOrbitalFrame(ref[::-1]), ValueError, "must increase strictly"),
        (lambda e, ref: LocalOrbitalFrame(ref, kind="QSX"), ValueError, "kind must be one of"),
    ],
    ids=["kind", "kind-type", "reference-type", "no-overlap", "outside", "unordered", "frame-kind"],
)
def test_bad_input_is_refused(reference, call, error, match):
    eph = StateVectorEphemeris(at(600.0 * np.arange(10)), *orbit(600.0 * np.arange(10)))
    with pytest.raises(error, match=match):
        call(eph, reference)


def test_plot_relative_draws_the_three_axes(reference, tmp_path):
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import pyplot

    t = 60.0 * np.arange(121)
    r, v = orbit(t)
    wobble = np.stack([500 * np.sin(t / 900), 2e3 * np.cos(t / 1300), 100 * np.sin(t / 400)], axis=1)
    other = StateVectorEphemeris(at(t), r + np.einsum("nij,nj->ni", by_hand("RTN", r, v), wobble), v)
    fig, axes = other.plot_relative(reference)
    assert [ax.get_title() for ax in axes] == ["Radial", "Transverse", "Normal"]
    for i, ax in enumerate(axes):
        np.testing.assert_allclose(ax.lines[0].get_ydata(), wobble[:, i] / 1e3, atol=1e-9)
        assert ax.get_ylabel() == "Values [km]"
    assert fig._suptitle.get_text() == "Relative position in RTN"
    fig.savefig(tmp_path / "rtn.png")
    pyplot.close(fig)
