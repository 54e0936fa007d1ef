"""StateVectorEphemeris: construction and its checks, storage and views,
item access, copy, and the native type's behaviour on Representable."""

import gc
import math

import numpy as np
import pytest

from astrovelkin.frames.frames import GCRF, ITRF, TEME, Frame
from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris
from astrovelkin.state.state import StateVector
from astrovelkin.time.time import Time
from astrovelkin.utils.representable import Representable
from samples import epochs, make_sve, states

SVE = StateVectorEphemeris
R3, V3 = states(3)
T3 = epochs(3)


def build(**changes):
    args = dict(epoch=T3, r=R3, v=V3)
    args.update(changes)
    return SVE(**args)


# -- construction ------------------------------------------------------------


@pytest.mark.parametrize(
    "changes, error, message",
    [
        # Integer, float32 and big-endian inputs are converted (tests/test_input_errors.py).
        (
            dict(v=V3.astype(complex)),
            TypeError,
            "v must hold real numbers, got an array of dtype complex128 "
            "(Buffer dtype mismatch, expected 'double' but got 'complex double')",
        ),
        (
            dict(r=[["a", "b", "c"]] * 3),
            TypeError,
            "r must hold real numbers, got an array of dtype <U1 "
            "(Buffer dtype mismatch, expected 'double' but got '<U1')",
        ),
        (dict(r=[7.0e6, 0.0, 0.0]), ValueError, "Buffer has wrong number of dimensions (expected 2, got 1)"),
        (dict(v=V3[None]), ValueError, "Buffer has wrong number of dimensions (expected 2, got 3)"),
        (dict(r=7.0e6), ValueError, "Buffer has wrong number of dimensions (expected 2, got 0)"),
        (dict(v=V3[:, :2]), AssertionError, "v must have shape (N, 3) with N = 3 epochs, got (3, 2)"),
        (dict(r=R3[:, :2], v=V3[:, :2]), AssertionError, "r must have shape (N, 3) with N = 3 epochs, got (3, 2)"),
        (
            dict(r=np.hstack([R3, R3]), v=np.hstack([V3, V3])),
            AssertionError,
            "r must have shape (N, 3) with N = 3 epochs, got (3, 6)",
        ),
        (dict(v=V3[:2]), AssertionError, "v must have shape (N, 3) with N = 3 epochs, got (2, 3)"),
        (dict(epoch=epochs(2)), AssertionError, "r must have shape (N, 3) with N = 2 epochs, got (3, 3)"),
        (dict(epoch=epochs(4)), AssertionError, "r must have shape (N, 3) with N = 4 epochs, got (3, 3)"),
        (dict(mass=[1.0, 2.0]), AssertionError, "mass must have shape (N,) with N = 3 epochs, got (2,)"),
        (dict(mass=np.array(5.0)), ValueError, "Buffer has wrong number of dimensions (expected 1, got 0)"),
        (dict(mass=np.ones((3, 1))), ValueError, "Buffer has wrong number of dimensions (expected 1, got 2)"),
        (dict(mass=None), ValueError, "Buffer has wrong number of dimensions (expected 1, got 0)"),
        (dict(frame="nonsense"), KeyError, "\"unknown frame name 'nonsense': known names are"),
        (dict(frame=1), KeyError, "1"),
        (dict(epoch=[1, 2, 3]), TypeError, "Time() expects epochs, got an element of type int"),
        (dict(epoch=["2024-01-01", "2024-01-02", "not a date"]), ValueError, "Time() cannot interpret 'not a date'"),
    ],
    ids=lambda p: "" if isinstance(p, (dict, str)) else None,
)
def test_construction_checks(changes, error, message):
    with pytest.raises(error) as info:
        build(**changes)
    if message.startswith("Buffer") or error in (AssertionError, TypeError) and "Time()" not in message:
        assert str(info.value) == message
    else:
        assert str(info.value).startswith(message)


def test_lookup_result_that_is_not_a_frame(monkeypatch):
    monkeypatch.setattr(Frame, "__class_getitem__", classmethod(lambda cls, key: 42))
    with pytest.raises(TypeError) as info:
        build(frame="GCRF")
    assert str(info.value) == "Cannot convert int to astrovelkin.frames.frames.Frame"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: SVE(T3, R3), "StateVectorEphemeris() missing 1 required positional argument: 'v'"),
        (lambda: SVE(), "StateVectorEphemeris() missing 3 required positional arguments: 'epoch', 'r', and 'v'"),
        (
            lambda: SVE(T3, R3, V3, GCRF, 1.0, 2),
            "StateVectorEphemeris() takes from 3 to 5 positional arguments but 6 were given",
        ),
        (lambda: SVE(T3, R3, V3, frames=GCRF), "StateVectorEphemeris() got an unexpected keyword argument 'frames'"),
        (lambda: SVE(T3, R3, V3, r=R3), "StateVectorEphemeris() got multiple values for argument 'r'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_one_state_with_defaults():
    e = SVE(Time(["2024-01-01T00:00:00"]), [[7.0e6, 0.0, 0.0]], [[0.0, 7.5e3, 0.0]])
    assert e.size == 1 and e.frame is GCRF
    assert math.isnan(e.mass[0]) and e.mass.shape == (1,)
    assert e.r.tolist() == [[7.0e6, 0.0, 0.0]] and e.v.tolist() == [[0.0, 7.5e3, 0.0]]


@pytest.mark.parametrize(
    "epoch",
    ["2024-01-01T00:00:00", np.datetime64("2024-01-01"), Time("2024-01-01")],
    ids=["text", "datetime64", "scalar-Time"],
)
def test_scalar_epoch_gives_an_ephemeris_of_one_state(epoch):
    e = SVE(epoch, [[7.0e6, 0.0, 0.0]], [[0.0, 7.5e3, 0.0]])
    assert e.size == 1 and e.epoch.size == 1
    assert e[0].epoch == Time("2024-01-01") and e[-1].r.tolist() == [7.0e6, 0.0, 0.0]
    assert len(list(e)) == 1 and e[0:1].size == 1 and e[:].size == 1


@pytest.mark.parametrize(
    "mass, expected",
    [
        (5, [5.0] * 3),
        (True, [1.0] * 3),
        (np.float32(2.5), [2.5] * 3),
        (np.int64(7), [7.0] * 3),
        ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0]),
        (np.array([4.0, 5.0, 6.0]), [4.0, 5.0, 6.0]),
        (np.arange(6.0)[::2], [0.0, 2.0, 4.0]),
    ],
)
def test_mass(mass, expected):
    e = build(mass=mass)
    assert e.mass.dtype == np.float64 and e.mass.tolist() == expected


@pytest.mark.parametrize(
    "frame, expected",
    [
        (GCRF, GCRF),
        (ITRF, ITRF),
        ("itrf", ITRF),
        ("TEME", TEME),
        (None, None),
    ],
)
def test_frame(frame, expected):
    assert build(frame=frame).frame is expected


def test_frame_object_is_stored_as_given():
    f = Frame()
    assert build(frame=f).frame is f


@pytest.mark.parametrize(
    "r",
    [R3, np.asfortranarray(R3), np.hstack([R3, R3])[:, ::2][:, :3], R3.tolist()],
    ids=["C", "Fortran", "strided", "list"],
)
def test_stored_arrays_are_fresh_c_contiguous_doubles(r):
    e = build(r=np.array(r, copy=False) if isinstance(r, np.ndarray) else r)
    for stored in (e.r, e.v, e.mass):
        assert stored.dtype == np.float64 and stored.flags.c_contiguous and stored.flags.writeable
    np.testing.assert_array_equal(e.r, np.asarray(r))
    if isinstance(r, np.ndarray):
        assert not np.shares_memory(e.r, r)


# -- views and copies ---------------------------------------------------------


def test_inputs_are_copied():
    r, v, m = R3.copy(), V3.copy(), np.array([1.0, 2.0, 3.0])
    e = SVE(T3, r, v, mass=m)
    r[0, 0] = v[0, 0] = m[0] = -1.0
    assert e.r[0, 0] == R3[0, 0] and e.v[0, 0] == V3[0, 0] and e.mass[0] == 1.0


def test_r_v_mass_are_views_and_x_is_a_copy():
    e = build(mass=[1.0, 2.0, 3.0])
    e.r[0, 1] = 11.0
    e.v[2, 2] = 22.0
    e.mass[1] = 33.0
    assert (e.r[0, 1], e.v[2, 2], e.mass[1]) == (11.0, 22.0, 33.0)
    x = e.x
    assert x.shape == (3, 6) and x[0, 1] == 11.0 and x[2, 5] == 22.0
    np.testing.assert_array_equal(x[:, :3], e.r)
    np.testing.assert_array_equal(x[:, 3:], e.v)
    x[0, 0] = -1.0
    assert e.r[0, 0] == R3[0, 0]
    assert not np.shares_memory(e.x, e.r)
    # Each read hands out a view of the one stored array: a write through
    # one shows through a view taken before it and one taken after.
    before, view = e.r, e.r
    view[1, 2] = 44.0
    assert before[1, 2] == e.r[1, 2] == 44.0 and np.shares_memory(before, e.r)


def test_views_keep_the_storage_alive():
    e = build(mass=[1.0, 2.0, 3.0])
    r, v, mass = e.r, e.v, e.mass
    del e
    gc.collect()
    np.testing.assert_array_equal(r, R3)
    np.testing.assert_array_equal(v, V3)
    assert mass.tolist() == [1.0, 2.0, 3.0]


def test_a_later_init_changes_nothing():
    e = build(mass=1.0)
    e.__init__(epochs(2), R3[:2] * 2, V3[:2] * 2, frame=ITRF, mass=[5.0, 6.0])
    assert e.size == 3 and e.frame is GCRF and e.mass.tolist() == [1.0] * 3
    np.testing.assert_array_equal(e.r, R3)
    with pytest.raises(TypeError):
        e.__init__(T3)  # but it binds its arguments like the constructor


def test_failed_construction_leaves_nothing_behind():
    finalised = []

    class Tracked(SVE):
        def __del__(self):
            finalised.append(self)

    for bad in (dict(v=V3[:2]), dict(r=[1.0, 2.0, 3.0]), dict(mass=[1.0]), dict(frame="nonsense")):
        with pytest.raises((AssertionError, ValueError, KeyError)):
            Tracked(**{**dict(epoch=T3, r=R3, v=V3), **bad})
    gc.collect()
    assert finalised == []


# -- item access (hooks) and copy ---------------------------------------------


def test_integral_hook(eph3):
    for i, j in [(-1, 2), (-3, 0), (1, 1)]:
        a, b = eph3._getitem_integral(i), eph3._getitem_integral(j)
        assert type(a) is StateVector
        assert a.epoch == b.epoch == eph3.epoch[j]
        assert a.r.tolist() == eph3.r[j].tolist() and a.v.tolist() == eph3.v[j].tolist()
        assert a.mass == eph3.mass[j] and a.frame is eph3.frame
    assert math.isnan(make_sve(2)[1].mass)


@pytest.mark.parametrize("i", [3, -4, 2**62])
def test_integral_hook_out_of_range(eph3, i):
    with pytest.raises(IndexError):
        eph3._getitem_integral(i)


def test_integral_hook_after_the_masses_were_replaced_by_a_restore(eph3):
    # The base's state restore can replace the masses of any ephemeris; a
    # position past the new masses is refused rather than read.
    Ephemeris.__setstate__(eph3, (np.array([1.0]), eph3.epoch, eph3.frame, 0))
    assert eph3[0].mass == 1.0
    with pytest.raises(IndexError):
        eph3[2]


@pytest.mark.parametrize(
    "item, rows",
    [
        (slice(1, 1), []),
        (slice(None, None, 2), [0, 2, 4]),
        (slice(None, None, -2), [4, 2, 0]),
        (slice(-2, None), [3, 4]),
        (slice(10, 20), []),
        (np.array([False, True, False, True, False]), [1, 3]),
        (np.array([3, 1, 3]), [3, 1, 3]),
        (np.array([], dtype=int), []),
    ],
)
def test_slices_and_selections(item, rows):
    e = make_sve(5, mass=np.arange(5.0))
    sub = e._getitem_integral_slice(item) if isinstance(item, slice) else e._getitem_selection(item)
    assert type(sub) is SVE and sub.size == len(rows)
    assert sub.r.shape == (len(rows), 3) and sub.v.shape == (len(rows), 3)
    np.testing.assert_array_equal(sub.r, e.r[rows])
    np.testing.assert_array_equal(sub.v, e.v[rows])
    assert sub.mass.tolist() == [float(i) for i in rows]
    assert sub.epoch == Time(epochs(5)[rows]) and sub.frame is e.frame


@pytest.mark.parametrize(
    "item, error",
    [
        (np.array([True, False]), IndexError),
        (np.array([5]), IndexError),
        (np.array([0.5]), IndexError),
    ],
)
def test_bad_selections_propagate_numpys_error(eph3, item, error):
    with pytest.raises(error):
        eph3._getitem_selection(item)


def test_copy(eph3):
    c = eph3.copy()
    assert type(c) is SVE and c is not eph3
    assert c.frame is eph3.frame and c.epoch == eph3.epoch
    np.testing.assert_array_equal(c.x, eph3.x)
    assert c.mass.tolist() == [100.0, 101.0, 102.0]


class Sub(SVE):
    pass


@pytest.mark.parametrize(
    "derive",
    [
        lambda e: e[1:],
        lambda e: e[[0]],
        lambda e: e["2024-03-01":],
        lambda e: e.copy(),
    ],
    ids=["slice", "positions", "epoch-range", "copy"],
)
def test_subclasses_derive_plain_state_vector_ephemerides(derive):
    e = make_sve(3, cls=Sub)
    assert type(e) is Sub and type(derive(e)) is SVE


# -- the native type on Representable -----------------------------------------


def test_native_subclass_of_representable_from_another_extension_module():
    e = build(mass=2.0)
    assert isinstance(e, Representable) and isinstance(e, Ephemeris)
    assert type(Representable).__module__ == type(SVE).__module__ == "nanobind"
    assert Representable.__init__ is not SVE.__init__
    # its own C++ fields, reached by the native properties
    assert e.r.shape == (3, 3) and e.v.shape == (3, 3) and e.mass.shape == (3,)
    # an instance __dict__
    e.label = "leo"
    assert e.__dict__ == {"label": "leo"}
    # construction at allocation: __new__ alone gives a built object
    f = SVE.__new__(SVE, T3, R3, V3, ITRF)
    assert f.size == 3 and f.frame is ITRF
    np.testing.assert_array_equal(f.r, R3)
    with pytest.raises(TypeError):
        SVE.__new__(Ephemeris, T3, R3, V3)
    with pytest.raises(TypeError):
        SVE.__new__(int, T3, R3, V3)


def test_python_subclass_with_its_own_init():
    class Named(SVE):
        def __init__(self, epoch, r, v, frame=GCRF, mass=math.nan):
            super().__init__(epoch, r, v, frame, mass)
            self.name = "sat"

    e = Named(T3, R3, V3, mass=3.0)
    assert e.name == "sat" and e.size == 3 and e.mass.tolist() == [3.0] * 3
    assert e[0].mass == 3.0 and type(e[0:2]) is SVE
