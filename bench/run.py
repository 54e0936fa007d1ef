"""Runs every benchmark bench/bench_*.py, each in its own interpreter, and
prints their rows as one table (what `make bench` runs): case, N, our time,
the peer's time measured in the same process, their ratio, the goal and
whether it is met.

    .venv/bin/python bench/run.py [--quick] [name-fragment ...]
"""

import json
import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import _table


def main(args):
    quick = "--quick" in args
    fragments = [a for a in args if not a.startswith("--")]
    here = pathlib.Path(__file__).resolve().parent
    scripts = sorted(here.glob("bench_*.py"))
    if fragments:
        scripts = [s for s in scripts if any(f in s.stem for f in fragments)]
    print(_table.header(quick), flush=True)
    start = time.perf_counter()
    rows, failed = [], []
    for script in scripts:
        flags = ["--rows"] + (["--quick"] if quick else [])
        # NumPy's OpenBLAS threads spin after every call into it and would
        # take cores from the loops measured next: the peers get one thread.
        env = {"OPENBLAS_NUM_THREADS": "1", **os.environ}
        done = subprocess.run([sys.executable, str(script), *flags], capture_output=True, text=True, env=env)
        for line in done.stdout.splitlines():
            if line.startswith(_table.JSON_MARK):
                rows.append(_table.Row(**json.loads(line[len(_table.JSON_MARK) :])))
        if done.returncode != 0:
            failed.append(script.stem)
            sys.stderr.write(done.stderr)
    _table.print_table(rows)
    missed = sum(r.verdict == "MISSED" for r in rows)
    print(
        f"{len(rows)} rows, {sum(r.verdict == 'met' for r in rows)} goals met, {missed} missed, "
        f"{time.perf_counter() - start:.0f} s"
    )
    if failed:
        print("failed:", ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
