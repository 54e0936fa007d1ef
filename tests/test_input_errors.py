"""What a user meets when an input is off: the inputs people actually pass
(converted), and one table of messages per class of mistake."""

import math
import os

import numpy as np
import pytest

import astrovelkin
from astrovelkin import _platform
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris
from samples import epochs, states

R1, V1 = states(1)
R3, V3 = states(3)
R4, V4 = states(4)
T1, T3, T4 = epochs(1), epochs(3), epochs(4)
ORIENT = dict(inc=0.9, raa=0.3, arp=1.1)
ELLIPSE = dict(sma=7.0e6, ecc=0.001, tra=0.0, **ORIENT)


def sve(epoch=T3, r=R3, v=V3, **kw):
    return StateVectorEphemeris(epoch, r, v, **kw)


def coe(epoch=T3, **kw):
    return COEEphemeris(epoch, **{**ELLIPSE, **kw})


def geo(epoch=T3, **kw):
    return GeoStateEphemeris(epoch, **{"lon": 0.1, "lat": 0.2, "alt": 4e5, **kw})


def read_only(a):
    a = np.array(a)
    a.setflags(write=False)
    return a


# -- inputs that are converted -------------------------------------------------


@pytest.mark.parametrize(
    "build, attribute, expected",
    [
        (lambda: sve(r=R3.astype(np.int64)), "r", R3.astype(np.int64)),
        (lambda: sve(r=[[7000000, 0, 0]] * 3), "r", [[7e6, 0, 0]] * 3),
        (lambda: sve(r=R3.astype(np.float32)), "r", R3.astype(np.float32)),
        (lambda: sve(v=V3.astype(np.float16)), "v", V3.astype(np.float16)),
        (lambda: sve(r=R3.astype(">f8")), "r", R3),
        (lambda: sve(r=np.asfortranarray(R3)), "r", R3),
        (lambda: sve(r=np.vstack([R3, R3])[::2]), "r", np.vstack([R3, R3])[::2]),
        (lambda: sve(v=read_only(V3)), "v", V3),
        (lambda: sve(T1, R1[0], V1[0]), "r", R1),  # one epoch's vector as (3,)
        (lambda: sve(T1, list(R1[0]), V1), "r", R1),
        (lambda: sve(mass=[1, 2, 3]), "mass", [1.0, 2.0, 3.0]),
        (lambda: sve(mass=np.array([1, 2, 3], np.uint8)), "mass", [1.0, 2.0, 3.0]),
        (lambda: sve(mass=np.float32(2.5)), "mass", [2.5] * 3),
        (lambda: COEEphemeris(T1, sma=7e6, ecc=0.001, inc=0.9, raa=0, arp=0.0, mea=0.0), "raa", [0.0]),
        (lambda: coe(inc=[0, 1, 1]), "inc", [0.0, 1.0, 1.0]),
        (lambda: coe(sma=np.full(3, 7000000, np.int32)), "sma", [7e6] * 3),
        (lambda: coe(tra=np.float32(0.5)), "tra", [np.float32(0.5)] * 3),
        (lambda: geo(lon=[1, 2, 3]), "lon", [1.0, 2.0, 3.0]),
        (lambda: geo(alt_dot=np.ones(3, dtype=np.float32)), "alt_dot", [1.0] * 3),
        (lambda: geo(lat=read_only([0.0, 0.1, 0.2])[::-1]), "lat", [0.2, 0.1, 0.0]),
    ],
    ids=[
        "int64 r",
        "int list r",
        "float32 r",
        "float16 v",
        "big-endian r",
        "Fortran r",
        "strided r",
        "read-only v",
        "(3,) r and v",
        "(3,) list r",
        "int mass",
        "uint8 mass",
        "float32 scalar mass",
        "int raa",
        "int inc",
        "int32 sma",
        "float32 tra",
        "int lon",
        "float32 alt_dot",
        "read-only strided lat",
    ],
)
def test_real_inputs_of_any_dtype_are_converted_once(build, attribute, expected):
    stored = getattr(build(), attribute)
    assert stored.dtype == np.float64 and stored.flags.c_contiguous
    np.testing.assert_array_equal(stored, np.asarray(expected, dtype=np.float64).reshape(stored.shape))


def test_inputs_are_copied_never_written():
    r = R3.astype(np.int32)
    e = sve(r=r)
    e.r[0, 0] = -1.0
    assert r[0, 0] == int(R3[0, 0]) and not np.shares_memory(e.r, r)


# Inputs large enough that the copy and the value checks run without the
# GIL, split over the threads by the fixture below.
BIG = 50_000


@pytest.fixture
def split_loops():
    """Every array loop split over several threads, however short it is."""
    saved = astrovelkin.get_num_threads(), _platform._get_min_block_ns()
    astrovelkin.set_num_threads(max(4, len(os.sched_getaffinity(0))))
    _platform._set_min_block_ns(0)
    yield
    astrovelkin.set_num_threads(saved[0])
    _platform._set_min_block_ns(saved[1])


def packed_field(values):
    """`values` as the float64 field of a packed record (a 9-byte stride)."""
    records = np.zeros(len(values), dtype=np.dtype([("flag", "u1"), ("x", "f8")], align=False))
    records["x"] = values
    return records["x"]


@pytest.mark.parametrize(
    "layout",
    [
        lambda x: x,
        lambda x: np.repeat(x, 3)[1::3],
        lambda x: x[::-1].copy()[::-1],
        packed_field,
        lambda x: read_only(x),
        lambda x: x.astype(">f8"),
    ],
    ids=["contiguous", "strided", "negative stride", "packed record field", "read-only", "big-endian"],
)
def test_large_inputs_are_copied_bit_for_bit_and_left_alone(split_loops, layout):
    rng = np.random.default_rng(5)
    alt = rng.uniform(-1e3, 1e6, BIG)
    alt[7] = -0.0
    alt[BIG - 3] = np.uint64(0x7FF8_0000_0000_BEEF).view(np.float64)  # a NaN with a payload
    given = layout(alt)
    before = given.tobytes()
    g = GeoStateEphemeris(epochs(BIG), lon=given, lat=0.0, alt=given, lon_dot=0.0, lat_dot=0.0, alt_dot=given)
    assert given.tobytes() == before
    expected = np.array(given, dtype=np.float64)
    for stored in (g.lon, g.alt, g.alt_dot):
        assert stored.flags.c_contiguous and not np.shares_memory(stored, given)
        assert stored.view(np.uint64).tobytes() == expected.view(np.uint64).tobytes()
    g.alt[0] = 1.0
    assert g.lon[0] == expected[0] and g.alt_dot[0] == expected[0]


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda inc: coe(epoch=epochs(BIG), inc=inc), "inc must be in [0, pi] (radians), got -400 at position"),
        (
            lambda mass: sve(epochs(BIG), *states(BIG), mass=mass),
            "mass must be finite and >= 0 [kg] (NaN where unknown), got -400 at position",
        ),
        (
            lambda lat: geo(epoch=epochs(BIG), lat=lat / 100),
            "lat must be in [-pi/2, pi/2] (radians), got -4 at position",
        ),
    ],
    ids=["inc", "mass", "lat"],
)
def test_large_inputs_report_the_first_value_out_of_range(split_loops, build, message):
    # Bad values in two places far apart: the earlier one is named, as a
    # serial scan would name it, however the checks are split.
    values = np.full(BIG, 0.5)
    values[[BIG // 3, BIG - 10]] = [-400.0, -300.0]
    with pytest.raises(ValueError, match="must be") as info:
        build(values)
    assert str(info.value).startswith(f"{message} {BIG // 3}")


# -- shapes and lengths: AssertionError with what was expected and given ---------


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda: sve(T4, R4.T, V4), "r must have shape (N, 3) with N = 4 epochs, got (3, 4)"),
        (lambda: sve(r=R3[:, :2]), "r must have shape (N, 3) with N = 3 epochs, got (3, 2)"),
        (lambda: sve(T4, states(5)[0], V4), "r must have shape (N, 3) with N = 4 epochs, got (5, 3)"),
        (lambda: sve(T4, R4, states(5)[1]), "v must have shape (N, 3) with N = 4 epochs, got (5, 3)"),
        (lambda: sve(T1, R1, V1[0][:2]), "Buffer has wrong number of dimensions (expected 2, got 1)"),
        (lambda: sve(mass=np.ones(4)), "mass must have shape (N,) with N = 3 epochs, got (4,)"),
        (lambda: sve(T1, R1, V1, mass=[]), "mass must have shape (N,) with N = 1 epoch, got (0,)"),
        (lambda: coe(mass=[1.0, 2.0]), "mass must have shape (N,) with N = 3 epochs, got (2,)"),
        (lambda: geo(mass=np.ones(5)), "mass must have shape (N,) with N = 3 epochs, got (5,)"),
        (
            lambda: coe(T1, ecc=1.5),
            "sma must be < 0 for a hyperbola (ecc > 1), got sma = 7000000 with ecc = 1.5 at position 0",
        ),
        (
            lambda: coe(sma=[7e6, -7e6, 7e6], ecc=0.5),
            "sma must be > 0 for an ellipse (ecc < 1), got sma = -7000000 with ecc = 0.5 at position 1",
        ),
    ],
    ids=[
        "(3, N)",
        "(N, 2)",
        "4 epochs, 5 rows",
        "v of 5 rows",
        "(2,) v",
        "mass of 4",
        "empty mass",
        "coe mass",
        "geo mass",
        "ecc 1.5 with sma > 0",
        "hyperbolic sma with ecc 0.5",
    ],
)
def test_shape_and_length_mistakes(build, message):
    with pytest.raises((AssertionError, ValueError)) as info:
        build()
    assert str(info.value) == message
    assert isinstance(info.value, ValueError if message.startswith("Buffer") else AssertionError)


# -- element types: TypeError naming the argument and the dtype ------------------


@pytest.mark.parametrize(
    "build, name, dtype, c_name",
    [
        (lambda: sve(v=V3.astype(complex)), "v", "complex128", "complex double"),
        (lambda: sve(r=R3.astype(object)), "r", "object", "Python object"),
        (lambda: sve(r=R3.astype(str)), "r", "<U32", "<U32"),
        (lambda: sve(mass=np.zeros(3, "datetime64[ns]")), "mass", "datetime64[ns]", "datetime64[ns]"),
        (lambda: sve(mass=[True, False, True]), "mass", "bool", "bool"),
        (lambda: sve(mass=[1.0, None, 2.0]), "mass", "object", "Python object"),
        (lambda: coe(sma=np.full(3, 7e6, complex)), "sma", "complex128", "complex double"),
        (
            lambda: COEEphemeris(T3, sma=7e6, ecc=0.1, mea=np.zeros(3, "timedelta64[s]"), **ORIENT),
            "mea",
            "timedelta64[s]",
            "timedelta64[s]",
        ),
        (lambda: coe(inc=["0.9"] * 3), "inc", "<U3", "<U3"),
        (lambda: geo(lat=np.zeros(3, complex)), "lat", "complex128", "complex double"),
        (lambda: geo(lon_dot=[b"x"] * 3), "lon_dot", "|S1", "|S1"),
    ],
    ids=[
        "complex v",
        "object r",
        "text r",
        "datetime mass",
        "bool mass",
        "None in mass",
        "complex sma",
        "timedelta mea",
        "text inc",
        "complex lat",
        "bytes lon_dot",
    ],
)
def test_element_type_mistakes(build, name, dtype, c_name):
    with pytest.raises(TypeError) as info:
        build()
    assert str(info.value) == (
        f"{name} must hold real numbers, got an array of dtype {dtype} "
        f"(Buffer dtype mismatch, expected 'double' but got '{c_name}')"
    )


# -- values outside their physical domain: ValueError with a hint ----------------

HINT = "; {0} looks like degrees ({0} deg = {1} rad): multiply degrees by astrovelkin.units.deg"


@pytest.mark.parametrize(
    "build, message",
    [
        (
            lambda: coe(inc=51.64),
            "inc must be in [0, pi] (radians), got 51.64 at position 0: radians expected"
            + HINT.format("51.64", "0.9012880257"),
        ),
        (
            lambda: coe(inc=[0.9, 0.9, 400.0]),
            "inc must be in [0, pi] (radians), got 400 at position 2: radians expected",
        ),
        (lambda: coe(inc=-0.1), "inc must be in [0, pi] (radians), got -0.1 at position 0: radians expected"),
        (
            lambda: geo(lat=2.0),
            "lat must be in [-pi/2, pi/2] (radians), got 2 at position 0: radians expected"
            + HINT.format("2", "0.03490658504"),
        ),
        (
            lambda: geo(lat=[0.0, -45.0, 0.0]),
            "lat must be in [-pi/2, pi/2] (radians), got -45 at position 1: "
            "radians expected" + HINT.format("-45", "-0.7853981634"),
        ),
        (lambda: geo(lat=-100.0), "lat must be in [-pi/2, pi/2] (radians), got -100 at position 0: radians expected"),
        (lambda: coe(ecc=[0.1, -0.1, 0.1]), "ecc must be >= 0, got -0.1 at position 1"),
        (lambda: coe(ecc=-1e-12), "ecc must be >= 0, got -1e-12 at position 0"),
        (lambda: sve(mass=-5.0), "mass must be finite and >= 0 [kg] (NaN where unknown), got -5 at position 0"),
        (
            lambda: coe(mass=[1.0, math.inf, 1.0]),
            "mass must be finite and >= 0 [kg] (NaN where unknown), got inf at position 1",
        ),
        (lambda: geo(mass=-math.inf), "mass must be finite and >= 0 [kg] (NaN where unknown), got -inf at position 0"),
    ],
    ids=[
        "inc in degrees",
        "inc 400",
        "negative inc",
        "lat in degrees",
        "lat -45",
        "lat -100",
        "negative ecc",
        "ecc -1e-12",
        "negative mass",
        "infinite mass",
        "-inf mass",
    ],
)
def test_domain_mistakes(build, message):
    with pytest.raises(ValueError, match=r"\(radians\)|>= 0") as info:
        build()
    assert str(info.value) == message


def test_nan_stays_a_missing_value_and_rounding_below_zero_is_zero():
    e = coe(inc=[math.nan, 0.0, math.pi], ecc=[math.nan, -1e-17, -8 * 2.220446049250313e-16], mass=[math.nan, 0.0, 1.0])
    assert np.isnan(e.inc[0]) and e.ecc[1:].tolist() == [0.0, 0.0] and np.isnan(e.ecc[0])
    assert math.copysign(1.0, e.ecc[1]) == 1.0
    g = geo(lat=[math.nan, -math.pi / 2, math.pi / 2], lat_dot=0.0)
    assert np.isnan(g.lat[0]) and g.lat[1:].tolist() == [-math.pi / 2, math.pi / 2]
    assert np.isnan(sve(mass=math.nan).mass).all()


# -- quantities with units: converted when they convert, else TypeError ----------


def quantity(library, value, unit):
    if library == "astropy":
        units = pytest.importorskip("astropy.units")
        return units.Quantity(value, unit)
    pint = pytest.importorskip("pint")
    return pint.UnitRegistry().Quantity(value, unit)


LIBRARIES = pytest.mark.parametrize("library", ["astropy", "pint"])


@LIBRARIES
@pytest.mark.parametrize(
    "build, attribute, expected",
    [
        (lambda q: coe(sma=q(7000.0, "km")), "sma", [7.0e6] * 3),
        (lambda q: coe(inc=q([0.0, 45.0, 90.0], "deg")), "inc", np.radians([0.0, 45.0, 90.0])),
        (lambda q: coe(GM=q(398600.4418, "km**3/s**2")), "GM", 3.986004418e14),
        (lambda q: sve(r=q(R3 / 1e3, "km")), "r", R3),
        (lambda q: sve(mass=q([1.0, 2.0, 3.0], "g")), "mass", [1e-3, 2e-3, 3e-3]),
        (lambda q: geo(alt=q(400.0, "km")), "alt", [4e5] * 3),
    ],
    ids=["sma km", "inc deg", "GM km3/s2", "r km", "mass g", "alt km"],
)
def test_quantities_that_convert_are_converted(library, build, attribute, expected):
    got = getattr(build(lambda value, unit: quantity(library, value, unit)), attribute)
    np.testing.assert_allclose(got, expected, rtol=1e-15)


@LIBRARIES
@pytest.mark.parametrize(
    "build, name, unit, given, si",
    [
        (lambda q: coe(sma=q(7000.0, "s")), "sma", "metres", ("s", "second"), "m"),
        (lambda q: coe(inc=q(0.9, "m")), "inc", "radians", ("m", "meter"), "rad"),
        (lambda q: coe(ecc=q(0.1, "m")), "ecc", "dimensionless", ("m", "meter"), ""),
        (lambda q: sve(v=q(V3, "km")), "v", "metres per second", ("km", "kilometer"), "m/s"),
        (lambda q: geo(lat_dot=q(1.0, "deg")), "lat_dot", "radians per second", ("deg", "degree"), "rad/s"),
        (lambda q: coe(Re=q(6378.0, "kg")), "Re", "metres", ("kg", "kilogram"), "m"),
    ],
    ids=["sma in s", "inc in m", "ecc in m", "v in km", "lat_dot in deg", "Re in kg"],
)
def test_quantities_that_do_not_convert(library, build, name, unit, given, si):
    with pytest.raises(TypeError) as info:
        build(lambda value, u: quantity(library, value, u))
    shown = si or "dimensionless"
    how = f"q.to_value({si!r})" if library == "astropy" else f"q.m_as({shown!r})"
    given = given[0] if library == "astropy" else given[1]
    assert str(info.value) == (
        f"{name} takes plain SI numbers ({unit}), not quantities with units; got a "
        f"Quantity in {given}, which does not convert to {shown}: pass {how}"
    )
