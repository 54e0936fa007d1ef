"""The Ephemeris base: the bare object, subscript dispatch, epoch ranges,
iteration with its shared cursor, pairwise, garbage collection and Python
subclasses."""

import datetime
import gc
import inspect
import weakref

import numpy as np
import pandas as pd
import pytest

from astrovelkin.frames.frames import Frame
from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris
from astrovelkin.time.time import Time
from samples import MINUTE, T0, epochs, make_sve, states

HOOKS = ["_getitem_integral", "_getitem_integral_slice", "_getitem_selection", "copy"]


class Recording(StateVectorEphemeris):
    """Answers every hook with (hook name, argument), to show which hook a
    subscript reaches and with what."""

    def _getitem_integral(self, item):
        return ("integral", item)

    def _getitem_integral_slice(self, item):
        return ("integral_slice", item)

    def _getitem_selection(self, selection):
        return ("selection", selection)


class Counting(StateVectorEphemeris):
    """Real hooks, with a log of the positions fetched."""

    def _getitem_integral(self, item):
        self.log.append(item)
        return super()._getitem_integral(item)


def counting(n):
    e = make_sve(n, cls=Counting)
    e.log = []
    return e


class TestBareEphemeris:
    def test_fields(self):
        e = Ephemeris()
        assert e.frame is None and e.epoch is None
        with pytest.raises(AttributeError, match="^Memoryview is not initialized$"):
            e.mass
        with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'size'"):
            e.size
        with pytest.raises(TypeError):
            len(e)

    @pytest.mark.parametrize(
        "name, args",
        [
            ("_getitem_integral", (0,)),
            ("_getitem_integral_slice", (slice(1),)),
            ("_getitem_selection", (np.array([True]),)),
            ("copy", ()),
        ],
    )
    def test_abstract_hooks(self, name, args):
        assert getattr(Ephemeris, name).__isabstractmethod__ is True
        assert not getattr(getattr(StateVectorEphemeris, name), "__isabstractmethod__", False)
        with pytest.raises(NotImplementedError) as info:
            getattr(Ephemeris(), name)(*args)
        assert info.value.args == () and str(info.value) == ""

    def test_pairwise_is_not_abstract(self):
        assert not getattr(Ephemeris.pairwise, "__isabstractmethod__", False)

    @pytest.mark.parametrize("item, got", [(None, "NoneType"), (0, "int"), ([1], "list")])
    def test_integral_slice_hook_checks_its_argument(self, item, got):
        with pytest.raises(TypeError) as info:
            Ephemeris()._getitem_integral_slice(item)
        assert str(info.value) == f"Argument 'item' has incorrect type (expected slice, got {got})"

    def test_takes_no_arguments(self):
        with pytest.raises(TypeError):
            Ephemeris(1)

    def test_attributes(self):
        e = Ephemeris()
        e.note = "x"
        assert e.__dict__ == {"note": "x"}
        for name in ("frame", "epoch", "size", "mass"):
            with pytest.raises(AttributeError):
                setattr(e, name, None)

    def test_new_refuses_concrete_subtypes(self):
        # Ephemeris.__new__ would skip the construction of a concrete class.
        with pytest.raises(TypeError):
            Ephemeris.__new__(StateVectorEphemeris)
        with pytest.raises(TypeError):
            Ephemeris.__new__(int)


# -- dispatch ----------------------------------------------------------------


def _is(expected):
    return lambda received: received is expected


def _array_equal(expected):
    return lambda received: (
        isinstance(received, np.ndarray)
        and received.dtype == np.asarray(expected).dtype
        and np.array_equal(received, expected)
    )


_SLICES = [slice(1, None), slice(None, 5), slice(None, None, 2), slice("2024-03-01T00:01", "2024-03-01T00:03", 2)]
_MASK = np.array([True, False, True, False, True])


@pytest.mark.parametrize(
    "item, hook, check",
    [
        (0, "integral", _is(0)),
        (-1, "integral", _is(-1)),
        (np.int64(2), "integral", lambda x: type(x) is np.int64 and x == 2),
        (True, "integral", _is(True)),
        (10**30, "integral", _is(10**30)),
        (np.True_, "selection", _array_equal(np.array(True))),
        *[(s, "integral_slice", _is(s)) for s in _SLICES],
        (slice(None), "selection", _array_equal(np.ones(5, dtype=bool))),
        ([0, 2, 4], "selection", _array_equal([0, 2, 4])),
        ((0, 2), "selection", _array_equal([0, 2])),
        (_MASK, "selection", _array_equal(_MASK)),
        (1.5, "selection", _array_equal(np.array(1.5))),
        ("text", "selection", _array_equal(np.array("text"))),
        (None, "selection", lambda x: isinstance(x, np.ndarray) and x.dtype == object),
    ],
    ids=lambda p: repr(p)[:30] if not callable(p) else "",
)
def test_subscript_reaches_the_hook(item, hook, check):
    reached, received = make_sve(5, cls=Recording)[item]
    assert reached == hook
    assert check(received)


def test_selection_array_is_a_new_array():
    mask = _MASK.copy()
    _, received = make_sve(5, cls=Recording)[mask]
    assert received is not mask and not np.shares_memory(received, mask)


def test_overridden_hooks_reach_the_base_behaviour_of_super():
    e = counting(3)
    assert e[-1].r.tolist() == e.r[2].tolist()
    assert e.log == [-1]


# -- epoch ranges -------------------------------------------------------------


def _t(k):
    """The epoch k minutes after T0, as datetime64[ns]."""
    return T0 + k * MINUTE


@pytest.mark.parametrize(
    "bound",
    [
        lambda k: str(_t(k)),
        lambda k: _t(k),
        lambda k: pd.Timestamp(_t(k)),
        lambda k: pd.Timestamp(_t(k)).to_pydatetime(),
        lambda k: Time(_t(k)),
        lambda k: pd.Timestamp(_t(k)).tz_localize("UTC").tz_convert("Europe/Paris").isoformat(),
    ],
    ids=["text", "datetime64", "Timestamp", "datetime", "Time", "text-with-offset"],
)
def test_epoch_range_bounds(bound):
    e = make_sve(6)
    assert e[bound(1) : bound(4)].epoch == Time(epochs(6)[1:4])  # the stop epoch is excluded
    assert e[bound(4) :].epoch == Time(epochs(6)[4:])
    assert e[: bound(2)].epoch == Time(epochs(6)[:2])


@pytest.mark.parametrize("step", [None, 0.5, np.timedelta64(1, "s"), datetime.timedelta(1), "x"])
def test_epoch_range_ignores_a_step_that_is_not_an_integer(step):
    e = make_sve(6)
    sub = e[str(_t(1)) : str(_t(4)) : step]
    assert sub.epoch == Time(epochs(6)[1:4])
    np.testing.assert_array_equal(sub.r, e.r[1:4])


def test_epoch_range_follows_storage_order_of_unsorted_epochs():
    order = np.array([4, 0, 3, 1, 5, 2])
    r, v = states(6)
    e = StateVectorEphemeris(epochs(6)[order], r, v, mass=order.astype(float))
    sub = e[_t(1) : _t(4)]
    assert sub.mass.tolist() == [3.0, 1.0, 2.0]
    np.testing.assert_array_equal(sub.r, r[[2, 3, 5]])


def test_epoch_range_without_bounds_and_empty_range():
    e = make_sve(4)
    assert e[:].size == 4
    empty = e[_t(2) : _t(2)]
    assert empty.size == 0 and empty.r.shape == (0, 3)
    assert e[_t(10) :].size == 0


def test_epoch_range_with_a_bad_bound_propagates_times_error():
    with pytest.raises(ValueError, match="garbage"):
        make_sve(3)["garbage":]
    with pytest.raises(TypeError):
        make_sve(3)[:1.5]


def test_epoch_range_reads_epoch_and_size_by_attribute():
    class Shifted(StateVectorEphemeris):
        @property
        def epoch(self):
            return Time(epochs(self.r.shape[0]) + 10 * MINUTE)

    e = make_sve(4, cls=Shifted)
    assert e[_t(11) : _t(13)].r.tolist() == e.r[1:3].tolist()


# -- iteration ----------------------------------------------------------------


def test_iteration_yields_every_state():
    e = make_sve(4, mass=1.5)
    assert iter(e) is e
    got = list(e)
    assert [s.r.tolist() for s in got] == e.r.tolist()
    assert [s.epoch for s in got] == [e.epoch[i] for i in range(4)]
    assert all(s.mass == 1.5 and s.frame is e.frame for s in got)


def test_cursor_stays_at_the_end_until_iter_resets_it():
    e = make_sve(2)
    assert len(list(e)) == 2
    for _ in range(3):
        with pytest.raises(StopIteration) as info:
            next(e)
        assert info.value.args == ()
    assert len(list(e)) == 2  # a new loop starts again


def test_nested_loops_share_one_cursor():
    e = make_sve(3)
    outer = []
    for a in e:
        outer.append(a)
        inner = list(e)
        assert len(inner) == 3
    assert len(outer) == 1


def test_cursor_advances_before_the_fetch():
    class FailingAt1(StateVectorEphemeris):
        def _getitem_integral(self, item):
            if item == 1:
                raise KeyError("one")
            return super()._getitem_integral(item)

    e = make_sve(3, cls=FailingAt1)
    it = iter(e)
    next(it)
    with pytest.raises(KeyError):
        next(it)
    assert next(it).r.tolist() == e.r[2].tolist()


@pytest.mark.parametrize("size", [2, np.int64(2)], ids=["int", "numpy-int"])
def test_iteration_reads_size_by_attribute_and_fetches_through_getitem(size):
    # The cursor is compared with the size as Python compares them: a NumPy
    # integer gives a NumPy bool, taken by its truth.
    class Short(Counting):
        pass

    Short.size = property(lambda self: size)
    e = make_sve(4, cls=Short)
    e.log = []
    assert len(list(e)) == 2
    assert e.log == [0, 1]


# -- pairwise ---------------------------------------------------------------


def test_pairwise_is_a_lazy_generator():
    e = counting(3)
    gen = e.pairwise()
    assert inspect.isgenerator(gen)
    assert gen.__qualname__ == "Ephemeris.pairwise"
    assert e.log == []
    pairs = list(gen)
    assert e.log == [0, 1, 2]
    assert len(pairs) == 2
    assert pairs[0][1] is pairs[1][0]
    assert [p[0].r.tolist() for p in pairs] == e.r[:2].tolist()


def test_pairwise_does_not_touch_the_cursor():
    e = make_sve(3)
    it = iter(e)
    next(it)
    assert len(list(e.pairwise())) == 2
    assert next(it).r.tolist() == e.r[1].tolist()


def test_pairwise_of_one_state_yields_nothing_after_fetching_it():
    e = counting(1)
    assert list(e.pairwise()) == []
    assert e.log == [0]


def test_pairwise_of_an_empty_ephemeris_yields_nothing():
    assert list(make_sve(0).pairwise()) == []


# -- positions ----------------------------------------------------------------


@pytest.mark.parametrize("i", [3, -4, 10**30])
def test_positions_out_of_range_raise_index_error(i):
    e = make_sve(3)
    with pytest.raises(IndexError):
        e[i]


def test_negative_positions_count_from_the_end():
    e = make_sve(3)
    assert e[-3].r.tolist() == e.r[0].tolist()
    assert e[-1].r.tolist() == e.r[2].tolist()


# -- garbage collection -------------------------------------------------------


class Referent:
    pass


@pytest.mark.parametrize("cls", [StateVectorEphemeris, Recording], ids=["native", "subclass"])
def test_cycle_through_the_instance_dict_is_collected(cls):
    e = make_sve(2, cls=cls)
    ref = Referent()
    e.ref, ref.eph = ref, e
    probe = weakref.ref(ref)
    del e, ref
    gc.collect()
    assert probe() is None


def test_cycle_through_the_frame_is_collected():
    frame = Frame()  # an unnamed frame instance
    e = make_sve(2, frame=frame)
    assert e.frame is frame
    frame.eph = e
    probe = weakref.ref(frame)
    del e, frame
    gc.collect()
    assert probe() is None


# -- Python subclasses of the base --------------------------------------------


class Listed(Ephemeris):
    """An ephemeris kind written in Python: states from a list."""

    size = property(lambda self: len(self.items))

    def _getitem_integral(self, item):
        return self.items[item]

    def _getitem_integral_slice(self, item):
        out = Listed()
        out.items = self.items[item]
        return out

    def _getitem_selection(self, selection):
        out = Listed()
        out.items = [self.items[i] for i in selection]
        return out

    def copy(self):
        return self[::1]


def test_python_subclass_of_the_base():
    e = Listed()
    e.items = ["a", "b", "c"]
    assert isinstance(e, Ephemeris) and e.frame is None
    assert list(e) == ["a", "b", "c"]
    assert list(e.pairwise()) == [("a", "b"), ("b", "c")]
    assert e[-1] == "c" and e[1:].items == ["b", "c"] and e[[2, 0]].items == ["c", "a"]
    assert e.copy().items == e.items
    assert "b" in e  # membership iterates (and resets the cursor)


def test_hooks_replaced_on_the_class_or_the_instance_are_honoured(monkeypatch):
    e = make_sve(3)
    e._getitem_selection = lambda selection: ("instance", selection.tolist())
    assert e[[0, 1]] == ("instance", [0, 1])
    monkeypatch.setattr(StateVectorEphemeris, "_getitem_integral", lambda self, item: ("class", item))
    assert e[1] == ("class", 1)
    assert list(e) == [("class", 0), ("class", 1), ("class", 2)]
    monkeypatch.undo()
    assert e[1].r.tolist() == e.r[1].tolist()
    monkeypatch.setattr(StateVectorEphemeris, "size", property(lambda self: 1))
    assert len(list(e)) == 1


@pytest.mark.parametrize(
    "call",
    [
        lambda: Ephemeris.__next__(object()),
        lambda: Ephemeris.__iter__(1),
        lambda: Ephemeris.size.fget([]),
        lambda: StateVectorEphemeris._get_body(Listed()),
    ],
    ids=["next", "iter", "size", "body"],
)
def test_methods_reached_through_the_class_check_self(call):
    # They would otherwise read another object's memory as an ephemeris (the
    # concrete classes' own methods: test_ephemeris_kinds.py).
    with pytest.raises(TypeError, match="^Argument 'self' has incorrect type"):
        call()


@pytest.mark.parametrize(
    "convert", [lambda e: e, lambda e: e.to_coe(), lambda e: e.to_geostate()], ids=["statevector", "coe", "geodetic"]
)
def test_position_past_masses_replaced_by_a_restore_is_an_index_error(convert):
    # The base's state restore can leave fewer masses than epochs in any
    # ephemeris; every class refuses a position past them the same way.
    e = convert(make_sve(3))
    Ephemeris.__setstate__(e, (np.array([1.0]), e.epoch, e.frame, 0))
    assert e[0].mass == 1.0
    with pytest.raises(IndexError, match="out of range for the 1 stored masses"):
        e[2]


@pytest.mark.parametrize("n", [0, 1, 7])
def test_len_is_the_size_of_every_kind(n):
    from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris

    sv = make_sve(n)
    kinds = [
        sv,
        sv.to_coe(),
        sv.to_geostate(),
        COEEphemeris(sv.epoch, sma=7e6, ecc=0.0, inc=0.9, raa=0.0, arp=0.0, tra=0.0),
        GeoStateEphemeris(sv.epoch, lon=0.0, lat=0.0, alt=0.0),
    ]
    assert [len(e) for e in kinds] == [n] * len(kinds)
    assert len(sv[1:]) == max(n - 1, 0) and len(sv.epoch) == n


def test_len_reads_size_by_attribute():
    class Sized(StateVectorEphemeris):
        size = property(lambda self: np.int64(2))

    assert len(make_sve(5, cls=Sized)) == 2


def test_size_and_len_follow_the_time_when_it_is_replaced(monkeypatch):
    e = make_sve(3)
    assert e.size == len(e) == 3 and type(e.size) is int
    monkeypatch.setattr(Time, "size", property(lambda self: 7))
    assert e.size == len(e) == 7
    monkeypatch.undo()
    assert e.size == len(e) == 3
