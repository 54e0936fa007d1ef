"""SGP4/SDP4 ephemerides from element sets: the published verification set,
the `sgp4` package as a reference on varied sets, the readers and their errors."""

from __future__ import annotations

import importlib.resources
import io
import json
import math

import numpy as np
import pytest

import astrovelkin
from astrovelkin.frames.frames import ITRF
from astrovelkin.sgp4 import read_omm, read_tle

sgp4_api = pytest.importorskip("sgp4.api")

ISS = """ISS (ZARYA)
1 25544U 98067A   24001.50000000  .00016717  00000-0  30375-3 0  9990
2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815350432381
"""


def fix_checksums(text: str) -> str:
    """Rewrites the checksum column of every element line (test sets are typed by hand)."""
    out = []
    for line in text.splitlines():
        if line[:2] in ("1 ", "2 ") and len(line) == 69:
            total = sum(int(c) if c.isdigit() else c == "-" for c in line[:68])
            line = line[:68] + str(total % 10)
        out.append(line)
    return "\n".join(out) + "\n"


ISS = fix_checksums(ISS)


# -- the verification set ---------------------------------------------------


def verification_sets():
    """(line 1, line 2, start, stop, step) of SGP4-VER.TLE and the expected
    rows of tcppver.out per catalogue number, read from the sgp4 package."""
    data = importlib.resources.files("sgp4")
    body = [s for s in data.joinpath("SGP4-VER.TLE").read_text().splitlines() if s and not s.startswith("#")]
    sets = []
    for k in range(0, len(body), 2):
        l1, l2 = body[k], body[k + 1]
        start, stop, step = map(float, l2[69:].split())
        sets.append((l1[:69].ljust(69), l2[:69], start, stop, step))
    expected, current = {}, None
    for line in data.joinpath("tcppver.out").read_text().splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1] == "xx":
            current = expected.setdefault(int(parts[0]), [])
        elif parts:
            current.append([float(x) for x in parts[:7]])
    return sets, expected


SETS, EXPECTED = verification_sets()
# WIND (23333, e = 0.97): the reference's epoch is 19 us off the decimal
# epoch of its element set (ours is exact), and the lunar terms of that orbit
# turn the difference into 4 mm at perigee; 1 mm elsewhere.
TOLERANCE_KM = {23333: 5e-6}


def case_id(case):
    return f"{int(case[0][2:7])}@{case[2]:g}"


def expected_rows(case):
    number, start, stop = int(case[0][2:7]), case[2], case[3]
    rows = np.array(EXPECTED[number])
    # Every run lists the epoch state first, then its own time range.
    keep = (rows[:, 0] == 0) | ((rows[:, 0] >= min(start, stop)) & (rows[:, 0] <= max(start, stop)))
    return rows[keep]


@pytest.mark.parametrize("case", SETS, ids=[case_id(c) for c in SETS])
def test_verification_set(case):
    """Every listed state within 1 mm and 1 mm/s; the first time of the run
    after the last listed one fails with the reference's status code."""
    l1, l2, start, stop, step = case
    elements = read_tle(l1 + "\n" + l2, checksum="ignore")[0]
    number = elements.catalog_number
    rows = expected_rows(case)
    if number == 33334:  # the reference lists a state its own tests skip
        rows = rows[:0]
    t = rows[:, 0]
    epoch = elements.epoch.int64[()]
    r, v, status = elements.states((epoch + np.round(t * 6e10).astype(np.int64)).view("datetime64[ns]"))
    assert (status == 0).all()
    np.testing.assert_allclose(r / 1000, rows[:, 1:4], rtol=0, atol=TOLERANCE_KM.get(number, 1e-6))
    np.testing.assert_allclose(v / 1000, rows[:, 4:7], rtol=0, atol=1e-6)

    run = np.append(np.arange(start, stop, step), stop)
    after = run[run > (t.max() if t.size else -np.inf)] if step > 0 else run[run < t.min()] if t.size else run
    sat = sgp4_api.Satrec.twoline2rv(l1, l2)
    failing = [x for x in after if sat.sgp4_tsince(float(x))[0] != 0]
    if failing:
        x = failing[0]
        _, _, code = elements.states(np.array([epoch + round(x * 6e10)]).view("datetime64[ns]"))
        assert code[0] == sat.sgp4_tsince(float(x))[0]


# -- against the sgp4 package on varied element sets ------------------------


def random_sets(n, seed=20240101):
    """Near-Earth and deep-space sets (periods of 87 min to 1.6 days)."""
    rng = np.random.default_rng(seed)
    return dict(
        ecc=rng.uniform(0, 0.7, n) ** 2,
        inc=rng.uniform(0, 180, n),
        raan=rng.uniform(0, 360, n),
        argp=rng.uniform(0, 360, n),
        mea=rng.uniform(0, 360, n),
        revs=np.exp(rng.uniform(np.log(0.9), np.log(16.5), n)),
        bstar=rng.uniform(-1e-4, 5e-4, n),
    )


@pytest.mark.parametrize(
    "gravity, mode", [("wgs72", "improved"), ("wgs84", "improved"), ("wgs72old", "afspc")], ids=lambda x: x
)
def test_matches_reference_on_varied_sets(gravity, mode):
    """A few hundred varied sets over a day, within 1 mm and 1 mm/s, and
    the same status codes (scripts/compare_sgp4.py runs 10^4)."""
    from astrovelkin.sgp4 import Catalogue

    n = 200
    e = random_sets(n)
    epoch_ns = np.full(n, np.datetime64("2024-03-01T06:00", "ns").astype(np.int64))
    cat = Catalogue._from_fields(
        [""] * n, np.arange(n), epoch_ns, e["bstar"], e["ecc"], e["inc"], e["raan"], e["argp"], e["mea"], e["revs"]
    )
    minutes = np.linspace(0, 1440, 25)
    at = (epoch_ns[0] + np.round(minutes * 6e10).astype(np.int64)).view("datetime64[ns]")
    r, v, status = cat.states(at, gravity=gravity, mode=mode)
    constants = {"wgs72": sgp4_api.WGS72, "wgs84": sgp4_api.WGS84, "wgs72old": sgp4_api.WGS72OLD}[gravity]
    deg = math.pi / 180
    sats = []
    for i in range(n):
        s = sgp4_api.Satrec()
        epoch = cat.epochs.int64[i] / 86400e9 + 7306.0
        s.sgp4init(
            constants, mode[0], i, epoch, e["bstar"][i], 0.0, 0.0, e["ecc"][i], e["argp"][i] * deg,
            e["inc"][i] * deg, e["mea"][i] * deg, e["revs"][i] / (1440 / (2 * math.pi)), e["raan"][i] * deg,
        )  # fmt: skip
        sats.append(s)
    jd = np.full(minutes.size, 0.0)
    err, rr, vv = sgp4_api.SatrecArray(sats).sgp4(jd + sats[0].jdsatepoch, minutes / 1440 + sats[0].jdsatepochF)
    np.testing.assert_array_equal(status, err)
    ok = err == 0
    np.testing.assert_allclose(r[ok] / 1000, rr[ok], rtol=0, atol=1e-6)
    np.testing.assert_allclose(v[ok] / 1000, vv[ok], rtol=0, atol=1e-6)


def test_same_bits_for_any_thread_count():
    """Near-Earth and resonant deep-space sets (whose integration steps on
    from sample to sample within a block) at epochs out of order."""
    text = ISS + "".join(l1 + "\n" + l2 + "\n" for l1, l2, *_ in SETS)
    cat = read_tle(text * 5, checksum="ignore")
    rng = np.random.default_rng(5)
    epochs = np.datetime64("2006-06-25T00:00", "ns") + rng.integers(-30, 30, 400) * np.timedelta64(6, "h")
    before = astrovelkin.get_num_threads()
    try:
        astrovelkin.set_num_threads(1)
        one = cat.states(epochs)
        astrovelkin.set_num_threads(4)
        many = cat.states(epochs)
    finally:
        astrovelkin.set_num_threads(before)
    for a, b in zip(one, many, strict=True):
        np.testing.assert_array_equal(a, b)


def test_failed_samples_are_nan_and_keep_the_others():
    """A decaying set fails after some time; the other object's states stay."""
    low = ISS.replace("15.49815350", "16.49815350").replace("30375-3", "90375-1")
    cat = read_tle(fix_checksums(ISS + low))
    epochs = np.datetime64("2024-01-01T12:00", "ns") + np.arange(0, 30) * np.timedelta64(1, "D")
    r, v, status = cat.states(epochs)
    assert (status[0] == 0).all()
    assert status[1, 0] == 0 and (status[1] != 0).any()
    failed = status[1] != 0
    assert np.isnan(r[1, failed]).all() and np.isnan(v[1, failed]).all()
    assert np.isfinite(r[1, ~failed]).all()
    ephemerides = cat.propagate(epochs)
    assert [e.frame.name for e in ephemerides] == ["TEME", "TEME"]
    np.testing.assert_array_equal(ephemerides[1].r, r[1])


def test_propagate_gives_teme_ephemeris_that_converts():
    iss = read_tle(ISS)[0]
    epochs = np.datetime64("2024-01-01T12:00", "ns") + np.arange(3) * np.timedelta64(60, "s")
    eph = iss.propagate(epochs)
    assert eph.frame.name == "TEME" and len(eph) == 3
    radius = np.linalg.norm(eph.transform_to(ITRF).r, axis=1)
    np.testing.assert_allclose(radius, np.linalg.norm(eph.r, axis=1), rtol=1e-12)
    assert 6.7e6 < radius.min() < radius.max() < 6.85e6


# -- reading TLEs -----------------------------------------------------------


def test_reads_names_alpha5_epochs_and_slices(tmp_path):
    alpha = fix_checksums(ISS.replace("25544", "A0042").replace("ISS (ZARYA)", "0 TEST OBJECT"))
    text = ISS + alpha + "\n".join(ISS.splitlines()[1:]) + "\n"
    path = tmp_path / "sets.tle"
    path.write_text(text)
    for source in (text, path, io.StringIO(text), io.BytesIO(text.encode())):
        cat = read_tle(source)
        assert cat.names == ["ISS (ZARYA)", "TEST OBJECT", ""]
        assert cat.catalog_numbers.tolist() == [25544, 100042, 25544]
    assert str(cat.epochs[0].datetime64) == "2024-01-01T12:00:00.000000000"
    assert len(cat[1:]) == 2 and cat[-1].catalog_number == 25544
    assert cat[0].inc == pytest.approx(51.6416 * math.pi / 180, rel=1e-15)
    with pytest.raises(IndexError):
        cat[3]


def corrupt(line_no: int, col: int, char: str, text: str = ISS) -> str:
    lines = text.splitlines()
    s = lines[line_no - 1]
    lines[line_no - 1] = s[: col - 1] + char + s[col:]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize(
    "text, message",
    [
        (corrupt(2, 69, "0"), "line 2, column 69: checksum: expected"),
        (ISS.replace(ISS.splitlines()[1], ISS.splitlines()[1][:68]), "line 2: expected 69 columns, got 68"),
        (fix_checksums(corrupt(3, 10, "x")), "line 3, columns 9-16: inclination: expected a number"),
        (fix_checksums(ISS.replace("247.4627", "     nan")), "line 3, columns 18-25: right ascension"),
        (fix_checksums(corrupt(3, 28, "a")), "line 3, column 28: eccentricity: expected a digit"),
        (fix_checksums(ISS.replace("24001.5", "24400.5")), "line 2, column 21: epoch day"),
        (fix_checksums(corrupt(2, 19, "x")), "line 2, column 19: epoch year: expected a digit"),
        (fix_checksums(ISS.replace("2 25544", "2 25545")), "line 3, column 3: catalogue number differs"),
        ("\n".join(ISS.splitlines()[:2]), "the name 'ISS (ZARYA)' is not followed by lines 1 and 2"),
        ("", "holds no element set"),
    ],
    ids=[
        "checksum",
        "length",
        "non-numeric",
        "nan",
        "ecc-digit",
        "epoch-day",
        "epoch-year",
        "numbers",
        "missing",
        "empty",
    ],
)
def test_bad_tle_names_line_and_column(text, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        read_tle(text)


def test_checksum_ignore_and_skip():
    bad = corrupt(2, 69, "0")
    assert len(read_tle(bad, checksum="ignore")) == 1
    cat = read_tle(ISS + bad + ISS + "1 25544U\n", errors="skip")
    assert len(cat) == 2 and cat.names == ["ISS (ZARYA)", "ISS (ZARYA)"]
    assert [line for line, _ in cat.skipped] == [5, 10]
    assert "column 69: checksum" in cat.skipped[0][1]
    assert "line 1 of an element set is not followed by its line 2" in cat.skipped[1][1]
    with pytest.raises(ValueError, match="line 5, column 69"):
        read_tle(ISS + bad)


@pytest.mark.parametrize(
    "source, error",
    [
        (io.BytesIO(b"\x00\x13binary"), ValueError),
        (io.BytesIO(b"\x89PNG\r\n"), ValueError),
        (b"1 25544U", TypeError),
        (12, TypeError),
    ],
)
def test_binary_and_wrong_sources(source, error):
    with pytest.raises(error, match="read_tle"):
        read_tle(source)


@pytest.mark.parametrize("reader", [read_tle, read_omm])
def test_a_file_name_given_as_str_gets_a_hint(tmp_path, reader):
    path = tmp_path / "sets.txt"
    path.write_text(ISS)
    with pytest.raises(ValueError, match=r"a str is read as the text itself; .* pass pathlib\.Path"):
        reader(str(path))
    assert len(read_tle(path)) == 1


# -- OMM --------------------------------------------------------------------

FIELDS = dict(
    OBJECT_NAME="ISS (ZARYA)",
    OBJECT_ID="1998-067A",
    EPOCH="2024-01-01T12:00:00.000000",
    MEAN_MOTION="15.49815350",
    ECCENTRICITY=".0006703",
    INCLINATION="51.6416",
    RA_OF_ASC_NODE="247.4627",
    ARG_OF_PERICENTER="130.5360",
    MEAN_ANOMALY="325.0288",
    EPHEMERIS_TYPE="0",
    CLASSIFICATION_TYPE="U",
    NORAD_CAT_ID="25544",
    ELEMENT_SET_NO="999",
    REV_AT_EPOCH="43238",
    BSTAR=".30375E-3",
    MEAN_MOTION_DOT=".00016717",
    MEAN_MOTION_DDOT="0",
)


def omm_forms(fields=FIELDS):
    kvn = "CCSDS_OMM_VERS = 2.0\nCREATION_DATE = 2024-01-02T00:00:00\nORIGINATOR = TEST\n"
    kvn += "CENTER_NAME = EARTH\nREF_FRAME = TEME\nTIME_SYSTEM = UTC\nMEAN_ELEMENT_THEORY = SGP4\n"
    kvn += "".join(f"{k} = {v}\n" for k, v in fields.items())
    leaves = "".join(f"<{k}>{v}</{k}>" for k, v in fields.items())
    xml = (
        '<?xml version="1.0" encoding="UTF-8"?><ndm><omm id="CCSDS_OMM_VERS" version="2.0"><body><segment>'
        f"<metadata><TIME_SYSTEM>UTC</TIME_SYSTEM></metadata><data>{leaves}</data></segment></body></omm></ndm>"
    )
    js = json.dumps([fields])
    csv = ",".join(fields) + "\n" + ",".join(fields.values()) + "\n"
    return dict(kvn=kvn, xml=xml, json=js, csv=csv)


@pytest.mark.parametrize("form", ["kvn", "xml", "json", "csv"])
def test_omm_forms_give_the_tle_states(form):
    epochs = np.datetime64("2024-01-01T12:00", "ns") + np.arange(0, 1440, 90) * np.timedelta64(60, "s")
    cat = read_omm(omm_forms()[form])
    assert cat.names == ["ISS (ZARYA)"] and cat.catalog_numbers.tolist() == [25544]
    r, v, status = cat.states(epochs)
    r_tle, v_tle, _ = read_tle(ISS).states(epochs)
    np.testing.assert_array_equal(status, 0)
    np.testing.assert_allclose(r, r_tle, rtol=0, atol=1e-9)
    np.testing.assert_allclose(v, v_tle, rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(BSTAR=None), "missing keyword BSTAR"),
        (dict(ECCENTRICITY="1.2"), "ECCENTRICITY must be in"),
        (dict(INCLINATION="abc"), "INCLINATION must be a number"),
        (dict(EPOCH="2024-13-45"), "EPOCH must be an ISO date"),
    ],
    ids=["missing", "ecc", "number", "epoch"],
)
@pytest.mark.parametrize("form", ["kvn", "json"])
def test_bad_omm_names_keyword(change, message, form):
    fields = {k: v for k, v in {**FIELDS, **change}.items() if v is not None}
    with pytest.raises(ValueError, match=message):
        read_omm(omm_forms(fields)[form])


def test_omm_skip_lists_bad_messages():
    bad = {**FIELDS, "ECCENTRICITY": "1.5"}
    text = json.dumps([FIELDS, bad, FIELDS])
    with pytest.raises(ValueError, match="JSON object 2: ECCENTRICITY"):
        read_omm(text)
    cat = read_omm(text, errors="skip")
    assert len(cat) == 2 and [where for where, _ in cat.skipped] == ["JSON object 2"]


_REFUSED_XML = "entity declarations or external references is refused"


@pytest.mark.parametrize(
    "text, message",
    [
        ('<?xml version="1.0"?><!DOCTYPE omm [<!ENTITY a "aaaa">]><omm><EPOCH>&a;</EPOCH></omm>', _REFUSED_XML),
        ('<?xml version="1.0"?><!DOCTYPE omm [<!ENTITY x SYSTEM "file:///etc/passwd">]><omm>&x;</omm>', _REFUSED_XML),
        (
            '<?xml version="1.0"?><!DOCTYPE omm SYSTEM "omm.dtd"><omm><EPOCH>2024-01-01T00:00:00</EPOCH></omm>',
            _REFUSED_XML,
        ),
        # Nested past the parser's recursion limit: a ValueError, not a RecursionError.
        ("[" * 100_000 + "]" * 100_000, "not valid JSON"),
    ],
    ids=["entity", "external entity", "external DTD", "deep JSON"],
)
def test_omm_refuses_unsafe_documents(text, message):
    with pytest.raises(ValueError, match=message):
        read_omm(text)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: read_tle(ISS).states("2024-01-01", gravity="egm96"), "gravity must be one of"),
        (lambda: read_tle(ISS).propagate("2024-01-01", mode="x"), "mode must be one of"),
        (lambda: read_tle(ISS, checksum="no"), "checksum must be"),
        (lambda: read_tle(ISS, errors="warn"), "errors must be"),
        (lambda: read_omm("nothing like an OMM"), "not an OMM"),
    ],
    ids=["gravity", "mode", "checksum", "errors", "omm-form"],
)
def test_bad_options(call, message):
    with pytest.raises(ValueError, match=message):
        call()
