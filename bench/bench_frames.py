"""Frame transformations of 10^6 rows at distinct one-second epochs with the
IERS Earth orientation (interpolated daily values and tidal terms): GCRF ->
ITRF and TEME -> ITRF on one thread against the bare native rotation of the
same rows by given matrices, the speed-up on all threads (the public call,
whose fresh outputs the system zeroes page by page, and the native pass
alone with the outputs given), and TEME -> ITRF against pyerfa + NumPy
without any Earth orientation.

    .venv/bin/python bench/bench_frames.py [--quick]
"""

import _table
import numpy as np
from _table import Row, best, given_outputs_row, one_thread, scaling_row, thread_times
from bench_geodesy_frames import orbit_states, pyerfa_teme_to_itrf

import astrovelkin
from astrovelkin import _platform
from astrovelkin.frames import _transforms
from astrovelkin.frames.frames import GCRF, ITRF, TEME, EarthOrientation
from astrovelkin.time.time import Time


def fresh_outputs_goal(threads):
    """Largest acceptable time ratio all threads / one thread of the public
    call: 1/6 on 15 cores, 1/1.7 on 2, linear in between."""
    if threads < 2:
        return None
    return 1 / (1.7 + (min(threads, 15) - 2) * (6 - 1.7) / 13)


def rows(quick):
    n = 100_000 if quick else 1_000_000
    r, v = orbit_states(n, seed=4)
    epoch = Time(np.datetime64("2024-03-01T00:00:00", "ns") + np.arange(n) * np.timedelta64(1, "s"))
    iers = EarthOrientation.default()
    # The bare rotation: the same rows by matrices given, one per row.
    m, w = GCRF.rotation_to(ITRF, epoch[:1000], earth_orientation=iers)
    m, w = np.ascontiguousarray(np.resize(m, (n, 3, 3))), np.ascontiguousarray(np.resize(w, (n, 3)))
    index, r_out, v_out = np.arange(n), np.empty((n, 3)), np.empty((n, 3))
    t_bare = one_thread(lambda: best(lambda: _platform.rotate_states(m, w, index, r, v, r_out, v_out)))
    k = astrovelkin.get_num_threads()
    for source in (GCRF, TEME):

        def public(source=source):
            return source.transform_to(ITRF, epoch, r, v, earth_orientation=iers)

        t1, tk = thread_times(public)
        yield Row(f"{source!r} -> ITRF, IERS data (1 thread)", n, t1, t_bare, 3.0, "bare rotation")
        row = scaling_row(f"{source!r} -> ITRF", n, t1, tk)
        yield Row(row.case, n, tk, t1, fresh_outputs_goal(k), "1 thread")
        # The native pass alone (time scales, Earth orientation and chain per
        # epoch), its tables (the model's, the series at the nodes) prepared
        # once.
        codes = _transforms._codes(source._path_to(ITRF))
        inputs = _transforms._Epochs(epoch, iers).utc_inputs(codes)
        yield given_outputs_row(
            f"{source!r} -> ITRF",
            n,
            lambda codes=codes, inputs=inputs: _platform.frame_chain_transform_utc(
                codes, *inputs, _transforms._NODES_PER_DAY, r, v, r_out, v_out
            ),
        )
        if source is TEME:
            yield Row(
                "TEME -> ITRF, IERS data",
                n,
                tk,
                best(lambda: pyerfa_teme_to_itrf(epoch.datetime64, r, v)),
                0.3,
                "pyerfa + NumPy, no EOP",
            )


if __name__ == "__main__":
    _table.main(rows)
