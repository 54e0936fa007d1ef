"""One override policy for the three ephemeris classes: a subclass that
replaces a series property sees its values wherever the class reads that
series -- the text table, item access, slices, copies and exports."""

import numpy as np
import pytest

from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
from samples import epochs, make_sve


def doubled(cls, name):
    """A subclass of `cls` whose property `name` doubles the stored values and
    that keeps the table handed to the text formatter."""
    stored = getattr(cls, name)

    def _create_formatted_frame(self, d):
        self.table = d
        return ""

    return type(
        "Doubled" + cls.__name__,
        (cls,),
        {
            name: property(lambda self: 2 * stored.__get__(self)),
            "_create_formatted_frame": _create_formatted_frame,
        },
    )


ORIENTATION = {"inc": 0.1, "raa": 0.2, "arp": 0.3}
CASES = [
    (StateVectorEphemeris, lambda cls: make_sve(3, cls=cls), "r", "r_x [m]", lambda v: v[:, 0]),
    (
        COEEphemeris,
        lambda cls: cls(epochs(3), sma=[7e6, 8e6, 9e6], ecc=0.01, tra=[0.1, 0.2, 0.3], **ORIENTATION),
        "sma",
        "sma [m]",
        lambda v: v,
    ),
    (
        GeoStateEphemeris,
        lambda cls: cls(epochs(3), lon=[0.1, 0.2, 0.3], lon_dot=0.0, lat_dot=0.0, alt_dot=0.0),
        "lon",
        "lon [rad]",
        lambda v: v,
    ),
]


@pytest.mark.parametrize("cls, build, name, column, pick", CASES, ids=[c[0].__name__ for c in CASES])
def test_replaced_series_is_seen_by_text_items_and_copies(cls, build, name, column, pick):
    plain, sub = build(cls), build(doubled(cls, name))
    expected = 2 * getattr(plain, name)
    assert np.array_equal(getattr(sub, name), expected)

    sub._get_body()
    assert np.array_equal(np.asarray(sub.table[column]), pick(expected))
    assert np.array_equal(np.asarray(getattr(sub[1], name)), expected[1])
    for derived in (sub[0:2], sub[np.array([True, True, False])], sub.copy()):
        assert np.array_equal(getattr(derived, name), expected[: len(derived.epoch)])


def test_state_vector_x_and_text_agree_on_a_replaced_r():
    sub = make_sve(3, cls=doubled(StateVectorEphemeris, "r"))
    sub._get_body()
    assert np.array_equal(sub.x[:, 0], sub.table["r_x [m]"]) and np.array_equal(sub.x[:, :3], sub.r)


@pytest.mark.parametrize("cls, build, name, column, pick", CASES, ids=[c[0].__name__ for c in CASES])
def test_subclass_that_replaces_nothing_reads_the_stored_series(cls, build, name, column, pick):
    plain, sub = build(cls), build(type("Plain" + cls.__name__, (cls,), {}))
    assert np.array_equal(np.asarray(getattr(sub[1], name)), np.asarray(getattr(plain[1], name)))
    assert sub._get_body() == plain._get_body()


@pytest.mark.parametrize(
    "cls", [StateVectorEphemeris, type("Sub", (StateVectorEphemeris,), {})], ids=["class", "subclass"]
)
def test_instance_attribute_shadowing_a_hook_is_honoured(cls):
    e = make_sve(3, cls=cls)
    e._getitem_integral = lambda item: ("shadowed", item)
    assert e[1] == ("shadowed", 1)


def test_transform_to_hands_over_a_replaced_r():
    from astrovelkin.frames.frames import GCRF

    sub = make_sve(3, cls=doubled(StateVectorEphemeris, "r"))
    assert np.array_equal(sub.transform_to(GCRF).r, sub.r)


@pytest.mark.parametrize("cls, build", [c[:2] for c in CASES], ids=[c[0].__name__ for c in CASES])
def test_replaced_mass_is_seen_by_item_access_and_iteration(cls, build):
    sub = build(type("Heavy" + cls.__name__, (cls,), {"mass": property(lambda self: np.arange(3.0) + 1.0)}))
    assert [sub[i].mass for i in range(3)] == [1.0, 2.0, 3.0]
    assert [s.mass for s in sub] == [1.0, 2.0, 3.0]
