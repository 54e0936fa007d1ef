"""Seeded property-based fuzz of the public API of astrovelkin.state.ephemeris.

    python fuzz/run.py --cases 100000 --seed 1 --jobs 4

Hypothesis draws the cases (fuzz/cases.py) from the seed, so a run is
reproducible. They are run in batches by worker processes (fuzz/worker.py);
a worker that dies is counted as a crash of the case it was running and is
restarted with the rest of its batch, one that stops answering as a hang.
Prints one summary line

    fuzz: inputs N, crashes N, hangs N, unclear errors N, changed-on-failure N

and writes the offending cases to build/fuzz/report.json. Exits 1 when any
of the four counts is not zero.
"""

import argparse
import json
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

from hypothesis import HealthCheck, Phase, given, seed, settings

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from cases import cases  # noqa: E402

CHUNK = 2000


def draw_chunk(args):
    """Cases [start, start + count) of the run: chunk c of the run with seed
    S is drawn with its own seed derived from (S, c), so chunks can be drawn
    in parallel and the run stays reproducible."""
    seed_value, c, count = args
    drawn = []

    @seed(seed_value * 1_000_003 + c)
    @settings(
        max_examples=count,
        database=None,
        phases=[Phase.generate],
        deadline=None,
        derandomize=False,
        suppress_health_check=list(HealthCheck),
    )
    @given(cases)
    def collect(case):
        drawn.append(case)

    collect()
    return drawn[:count]


def draw_cases(n, seed_value, jobs):
    chunks = [(seed_value, c, min(CHUNK, n - c * CHUNK)) for c in range((n + CHUNK - 1) // CHUNK)]
    with ProcessPoolExecutor(max_workers=max(1, jobs)) as pool:
        return [case for part in pool.map(draw_chunk, chunks) for case in part]


def watch(proc, read_fd, results, timeout):
    """Reads a worker's reports until it exits or stops answering; returns
    the case it was running (or None), "eof" or "hang", and the cases done."""
    current, buf, deadline = None, "", time.monotonic() + timeout * 4  # the import
    done_here = set()
    outcome = None
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            outcome = "hang"
            break
        ready, _, _ = select.select([read_fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(read_fd, 1 << 16).decode()
        if not chunk:
            outcome = "eof"
            break
        buf += chunk
        while "\n" in buf:
            line, buf = buf.split("\n", 1)
            if line.startswith("start "):
                current = int(line.split()[1])
                deadline = time.monotonic() + timeout
            else:
                r = json.loads(line)
                results[r["k"]] = r
                done_here.add(r["k"])
                current = None
    if outcome == "hang":
        proc.kill()
    proc.wait()
    os.close(read_fd)
    return current, outcome, done_here


def run_batch(batch, timeout):
    """Runs [(k, case), ...] in worker processes; returns the results by k."""
    results = {}
    pending = list(batch)
    while pending:
        read_fd, write_fd = os.pipe()
        # The cases come from a file, so that a worker that dies leaves no
        # writer blocked on a pipe.
        # In a scratch folder of its own: save() and friends write files.
        with (
            tempfile.TemporaryFile("w+") as cases_file,
            tempfile.TemporaryFile("w+") as err,
            tempfile.TemporaryDirectory(prefix="fuzz-") as scratch,
        ):
            cases_file.write("".join(json.dumps([k, c]) + "\n" for k, c in pending))
            cases_file.seek(0)
            proc = subprocess.Popen(
                [sys.executable, str(HERE / "worker.py"), str(write_fd)],
                stdin=cases_file,
                stdout=subprocess.DEVNULL,
                stderr=err,
                pass_fds=(write_fd,),
                env=dict(os.environ, MPLBACKEND="Agg"),
                cwd=scratch,
            )
            os.close(write_fd)
            current, outcome, done_here = watch(proc, read_fd, results, timeout)
            err.seek(0)
            stderr = err.read()[-2000:]
        if current is not None:
            status = "hang" if outcome == "hang" else "crash"
            results[current] = {
                "k": current,
                "status": status,
                "changed": False,
                "detail": f"exit {proc.returncode}: {stderr}",
            }
            done_here.add(current)
        elif outcome == "hang" or (outcome == "eof" and proc.returncode):
            # Died between cases (or at start): count it against the next one.
            nxt = next((k for k, _ in pending if k not in done_here), None)
            if nxt is not None:
                results[nxt] = {
                    "k": nxt,
                    "status": "crash" if outcome == "eof" else "hang",
                    "changed": False,
                    "detail": f"exit {proc.returncode}: {stderr}",
                }
                done_here.add(nxt)
        pending = [(k, c) for k, c in pending if k not in results]
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cases", type=int, default=int(os.environ.get("FUZZ_CASES", 2000)))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("FUZZ_SEED", 20261218)))
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("FUZZ_JOBS", 2)))
    ap.add_argument("--batch", type=int, default=500)
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds one case may take")
    ap.add_argument("--report", default="build/fuzz/report.json")
    opts = ap.parse_args()

    t0 = time.monotonic()
    drawn = draw_cases(opts.cases, opts.seed, opts.jobs)
    t_draw = time.monotonic() - t0
    numbered = list(enumerate(drawn))
    batches = [numbered[i : i + opts.batch] for i in range(0, len(numbered), opts.batch)]
    results = {}
    with ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for part in pool.map(lambda b: run_batch(b, opts.timeout), batches):
            results.update(part)

    counts = dict.fromkeys(("ok", "clear", "unclear", "crash", "hang", "setup"), 0)
    changed = 0
    findings = []
    by_op = {}
    for k, r in sorted(results.items()):
        counts[r["status"]] += 1
        op = drawn[k]["op"]
        by_op.setdefault(op, dict.fromkeys(counts, 0))[r["status"]] += 1
        changed += bool(r["changed"])
        if r["status"] in ("unclear", "crash", "hang", "setup") or r["changed"]:
            findings.append({"case": drawn[k], **r})
    report = pathlib.Path(opts.report)
    report.parent.mkdir(parents=True, exist_ok=True)
    report.write_text(
        json.dumps(
            {
                "seed": opts.seed,
                "cases": len(drawn),
                "counts": counts,
                "changed": changed,
                "by_op": by_op,
                "findings": findings,
            },
            indent=1,
        )
    )
    for f in findings[:10]:
        print(
            f"  {f['status']}{' changed' if f['changed'] else ''}: {json.dumps(f['case'])[:300]}\n"
            f"    -> {str(f.get('detail', ''))[:300]}"
        )
    print(
        f"fuzz: seed {opts.seed}, {counts['ok']} returned, {counts['clear']} clear errors, "
        f"{counts['setup']} harness errors; drawing {t_draw:.0f} s, total {time.monotonic() - t0:.0f} s; "
        f"report {report}"
    )
    print(
        f"fuzz: inputs {len(drawn)}, crashes {counts['crash']}, hangs {counts['hang']}, "
        f"unclear errors {counts['unclear']}, changed-on-failure {changed}"
    )
    bad = counts["crash"] + counts["hang"] + counts["unclear"] + changed + counts["setup"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
