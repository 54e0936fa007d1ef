"""Runs every benchmark bench/bench_*.py, each in its own interpreter, in
name order (what `make bench` runs). Each prints ratios against a baseline
measured in the same run.

    .venv/bin/python bench/run.py [name-fragment ...]
"""

import pathlib
import subprocess
import sys


def main(fragments):
    here = pathlib.Path(__file__).resolve().parent
    scripts = sorted(here.glob("bench_*.py"))
    if fragments:
        scripts = [s for s in scripts if any(f in s.stem for f in fragments)]
    failed = []
    for script in scripts:
        print(f"== {script.stem}", flush=True)
        if subprocess.run([sys.executable, str(script)]).returncode != 0:
            failed.append(script.stem)
        print(flush=True)
    if failed:
        print("failed:", ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
