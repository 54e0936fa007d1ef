"""The typed float64 buffer object handed out by the stored-series attributes
(`GeoStateEphemeris._lon` and the others)."""

import copy
import gc
import hashlib
import pickle

import numpy as np
import pytest

from astrovelkin.state import ephemeris as module
from astrovelkin.state.ephemeris import GeoStateEphemeris
from astrovelkin.time.time import Time

REFUSED = "no default __reduce__ due to non-trivial __cinit__"


@pytest.fixture
def eph():
    epoch = Time(np.datetime64("2020-01-01T00:00:00") + np.arange(5) * np.timedelta64(60, "s"))
    return GeoStateEphemeris(epoch, lon=np.arange(5.0), lat=0.0, alt=0.0, lon_dot=0.0, lat_dot=0.0, alt_dot=0.0)


def test_shares_memory_both_ways(eph):
    buf = eph._lon
    buf[1] = 7.0
    eph.lon[2] = 9.0
    assert eph.lon[1] == 7.0 and buf[2] == 9.0
    arr = np.asarray(buf)
    assert np.shares_memory(arr, eph.lon) and arr.flags.writeable
    arr[3] = -1.0
    assert eph.to_numpy()["lon"][3] == -1.0


def test_len_index_iteration(eph):
    buf = eph._lon
    assert len(buf) == 5
    assert buf[0] == 0.0 and buf[-1] == 4.0 and buf[np.int64(2)] == 2.0
    assert type(buf[0]) is float
    assert list(buf) == [0.0, 1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize("index", [5, -6, 10**30])
def test_index_out_of_range(eph, index):
    with pytest.raises(IndexError):
        eph._lon[index]
    with pytest.raises(IndexError):
        eph._lon[index] = 1.0


@pytest.mark.parametrize("key", [1.0, "a", None, (0,)], ids=repr)
def test_keys_that_are_not_positions(eph, key):
    with pytest.raises(TypeError):
        eph._lon[key]
    with pytest.raises(TypeError):
        eph._lon[key] = 1.0


@pytest.mark.parametrize("value", ["x", None, [1.0]], ids=repr)
def test_values_that_are_not_real(eph, value):
    with pytest.raises(TypeError):
        eph._lon[0] = value
    assert eph.lon[0] == 0.0


def test_items_cannot_be_deleted(eph):
    with pytest.raises(TypeError):
        del eph._lon[0]


@pytest.mark.parametrize(
    "sl",
    [slice(1, 4), slice(None, None, -2), slice(5, None), slice(None, None, 2), slice(-2, None), slice(3, 1)],
    ids=str,
)
def test_slice_is_a_view(eph, sl):
    expected = np.arange(5.0)[sl]
    part = eph._lon[sl]
    assert type(part) is type(eph._lon)
    assert list(part) == expected.tolist() and len(part) == expected.size
    np.testing.assert_array_equal(np.asarray(part), expected)
    if len(part):
        part[0] = 100.0
        assert eph.lon[np.arange(5)[sl][0]] == 100.0


def test_slice_step_zero(eph):
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        eph._lon[::0]


def test_buffer_protocol(eph):
    view = memoryview(eph._lon[::-2])
    assert (view.format, view.ndim, view.shape, view.strides, view.readonly) == ("d", 1, (3,), (-16,), False)
    assert view.tolist() == [4.0, 2.0, 0.0]
    arr = np.asarray(eph._lon[::2])
    assert arr.dtype == np.float64 and arr.strides == (16,) and np.shares_memory(arr, eph.lon)
    # A strided buffer refuses a contiguous export instead of handing out wrong memory.
    with pytest.raises(BufferError):
        hashlib.sha256(eph._lon[::2])
    assert hashlib.sha256(eph._lon[1:3]).digest() == hashlib.sha256(np.array([1.0, 2.0]).tobytes()).digest()


def test_keeps_its_owner_alive(eph):
    buf = eph._lat_dot
    arr = np.asarray(eph._lon[1:])
    del eph
    gc.collect()
    assert list(buf) == [0.0] * 5
    assert arr.tolist() == [1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize(
    "operation",
    [pickle.dumps, copy.copy, copy.deepcopy, lambda b: b.__reduce__(), lambda b: b.__reduce_ex__(2)],
    ids=["pickle", "copy", "deepcopy", "reduce", "reduce_ex"],
)
def test_refuses_pickling_and_copying(eph, operation):
    with pytest.raises(TypeError, match=REFUSED):
        operation(eph._lon)


def test_type_is_private(eph):
    cls = type(eph._lon)
    assert cls.__name__.startswith("_")
    assert not any(value is cls for value in vars(module).values())
    with pytest.raises(TypeError):
        cls()
