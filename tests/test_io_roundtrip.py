"""Round trips of every way out of the process (pickle, copy, deepcopy, the
native file, DataFrames, Parquet, OEM KVN and XML) for the three classes and
subclasses that carry extra instance attributes."""

import copy
import pickle
import re

import numpy as np
import pandas as pd
import pytest

from astrovelkin import io
from astrovelkin.frames.frames import GCRF, ITRF, TEME
from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, Ellipsoid
from astrovelkin.state.ephemeris import COEEphemeris, GeoStateEphemeris, StateVectorEphemeris, load, save

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
N = 5
# Epochs one minute apart plus a few nanoseconds, so that every digit counts.
EPOCH = T0 + np.arange(N) * np.timedelta64(60, "s") + np.array([0, 1, 7, 999_999_999, 3], dtype="timedelta64[ns]")
MASS = np.array([1200.0, 1199.5, np.nan, 1e-300, 5e300])


class TaggedSV(StateVectorEphemeris):
    """Subclasses at module level, so that pickle finds them by name."""


class TaggedCOE(COEEphemeris):
    pass


class TaggedGeo(GeoStateEphemeris):
    pass


def make_sv(cls=StateVectorEphemeris):
    k = np.arange(N, dtype=np.float64)[:, None]
    r = np.array([7.0e6, -1.1e5, 3.3e3]) + k * np.array([np.pi, -np.e, 1 / 3])
    v = np.array([-1.5e2, 7.5e3, -0.0]) + k * np.array([1e-9, 1 / 7, 2.0**-40])
    return cls(EPOCH, r, v, frame=TEME, mass=MASS)


def make_coe(cls=COEEphemeris):
    return cls(
        EPOCH,
        frame=ITRF,
        GM=3.5e14,
        Re=6.4e6,
        mass=MASS,
        sma=7.1e6 + np.arange(N) / 3,
        ecc=np.array([0.0, 1e-12, 0.1, 0.5, 0.9]),
        inc=0.9,
        raa=-0.3,
        arp=np.linspace(0, 1, N),
        tra=np.linspace(-3, 3, N),
    )


def make_geo(cls=GeoStateEphemeris, ell=GRS80):
    k = np.linspace(-1, 1, N)
    return cls(
        EPOCH,
        lon=k * 3.1,
        lat=k * 1.5,
        alt=4e5 + k,
        lon_dot=k * 1e-3,
        lat_dot=-k * 1e-4,
        alt_dot=k / 3,
        frame=GCRF,
        ell=ell,
        mass=MASS,
    )


def tagged(make, cls):
    eph = make(cls)
    eph.mission = "demo"
    eph.numbers = [1, 2.5, None, {"k": "v"}]
    return eph


MAKERS = {
    "sv": make_sv,
    "coe": make_coe,
    "geo": make_geo,
    "sv-sub": lambda: tagged(make_sv, TaggedSV),
    "coe-sub": lambda: tagged(make_coe, TaggedCOE),
    "geo-sub": lambda: tagged(make_geo, TaggedGeo),
    "geo-own-ellipsoid": lambda: make_geo(ell=Ellipsoid(6.0e6, 0.01, "mine")),
}


def bits(a):
    """The bytes of a float64 array: equal bit for bit (NaN, -0.0 included)."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def series(eph):
    if isinstance(eph, StateVectorEphemeris):
        return {"r": eph.r, "v": eph.v}
    if isinstance(eph, COEEphemeris):
        table = eph.to_numpy()
        return {name: table[name] for name in table.dtype.names}
    return {name: getattr(eph, name) for name in ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")}


def assert_same(back, eph, attributes=True):
    assert type(back) is type(eph) and back is not eph
    assert back.frame is eph.frame
    np.testing.assert_array_equal(back.epoch.int64, eph.epoch.int64)
    np.testing.assert_array_equal(bits(back.mass), bits(eph.mass))
    for name, values in series(eph).items():
        np.testing.assert_array_equal(bits(series(back)[name]), bits(values), err_msg=name)
        assert not np.shares_memory(series(back)[name], values)
    if isinstance(eph, COEEphemeris):
        assert (back.GM, back.Re) == (eph.GM, eph.Re)
    if isinstance(eph, GeoStateEphemeris):
        assert (back.ell.a, back.ell.f, back.ell.name) == (eph.ell.a, eph.ell.f, eph.ell.name)
        if eph.ell is GRS80:
            assert back.ell is GRS80
    if attributes:
        assert back.__dict__ == eph.__dict__


def out_of_band(eph):
    buffers = []
    data = pickle.dumps(eph, protocol=5, buffer_callback=buffers.append)
    # The arrays left the pickle: it holds only the small metadata.
    assert len(buffers) == len(series(eph)) + 2 and len(data) < 1000
    return pickle.loads(data, buffers=buffers)


def native(eph, tmp_path):
    save(eph, tmp_path / "e.npz")
    return io.load(tmp_path / "e.npz", cls=type(eph))


def parquet(eph, tmp_path):
    pytest.importorskip("pyarrow")
    eph.to_pandas().to_parquet(tmp_path / "e.parquet")
    return type(eph).from_pandas(pd.read_parquet(tmp_path / "e.parquet"))


# way: (function of (eph, tmp_path), keeps the instance attributes)
WAYS = {
    "pickle-2": (lambda e, _: pickle.loads(pickle.dumps(e, protocol=2)), True),
    "pickle-4": (lambda e, _: pickle.loads(pickle.dumps(e, protocol=4)), True),
    "pickle-5": (lambda e, _: pickle.loads(pickle.dumps(e, protocol=5)), True),
    "pickle-5-out-of-band": (lambda e, _: out_of_band(e), True),
    "copy": (lambda e, _: copy.copy(e), True),
    "deepcopy": (lambda e, _: copy.deepcopy(e), True),
    "native": (native, True),
    "pandas": (lambda e, _: type(e).from_pandas(e.to_pandas()), False),
    "parquet": (parquet, False),
}


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("kind", MAKERS)
def test_round_trip_is_exact(kind, way, tmp_path):
    eph = MAKERS[kind]()
    function, keeps_attributes = WAYS[way]
    back = function(eph, tmp_path)
    assert_same(back, eph, attributes=keeps_attributes)


def test_copies_share_the_epochs_and_deep_copies_the_attributes():
    eph = tagged(make_sv, TaggedSV)
    shallow, deep = copy.copy(eph), copy.deepcopy(eph)
    assert shallow.epoch is eph.epoch and shallow.numbers is eph.numbers
    assert deep.numbers == eph.numbers and deep.numbers is not eph.numbers


def test_pickles_carry_frames_that_files_cannot_name(tmp_path):
    from astrovelkin.frames.frames import ENU

    sv = make_sv()
    local = StateVectorEphemeris(sv.epoch, sv.r, sv.v, frame=ENU())
    for back in (pickle.loads(pickle.dumps(local)), copy.copy(local)):
        assert type(back.frame) is ENU
    with pytest.raises(ValueError, match="no registered name.*transform the ephemeris to a named frame"):
        save(local, tmp_path / "e.npz")
    assert not list(tmp_path.iterdir())


def test_a_local_orbital_frame_is_refused_with_the_way_out(tmp_path):
    from samples import make_sve

    chaser = make_sve(20)
    relative = chaser.relative_to(make_sve(20))
    hint = "local orbital frame follows its reference ephemeris.*" + re.escape("eph.transform_to(Frame['GCRF'])")
    for store in (relative.to_pandas, lambda: save(relative, tmp_path / "e.npz")):
        with pytest.raises(ValueError, match=hint):
            store()
    assert not list(tmp_path.iterdir())
    # The way out the message names works.
    save(relative.transform_to(GCRF), tmp_path / "e.npz")


def test_restore_runs_the_constructor_checks():
    function, (cls, version, consts, arrays), _ = make_sv().__reduce_ex__(4)
    arrays = dict(arrays, r=arrays["r"][:3])
    with pytest.raises(AssertionError):
        function(cls, version, consts, arrays)
    with pytest.raises(pickle.UnpicklingError, match="version 99"):
        function(cls, 99, consts, arrays)
    with pytest.raises(TypeError, match="got int"):
        function(int, version, consts, arrays)
    # Raw buffers that hold no whole number of items are refused by name.
    _, (cls, version, consts, arrays), _ = make_sv().__reduce_ex__(5)
    raw = {key: bytes(value) for key, value in arrays.items()}
    for key, cut, what in (("r", 8, "rows of 3 float64"), ("epoch", 3, "int64")):
        with pytest.raises(
            pickle.UnpicklingError, match=f"series '{key}' holds .* bytes, not a whole number of {what}"
        ):
            function(cls, version, consts, {**raw, key: raw[key][:-cut]})


def test_module_load_of_a_subclass_gives_the_stored_kind(tmp_path):
    eph = tagged(make_coe, TaggedCOE)
    save(eph, tmp_path / "e.npz")
    back = load(tmp_path / "e.npz")
    assert type(back) is COEEphemeris and back.mission == "demo"
    with pytest.raises(TypeError, match="cls must be COEEphemeris or a subclass"):
        io.load(tmp_path / "e.npz", cls=TaggedSV)


def test_dataframe_layout():
    df = make_sv().to_pandas()
    assert list(df.columns) == ["r_x", "r_y", "r_z", "v_x", "v_y", "v_z", "mass"]
    assert df.index.name == "epoch" and str(df.index.tz) == "UTC"
    assert df.attrs == {"class": "StateVectorEphemeris", "frame": "TEME"}
    assert list(make_coe().to_pandas().columns) == ["ecc", "sma", "inc", "raa", "arp", "tra", "slr", "mass"]
    geo = make_geo().to_pandas()
    assert list(geo.columns) == ["lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot", "mass"]
    assert geo.attrs["ell"] == {"a": GRS80.a, "f": GRS80.f, "name": "GRS80"}
    # pd.DataFrame(eph) no longer needed: the columns are copies, not views.
    df.iloc[0, 0] = 0.0
    assert make_sv().r[0, 0] != 0.0


@pytest.mark.parametrize(
    "change, error, match",
    [
        (lambda df: df.drop(columns="v_y"), ValueError, "lacks the column 'v_y'"),
        (lambda df: df.reset_index(), ValueError, "index must be a DatetimeIndex"),
        (lambda df: df.assign(r_x="abc"), TypeError, "column 'r_x' must hold real numbers"),
        # Casts that would give numbers silently: a date as 1.7e18 ns, 1 s as
        # 1e9 ns, a complex number without its imaginary part.
        (lambda df: df.assign(r_y=df.index), TypeError, "column 'r_y' must hold real numbers.*datetime64"),
        (lambda df: df.assign(v_x=pd.to_timedelta(df.v_x, unit="s")), TypeError, "column 'v_x'.*timedelta64"),
        (lambda df: df.assign(v_z=df.v_z + 1j), TypeError, "column 'v_z'.*complex128"),
        (lambda df: df.assign(mass=True), TypeError, "column 'mass'.*bool"),
        (lambda df: pd.concat([df, df[["r_z"]]], axis=1), ValueError, "2 columns named 'r_z'"),
        (lambda df: df.set_index(df.index.as_unit("s") + pd.Timedelta(days=100_000)), ValueError, "outside 1677"),
        (lambda df: df.drop(columns="mass"), None, None),
        (lambda df: df.astype({"mass": "Float64", "r_x": "int64"}), None, None),
    ],
    ids=[
        "column",
        "index",
        "text-column",
        "datetime",
        "timedelta",
        "complex",
        "bool",
        "twice",
        "far-epochs",
        "no-mass",
        "nullable-and-int",
    ],
)
def test_from_pandas_checks_the_layout(change, error, match):
    df = change(make_sv().to_pandas())
    if error is None:
        back = StateVectorEphemeris.from_pandas(df)
        np.testing.assert_array_equal(back.r[:, 1:], df[["r_y", "r_z"]].to_numpy())
        assert ("mass" in df) or np.isnan(back.mass).all()
        return
    with pytest.raises(error, match=match):
        StateVectorEphemeris.from_pandas(df)


def test_from_pandas_refuses_a_table_of_another_kind_and_takes_overrides():
    df = make_coe().to_pandas()
    with pytest.raises(ValueError, match="holds a COEEphemeris, not a StateVectorEphemeris"):
        StateVectorEphemeris.from_pandas(df)
    back = COEEphemeris.from_pandas(df, frame="GCRF", GM=4.0e14)
    assert back.frame is GCRF and back.GM == 4.0e14 and back.Re == 6.4e6


@pytest.mark.parametrize("fmt", ["kvn", "xml"])
@pytest.mark.parametrize("kind", ["sv", "coe", "geo", "sv-sub"])
def test_oem_round_trip_to_printed_precision(kind, fmt, tmp_path):
    """OEM holds epochs, frame and states: the epochs come back exactly and
    the states to a few units in the last place (km <-> m rounds twice);
    element and geodetic ephemerides travel as their state vectors and come
    back through cls= (OEM holds no masses and no GM, Re or ellipsoid)."""
    eph = MAKERS[kind]()
    path = tmp_path / f"e.{'xml' if fmt == 'xml' else 'oem'}"
    save(eph, path)
    sv = eph if isinstance(eph, StateVectorEphemeris) else eph.to_sv()
    back = load(path)
    assert type(back) is StateVectorEphemeris and back.frame is sv.frame
    np.testing.assert_array_equal(back.epoch.int64, sv.epoch.int64)
    np.testing.assert_allclose(back.r, sv.r, rtol=5e-16, atol=0)
    np.testing.assert_allclose(back.v, sv.v, rtol=5e-16, atol=1e-19)
    assert np.isnan(back.mass).all()
    again = io.load(path, cls=type(eph))
    assert type(again) is type(eph) and again.frame is eph.frame


def test_an_oem_read_back_keeps_its_metadata_when_saved_natively(tmp_path):
    eph = make_sv()
    io.write_oem(tmp_path / "e.oem", eph, object_name="SAT", object_id="2024-001A")
    back = load(tmp_path / "e.oem")
    assert back.oem["metadata"]["OBJECT_NAME"] == "SAT"
    save(back, tmp_path / "e.npz")
    assert load(tmp_path / "e.npz").oem == back.oem
