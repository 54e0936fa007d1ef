"""SGP4/SDP4: states of a catalogue per state on one thread against the sgp4
package's SatrecArray (near-Earth sets, and the deep-space mix of the
verification set), all threads against one, reading TLEs against
Satrec.twoline2rv in a loop, and OMM XML against OMM KVN.

    .venv/bin/python bench/bench_sgp4.py [--quick]
"""

import importlib.resources

import _table
import numpy as np
from _table import Row, best, given_outputs_row, one_thread, scaling_rows
from sgp4.api import Satrec, SatrecArray

from astrovelkin import _platform
from astrovelkin.sgp4 import read_omm, read_tle
from astrovelkin.sgp4._writer import tle_lines

START = np.datetime64("2024-03-01T06:00", "ns")


def near_earth_text(n, seed=7):
    rng = np.random.default_rng(seed)
    return "".join(
        tle_lines(
            i % 100_000,
            2024,
            61.25,
            rng.uniform(0, 180),
            rng.uniform(0, 360),
            rng.uniform(0, 0.05),
            rng.uniform(0, 360),
            rng.uniform(0, 360),
            rng.uniform(11.0, 16.0),
            rng.uniform(0, 3e-4),
        )  # fmt: skip
        for i in range(n)
    )


def verification_text():
    """The orbits of the verification set with their epochs moved to the
    benchmark's day (a catalogue's sets are days old, not decades: the
    resonance integration of deep-space sets runs from each set's epoch)."""
    lines = importlib.resources.files("sgp4").joinpath("SGP4-VER.TLE").read_text().splitlines()
    body = [s[:69] for s in lines if s and not s.startswith("#")]
    body = [s[:18] + "24061.25000000" + s[32:] if s.startswith("1 ") else s for s in body]
    return "\n".join(body) + "\n"


def pairs(text):
    lines = text.splitlines()
    return [(lines[k], lines[k + 1]) for k in range(0, len(lines), 2)]


def state_rows(case, text, epochs):
    cat = read_tle(text, checksum="ignore")
    t = START + np.arange(epochs) * np.timedelta64(60, "s")
    sats = SatrecArray([Satrec.twoline2rv(a, b) for a, b in pairs(text)])
    jd = np.full(epochs, 2460370.5)
    fr = 0.25 + np.arange(epochs) / 1440
    states = len(cat) * epochs
    ours = one_thread(lambda: best(lambda: cat.states(t), 3)) / states
    peer = best(lambda: sats.sgp4(jd, fr), 3) / states
    yield Row(f"{case}: 1 thread, per state", states, ours, peer, 1.0, "SatrecArray")
    yield scaling_rows(f"{case}: states", states, lambda: cat.states(t), 3)
    r, v, status = cat.states(t)
    ns = t.astype(np.int64)
    given = (cat._elements, cat._epoch_ns, ns, 0, 0, r, v, status)
    yield given_outputs_row(f"{case}: states", states, lambda: _platform._sgp4_propagate(*given), 3)


def kvn(cat):
    out = []
    for k in range(len(cat)):
        out.append(
            "CCSDS_OMM_VERS = 2.0\nORIGINATOR = BENCH\nOBJECT_NAME = X\nCENTER_NAME = EARTH\nREF_FRAME = TEME\n"
            f"TIME_SYSTEM = UTC\nMEAN_ELEMENT_THEORY = SGP4\nEPOCH = {cat.epochs.datetime64[k]}\n"
            + "".join(f"{key} = {value}\n" for key, value in fields(cat, k))
        )
    return "".join(out)


def fields(cat, k):
    deg = 180 / np.pi
    return [
        ("MEAN_MOTION", f"{cat.mean_motion[k] * 86400 / (2 * np.pi):.8f}"),
        ("ECCENTRICITY", f"{cat.ecc[k]:.7f}"),
        ("INCLINATION", f"{cat.inc[k] * deg:.4f}"),
        ("RA_OF_ASC_NODE", f"{cat.raan[k] * deg:.4f}"),
        ("ARG_OF_PERICENTER", f"{cat.argp[k] * deg:.4f}"),
        ("MEAN_ANOMALY", f"{cat.mea[k] * deg:.4f}"),
        ("NORAD_CAT_ID", str(cat.catalog_numbers[k])),
        ("BSTAR", f"{cat.bstar[k]:.5e}"),
    ]


def xml(cat):
    body = []
    for k in range(len(cat)):
        leaves = "".join(f"<{key}>{value}</{key}>" for key, value in fields(cat, k))
        body.append(
            "<omm><body><segment><metadata><OBJECT_NAME>X</OBJECT_NAME><TIME_SYSTEM>UTC</TIME_SYSTEM>"
            "<MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata><data><meanElements>"
            f"<EPOCH>{cat.epochs.datetime64[k]}</EPOCH>{leaves}</meanElements></data></segment></body></omm>"
        )
    return '<?xml version="1.0" encoding="UTF-8"?>\n<ndm>' + "\n".join(body) + "</ndm>\n"


def rows(quick):
    objects, epochs = (200, 360) if quick else (1000, 1440)
    yield from state_rows("near-Earth", near_earth_text(objects), epochs)
    yield from state_rows("verification mix", verification_text(), epochs * 10)

    n = 3000 if quick else 30_000
    text = near_earth_text(n)
    lines = pairs(text)
    ours = best(lambda: read_tle(text), 3)
    peer = best(lambda: [Satrec.twoline2rv(a, b) for a, b in lines], 3)
    yield Row("read_tle, per set", n, ours / n, peer / n, 1.0, "twoline2rv loop")
    cat = read_tle(text)
    as_kvn, as_xml = kvn(cat), xml(cat)
    yield Row(
        "read_omm XML, per set",
        n,
        best(lambda: read_omm(as_xml), 3) / n,
        best(lambda: read_omm(as_kvn), 3) / n,
        2.0,
        "read_omm KVN",
    )


if __name__ == "__main__":
    _table.main(rows)
