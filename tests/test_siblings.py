"""The sibling modules the ephemerides build on: frames, ellipsoids, bodies,
units, the single-state records and the structured record types."""

import copy
import math
import pickle

import cloudpickle
import numpy as np
import pytest

import astrovelkin.units.units as units
from astrovelkin.bodies.bodies import CelestialBody, Earth, Moon, Sun
from astrovelkin.datamodel import COE_dt, GeoState_dt
from astrovelkin.frames.frames import _GCRF, _ITRF, _TEME, EME2000, ENU, GCRF, ITRF, TEME, Frame
from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS72, WGS84, Ellipsoid
from astrovelkin.state.state import COE, GeoState, State, StateVector
from astrovelkin.time.time import Time
from samples import make_sve

EPOCH = Time("2024-03-01T12:00:00")


class TestFrames:
    @pytest.mark.parametrize(
        "key, frame",
        [
            ("GCRF", GCRF),
            ("gcrf", GCRF),
            ("Itrf", ITRF),
            ("TEME", TEME),
            (None, None),
            (ITRF, ITRF),
            # Other names: J2000 is the mean equator and equinox of J2000.0.
            ("GCRS", GCRF),
            ("itrs", ITRF),
            ("J2000", EME2000),
            ("EME2000", EME2000),
            ("gcrf ", GCRF),
            (" ITRF\t", ITRF),
            ("\nteme", TEME),
        ],
    )
    def test_lookup(self, key, frame):
        assert Frame[key] is frame

    @pytest.mark.parametrize("key", ["ENU", "B1950", "", " ", "GC RF", 1, 1.5])
    def test_unknown_keys(self, key):
        with pytest.raises(KeyError) as info:
            Frame[key]
        if isinstance(key, str):
            assert (
                "known names are CIRS, EME2000, GCRF, GCRS, ICRF, ITRF, ITRS, J2000, MOD, PEF, TEME, TIRS, TOD"
                in str(info.value)
            )

    def test_singletons(self):
        assert (_GCRF(), _ITRF(), _TEME()) == (GCRF, ITRF, TEME)
        assert all(isinstance(f, Frame) for f in (GCRF, ITRF, TEME, ENU()))
        assert [f.name for f in (GCRF, ITRF, TEME)] == ["GCRF", "ITRF", "TEME"]
        assert repr(GCRF) == "GCRF"
        assert ENU() is not ENU() and ENU().name == "ENU"

    @pytest.mark.parametrize("dumps", [pickle.dumps, cloudpickle.dumps], ids=["pickle", "cloudpickle"])
    @pytest.mark.parametrize("name", sorted(Frame._registry))
    def test_named_frames_pickle_and_copy_to_themselves(self, name, dumps):
        # cloudpickle is what Dask ships arguments with.
        frame = Frame[name]
        assert pickle.loads(dumps(frame)) is frame
        assert copy.deepcopy(frame) is frame

    def test_frames_pickled_through_class_getitem_still_load(self):
        class Stored:  # what earlier versions wrote for a named frame
            def __reduce__(self):
                return (Frame.__class_getitem__, ("ITRF",))

        assert pickle.loads(pickle.dumps(Stored())) is ITRF

    @pytest.mark.parametrize("kind", ["StateVector", "COE", "GeoState", "ephemeris"])
    def test_records_and_ephemerides_cloudpickle_with_their_frames(self, kind):
        eph = make_sve(3, frame="ITRF")
        value = {
            "StateVector": eph[1],
            "COE": eph.to_coe()[1],
            "GeoState": eph.to_geostate()[1],
            "ephemeris": eph,
        }[kind]
        back = pickle.loads(cloudpickle.dumps(value))
        assert type(back) is type(value) and repr(back) == repr(value)
        assert back.frame is value.frame

    @pytest.mark.parametrize("frame", [ENU(), Frame()], ids=["ENU", "unnamed"])
    def test_other_frames_pickle_as_objects(self, frame):
        frame.origin = "here"
        back = pickle.loads(pickle.dumps(frame))
        assert type(back) is type(frame) and back.origin == "here"


class TestEllipsoids:
    @pytest.mark.parametrize(
        "ell, a, inv_f, name",
        [
            (WGS84, 6378137.0, 298.257223563, "WGS84"),
            (WGS72, 6378135.0, 298.26, "WGS72"),
            (GRS80, 6378137.0, 298.257222101, "GRS80"),
        ],
        ids=["WGS84", "WGS72", "GRS80"],
    )
    def test_constants(self, ell, a, inv_f, name):
        assert ell.a == a and ell.f == 1.0 / inv_f
        assert ell.b == pytest.approx(a * (1 - 1 / inv_f), rel=1e-15)
        assert ell.e2 == pytest.approx(ell.f * (2 - ell.f), rel=1e-15)
        assert ell.name == name

    def test_wgs84_polar_radius(self):
        assert WGS84.b == pytest.approx(6356752.314245, abs=1e-6)

    @pytest.mark.parametrize(
        "a, f", [(0.0, 0.0), (-1.0, 0.0), (math.nan, 0.0), (math.inf, 0.0), (1.0, 1.0), (1.0, -0.1), (1.0, math.nan)]
    )
    def test_invalid_shapes(self, a, f):
        with pytest.raises(
            ValueError, match=r"^Ellipsoid: (a must be finite and positive|f must be in \[0, 1\)), got "
        ):
            Ellipsoid(a, f)

    def test_sphere(self):
        s = Ellipsoid(1.0, 0.0, "unit")
        assert (s.a, s.b, s.e2, s.name) == (1.0, 1.0, 0.0, "unit")


class TestBodies:
    @pytest.mark.parametrize(
        "body, GM, Re",
        [
            (Earth, 3.986004418e14, 6378137.0),
            (Sun, 1.32712440018e20, 6.957e8),
            (Moon, 4.9028e12, 1.7374e6),
        ],
        ids=["Earth", "Sun", "Moon"],
    )
    def test_constants(self, body, GM, Re):
        assert issubclass(body, CelestialBody)
        assert type(body.GM) is float and type(body.Re) is float
        assert (body.GM, body.Re) == (GM, Re)

    def test_subclasses_store_floats(self):
        class Rock(CelestialBody):
            GM = 10
            Re = 2

        assert (type(Rock.GM), type(Rock.Re)) == (float, float)


@pytest.mark.parametrize(
    "name, value",
    [
        ("s", 1.0),
        ("sec", 1.0),
        ("second", 1.0),
        ("minute", 60.0),
        ("hour", 3600.0),
        ("day", 86400.0),
        ("sday", 86164.0905),
        ("m", 1.0),
        ("km", 1000.0),
        ("rad", 1.0),
        ("deg", math.pi / 180),
        ("rev", 2 * math.pi),
        ("kg", 1.0),
    ],
)
def test_units(name, value):
    assert type(getattr(units, name)) is float and getattr(units, name) == value


def test_record_types():
    assert COE_dt.names == ("ecc", "sma", "inc", "raa", "arp", "tra", "slr")
    assert GeoState_dt.names == ("lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot")
    assert all(COE_dt[n] == np.float64 for n in COE_dt.names)
    assert all(GeoState_dt[n] == np.float64 for n in GeoState_dt.names)


ELEMENTS = dict(ecc=0.01, sma=7.0e6, inc=0.9, raa=0.1, arp=0.2, tra=0.3, slr=6.9993e6)
COORDS = dict(lon=0.1, lat=0.2, alt=400e3, lon_dot=1e-3, lat_dot=2e-3, alt_dot=3.0)


def _records():
    return {
        "StateVector": StateVector(EPOCH, [7.0e6, 0.0, 0.0], np.array([0.0, 7.5e3, 0.0]), mass=10),
        "COE": COE(EPOCH, frame=GCRF, GM=Earth.GM, Re=Earth.Re, mass=1.0, **ELEMENTS),
        "GeoState": GeoState(EPOCH, frame=ITRF, ell=WGS84, mass=2.0, **COORDS),
    }


class TestRecords:
    def test_state_vector(self):
        r = np.array([7.0e6, 0.0, 0.0])
        sv = StateVector(EPOCH, r, [0.0, 7.5e3, 0.0], frame=ITRF, mass=np.float64(5))
        r[0] = 0.0
        assert sv.epoch == EPOCH and sv.frame is ITRF and sv.mass == 5.0 and type(sv.mass) is float
        assert sv.r.tolist() == [7.0e6, 0.0, 0.0] and sv.v.tolist() == [0.0, 7.5e3, 0.0]
        sv.r[0] = 1.0  # a copy
        assert sv.r[0] == 7.0e6
        assert isinstance(sv, State)

    def test_defaults(self):
        sv = StateVector("2024-03-01T12:00", [1.0, 2.0, 3.0], [4.0, 5.0, 6.0])
        assert sv.frame is GCRF and math.isnan(sv.mass) and sv.epoch == EPOCH
        g = GeoState(EPOCH)
        assert g.frame is ITRF and g.ell is WGS84 and all(getattr(g, n) == 0.0 for n in GeoState_dt.names)

    def test_elements_and_coordinates(self):
        recs = _records()
        assert all(getattr(recs["COE"], n) == v for n, v in ELEMENTS.items())
        assert (recs["COE"].GM, recs["COE"].Re) == (Earth.GM, Earth.Re)
        assert all(getattr(recs["GeoState"], n) == v for n, v in COORDS.items())
        assert recs["GeoState"].ell is WGS84

    @pytest.mark.parametrize("kind", ["StateVector", "COE", "GeoState"])
    def test_read_only(self, kind):
        rec = _records()[kind]
        for name in ("epoch", "mass", "frame", "_mass", "other"):
            with pytest.raises(AttributeError):
                setattr(rec, name, 1.0)
        with pytest.raises(AttributeError):
            del rec._epoch

    @pytest.mark.parametrize(
        "kind, start",
        [
            ("StateVector", "StateVector(epoch='2024-03-01T12:00:00.000000000', frame=GCRF, r=[7000000.0, 0.0, 0.0]"),
            ("COE", "COE(epoch='2024-03-01T12:00:00.000000000', frame=GCRF, ecc=0.01, sma=7000000, inc=0.9"),
            ("GeoState", "GeoState(epoch='2024-03-01T12:00:00.000000000', frame=ITRF, lon=0.1, lat=0.2, alt=400000"),
        ],
    )
    def test_repr(self, kind, start):
        assert repr(_records()[kind]).startswith(start)

    @pytest.mark.parametrize(
        "make, error",
        [
            (lambda: StateVector(EPOCH, [1.0, 2.0], [1.0, 2.0, 3.0]), ValueError),
            (lambda: StateVector(Time(["2024-01-01", "2024-01-02"]), [1.0] * 3, [1.0] * 3), ValueError),
            (lambda: StateVector(EPOCH, [1.0] * 3, [1.0] * 3, mass="heavy"), ValueError),
            (lambda: COE(EPOCH, **{**ELEMENTS, "ecc": None}), TypeError),
            (lambda: COE(EPOCH, **{k: v for k, v in ELEMENTS.items() if k != "slr"}), TypeError),
            (lambda: COE(EPOCH, orp=1.0, **ELEMENTS), TypeError),
            (lambda: GeoState(EPOCH, height=1.0), TypeError),
        ],
        ids=[
            "r-length",
            "two-epochs",
            "mass",
            "element-None",
            "element-missing",
            "element-unknown",
            "coordinate-unknown",
        ],
    )
    def test_bad_records(self, make, error):
        with pytest.raises(error):
            make()


class TestNativeKernelOutputs:
    """The native kernels write into the caller's output arrays: an output they
    cannot write in place is refused, never silently left unwritten."""

    @pytest.mark.parametrize("bad", [np.zeros(4, dtype=np.float32), np.zeros(8)[::2]], ids=["float32", "strided"])
    @pytest.mark.parametrize(
        "call",
        [
            lambda p, out: p._mea_from_tra(np.full(4, 0.5), np.full(4, 0.1), out),
            lambda p, out: p._eca_from_tra(np.full(4, 0.5), np.full(4, 0.1), out),
            lambda p, out: p._orp_from_sma(np.full(4, 7e6), 3.986e14, out),
            lambda p, out: p._mnm_from_sma(np.full(4, 7e6), 3.986e14, out),
            lambda p, out: p._sv_from_coe(
                np.array([0.1, 7e6, 0.1, 0.2, 0.3, 0.4, 7e6]), 3.986e14, out[:3], np.zeros(3)
            ),
        ],
        ids=["mea", "eca", "orp", "mnm", "sv"],
    )
    def test_element_outputs_that_cannot_be_written_are_refused(self, call, bad):
        import astrovelkin._platform as platform

        with pytest.raises(TypeError):
            call(platform, bad)

    @pytest.mark.parametrize(
        "a, f, message",
        [
            (-1e-7, 0.0, r"a must be finite and positive, got -1e-07$"),
            (6378137.0, 1.0, r"f must be in \[0, 1\), got 1\.0$"),
            (6378137.0, -2.5e-9, r"f must be in \[0, 1\), got -2\.5e-09$"),
        ],
    )
    def test_ellipsoid_messages_show_the_values_as_python_does(self, a, f, message):
        import astrovelkin._platform as platform

        r = np.zeros((1, 3))
        with pytest.raises(ValueError, match=message):
            platform.geodetic_states_from_state_vectors(a, f, r, r, np.zeros((1, 6)))
        with pytest.raises(ValueError, match=message):
            platform.state_vectors_from_geodetic_states(a, f, np.zeros((1, 6)), r.copy(), r.copy())
