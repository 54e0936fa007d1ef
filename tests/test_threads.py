"""The native array loops on many threads: the same results bit for bit as
on one, the error of the first failing sample, the thread-count setting and
its environment variable, forked children, and sleeping idle threads."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import astrovelkin
from astrovelkin import _platform
from astrovelkin.datamodel import COE_dt
from astrovelkin.frames.frames import EME2000, GCRF, ITRF, TEME, TOD
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state import coe
from astrovelkin.state.ephemeris import COEEphemeris
from astrovelkin.time.time import Time

N = 20_000
THREADS = max(4, len(os.sched_getaffinity(0)))


@pytest.fixture
def thread_counts():
    """Runs a function on one thread and on THREADS threads, with every
    loop split however short it is, and gives both results."""
    saved = astrovelkin.get_num_threads(), _platform._get_min_block_ns()

    def run(f):
        astrovelkin.set_num_threads(1)
        one = f()
        astrovelkin.set_num_threads(THREADS)
        _platform._set_min_block_ns(0)
        many = f()
        return one, many

    yield run
    astrovelkin.set_num_threads(saved[0])
    _platform._set_min_block_ns(saved[1])


def orbits(n, seed=3):
    rng = np.random.default_rng(seed)
    e = np.empty(n, dtype=COE_dt)
    e["ecc"] = rng.uniform(0, 2.5, n)
    e["slr"] = rng.uniform(7e6, 4e7, n)
    e["sma"] = e["slr"] / (1 - e["ecc"] ** 2)
    e["inc"] = rng.uniform(0, np.pi, n)
    e["raa"] = rng.uniform(0, 2 * np.pi, n)
    e["arp"] = rng.uniform(0, 2 * np.pi, n)
    limit = np.where(e["ecc"] > 1, np.arccos(-1 / np.maximum(e["ecc"], 1)) * 0.99, np.pi)
    e["tra"] = rng.uniform(-1, 1, n) * limit
    return e


ELEMENTS = orbits(N)
ELLIPSES = {
    "sma": np.abs(ELEMENTS["sma"]),
    "ecc": ELEMENTS["ecc"] % 1,
    "inc": ELEMENTS["inc"],
    "raa": ELEMENTS["raa"],
    "arp": ELEMENTS["arp"],
}
PGE = np.random.default_rng(4).uniform(2e5, 3e7, N)
R, V = coe.sv_from_coe(ELEMENTS)
EPOCHS = Time(np.datetime64("2024-03-01", "ns") + np.arange(N) * np.timedelta64(7, "s"))

# Every conic, with the eccentricities the checks of the constructor change
# or keep: rounded up to 0 (a few ulp below it), parabolas (sma +inf, slr NaN)
# and unknown (NaN) ones.
MIXED = {"sma": ELEMENTS["sma"].copy(), "ecc": ELEMENTS["ecc"].copy()}
MIXED["ecc"][::97] = -1e-16
MIXED["ecc"][5::89] = 1.0
MIXED["ecc"][7::83] = np.nan
MIXED["sma"][::97] = np.abs(MIXED["sma"][::97])

CASES = {
    "coe_from_sv": lambda: coe.coe_from_sv(R, V),
    "sv_from_coe": lambda: coe.sv_from_coe(ELEMENTS),
    "mea_from_tra": lambda: coe.mea_from_tra(ELEMENTS["tra"], ELEMENTS["ecc"]),
    "eca_from_tra": lambda: coe.eca_from_tra(ELEMENTS["tra"], ELEMENTS["ecc"]),
    "orp_from_sma": lambda: coe.orp_from_sma(np.abs(ELEMENTS["sma"])),
    "mnm_from_sma": lambda: coe.mnm_from_sma(ELEMENTS["sma"]),
    "geodetic": lambda: WGS84.geodetic_state_from_state_vector(R, V),
    "geodetic inverse": lambda: WGS84.state_vector_from_geodetic_state(WGS84.geodetic_state_from_state_vector(R, V)),
    "GCRF -> ITRF": lambda: GCRF.transform_to(ITRF, EPOCHS, R, V),
    "TEME -> GCRF": lambda: TEME.transform_to(GCRF, EPOCHS, R, V),
    "EME2000 -> TOD": lambda: EME2000.transform_to(TOD, EPOCHS, R, V),
    "COEEphemeris from mea": lambda: COEEphemeris(EPOCHS, mea=ELEMENTS["tra"], **ELLIPSES).tra,
    "COEEphemeris from pge, apg": lambda: (
        COEEphemeris(EPOCHS, pge=PGE, apg=PGE + 1e6, tra=0.5, inc=1.0, raa=2.0, arp=3.0).sma
    ),
    "COEEphemeris checks": lambda: (lambda e: (e.ecc, e.sma, e.slr, e.mass, e.to_sv().mass))(
        COEEphemeris(EPOCHS, tra=0.5, inc=1.0, raa=2.0, arp=3.0, mass=750.0, **MIXED)
    ),
    "COEEphemeris.to_sv, pge": lambda: (lambda e: (e.to_sv().r, e.to_sv().v, e.pge, e.apg))(
        COEEphemeris(EPOCHS, tra=ELEMENTS["tra"], **ELLIPSES)
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_results_identical_for_any_thread_count(thread_counts, name):
    one, many = (x if isinstance(x, tuple) else (x,) for x in thread_counts(CASES[name]))
    for a, b in zip(one, many, strict=True):
        assert np.asarray(a).tobytes() == np.asarray(b).tobytes()


def test_parallel_error_names_the_first_failing_sample(thread_counts):
    tra = np.zeros(N)
    ecc = np.full(N, 0.5)
    ecc[[N // 3, N - 5]] = -1.0  # in different blocks; the first is reported

    def run():
        with pytest.raises(ValueError, match="sample") as info:
            coe.mea_from_tra(tra, ecc)
        return str(info.value)

    one, many = thread_counts(run)
    assert one == many
    assert f"sample {N // 3}:" in many


def coe_error(ecc, sma, mass=np.nan):
    def run():
        with pytest.raises((ValueError, AssertionError)) as info:
            COEEphemeris(EPOCHS, ecc=ecc, sma=sma, tra=0.5, inc=1.0, raa=2.0, arp=3.0, mass=mass)
        return type(info.value), str(info.value)

    return run


def bad(index, value, base):
    out = np.array(base, dtype=float)
    out[list(index)] = value
    return out


@pytest.mark.parametrize(
    "make, expected",
    [
        # A negative eccentricity is reported before an earlier conic fault.
        (
            lambda: coe_error(bad([N - 7, N // 2], -0.25, np.full(N, 0.5)), bad([N // 4], -7e6, np.full(N, 7e6))),
            (ValueError, f"ecc must be >= 0, got -0.25 at position {N // 2}"),
        ),
        (
            lambda: coe_error(bad([N // 3], 1.5, np.full(N, 0.5)), bad([N - 3, N // 2], -7e6, np.full(N, 7e6))),
            (
                AssertionError,
                f"sma must be < 0 for a hyperbola (ecc > 1), got sma = 7000000 with ecc = 1.5 at position {N // 3}",
            ),
        ),
        (
            lambda: coe_error(np.full(N, 0.5), np.full(N, 7e6), mass=-2.0),
            (ValueError, "mass must be finite and >= 0 [kg] (NaN where unknown), got -2 at position 0"),
        ),
    ],
)
def test_construction_names_the_first_refused_epoch(thread_counts, make, expected):
    one, many = thread_counts(make())
    assert one == many == expected


@pytest.mark.parametrize(
    "value, error",
    [
        (0, ValueError),
        (-2, ValueError),
        (2**31, ValueError),
        (2.0, TypeError),
        ("3", TypeError),
        (True, TypeError),
        (None, TypeError),
    ],
)
def test_set_num_threads_refuses(value, error):
    before = astrovelkin.get_num_threads()
    with pytest.raises(error, match="n must be"):
        astrovelkin.set_num_threads(value)
    assert astrovelkin.get_num_threads() == before


def test_set_num_threads_takes_integers():
    before = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(np.int64(3))
        assert astrovelkin.get_num_threads() == 3
    finally:
        astrovelkin.set_num_threads(before)


def run_python(code, **env):
    environ = {k: v for k, v in os.environ.items() if k != "ASTROVELKIN_NUM_THREADS"}
    environ.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], env=environ, capture_output=True, text=True, timeout=120
    )


@pytest.mark.parametrize(
    "env, expected",
    [
        ({}, len(os.sched_getaffinity(0))),
        ({"ASTROVELKIN_NUM_THREADS": "3"}, 3),
        ({"ASTROVELKIN_NUM_THREADS": " 1 "}, 1),
    ],
)
def test_default_thread_count(env, expected):
    done = run_python("import astrovelkin; print(astrovelkin.get_num_threads())", **env)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == expected


@pytest.mark.parametrize("text", ["0", "-1", "many", "2.5", "99999999999"])
def test_bad_thread_count_variable_warns_and_uses_the_cores(text):
    done = run_python("import astrovelkin; print(astrovelkin.get_num_threads())", ASTROVELKIN_NUM_THREADS=text)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) == len(os.sched_getaffinity(0))
    assert f"ASTROVELKIN_NUM_THREADS must be a positive integer, got {text!r}; using the cores" in done.stderr


def test_forked_child_runs_on_one_thread():
    # libgomp's threads of the parent do not exist in the child: a loop
    # there must run on the calling thread instead of waiting forever.
    done = run_python("""
        import os, warnings
        import numpy as np
        import astrovelkin
        from astrovelkin import _platform
        from astrovelkin.state import coe
        warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
        _platform._set_min_block_ns(0)
        astrovelkin.set_num_threads(4)
        r = np.random.default_rng(0).normal(size=(5000, 3)) * 7e6
        v = np.random.default_rng(1).normal(size=(5000, 3)) * 7e3
        expected = coe.coe_from_sv(r, v)
        pid = os.fork()
        if pid == 0:
            astrovelkin.set_num_threads(4)
            ok = astrovelkin.get_num_threads() == 1 and (coe.coe_from_sv(r, v) == expected).all()
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        print(os.waitstatus_to_exitcode(status))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "0"


def test_idle_threads_sleep():
    # After a parallel loop the process uses no CPU time while it waits.
    done = run_python("""
        import time
        import numpy as np
        import astrovelkin
        from astrovelkin.state import coe
        astrovelkin.set_num_threads(8)
        r = np.random.default_rng(0).normal(size=(200000, 3)) * 7e6
        v = np.random.default_rng(1).normal(size=(200000, 3)) * 7e3
        coe.coe_from_sv(r, v)
        time.sleep(0.05)
        start = time.process_time()
        time.sleep(0.5)
        print(time.process_time() - start)
    """)
    assert done.returncode == 0, done.stderr
    assert float(done.stdout) < 0.05
