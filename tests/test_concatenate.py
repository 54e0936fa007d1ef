"""concatenate: joining ephemerides of one kind or several, across frames,
with the checks of GM and ellipsoid, unique epochs and the empty result."""

import numpy as np
import pytest

from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS84
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris, concatenate
from samples import epochs, make_sve


class Tagged(StateVectorEphemeris):
    pass


def parts_of(n, start):
    """An ephemeris of n states of an inclined, slightly eccentric orbit
    (elements are well defined), split at `start`."""
    s = 60.0 * np.arange(n)
    w = 1.1e-3
    r = np.column_stack([7.0e6 * np.cos(w * s), 6.0e6 * np.sin(w * s), 3.0e6 * np.sin(w * s)])
    v = np.column_stack([-7.0e6 * w * np.sin(w * s), 6.0e6 * w * np.cos(w * s), 3.0e6 * w * np.cos(w * s)])
    eph = StateVectorEphemeris(epochs(n), r, v, mass=np.arange(n, dtype=np.float64))
    return eph, eph[:start], eph[start:]


def test_same_kind_joins_in_argument_order():
    eph, a, b = parts_of(6, 2)
    joined = concatenate(StateVectorEphemeris, a, b)
    np.testing.assert_array_equal(joined.r, eph.r)
    np.testing.assert_array_equal(joined.mass, eph.mass)
    np.testing.assert_array_equal(joined.epoch.int64, eph.epoch.int64)
    swapped = concatenate(StateVectorEphemeris, b, a)
    np.testing.assert_array_equal(swapped.r, np.concatenate([b.r, a.r]))
    assert type(concatenate(Tagged, a, b)) is Tagged


@pytest.mark.parametrize(
    "target, convert",
    [
        (StateVectorEphemeris, lambda e: e),
        (COEEphemeris, lambda e: e.to_coe()),
        (GeoStateEphemeris, lambda e: e.transform_to(ITRF).to_geostate(frame=ITRF)),
    ],
    ids=["sv", "coe", "geo"],
)
def test_other_kinds_are_converted_and_keep_their_masses(target, convert):
    eph, a, b = parts_of(4, 2)
    first = convert(a) if target is not GeoStateEphemeris else a.to_geostate()
    second = b.to_coe()
    first.mass[:], second.mass[:] = a.mass, b.mass  # to_coe leaves the masses unknown
    joined = concatenate(target, first, second)
    assert type(joined) is target and joined.size == 4 and joined.frame is first.frame
    np.testing.assert_array_equal(joined.mass, eph.mass)
    back = joined.to_sv().transform_to(GCRF) if target is not StateVectorEphemeris else joined
    np.testing.assert_allclose(back.r, eph.r, rtol=0, atol=1e-6)


def test_frames_follow_the_first_source_or_the_keyword():
    eph, a, b = parts_of(4, 2)
    joined = concatenate(StateVectorEphemeris, a.transform_to(ITRF), b)
    assert joined.frame is ITRF
    np.testing.assert_allclose(joined.r, eph.transform_to(ITRF).r, rtol=1e-12)
    assert concatenate(StateVectorEphemeris, a, b, frame="ITRF").frame is ITRF


def test_element_sources_with_different_gm_are_refused():
    _, a, b = parts_of(4, 2)
    with pytest.raises(ValueError, match=r"different GM: 398600441800000\.0 and 100000000000000\.0"):
        concatenate(COEEphemeris, a.to_coe(), b.to_coe(GM=1.0e14))
    joined = concatenate(COEEphemeris, a.to_coe(GM=1.0e14), b)
    assert joined.GM == 1.0e14
    message = r"GM=200000000000000\.0 differs from the GM of the element ephemerides, 100000000000000\.0"
    with pytest.raises(ValueError, match=message):
        concatenate(COEEphemeris, a.to_coe(GM=1.0e14), b, GM=2.0e14)


def test_geodetic_sources_on_different_ellipsoids_are_refused():
    _, a, b = parts_of(4, 2)
    with pytest.raises(ValueError, match="different ellipsoids.*WGS84.*GRS80"):
        concatenate(GeoStateEphemeris, a.to_geostate(), b.to_geostate(ell=GRS80))
    assert concatenate(GeoStateEphemeris, a.to_geostate(ell=GRS80), b).ell is GRS80
    with pytest.raises(ValueError, match="ell=.*WGS84.*differs.*GRS80"):
        concatenate(GeoStateEphemeris, a.to_geostate(ell=GRS80), ell=WGS84)


def test_unique_keeps_the_first_state_of_each_epoch():
    eph, a, b = parts_of(5, 3)
    overlap = eph[1:]
    shifted = StateVectorEphemeris(overlap.epoch, overlap.r + 1.0, overlap.v, mass=overlap.mass)
    joined = concatenate(StateVectorEphemeris, a, shifted, unique=True)
    np.testing.assert_array_equal(joined.epoch.int64, eph.epoch.int64)
    np.testing.assert_array_equal(joined.r[:3], a.r)
    np.testing.assert_array_equal(joined.r[3:], eph.r[3:] + 1.0)
    assert concatenate(StateVectorEphemeris, a, shifted).size == 7
    # Segments given latest first, overlapping: the result increases.
    joined = concatenate(StateVectorEphemeris, shifted, a, unique=True)
    np.testing.assert_array_equal(joined.epoch.int64, eph.epoch.int64)
    np.testing.assert_array_equal(joined.r, np.concatenate([a.r[:1], shifted.r]))


def test_zero_sources_need_the_frame():
    empty = concatenate(GeoStateEphemeris, frame=ITRF)
    assert type(empty) is GeoStateEphemeris and empty.size == 0 and empty.frame is ITRF and empty.ell is WGS84
    with pytest.raises(ValueError, match="frame="):
        concatenate(StateVectorEphemeris)


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda e: concatenate(StateVectorEphemeris, e, 3), TypeError, "argument 2 must be an ephemeris"),
        (lambda e: concatenate(int, e), TypeError, "got int"),
        (lambda e: concatenate(StateVectorEphemeris, e, frame="MOON"), ValueError, "unknown frame 'MOON'"),
        (lambda e: concatenate(StateVectorEphemeris, e, axis=0), TypeError, "unexpected keyword argument 'axis'"),
    ],
    ids=["not-an-ephemeris", "class", "frame", "keyword"],
)
def test_bad_arguments(call, error, match):
    with pytest.raises(error, match=match):
        call(make_sve(2))


def test_the_epochs_need_not_be_sorted():
    eph = make_sve(3)
    joined = concatenate(StateVectorEphemeris, eph[2:], eph[:2])
    np.testing.assert_array_equal(joined.epoch.int64, np.concatenate([eph.epoch.int64[2:], eph.epoch.int64[:2]]))
    assert epochs(1)[0] == joined.epoch.datetime64[1]
