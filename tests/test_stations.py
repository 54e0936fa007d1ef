"""Ground stations: azimuth, elevation, range and rates against skyfield's
`frame_latlon_and_rates`, passes against its `find_events`, both from the
same Earth-fixed states of its own SGP4; grazing and cut passes, masks,
refraction and the errors."""

import math

import numpy as np
import pandas as pd
import pytest

import astrovelkin
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.stations import Station, bennett_refraction
from astrovelkin.time import Time

T0 = np.datetime64("2024-03-01T00:00:00", "ns")
DEG = math.pi / 180
# (name, lat, lon, alt [m]) of three stations far apart.
SITES = [("north", 67.9, 21.1, 400.0), ("mid", 52.0, 5.0, 10.0), ("south", -35.4, 148.98, 680.0)]
# Satellites as SGP4 elements (inclination, RAAN, mean motion [rev/day]).
SATELLITES = {"iss-like": (51.6, 10.0, 15.5), "polar": (98.2, 200.0, 14.3)}


@pytest.fixture(scope="module")
def sky():
    api = pytest.importorskip("skyfield.api")
    from sgp4.api import WGS72, Satrec

    ts = api.load.timescale(builtin=True)
    sats = {}
    for name, (inc, raan, mm) in SATELLITES.items():
        rec = Satrec()
        # Epoch 2024-03-01 in days from 1949-12-31 0h.
        rec.sgp4init(
            WGS72, "i", 1, 27089.0, 1e-5, 0.0, 0.0, 0.0005, 0.5, inc * DEG, 1.7, mm * 2 * math.pi / 1440, raan * DEG
        )
        sats[name] = api.EarthSatellite.from_satrec(rec, ts)
    return api, ts, sats


def itrf_ephemeris(sky, name, step_s=60, days=3.0, start_s=0):
    """The satellite's states in ITRF from skyfield (no polar motion there,
    so none here either) at `step_s` seconds."""
    from skyfield.framelib import itrs

    _, ts, sats = sky
    epoch = Time(T0 + (np.arange(start_s, days * 86400, step_s) * 1e9).astype("timedelta64[ns]"))
    r, v = sats[name].at(ts.tt_jd(*epoch.tt())).frame_xyz_and_velocity(itrs)
    return StateVectorEphemeris(epoch, r.m.T, v.m_per_s.T, frame=ITRF)


def stations():
    names, lat, lon, alt = zip(*SITES, strict=True)
    return Station(list(names), np.radians(lat), np.radians(lon), np.array(alt))


def test_aer_and_rates_against_skyfield(sky):
    api, ts, sats = sky
    eph = itrf_ephemeris(sky, "iss-like", step_s=30, days=0.5)
    table = stations().aer(eph)
    t = ts.tt_jd(*eph.epoch.tt())
    for name, lat, lon, alt in SITES:
        topos = api.wgs84.latlon(lat, lon, elevation_m=alt)
        el, az, dist, el_rate, az_rate, range_rate = (sats["iss-like"] - topos).at(t).frame_latlon_and_rates(topos)
        ours = table.loc[name]
        assert np.abs(np.degrees(ours.el) - el.degrees).max() < 1e-6
        assert np.abs((np.degrees(ours.az) - az.degrees + 180) % 360 - 180).max() < 1e-6
        assert np.abs(ours.range - dist.m).max() < 1e-3
        assert np.abs(ours.range_rate - range_rate.m_per_s).max() < 1e-6
        # Rates in degrees per day; the azimuth rate compared away from the zenith.
        low = ours.el < 80 * DEG
        assert np.abs(np.degrees(ours.el_rate) * 86400 - el_rate.degrees.per_day).max() < 1e-4
        assert np.abs(np.degrees(ours.az_rate[low]) * 86400 - az_rate.degrees.per_day[low]).max() < 1e-4


# skyfield's search sets an array's dtype, which NumPy 2.5 deprecates.
@pytest.mark.filterwarnings("ignore:Setting the dtype:DeprecationWarning")
@pytest.mark.parametrize("satellite", list(SATELLITES))
def test_passes_against_find_events(sky, satellite):
    api, ts, sats = sky
    eph = itrf_ephemeris(sky, satellite)
    table = stations().passes(eph, min_elevation=10 * DEG)
    t0, t1 = ts.tt_jd(*eph.epoch[0].tt()), ts.tt_jd(*eph.epoch[-1].tt())
    for name, lat, lon, alt in SITES:
        topos = api.wgs84.latlon(lat, lon, elevation_m=alt)
        t, kinds = sats[satellite].find_events(topos, t0, t1, altitude_degrees=10.0)
        when = pd.to_datetime(t.utc_datetime()).tz_localize(None).to_numpy()
        ours = table[table.station == name]
        for column, kind in (("rise", 0), ("set", 2)):
            got, theirs = ours[column].dropna().to_numpy(), when[kinds == kind]
            assert len(got) == len(theirs), (name, column)
            assert (np.abs((got - theirs) / np.timedelta64(1, "s")) < 1.0).all()
        # Culminations of the whole passes (a flat maximum: to a few seconds).
        whole = ours[~ours.cut]
        theirs = when[kinds == 1]
        theirs = theirs[(theirs > whole.rise.min()) & (theirs < whole.set.max())]
        assert len(theirs) == len(whole)
        assert (np.abs((whole.culmination.to_numpy() - theirs) / np.timedelta64(1, "s")) < 5.0).all()


def test_grazing_pass_between_samples_and_sampling_independence(sky):
    station = Station("mid", 52.0 * DEG, 5.0 * DEG, 10.0)
    fine_eph = itrf_ephemeris(sky, "iss-like", step_s=20, days=1.0)
    fine = station.passes(fine_eph)
    # A mask just under the lowest culmination: at 3-minute samples that
    # pass's samples all lie below the mask.
    low = fine.max_elevation.idxmin()
    mask = fine.max_elevation[low] - 0.05 * DEG
    coarse_eph = itrf_ephemeris(sky, "iss-like", step_s=180, days=1.0)
    samples = station.aer(coarse_eph)
    near = (samples.index > fine.rise[low] - pd.Timedelta("5min")) & (
        samples.index < fine.set[low] + pd.Timedelta("5min")
    )
    assert (samples.el[near] < mask).all()
    ref = station.passes(fine_eph, mask)
    got = station.passes(coarse_eph, mask)
    assert len(got) == len(ref)
    for column in ("rise", "set"):
        assert np.abs((got[column] - ref[column]).dt.total_seconds()).max() < 0.01


def test_passes_cut_by_the_data(sky):
    station = Station("mid", 52.0 * DEG, 5.0 * DEG, 10.0)
    eph = itrf_ephemeris(sky, "iss-like", step_s=20, days=1.0)
    full = station.passes(eph)
    assert full.cut.iloc[0] and pd.isna(full.rise.iloc[0])  # the data begin inside a pass
    first, second = full.iloc[1], full.iloc[2]
    # Data from the middle of one pass to the middle of the next.
    part = station.passes(eph[first.culmination : second.culmination])
    assert list(part.cut) == [True, True]
    assert pd.isna(part.rise[0]) and pd.isna(part.set[1]) and pd.isna(part.duration).all()
    assert abs((part.set[0] - first.set).total_seconds()) < 1e-3
    assert abs((part.rise[1] - second.rise).total_seconds()) < 1e-3


def test_azimuth_mask(sky):
    station = Station("mid", 52.0 * DEG, 5.0 * DEG, 10.0)
    eph = itrf_ephemeris(sky, "iss-like", days=1.0)
    fixed = station.passes(eph, 10 * DEG)
    flat = station.passes(eph, (np.array([0.0, math.pi, 2 * math.pi - 1e-9]), np.full(3, 10 * DEG)))
    np.testing.assert_array_equal(flat.rise, fixed.rise)
    # A wall of 30 deg over the south-west: the rises and sets there move up to it.
    az, el = np.radians([0.0, 180.0, 181.0, 269.0, 270.0]), np.radians([10.0, 10.0, 30.0, 30.0, 10.0])
    walled = station.passes(eph, (az, el))
    ends = Time(np.concatenate([walled.rise.dropna(), walled.set.dropna()]).astype("datetime64[ns]"))
    at = station.aer(eph.interpolate(ends, method="hermite", degree=7))
    assert ((at.az > 181 * DEG) & (at.az < 269 * DEG)).any()
    np.testing.assert_allclose(at.el, np.interp(at.az, az, el, period=2 * math.pi), atol=1e-7)


def test_many_satellites_and_stations_and_threads(sky):
    ephs = {name: itrf_ephemeris(sky, name, days=0.25) for name in SATELLITES}
    st = stations()
    table = st.aer(ephs)
    assert table.index.names == ["satellite", "station", "epoch"]
    single = Station("south", *(np.radians(SITES[2][1:3])), SITES[2][3]).aer(ephs["polar"])
    pd.testing.assert_frame_equal(table.xs(("polar", "south")), single)
    records = st.aer(ephs, as_frame=False)
    assert records.shape == (2, 3, len(ephs["polar"].epoch))
    before = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(1)
        one = st.aer(ephs, as_frame=False)
        astrovelkin.set_num_threads(4)
        four = st.aer(ephs, as_frame=False)
    finally:
        astrovelkin.set_num_threads(before)
    assert one.tobytes() == four.tobytes() == records.tobytes()


def test_gcrf_input_light_time_and_enu_frame(sky):
    station = Station("mid", 52.0 * DEG, 5.0 * DEG, 10.0)
    eph = itrf_ephemeris(sky, "iss-like", days=0.1)
    gcrf = eph.transform_to(GCRF)
    pd.testing.assert_frame_equal(station.aer(gcrf), station.aer(eph), atol=1e-6, rtol=0)
    # Elements go through their state vectors.
    pd.testing.assert_frame_equal(station.aer(gcrf.to_coe()), station.aer(gcrf), atol=1e-6, rtol=0)
    geo, lt = station.aer(eph), station.aer(eph, light_time=True)
    # Independently: the satellite in GCRF at t - tau (interpolated), the
    # station in GCRF at t, tau = range / c iterated.
    at_station, _ = ITRF.transform_to(
        GCRF, eph.epoch, np.repeat(station.position, len(eph.epoch), 0), np.zeros((len(eph.epoch), 3))
    )
    tau = np.zeros(len(eph.epoch))
    for _ in range(3):
        back = Time(eph.epoch.datetime64 - (tau * 1e9).astype("timedelta64[ns]"))
        sat = np.asarray(gcrf.interpolate(back, method="hermite", degree=7, extrapolate=True).r)
        tau = np.linalg.norm(sat - at_station, axis=1) / 299792458.0
    assert np.abs(lt.range - tau * 299792458.0).max() < 0.01
    assert np.abs(lt.range - geo.range).max() > 1.0
    # The east-north-up frame: columns east, north, up in ITRF.
    m, w = station.rotation_to_parent(eph.epoch[:2])
    assert m.shape == (2, 3, 3) and not w.any()
    d = np.asarray(eph.r)[0] - station.position[0]
    e, n, u = m[0].T @ d
    assert math.atan2(u, math.hypot(e, n)) == pytest.approx(geo.el.iloc[0], abs=1e-12)


def test_refraction():
    # Bennett's formula: about 34.5 arcmin at the horizon, 0 at the zenith.
    assert math.degrees(bennett_refraction(0.0)) * 60 == pytest.approx(34.5, abs=0.1)
    assert abs(bennett_refraction(math.pi / 2)) < 1e-6
    station = Station("s", 0.0, 0.0)
    # A state 2000 km above the horizon at 5 deg geometric elevation.
    el = 5 * DEG
    up = np.array([1.0, 0.0, 0.0])
    north = np.array([0.0, 0.0, 1.0])
    r = station.position[0] + 2e6 * (math.cos(el) * north + math.sin(el) * up)
    eph = StateVectorEphemeris(np.array([T0]), r[None], np.array([[0.0, 7e3, 0.0]]), frame=ITRF)
    apparent = station.aer(eph, refraction=True).el.iloc[0]
    assert apparent - bennett_refraction(apparent) == pytest.approx(el, abs=1e-12)
    assert station.aer(eph).el.iloc[0] == pytest.approx(el, abs=1e-12)


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda: Station("x", 1.6, 0.0), ValueError, "lat must be in"),
        (lambda: Station("x", np.nan, 0.0), ValueError, "lat must be in"),
        (lambda: Station("x", 0.1, np.inf), ValueError, "lon and alt must be finite"),
        (lambda: Station(["a", "b"], [0.1, 0.2, 0.3], 0.0), ValueError, "2 names for 3 stations"),
        (lambda: Station(3, 0.1, 0.0), TypeError, "name must be a str"),
        (lambda: Station("x", 0.1, 0.0, ellipsoid="WGS84"), TypeError, "ellipsoid must be an Ellipsoid"),
        (
            lambda: Station("x", 0.1, 0.0).passes(TWO, ([0.0, 2.0, 1.0], [0.1, 0.1, 0.1])),
            ValueError,
            "increase strictly",
        ),
        (lambda: Station("x", 0.1, 0.0).passes(TWO, ([0.0], [0.1])), ValueError, "two or more"),
        (lambda: Station("x", 0.1, 0.0).passes(TWO, 2.0), ValueError, "min_elevation must be in"),
        (lambda: Station("x", 0.1, 0.0).passes(TWO, "low"), ValueError, "min_elevation must be an angle"),
        (lambda: Station("x", 0.1, 0.0).passes(TWO, np.zeros((3, 3))), ValueError, r"N x 2 array \[rad\], got shape"),
        (lambda: Station("x", 0.1, 0.0).passes(TWO[:1]), ValueError, "two or more epochs"),
        (lambda: Station("x", 0.1, 0.0).aer("sat"), TypeError, "eph must be an ephemeris"),
        (lambda: Station("x", 0.1, 0.0).aer([]), ValueError, "no ephemeris given"),
    ],
)
def test_bad_input(call, error, match):
    with pytest.raises(error, match=match):
        call()


TWO = StateVectorEphemeris(np.array([T0, T0 + np.timedelta64(60, "s")]), np.full((2, 3), 7e6), np.zeros((2, 3)))


def test_plots_draw_the_passes(sky):
    from matplotlib import pyplot

    station = stations()
    eph = itrf_ephemeris(sky, "iss-like", days=1.0)
    table = station.passes(eph, 10 * DEG)
    mid = table[table.station == "mid"]
    try:
        sky_fig = station.sky_plot(eph, 10 * DEG, station_name="mid")
        # One track per pass, plus the mask's ring.
        assert len(sky_fig.axes[0].lines) == len(mid) + 1
        elev = station.elevation_plot(eph, 10 * DEG, station_name="mid").axes[0]
        assert len(elev.patches) == len(mid) > 0
        with pytest.raises(ValueError, match="give `station_name`"):
            station.elevation_plot(eph)
    finally:
        pyplot.close("all")


def test_station_frame_joins_the_graph():
    station = Station("mid", 52.0 * DEG, 5.0 * DEG, 10.0)
    t = Time(T0 + np.arange(3) * np.timedelta64(60, "s"))
    m, w = station.rotation_to(ITRF, t)
    expected, _ = station.rotation_to_parent(t)
    np.testing.assert_allclose(m, expected, atol=1e-15)
    back, _ = ITRF.rotation_to(station, t)
    np.testing.assert_allclose(back, np.transpose(expected, (0, 2, 1)), atol=1e-15)
    assert not np.asarray(w).any()


def test_passes_of_many_pairs_in_one_call(sky):
    # Every (satellite, station) pair of one call against its own call, on
    # one thread and on four.
    ephs = {name: itrf_ephemeris(sky, name, days=0.5) for name in SATELLITES}
    st = stations()
    before = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(1)
        one = st.passes(ephs, 5 * DEG)
        astrovelkin.set_num_threads(4)
        four = st.passes(ephs, 5 * DEG)
    finally:
        astrovelkin.set_num_threads(before)
    pd.testing.assert_frame_equal(one, four)
    assert list(one.satellite.unique()) == list(SATELLITES) and len(one.station.unique()) == 3
    for (sat, name), got in one.groupby(["satellite", "station"], sort=False):
        site = next(s for s in SITES if s[0] == name)
        alone = Station(name, site[1] * DEG, site[2] * DEG, site[3]).passes(ephs[sat], 5 * DEG)
        pd.testing.assert_frame_equal(got.drop(columns="satellite").reset_index(drop=True), alone)


def circular_itrf(start, hours, inclination=98.0, a=7.0e6, step_s=60):
    """Earth-fixed states of a circular orbit (the Earth turning at a fixed
    rate) from the UTC epoch `start` at `step_s` seconds."""
    epoch = Time(np.datetime64(start, "ns") + (np.arange(0, hours * 3600, step_s) * 1e9).astype("timedelta64[ns]"))
    s = epoch.tai_seconds_since()
    n, w, i = math.sqrt(3.986004418e14 / a**3), 7.292115e-5, math.radians(inclination)
    u, theta = n * s, w * s
    r = a * np.stack([np.cos(u), np.sin(u) * math.cos(i), np.sin(u) * math.sin(i)], axis=1)
    v = a * n * np.stack([-np.sin(u), np.cos(u) * math.cos(i), np.cos(u) * math.sin(i)], axis=1)
    c, sn = np.cos(theta), np.sin(theta)
    x, y = c * r[:, 0] + sn * r[:, 1], -sn * r[:, 0] + c * r[:, 1]
    vx, vy = c * v[:, 0] + sn * v[:, 1] + w * y, -sn * v[:, 0] + c * v[:, 1] - w * x
    return StateVectorEphemeris(epoch, np.stack([x, y, r[:, 2]], 1), np.stack([vx, vy, v[:, 2]], 1), frame=ITRF)


def test_passes_across_a_leap_second():
    # Data through the leap second at the end of 2016 are searched on TAI:
    # the passes come back in UTC as those of the data on either side.
    station = Station("north", 67.9 * DEG, 21.1 * DEG, 400.0)
    eph = circular_itrf("2016-12-31T12:00:00", 24.0)
    whole = station.passes(eph)
    leap, gap = np.datetime64("2017-01-01T00:00:00", "ns"), np.timedelta64(600, "s")
    parts = pd.concat([station.passes(eph[: leap - gap]), station.passes(eph[leap:])], ignore_index=True)
    parts = parts[~parts.cut].reset_index(drop=True)
    whole = whole[~whole.cut & ((whole.set < leap - gap) | (whole.rise >= leap))].reset_index(drop=True)
    assert len(whole) == len(parts) >= 8
    for column in ("rise", "culmination", "set"):
        assert np.abs((whole[column] - parts[column]).dt.total_seconds()).max() < 1e-3
