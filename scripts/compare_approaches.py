#!/usr/bin/env python3
"""Checks close_approaches() against a brute-force search: a catalogue of
circular orbits in the shell of the primary, sampled every `step` seconds
(a minute by default), screened
with a threshold; the reference evaluates the exact distances every second
and takes each local minimum below the threshold (refined by a parabola).
Prints the approaches missed and added and the largest time and distance
differences.

    .venv/bin/python scripts/compare_approaches.py [objects] [hours] [threshold_km] [step_s]
"""

import sys

import numpy as np

from astrovelkin.events import close_approaches
from astrovelkin.state.ephemeris import StateVectorEphemeris
from astrovelkin.time.time import Time

GM = 3.986004418e14
T0 = np.datetime64("2025-06-01T00:00:00", "ns")


def circular(t, a, inc, raan, u0):
    n = np.sqrt(GM / a**3)
    u = u0 + n * t
    cu, su, ci, si, co, so = np.cos(u), np.sin(u), np.cos(inc), np.sin(inc), np.cos(raan), np.sin(raan)
    x = np.stack([co * cu - so * ci * su, so * cu + co * ci * su, si * su], axis=1)
    y = np.stack([-co * su - so * ci * cu, -so * su + co * ci * cu, si * cu], axis=1)
    return a * x, a * n * y


def main(count=300, hours=3.0, threshold_km=50.0, step=60.0):
    rng = np.random.default_rng(11)
    threshold = threshold_km * 1e3
    ts = step * np.arange(int(hours * 3600 / step) + 1)
    epoch = Time(T0 + (ts * 1e9).astype("timedelta64[ns]"))
    primary = (7000e3, 1.0, 0.3, 0.0)
    # Objects in the primary's shell, so that many pass within the threshold.
    elements = [
        (
            7000e3 + rng.uniform(-20e3, 20e3),
            rng.uniform(0.0, np.pi),
            rng.uniform(0, 2 * np.pi),
            rng.uniform(0, 2 * np.pi),
        )
        for _ in range(count)
    ]
    a = StateVectorEphemeris(epoch, *circular(ts, *primary))
    objects = [StateVectorEphemeris(epoch, *circular(ts, *e)) for e in elements]
    found = close_approaches(a, objects, threshold)
    got = {}
    for row in found.itertuples():
        got.setdefault(row.object, []).append(((row.tca - T0).value / 1e9, row.miss_distance))

    # Beyond both ends by a minute, so that minima in the last second count.
    fine = np.arange(-60.0, ts[-1] + 60.5, 1.0)
    ra = circular(fine, *primary)[0]
    missed = added = 0
    dt_max = dd_max = 0.0
    for j, e in enumerate(elements):
        d = np.linalg.norm(circular(fine, *e)[0] - ra, axis=1)
        k = np.flatnonzero((d[1:-1] < d[:-2]) & (d[1:-1] <= d[2:])) + 1
        want = []
        for i in k:
            # The parabola through three samples: its vertex.
            y0, y1, y2 = d[i - 1] ** 2, d[i] ** 2, d[i + 1] ** 2
            x = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)
            t = fine[i] + x
            dist = np.linalg.norm(circular(np.array([t]), *e)[0] - circular(np.array([t]), *primary)[0])
            if dist < threshold and 0.0 < t < ts[-1]:
                want.append((t, dist))
        have = list(got.get(j, []))
        for t, dist in want:
            match = [h for h in have if abs(h[0] - t) < 0.05]
            if not match:
                missed += 1
                print(f"missed: object {j} at {t:.3f} s, {dist:.1f} m")
                continue
            have.remove(match[0])
            dt_max, dd_max = max(dt_max, abs(match[0][0] - t)), max(dd_max, abs(match[0][1] - dist))
        for t, dist in have:
            added += 1
            print(f"added: object {j} at {t:.3f} s, {dist:.1f} m")
    print(
        f"{len(found)} approaches below {threshold_km} km among {count} objects over {hours} h: "
        f"{missed} missed, {added} added; largest differences {dt_max * 1e6:.3f} us (the reference: a "
        f"parabola on 1 s samples) and {dd_max * 1e6:.3f} um"
    )
    return 1 if missed or added else 0


if __name__ == "__main__":
    sys.exit(main(*(float(x) if i else int(x) for i, x in enumerate(sys.argv[1:]))))
