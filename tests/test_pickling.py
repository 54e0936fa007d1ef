"""Pickling of Ephemeris (state tuple, checksums, _unpickle_Ephemeris) and of
the concrete classes (through their constructors; the round trips of every
way out are in test_io_roundtrip.py)."""

import copy
import pickle

import numpy as np
import pytest

from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.state import ephemeris as module
from astrovelkin.state.ephemeris import Ephemeris, _unpickle_Ephemeris
from astrovelkin.time.time import Time
from samples import INT

NO_REDUCE = "no default __reduce__ due to non-trivial __cinit__"
CHECKSUM = 0x4F9DCFD
EPOCH = Time(["2024-01-01T00:00:00", "2024-01-01T00:01:00", "2024-01-01T00:02:00"])


def restored(state):
    eph = _unpickle_Ephemeris(Ephemeris, CHECKSUM, None)
    eph.__setstate__(state)
    return eph


def concrete(name):
    if name == "StateVectorEphemeris":
        return module.StateVectorEphemeris(EPOCH, np.ones((3, 3)), np.ones((3, 3)))
    if name == "COEEphemeris":
        return module.COEEphemeris(
            EPOCH,
            sma=np.full(3, 7e6),
            ecc=np.zeros(3),
            inc=np.zeros(3),
            raa=np.zeros(3),
            arp=np.zeros(3),
            tra=np.zeros(3),
        )
    return module.GeoStateEphemeris(EPOCH)


def _same(a, b):
    assert type(a) is type(b) and a is not b and a.frame is b.frame
    np.testing.assert_array_equal(a.epoch.int64, b.epoch.int64)
    np.testing.assert_array_equal(a.mass, b.mass)
    for name in ("r", "v", "sma", "ecc", "tra", "lon", "lon_dot"):
        if hasattr(a, name):
            np.testing.assert_array_equal(getattr(a, name), getattr(b, name))


def _restore(reduction):
    function, args, state = reduction
    obj = function(*args)
    if state is not None:
        obj.__setstate__(state)
    return obj


# The concrete classes used to refuse all six; they now pickle and copy through
# their constructors, and __setstate__ takes the instance dictionary only.
@pytest.mark.parametrize("name", ["StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"])
@pytest.mark.parametrize(
    "operation",
    [
        lambda e: pickle.loads(pickle.dumps(e)),
        copy.copy,
        copy.deepcopy,
        lambda e: _restore(e.__reduce__()),
        lambda e: _restore(e.__reduce_ex__(2)),
        lambda e: pickle.loads(pickle.dumps(e, protocol=0)),
        lambda e: pickle.loads(pickle.dumps(e, protocol=1)),
    ],
    ids=["pickle", "copy", "deepcopy", "reduce", "reduce_ex", "protocol-0", "protocol-1"],
)
def test_concrete_classes_pickle_and_copy(name, operation):
    eph = concrete(name)
    _same(operation(eph), eph)


@pytest.mark.parametrize("name", ["StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"])
def test_concrete_setstate_takes_the_attribute_dictionary_only(name):
    eph = concrete(name)
    with pytest.raises(TypeError, match="expects the instance dictionary"):
        eph.__setstate__((None, None, None, 0))
    assert eph.frame is not None and eph.size == 3
    eph.__setstate__({"tag": 1})
    assert eph.tag == 1


def test_a_python_subclass_of_a_concrete_class_is_kept():
    class Sub(module.StateVectorEphemeris):
        pass

    eph = Sub(EPOCH, np.ones((3, 3)), np.ones((3, 3)))
    eph.note = ["kept"]
    dup = copy.deepcopy(eph)
    assert type(dup) is Sub and dup.note == ["kept"] and dup.note is not eph.note


@pytest.mark.parametrize("checksum", [0x4F9DCFD, 0x08EC2C2, 0xA6F6525, np.int64(0x08EC2C2)])
def test_unpickle_accepts_the_three_checksums(checksum):
    eph = _unpickle_Ephemeris(Ephemeris, checksum, None)
    assert type(eph) is Ephemeris and eph.frame is None and eph.epoch is None
    with pytest.raises(AttributeError, match="Memoryview is not initialized"):
        eph.mass
    with pytest.raises(AttributeError, match="Memoryview is not initialized"):
        eph.__reduce__()


@pytest.mark.parametrize("checksum, shown", [(1, "0x1"), (0xABC, "0xabc"), (-1, "0x-1")])
def test_unpickle_refuses_other_checksums(checksum, shown):
    with pytest.raises(pickle.PickleError) as info:
        _unpickle_Ephemeris(Ephemeris, checksum, None)
    assert str(info.value) == (
        f"Incompatible checksums ({shown} vs (0x4f9dcfd, 0x08ec2c2, 0xa6f6525) = (_mass, epoch, frame, index))"
    )


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: _unpickle_Ephemeris(Ephemeris, CHECKSUM),
            TypeError,
            "_unpickle_Ephemeris() missing 1 required positional argument: 'state'",
        ),
        (
            lambda: _unpickle_Ephemeris(Ephemeris, CHECKSUM, None, None),
            TypeError,
            "_unpickle_Ephemeris() takes 3 positional arguments but 4 were given",
        ),
        (lambda: _unpickle_Ephemeris(Ephemeris, "0x4f9dcfd", None), TypeError, "an integer is required"),
        (lambda: _unpickle_Ephemeris(Ephemeris, 2**64, None), OverflowError, None),
        (lambda: _unpickle_Ephemeris(module.StateVectorEphemeris, CHECKSUM, None), TypeError, "is not safe"),
        (lambda: _unpickle_Ephemeris(int, CHECKSUM, None), TypeError, "is not a subtype of Ephemeris"),
        (
            lambda: _unpickle_Ephemeris(Ephemeris, CHECKSUM, [None, None, None, 0]),
            TypeError,
            "Expected tuple, got list",
        ),
    ],
)
def test_unpickle_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message:
        assert message in str(info.value)


def test_unpickle_by_keyword_restores_the_state():
    mass = np.array([1.0, 2.0, 3.0])
    eph = _unpickle_Ephemeris(state=(mass, EPOCH, GCRF, 2, {"tag": "a"}), checksum=CHECKSUM, cls=Ephemeris)
    assert eph.epoch is EPOCH and eph.frame is GCRF and eph.tag == "a" and eph.__reduce__()[2][3] == 2
    # The restored mass is a view of the buffer passed, not a copy.
    eph.mass[0] = 5.0
    assert mass[0] == 5.0


def test_reduce_gives_the_state_tuple_with_a_view_of_the_masses():
    mass = np.array([1.0, 2.0, 3.0])
    eph = restored((mass, EPOCH, ITRF, 1))
    eph.note = "kept"
    function, args, state = eph.__reduce__()
    assert function is _unpickle_Ephemeris and args == (Ephemeris, CHECKSUM, None)
    view, epoch, frame, index, attributes = state
    assert epoch is EPOCH and frame is ITRF and index == 1 and attributes == {"note": "kept"}
    as_array = np.asarray(view)
    assert as_array.dtype == np.float64 and as_array.ndim == 1 and np.shares_memory(as_array, mass)
    # The view refuses its own pickling, so an Ephemeris with a mass cannot be serialised.
    for operation in (pickle.dumps, copy.deepcopy):
        with pytest.raises(TypeError, match=NO_REDUCE):
            operation(view)
        with pytest.raises(TypeError, match=NO_REDUCE):
            operation(eph)


class Tagged(Ephemeris):
    """A Python subclass of Ephemeris itself, importable by name."""


@pytest.mark.parametrize("cls", [Ephemeris, Tagged])
def test_pickle_round_trip_of_an_ephemeris_with_a_null_mass(cls):
    eph = _unpickle_Ephemeris(cls, CHECKSUM, (None, EPOCH, GCRF, 3, {"tag": 7}))
    back = pickle.loads(pickle.dumps(eph))
    assert type(back) is cls and back.frame is GCRF and back.tag == 7
    np.testing.assert_array_equal(back.epoch.int64, EPOCH.int64)
    assert back.mass.shape == () and back.mass.item() is None
    state = back.__reduce__()[2]
    assert state[0] is None and state[3] == 3


def test_shallow_copy_shares_time_frame_mass_and_cursor():
    mass = np.array([1.0, 2.0, 3.0])
    eph = restored((mass, EPOCH, GCRF, 2))
    dup = copy.copy(eph)
    assert dup is not eph and dup.epoch is EPOCH and dup.frame is GCRF
    assert dup.__reduce__()[2][3] == 2
    assert np.shares_memory(dup.mass, mass)


def test_a_four_item_state_leaves_the_attribute_dictionary_alone():
    eph = restored((None, None, None, 0, {"a": 1}))
    eph.__setstate__((None, None, None, 0))
    assert eph.a == 1
    eph.__setstate__((None, None, None, 0, {"b": 2}))
    assert (eph.a, eph.b) == (1, 2)


@pytest.mark.parametrize(
    "state, error, message",
    [
        (None, TypeError, "'NoneType' object is not subscriptable"),
        ([None, None, None, 0], TypeError, "Expected tuple, got list"),
        ((None, None, None), ValueError, "at least 4 items"),
        ((np.zeros((3, 1)), None, None, 0), ValueError, r"Buffer has wrong number of dimensions \(expected 1, got 2\)"),
        ((np.arange(3), None, None, 0), ValueError, f"Buffer dtype mismatch, expected 'double' but got '{INT}'"),
        (([1.0, 2.0], None, None, 0), TypeError, "bytes-like object is required"),
        ((None, "2024-01-01", None, 0), TypeError, "Cannot convert str to astrovelkin.time.time.Time"),
        ((None, None, "GCRF", 0), TypeError, "Cannot convert str to astrovelkin.frames.frames.Frame"),
        ((None, None, None, 1.0), TypeError, "'float' object cannot be interpreted as an integer"),
        ((None, None, None, 2**70), OverflowError, None),
        ((None, None, None, 0, 5), TypeError, "not iterable"),
    ],
    ids=[
        "None",
        "list",
        "three items",
        "2-D mass",
        "int mass",
        "list mass",
        "epoch",
        "frame",
        "float index",
        "huge index",
        "bad dict",
    ],
)
def test_a_bad_state_is_refused_and_changes_nothing(state, error, message):
    mass = np.array([1.0, 2.0, 3.0])
    eph = restored((mass, EPOCH, GCRF, 2, {"a": 1}))
    with pytest.raises(error, match=message):
        eph.__setstate__(state)
    view, epoch, frame, index, attributes = eph.__reduce__()[2]
    assert np.shares_memory(np.asarray(view), mass) and epoch is EPOCH and frame is GCRF and index == 2
    assert attributes == {"a": 1}


@pytest.mark.parametrize(
    "call",
    [lambda: Ephemeris.__reduce__(1), lambda: Ephemeris.__setstate__(1, (None,) * 4)],
    ids=["reduce", "setstate"],
)
def test_methods_reached_through_the_class_check_self(call):
    with pytest.raises(TypeError, match="Argument 'self' has incorrect type"):
        call()
