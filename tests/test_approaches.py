"""close_approaches(): crossing two-body orbits found to 1 ms and 1 mm
against an independent minimisation, catalogues, grids of their own, a
leap second inside the span, thread counts, and bad input."""

import numpy as np
import pytest
from scipy.optimize import minimize_scalar

import astrovelkin
from astrovelkin.events import close_approaches
from astrovelkin.frames import ITRF
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2026-03-01T00:00:00", "ns")
TC = 1234.5678  # seconds after T0 when the crossing orbits meet at the node


def circular(t, a, inc, meets=0.0):
    """Circular orbit of radius a and inclination inc [rad] whose ascending
    node points where the reference orbit A is `meets` seconds after TC,
    and which passes that node then; positions and velocities at t [s after
    T0]. A itself: inc 0, node on the x axis at TC."""
    n, raan = np.sqrt(GM / a**3), np.sqrt(GM / 7000e3**3) * meets
    u = n * (np.asarray(t, dtype=float) - TC - meets)
    cu, su, co, so, ci, si = np.cos(u), np.sin(u), np.cos(raan), np.sin(raan), np.cos(inc), np.sin(inc)
    x = np.stack([co * cu - so * ci * su, so * cu + co * ci * su, si * su], axis=1)
    y = np.stack([-co * su - so * ci * cu, -so * su + co * ci * cu, si * cu], axis=1)
    return a * x, a * n * y


def at(seconds):
    return Time(T0 + np.round(np.asarray(seconds) * 1e9).astype("timedelta64[ns]"))


A = dict(a=7000e3, inc=0.0)
B = dict(a=7000e3 + 300.0, inc=1.0)  # crosses A's orbit at the node, 300 m above


def truth(b=B, meets=0.0):
    """The closest approach of `b` to A near TC + meets by a bounded
    minimisation of the exact distance (independent of the package)."""
    distance = lambda t: np.linalg.norm(circular([t], **b, meets=meets)[0] - circular([t], **A)[0])  # noqa: E731
    tc = TC + meets
    best = minimize_scalar(distance, bounds=(tc - 5, tc + 5), method="bounded", options={"xatol": 1e-9})
    return best.x, best.fun


def first(table):
    row = table.iloc[0]
    return (row.tca - T0).value / 1e9, row.miss_distance


GRID = 60.0 * np.arange(61)


@pytest.mark.parametrize(
    "b_times",
    [GRID, 45.0 * np.arange(80) + 7.3],
    ids=["same-epochs", "own-epochs"],
)
def test_crossing_orbits_found_to_a_millisecond_and_a_millimetre(b_times):
    a = StateVectorEphemeris(at(GRID), *circular(GRID, **A))
    b = StateVectorEphemeris(at(b_times), *circular(b_times, **B))
    table = close_approaches(a, b, 1e3)
    assert list(table.columns) == [
        "object",
        "tca",
        "miss_distance",
        "relative_speed",
        "radial",
        "transverse",
        "normal",
    ]
    assert len(table) == 1 and table.tca.dtype == "datetime64[ns]"
    tca, miss = first(table)
    want_t, want_miss = truth()
    assert abs(tca - want_t) < 1e-3 and abs(miss - want_miss) < 1e-3
    row = table.iloc[0]
    # The miss vector is radial (B passes 300 m above); the relative speed
    # is that of two circular orbits crossing at 1 rad.
    np.testing.assert_allclose([row.radial, row.transverse, row.normal], [want_miss, 0, 0], atol=1e-3)
    speed = np.linalg.norm(circular([want_t], **B)[1] - circular([want_t], **A)[1])
    assert abs(row.relative_speed - speed) < 1e-6


def test_a_catalogue_gives_each_approach_its_object():
    a = StateVectorEphemeris(at(GRID), *circular(GRID, **A))
    far = StateVectorEphemeris(at(GRID), *circular(GRID, a=8000e3, inc=0.5))
    near = StateVectorEphemeris(at(GRID), *circular(GRID, **B))
    earlier = StateVectorEphemeris(at(GRID), *circular(GRID, **B, meets=-600.0))
    table = close_approaches(a, [far, near, earlier, near.transform_to(ITRF)], 1e3)
    assert table.object.tolist() == [2, 1, 3]  # in order of time
    times = (table.tca - T0).dt.total_seconds().to_numpy()
    np.testing.assert_allclose(times, [truth(meets=-600.0)[0], truth()[0], truth()[0]], rtol=0, atol=1e-3)
    np.testing.assert_allclose(table.miss_distance, [truth(meets=-600.0)[1], truth()[1], truth()[1]], atol=1e-3)
    # Nothing below a threshold under the miss distance.
    assert close_approaches(a, near, 299.0).empty


def test_a_leap_second_inside_the_span_counts():
    # 2016-12-31 ended with a leap second: the states are given on elapsed
    # (TAI) time, and the approach is 30 s after midnight UTC.
    start = Time("2016-12-31T23:50:00")
    elapsed = 7.0 + 30.0 * np.arange(41)  # none in the leap second itself
    epochs = Time(start.datetime64 + np.round(elapsed * 1e9).astype("timedelta64[ns]"))
    epochs = Time(epochs.datetime64 - (epochs.tai_seconds_since(start) - elapsed).round().astype("timedelta64[s]"))
    assert np.allclose(epochs.tai_seconds_since(start), elapsed)
    shift = 631.0 - TC  # elapsed seconds of the meeting after `start`
    a = StateVectorEphemeris(epochs, *circular(elapsed - shift, **A))
    b = StateVectorEphemeris(epochs, *circular(elapsed - shift, **B))
    row = close_approaches(a, b, 1e3).iloc[0]
    want = np.datetime64("2017-01-01T00:00:30", "ns") + np.timedelta64(round((truth()[0] - TC) * 1e9), "ns")
    assert abs((row.tca - want).value) < 1e6


def test_the_same_table_for_any_thread_count():
    rng = np.random.default_rng(3)
    a = StateVectorEphemeris(at(GRID), *circular(GRID, **A))
    cases = np.stack([rng.uniform(-2e3, 2e3, 40), rng.uniform(0.2, 2.5, 40), rng.uniform(-1e3, 2e3, 40)], axis=1)
    objects = [StateVectorEphemeris(at(GRID), *circular(GRID, a=7000e3 + dz, inc=inc, meets=s)) for dz, inc, s in cases]
    saved = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(1)
        one = close_approaches(a, objects, 5e3)
        astrovelkin.set_num_threads(4)
        many = close_approaches(a, objects, 5e3)
    finally:
        astrovelkin.set_num_threads(saved)
    assert len(one) >= 40
    assert one.equals(many)


@pytest.mark.parametrize(
    "b, threshold, error, match",
    [
        ("far", 0.0, ValueError, "threshold must be a distance above 0"),
        ("far", float("nan"), ValueError, "threshold must be a distance above 0"),
        ("far", "1 km", TypeError, "threshold must be a real number"),
        (5, 1e3, TypeError, "b must be an ephemeris or a sequence"),
        (["far", 5], 1e3, TypeError, r"b\[1\] must be an ephemeris"),
        (["far", "before"], 1e3, ValueError, r"b\[1\] .* has fewer than two epochs of a"),
        ("one", 1e3, ValueError, "b must hold at least two epochs"),
    ],
    ids=["zero", "nan", "text", "not-ephemeris", "item", "no-overlap", "one-epoch"],
)
def test_bad_input_is_refused(b, threshold, error, match):
    a = StateVectorEphemeris(at(GRID), *circular(GRID, **A))
    named = {
        "far": StateVectorEphemeris(at(GRID), *circular(GRID, a=8000e3, inc=0.5)),
        "before": StateVectorEphemeris(at(GRID - 7200.0), *circular(GRID - 7200.0, **B)),
        "one": StateVectorEphemeris(at([TC]), *circular([TC], **B)),
    }
    pick = lambda x: named.get(x, x) if isinstance(x, str) else x  # noqa: E731
    b = [pick(x) for x in b] if isinstance(b, list) else pick(b)
    with pytest.raises(error, match=match):
        close_approaches(a, b, threshold)


def test_a_with_unordered_epochs_is_refused():
    a = StateVectorEphemeris(at(GRID[::-1]), *circular(GRID[::-1], **A))
    with pytest.raises(ValueError, match="epochs of a must increase strictly"):
        close_approaches(a, a, 1e3)
