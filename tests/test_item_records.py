"""The states that item access and iteration return: built natively from the
stored values, they must be the very records that the public constructors
build from the same values, own their arrays, pickle and copy, and give way
to a replaced constructor, Time indexing or item protocol."""

import copy
import gc
import math
import pickle

import numpy as np
import pytest

from astrovelkin.datamodel import COE_dt, GeoState_dt
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
from astrovelkin.state.state import COE, GeoState, StateVector, _restore_record
from astrovelkin.time.time import Time
from samples import epochs, make_sve

N = 4


def coe_ephemeris(**kw):
    return COEEphemeris(
        epochs(N), sma=[7e6, 8e6, 9e6, 1e7], ecc=[0.0, 0.01, 0.2, 0.7], inc=0.5, raa=0.2, arp=0.3, tra=0.1, **kw
    )


def geo_ephemeris(**kw):
    return GeoStateEphemeris(
        epochs(N),
        lon=[0.1, 0.2, 0.3, 0.4],
        lat=-0.2,
        alt=[1e5, 2e5, 3e5, 4e5],
        lon_dot=1e-4,
        lat_dot=0.0,
        alt_dot=2.0,
        **kw,
    )


def public_record(e, i):
    """The record of position i built through the record's own constructor."""
    mass = e.mass[i]
    if isinstance(e, StateVectorEphemeris):
        return StateVector(e.epoch[i], e.r[i], e.v[i], frame=e.frame, mass=mass)
    if isinstance(e, COEEphemeris):
        row = e.to_numpy()[i]
        return COE(e.epoch[i], frame=e.frame, GM=e.GM, Re=e.Re, mass=mass, **{n: row[n] for n in COE_dt.names})
    row = e.to_numpy()[i]
    return GeoState(e.epoch[i], frame=e.frame, ell=e.ell, mass=mass, **{n: row[n] for n in GeoState_dt.names})


def slots(record):
    return [name for cls in type(record).__mro__ for name in getattr(cls, "__slots__", ())]


def assert_same_array(a, b):
    assert type(a) is type(b) is np.ndarray
    layout = [(x.dtype, x.shape, x.flags.writeable, x.flags.owndata) for x in (a, b)]
    assert layout[0] == layout[1]
    assert a.base is None and b.base is None
    assert np.array_equal(a, b, equal_nan=a.dtype.kind == "f")


def assert_same_record(fast, public, e, restored=False):
    assert type(fast) is type(public)
    assert repr(fast) == repr(public)
    assert gc.is_tracked(fast) == gc.is_tracked(public)
    for name in slots(fast):
        a, b = object.__getattribute__(fast, name), object.__getattribute__(public, name)
        assert type(a) is type(b), name
        if isinstance(a, Time):
            assert a == b
            assert_same_array(a._dt, b._dt)
            assert not np.shares_memory(a._dt, e.epoch._dt)
        elif isinstance(a, np.ndarray):
            assert_same_array(a, b)
        elif isinstance(a, float):
            assert math.isnan(a) and math.isnan(b) or a == b, name
        elif isinstance(a, bytes):  # the packed fields: the same bits
            assert a == b and len(a) == 8 * len(object.__getattribute__(fast, "_names")), name
        elif isinstance(a, tuple):  # the field names
            assert a == b and all(type(n) is str for n in a), name
        elif restored:
            assert repr(a) == repr(b), name  # a frame or ellipsoid pickled by value
        else:
            assert a is b, name


BUILDS = [
    pytest.param(lambda **kw: make_sve(N, **kw), id="StateVector"),
    pytest.param(coe_ephemeris, id="COE"),
    pytest.param(geo_ephemeris, id="GeoState"),
]


@pytest.mark.parametrize("build", BUILDS)
@pytest.mark.parametrize("mass", [{}, {"mass": [1.0, 2.5, 0.0, 1e3]}], ids=["no mass", "mass"])
def test_item_and_iteration_records_equal_the_public_constructors(build, mass):
    e = build(**mass)
    for i, state in enumerate(e):
        assert_same_record(state, public_record(e, i), e)
    for i in (0, 2, -1, -N, np.int64(1), True):
        assert_same_record(e[i], public_record(e, int(i) % N), e)


@pytest.mark.parametrize("build", BUILDS)
def test_a_changed_record_leaves_the_ephemeris_alone(build):
    e = build()
    before = e.x.copy() if isinstance(e, StateVectorEphemeris) else e.to_numpy()
    state = e[1]
    for name in slots(state):
        value = object.__getattribute__(state, name)
        if isinstance(value, np.ndarray):
            with pytest.raises(ValueError, match="read-only"):
                value[...] = 0
    if isinstance(state, StateVector):
        state.r[:] = 0  # a copy
    after = e.x if isinstance(e, StateVectorEphemeris) else e.to_numpy()
    assert np.array_equal(before, after)
    assert repr(public_record(e, 1)) == repr(e[1])


@pytest.mark.parametrize("build", BUILDS)
def test_positions_out_of_range_keep_their_errors(build):
    e = build()
    with pytest.raises(IndexError, match=f"^index {N} is out of range for a Time of {N} epochs$"):
        e[N]
    with pytest.raises(IndexError, match=f"^index {-N - 1} is out of range for an ephemeris of {N} states$"):
        e[-N - 1]


RECORD_CLASSES = [(lambda **kw: make_sve(N, **kw), StateVector), (coe_ephemeris, COE), (geo_ephemeris, GeoState)]


@pytest.mark.parametrize("build, record", RECORD_CLASSES, ids=["StateVector", "COE", "GeoState"])
def test_replaced_record_constructor_and_time_indexing_are_honoured(monkeypatch, build, record):
    e = build()
    calls = []
    init, getitem = record.__init__, Time.__getitem__

    def counting_init(self, *args, **kwargs):
        calls.append("record")
        init(self, *args, **kwargs)

    def counting_getitem(self, item):
        calls.append("time")
        return getitem(self, item)

    monkeypatch.setattr(record, "__init__", counting_init)
    state = e[1]
    assert calls == ["record"]
    monkeypatch.setattr(Time, "__getitem__", counting_getitem)
    assert_same_record(next(iter(e)), public_record(e, 0), e)
    assert calls[1:3] == ["time", "record"]
    monkeypatch.undo()
    calls.clear()
    assert_same_record(e[1], state, e)
    assert calls == []  # the native path again


def test_item_protocol_replaced_on_a_subclass_after_instances_exist():
    sub = type("Sub", (StateVectorEphemeris,), {})
    e = make_sve(3, cls=sub)
    assert [s.r[0] for s in e] == [s.r[0] for s in make_sve(3)]
    sub.__getitem__ = lambda self, item: ("item", item)
    assert e[1] == ("item", 1)
    assert list(e) == [("item", 0), ("item", 1), ("item", 2)]
    sub.__next__ = lambda self: "next"
    assert next(iter(e)) == "next"
    del sub.__getitem__, sub.__next__
    assert type(e[1]) is StateVector and type(next(iter(e))) is StateVector


RESTORES = [lambda s: pickle.loads(pickle.dumps(s)), copy.copy, copy.deepcopy]


class TaggedStateVector(StateVector):
    pass


class TaggedCOE(COE):
    pass


class TaggedGeoState(GeoState):
    pass


TAGGED = {StateVector: TaggedStateVector, COE: TaggedCOE, GeoState: TaggedGeoState}


@pytest.mark.parametrize("build", BUILDS)
@pytest.mark.parametrize("restore", RESTORES, ids=["pickle", "copy", "deepcopy"])
def test_records_pickle_and_copy(build, restore):
    e = build(mass=[1.0, 2.5, 0.0, 1e3])
    state = e[2]
    assert_same_record(restore(state), state, e, restored=True)
    # A subclass without slots keeps its class and its attributes.
    tagged = _restore_record(TAGGED[type(state)], {n: object.__getattribute__(state, n) for n in slots(state)})
    object.__setattr__(tagged, "tag", "kept")
    again = restore(tagged)
    assert type(again) is type(tagged) and again.tag == "kept" and repr(again) == repr(tagged)


SPECIAL = [-0.0, math.inf, -math.inf, 5e-324, float.fromhex("0x1.fffffffffffffp+1023"), 0.1]


@pytest.mark.parametrize(
    "make, names",
    [
        (lambda values: COE(Time("2024-01-01"), **values), COE_dt.names),
        (lambda values: GeoState(Time("2024-01-01"), **values), GeoState_dt.names),
    ],
    ids=["COE", "GeoState"],
)
def test_packed_fields_keep_every_value_as_a_float_bit_for_bit(make, names):
    values = {n: SPECIAL[k % len(SPECIAL)] for k, n in enumerate(names)}
    values[names[-1]] = math.nan
    record = make(values)
    fields = record._fields()
    assert list(fields) == list(names)
    for name, value in values.items():
        for got in (getattr(record, name), fields[name]):
            assert type(got) is float
            assert got.hex() == value.hex() or math.isnan(got) and math.isnan(value), name
    for missing in ("nope", "_x", "index"):
        with pytest.raises(AttributeError, match=f"^{type(record).__name__!r} object has no attribute {missing!r}$"):
            getattr(record, missing)
    with pytest.raises(AttributeError, match="read-only"):
        setattr(record, names[0], 1.0)
    # A record pickled when the fields were a dictionary is restored to the packed form.
    slots_then = {n: object.__getattribute__(record, n) for n in slots(record) if n not in ("_names", "_values")}
    old = _restore_record(type(record), {**slots_then, "_values": fields})
    assert repr(old) == repr(record)
    assert object.__getattribute__(old, "_values") == object.__getattribute__(record, "_values")
