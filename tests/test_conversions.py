"""StateVectorEphemeris conversions: transform_to, to_coe, to_geostate."""

import weakref

import numpy as np
import pytest

from astrovelkin.bodies.bodies import Earth
from astrovelkin.frames.frames import GCRF, ITRF, Frame
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84, Ellipsoid
from astrovelkin.state import ephemeris as module
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
from astrovelkin.time.time import Time

FRAME_ERROR = "Argument 'frame' has incorrect type (expected astrovelkin.frames.frames.Frame, got {})"
ELL_ERROR = (
    "Argument 'ell' has incorrect type (expected astrovelkin.mathtools.ellipsoid.ellipsoid.Ellipsoid, got NoneType)"
)


def orbit(n=6, frame=GCRF, mass=None):
    """n states 10 minutes apart on an inclined, slightly eccentric LEO orbit."""
    gm, a, e, inc = Earth.GM, 7.0e6, 0.01, 0.9
    t = np.arange(n) * 600.0
    nu = np.sqrt(gm / a**3) * t  # close enough to the true anomaly for test data
    p = a * (1 - e * e)
    rad = p / (1 + e * np.cos(nu))
    r_pf = np.stack([rad * np.cos(nu), rad * np.sin(nu), np.zeros(n)], axis=1)
    v_pf = np.sqrt(gm / p) * np.stack([-np.sin(nu), e + np.cos(nu), np.zeros(n)], axis=1)
    rot = np.array([[1, 0, 0], [0, np.cos(inc), -np.sin(inc)], [0, np.sin(inc), np.cos(inc)]])
    epoch = Time(np.datetime64("2024-03-01T12:00:00", "ns") + (t * 1e9).astype("timedelta64[ns]"))
    masses = 500.0 + np.arange(n) if mass is None else mass
    return StateVectorEphemeris(epoch, r_pf @ rot.T, v_pf @ rot.T, frame=frame, mass=masses)


class Scripted(Frame):
    """A frame whose transform_to records its calls and returns `result(r, v)`."""

    name = "SCRIPTED"

    def __init__(self, result=lambda r, v: (2.0 * r, 3.0 * v)):
        self.calls = []
        self.result = result

    def transform_to(self, target, epoch, r, v):
        self.calls.append((target, epoch, r, v))
        return self.result(r, v)


def snapshot(eph):
    return eph.r.tobytes(), eph.v.tobytes(), eph.mass.tobytes()


# -- transform_to ------------------------------------------------------------


def test_transform_to_own_frame_is_an_independent_copy():
    src = orbit()
    out = src.transform_to(src.frame)
    assert type(out) is StateVectorEphemeris and out is not src
    assert out.frame is src.frame
    assert out.epoch is src.epoch  # epochs are shared by reference
    np.testing.assert_array_equal(out.x, src.x)
    np.testing.assert_array_equal(out.mass, src.mass)
    out.r[0, 0] = 1.0
    out.mass[0] = 1.0
    assert src.r[0, 0] != 1.0 and src.mass[0] != 1.0


def test_transform_to_hands_the_whole_series_to_the_frame_once():
    frame = Scripted()
    src = orbit(frame=frame)
    before = snapshot(src)
    out = src.transform_to(GCRF)
    ((target, epoch, r, v),) = frame.calls
    assert target is GCRF and epoch is src.epoch
    # Views of the storage, not copies, and read-only: the source cannot be written through them.
    assert np.shares_memory(r, src.r) and np.shares_memory(v, src.v)
    assert r.shape == (6, 3) and r.dtype == np.float64 and not r.flags.writeable and not v.flags.writeable
    assert type(out) is StateVectorEphemeris and out.frame is GCRF
    np.testing.assert_array_equal(out.epoch.int64, src.epoch.int64)
    np.testing.assert_array_equal(out.r, 2.0 * src.r)
    np.testing.assert_array_equal(out.v, 3.0 * src.v)
    np.testing.assert_array_equal(out.mass, src.mass)
    assert not np.shares_memory(out.mass, src.mass)
    assert snapshot(src) == before


def test_a_frame_that_writes_into_its_inputs_cannot_change_the_source():
    def clobber(r, v):
        r[0, 0] = 0.0
        return r, v

    src = orbit(frame=Scripted(clobber))
    before = snapshot(src)
    with pytest.raises(ValueError, match="read-only"):
        src.transform_to(GCRF)
    assert snapshot(src) == before


def test_the_result_owns_its_arrays():
    returned = []

    def keep(r, v):
        returned.extend([np.array(r), np.array(v)])
        return tuple(returned)

    out = orbit(frame=Scripted(keep)).transform_to(GCRF)
    assert not np.shares_memory(out.r, returned[0]) and not np.shares_memory(out.v, returned[1])


def fresh(make):
    """A frame result: make(r) for both arrays, with the addresses of the
    memory the frame returned (which keep nothing alive)."""
    made = []

    def result(r, v):
        out = make(2.0 * r), make(3.0 * v)
        made.extend(a.__array_interface__["data"][0] for a in out)
        return out

    return result, made


def address(a):
    return a.__array_interface__["data"][0]


@pytest.mark.parametrize(
    "make, kept",
    [
        (lambda a: a, True),
        (lambda a: np.require(a, requirements="C"), True),
        (lambda a: (a.setflags(write=False), a)[1], False),
        (np.asfortranarray, False),
        (lambda a: np.ascontiguousarray(a.astype(">f8")), False),
        (lambda a: np.vstack([a, a])[: len(a)], False),
    ],
    ids=["fresh", "fresh C-ordered", "read-only", "Fortran", "big-endian", "view of a larger array"],
)
def test_a_result_the_frame_made_for_the_call_is_kept_without_a_copy(make, kept):
    result, made = fresh(make)
    src = orbit(frame=Scripted(result))
    out = src.transform_to(GCRF)
    np.testing.assert_array_equal(out.r, 2.0 * src.r)
    np.testing.assert_array_equal(out.v, 3.0 * src.v)
    assert out.r.flags.writeable and out.r.flags.c_contiguous and out.r.dtype == np.float64
    # The storage is the frame's own memory only where nothing else can reach it.
    assert ([address(out.r), address(out.v)] == made) == kept
    assert not np.shares_memory(out.mass, src.mass)


def test_a_result_the_frame_can_still_reach_is_copied():
    kept = []

    def weakly_kept(r, v):
        out = 2.0 * r, 3.0 * v
        kept.extend(weakref.ref(a) for a in out)
        return out

    out = orbit(frame=Scripted(weakly_kept)).transform_to(GCRF)
    assert all(w() is None or not np.shares_memory(w(), out.r) and not np.shares_memory(w(), out.v) for w in kept)


def coe_source():
    return orbit(40).to_coe()


def geo_source():
    return orbit(40).to_geostate(frame=GCRF)


@pytest.mark.parametrize(
    "source, convert",
    [
        (orbit, lambda e: e.to_coe()),
        (orbit, lambda e: e.to_geostate(frame=GCRF)),
        (orbit, lambda e: e.transform_to(ITRF)),
        (lambda: orbit(frame=Scripted()), lambda e: e.transform_to(GCRF)),
        (coe_source, lambda e: e.to_sv()),
        (geo_source, lambda e: e.to_sv()),
    ],
    ids=["to_coe", "to_geostate", "transform_to", "transform_to a scripted frame", "COE.to_sv", "GeoState.to_sv"],
)
def test_results_carry_masses_of_their_own(source, convert):
    src = source()
    out = convert(src)
    np.testing.assert_array_equal(out.mass, src.mass)
    assert not np.shares_memory(out.mass, src.mass)
    expected = src.mass.copy()
    src.mass[:] = 1.0
    np.testing.assert_array_equal(out.mass, expected)
    # A mass written out of range through the source's view is refused by
    # the next conversion as the constructor refuses it.
    src.mass[3] = -2.0
    with pytest.raises(ValueError, match="^mass must be") as info:
        convert(src)
    assert str(info.value) == "mass must be finite and >= 0 [kg] (NaN where unknown), got -2 at position 3"


@pytest.mark.parametrize(
    "result, error, message",
    [
        (lambda r, v: (r, v, v), ValueError, r"too many values to unpack \(expected 2\)"),
        (lambda r, v: (r,), ValueError, "need more than 1 value to unpack"),
        (lambda r, v: (r.astype(complex), v), TypeError, "r must hold real numbers, got an array of dtype complex128"),
        (lambda r, v: (r[:, 0].copy(), v), ValueError, r"Buffer has wrong number of dimensions \(expected 2, got 1\)"),
        (
            lambda r, v: (r[:, :2].copy(), v),
            AssertionError,
            r"r must have shape \(N, 3\) with N = 6 epochs, got \(6, 2\)",
        ),
        (
            lambda r, v: (r[:-1].copy(), v[:-1].copy()),
            AssertionError,
            r"r must have shape \(N, 3\) with N = 6 epochs, got \(5, 3\)",
        ),
    ],
    ids=["three items", "one item", "complex", "1-D", "two columns", "one row short"],
)
def test_bad_results_of_the_frame_are_refused(result, error, message):
    src = orbit(frame=Scripted(result))
    with pytest.raises(error, match=message):
        src.transform_to(GCRF)


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.transform_to(None),
        lambda e: e.transform_to("GCRF"),
        lambda e: e.to_coe(frame="GCRF"),
        lambda e: e.to_geostate(frame=None),
    ],
    ids=["transform_to None", "transform_to name", "to_coe name", "to_geostate None"],
)
def test_frames_must_be_frame_objects(call):
    frame = Scripted()
    with pytest.raises(TypeError) as info:
        call(orbit(frame=frame))
    assert str(info.value) in (FRAME_ERROR.format("NoneType"), FRAME_ERROR.format("str"))
    assert frame.calls == []


def test_to_geostate_refuses_an_ellipsoid_of_another_type():
    with pytest.raises(TypeError) as info:
        orbit().to_geostate(ell=None)
    assert str(info.value) == ELL_ERROR


def test_to_coe_and_to_geostate_go_through_an_overridden_transform_to():
    class Reframed(StateVectorEphemeris):
        def transform_to(self, frame):
            self.asked = frame
            raise LookupError("overridden")

    src = Reframed(orbit().epoch, orbit().r, orbit().v)
    for call, frame in [(lambda: src.to_coe(), GCRF), (lambda: src.to_geostate(), ITRF)]:
        with pytest.raises(LookupError, match="overridden"):
            call()
        assert src.asked is frame


def test_conversions_of_a_subclass_return_the_plain_class():
    class Sub(StateVectorEphemeris):
        pass

    src = orbit()
    sub = Sub(src.epoch, src.r, src.v, frame=Scripted())
    assert type(sub.transform_to(GCRF)) is StateVectorEphemeris
    assert type(sub.transform_to(sub.frame)) is StateVectorEphemeris


# -- to_coe, to_geostate and the round trips -----------------------------------------


def test_to_coe_calls_the_element_conversion_once_with_the_gm_asked_for(monkeypatch):
    calls = []
    real = module.coe_from_sv

    def spy(*args):
        calls.append(args)
        return real(*args)

    monkeypatch.setattr(module, "coe_from_sv", spy)
    src = orbit()
    gm, re = 2.0 * Earth.GM, 7.0e6
    coe = src.to_coe(GM=gm, Re=re)
    ((r, v, used_gm),) = calls
    assert used_gm == gm and r.shape == (6, 3)
    assert type(coe) is COEEphemeris and gm == coe.GM and coe.Re == re and coe.frame is GCRF
    np.testing.assert_array_equal(coe.epoch.int64, src.epoch.int64)
    np.testing.assert_array_equal(coe.sma, real(src.r, src.v, gm)["sma"])
    # The result carries the source's masses, as to_geostate does.
    np.testing.assert_array_equal(coe.mass, src.mass)
    assert not np.isnan(src.mass).any() and not np.shares_memory(coe.mass, src.mass)


@pytest.mark.parametrize("gm", [Earth.GM, 2.0 * Earth.GM], ids=["Earth GM", "other GM"])
def test_sv_coe_sv_round_trip(gm):
    src = orbit()
    before = snapshot(src)
    back = src.to_coe(GM=gm).to_sv()
    assert snapshot(src) == before
    np.testing.assert_allclose(back.r, src.r, rtol=0, atol=1e-6)
    np.testing.assert_allclose(back.v, src.v, rtol=0, atol=1e-9)


def test_to_coe_of_an_earth_fixed_source_transforms_to_gcrf_first():
    src = orbit()
    itrf = src.transform_to(ITRF)
    np.testing.assert_allclose(itrf.to_coe().to_sv().r, src.r, rtol=0, atol=1e-6)


def test_gcrf_itrf_gcrf_round_trip():
    src = orbit()
    before = snapshot(src)
    itrf = src.transform_to(ITRF)
    assert itrf.frame is ITRF
    assert np.abs(itrf.r - src.r).max() > 1e3  # a real rotation, not a copy
    back = itrf.transform_to(GCRF)
    assert snapshot(src) == before
    np.testing.assert_allclose(back.r, src.r, rtol=0, atol=1e-6)
    np.testing.assert_allclose(back.v, src.v, rtol=0, atol=1e-9)


@pytest.mark.parametrize("source_frame", [ITRF, GCRF], ids=["from ITRF", "from GCRF"])
def test_sv_geostate_sv_round_trip_keeps_masses(source_frame):
    calls = []

    class Counting(Ellipsoid):
        __slots__ = ()

        def geodetic_state_from_state_vector(self, r, v):
            calls.append(len(r))
            return super().geodetic_state_from_state_vector(r, v)

    ell = Counting(WGS84.a, WGS84.f, "counting")
    src = orbit(frame=source_frame)
    before = snapshot(src)
    geo = src.to_geostate(ell=ell)
    assert calls == [6]
    assert type(geo) is GeoStateEphemeris and geo.frame is ITRF and geo.ell is ell
    np.testing.assert_array_equal(geo.mass, src.mass)
    back = geo.to_sv().transform_to(source_frame)
    assert snapshot(src) == before
    np.testing.assert_allclose(back.r, src.r, rtol=0, atol=1e-6)
    np.testing.assert_allclose(back.v, src.v, rtol=0, atol=1e-9)


@pytest.mark.parametrize("gm", [Earth.GM, np.float64(Earth.GM), 398600441800000, 3.0e14])
def test_to_coe_in_its_own_frame_equals_the_general_road(gm):
    # The native road of to_coe (elements computed in place) against the
    # general one (a subclass replacing r takes it): the same bits, the
    # same conic rule, a plain COEEphemeris with the source's masses.
    class Replaced(StateVectorEphemeris):
        @property
        def r(self):
            return super().r

    eph = orbit(50)
    other = Replaced(eph.epoch, eph.r, eph.v, frame=GCRF, mass=eph.mass)
    fast, general = eph.to_coe(gm, 6.4e6), other.to_coe(gm, 6.4e6)
    assert type(fast) is COEEphemeris and fast.frame is GCRF and fast.GM == general.GM == gm
    assert fast.Re == general.Re == 6.4e6
    for name in ("ecc", "sma", "inc", "raa", "arp", "tra", "slr", "mass"):
        np.testing.assert_array_equal(getattr(fast, name), getattr(general, name))
    np.testing.assert_array_equal(fast.pge, general.pge)


def test_geostate_to_sv_native_road_equals_the_general_road():
    class Replaced(GeoStateEphemeris):
        @property
        def lon(self):
            return super().lon

    geo = StateVectorEphemeris(orbit(40).epoch, orbit(40).r, orbit(40).v, frame=ITRF, mass=2.0).to_geostate()
    other = Replaced(
        geo.epoch, geo.lon, geo.lat, geo.alt, geo.lon_dot, geo.lat_dot, geo.alt_dot, frame=ITRF, mass=geo.mass
    )
    fast, general = geo.to_sv(), other.to_sv()
    assert type(fast) is StateVectorEphemeris and fast.frame is ITRF
    for name in ("r", "v", "mass"):
        np.testing.assert_array_equal(getattr(fast, name), getattr(general, name))


def test_to_geostate_native_road_equals_the_general_road():
    class Replaced(StateVectorEphemeris):
        @property
        def v(self):
            return super().v

    eph = orbit(40, frame=ITRF)
    other = Replaced(eph.epoch, eph.r, eph.v, frame=ITRF, mass=eph.mass)
    fast, general = eph.to_geostate(), other.to_geostate()
    assert type(fast) is GeoStateEphemeris and fast.frame is ITRF and fast.ell is WGS84
    for name in ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "mass"):
        np.testing.assert_array_equal(getattr(fast, name), getattr(general, name))
