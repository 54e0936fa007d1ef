"""Shared parts of the benchmarks: timing, the rows of the table and their
printing. Every row compares `ours` with a `peer` measured in the same
process (ratio = ours / peer, lower is better) or, where the goal is an
absolute cost, `ours` alone against it."""

from __future__ import annotations

import json
import os
import sys
import time
from dataclasses import asdict, dataclass

import numpy as np

import astrovelkin
from astrovelkin import _platform

JSON_MARK = "BENCH-ROW "


def best(f, repeat=5, number=1, budget=0.5):
    """Best time [s] per call of f over up to `repeat` runs of `number`
    calls. After two runs it stops once `budget` seconds are spent: a long
    run is steady and its best of two is enough, a short one is repeated
    `repeat` times, where the noise of a shared machine weighs most."""
    t, spent = np.inf, 0.0
    for run in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            f()
        elapsed = time.perf_counter() - start
        t, spent = min(t, elapsed / number), spent + elapsed
        if run >= 1 and spent >= budget:
            break
    return t


@dataclass
class Row:
    case: str
    n: int
    ours: float  # seconds, or bytes for memory rows
    peer: float | None  # same unit as ours; None: an absolute goal
    goal: float | None  # the largest acceptable ratio (or absolute value)
    peer_name: str = ""
    unit: str = "s"  # "s", "B", "B/iter" (bytes per iteration) or "m" (an error)

    @property
    def value(self):
        return self.ours / self.peer if self.peer else self.ours

    @property
    def verdict(self):
        if self.goal is None:
            return ""
        return "met" if self.value <= self.goal else "MISSED"


def plot_row(case, eph, goal=3.0):
    """A row timing one figure of `eph`: `plot()` and the PNG saved in
    memory, once (the first figure a process draws, as a user's would be)."""
    import io

    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import pyplot

    start = time.perf_counter()
    fig, _ = eph.plot()
    fig.savefig(io.BytesIO(), format="png")
    elapsed = time.perf_counter() - start
    pyplot.close(fig)
    return Row(case, eph.size, elapsed, None, goal)


def one_thread(f):
    """f() run with the array loops on the calling thread."""
    saved = astrovelkin.get_num_threads()
    astrovelkin.set_num_threads(1)
    try:
        return f()
    finally:
        astrovelkin.set_num_threads(saved)


def speedup_goal(threads):
    """Largest acceptable time ratio all threads / one thread: 1/8 on 15
    cores, 1/1.7 on 2, in between linear in the count of cores."""
    if threads < 2:
        return None
    speedup = 1.7 + (min(threads, 15) - 2) * (8 - 1.7) / 13
    return 1 / speedup


def thread_times(f, repeat=5):
    """Best times of f on one thread and on all threads, measured back to
    back. The all-thread run is short and needs every core free at once, the
    rarest state of a shared machine: it gets up to 15 runs (within the time
    budget of `best`)."""
    t1 = one_thread(lambda: best(f, repeat))
    return t1, best(f, max(repeat, 15))


def scaling_row(case, n, t1, tk, note=""):
    """The row of all threads (ours) against one thread."""
    k = astrovelkin.get_num_threads()
    return Row(f"{case}: {k} threads / 1{note}", n, tk, t1, speedup_goal(k), "1 thread")


def scaling_rows(case, n, f, repeat=5):
    """The row of f on all threads against one thread."""
    return scaling_row(case, n, *thread_times(f, repeat))


def given_outputs_row(case, n, f, repeat=5):
    """The speed-up of a kernel that writes into outputs allocated once (f
    calls the private kernel with them): informative, next to the row of the
    public function, whose fresh results the system zeroes page by page as
    the threads first write them."""
    return scaling_row(case, n, *thread_times(f, repeat), ", outputs given")


def header(quick):
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    return (
        f"astrovelkin benchmarks{' (quick)' if quick else ''}: {model}, "
        f"{len(os.sched_getaffinity(0))} cores usable, {astrovelkin.get_num_threads()} threads "
        f"(OpenMP: {'yes' if _platform._has_openmp() else 'no'}), load average {load:.1f}"
    )


def fmt(x, unit):
    if x is None:
        return "-"
    if unit == "B":
        return f"{x / 2**20:.0f} MB"
    if unit == "B/iter":
        return f"{x:.3f} B"
    if unit == "m":
        return f"{x:.3g} m"
    if x >= 1:
        return f"{x:.2f} s"
    if x >= 1e-3:
        return f"{x * 1e3:.1f} ms"
    return f"{x * 1e6:.2f} us"


def print_table(rows):
    lines = [("case", "N", "ours", "peer", "ratio", "goal", "verdict")]
    for r in rows:
        if r.peer:
            ratio, goal = f"{r.value:.3g}", f"<= {r.goal:.3g}" if r.goal is not None else ""
            peer = f"{fmt(r.peer, r.unit)} {r.peer_name}"
        else:
            ratio, goal, peer = "-", f"<= {fmt(r.goal, r.unit)}" if r.goal is not None else "", "-"
        lines.append((r.case, f"{r.n:,}", fmt(r.ours, r.unit), peer, ratio, goal, r.verdict))
    widths = [max(len(line[i]) for line in lines) for i in range(7)]
    for j, line in enumerate(lines):
        cells = zip(line, widths, strict=True)
        print("  ".join(c.ljust(w) if i in (0, 3) else c.rjust(w) for i, (c, w) in enumerate(cells)))
        if j == 0:
            print("  ".join("-" * w for w in widths))


def main(rows_of):
    """Entry point of one benchmark file: its rows as a table, or (--rows)
    as JSON lines for bench/run.py; --quick takes smaller inputs."""
    quick = "--quick" in sys.argv
    as_json = "--rows" in sys.argv
    if not as_json:
        print(header(quick))
    rows = []
    for row in rows_of(quick):
        if as_json:
            print(JSON_MARK + json.dumps(asdict(row)), flush=True)
        rows.append(row)
    if not as_json:
        print_table(rows)
