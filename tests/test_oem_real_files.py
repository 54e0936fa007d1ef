"""OEMs as other programs write them: public example files, frames and time
systems, compressed files, the standard's rules (strict and lenient),
hostile input; what an ephemeris keeps of its file (metadata, covariance)
through copies, slices, transformations, interpolation and joins; files we
write as another reader reads them."""

from __future__ import annotations

import bz2
import copy
import gzip
import lzma
import pickle
import re
import warnings
from pathlib import Path

import numpy as np
import pytest

from astrovelkin import io
from astrovelkin.frames import GCRF, ITRF, Frame
from astrovelkin.io import _compressed, _limits
from astrovelkin.io._carried import jacobian
from astrovelkin.io.oem import DeviationWarning
from astrovelkin.state.ephemeris import StateVectorEphemeris

DATA = Path(__file__).parent / "data" / "oem"


def _segment(
    meta=None, data="2020-01-01T00:00:00 7000 0 0 0 7.5 0\n2020-01-01T00:01:00 7000 450 0 -0.05 7.5 0", extra=""
):
    """One segment; START/STOP from the data unless `meta` gives them."""
    epochs = [line.split()[0] for line in data.splitlines() if line.strip()] or ["2020-01-01T00:00:00"]
    fields = {
        "OBJECT_NAME": "SAT",
        "OBJECT_ID": "2020-001A",
        "CENTER_NAME": "EARTH",
        "REF_FRAME": "GCRF",
        "TIME_SYSTEM": "UTC",
        "START_TIME": epochs[0],
        "STOP_TIME": epochs[-1],
    }
    fields.update(meta or {})
    lines = "\n".join(f"{k} = {v}" for k, v in fields.items() if v is not None)
    return f"META_START\n{lines}\n{extra}META_STOP\n{data}\n"


def _message(*segments):
    return "CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2020-01-01T00:00:00\nORIGINATOR = T\n" + "".join(segments)


def _read(tmp_path, text, name="m.oem", **kwargs):
    path = tmp_path / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return io.read_oem(path, **kwargs)


# -- public files ----------------------------------------------------------


def test_public_examples_read_with_centre_frame_comments_and_covariance():
    segments = io.read_oem(DATA / "OEMExample1.txt")
    assert [s.size for s in segments] == [4, 4, 5]  # the last repeats its final state
    eme = Frame["EME2000"]
    assert all(s.frame.axes is eme and s.frame.center == "MARS BARYCENTER" for s in segments)
    assert segments[1].metadata["USEABLE_START_TIME"] == "1996-12-28T22:08:02.5"
    assert segments[1].oem["comments"] == ["This block begins after trajectory correction maneuver TCM-3."]
    cov = segments[2].covariance
    assert cov.frame == ("RTN", "EME2000") and cov.matrix.shape == (2, 6, 6)
    assert cov.matrix[0, 0, 0] == 3.3313494e-04 * 1e6 and cov.matrix[0, 5, 4] == cov.matrix[0, 4, 5]
    (xml,) = io.read_oem(DATA / "OEMExample3.xml")  # accelerations, a covariance after the last state
    assert xml.metadata["OBJECT_ID"] == "2000-028A" and xml.covariance.frame == ("ITRF1997",)
    np.testing.assert_array_equal(xml.r[0], [2789.6e3, -280.0e3, -1746.8e3])


@pytest.mark.parametrize(
    "name, message",
    [
        ("OEM-inconsistent-time-systems.txt", "TIME_SYSTEM: segment 2 is in TCG and segment 1 in UTC"),
        ("OEM-keyword-within-ephemeris.txt", "line 24: a state line holds an epoch and 6 (or 9) numbers"),
        ("OEM-wrong-keyword.txt", "line 19: unexpected metadata line 'WRONG_KEYWORD = 123'"),
    ],
)
def test_public_invalid_files_are_refused_for_their_fault(name, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        io.read_oem(DATA / name)


def test_states_about_another_centre_refuse_geocentric_use(tmp_path):
    (eph,) = io.read_oem(DATA / "OEMExample3.xml")
    own = eph.frame
    for convert in (eph.to_coe, eph.to_geostate, lambda: eph.transform_to(GCRF), lambda: eph.to_coe(frame=own)):
        with pytest.raises(ValueError, match="states about MARS BARYCENTER"):
            convert()
    assert eph.to_coe(GM=4.282837e13, frame=own).frame == own  # with the centre's GM
    assert eph.transform_to(own.__class__("GCRF", "MARS BARYCENTER")).frame.axes is GCRF
    again = pickle.loads(pickle.dumps(eph))
    assert again.frame == eph.frame and again.covariance.frame == ("ITRF1997",)
    io.save(eph, tmp_path / "e.npz")
    assert io.load(tmp_path / "e.npz").frame == eph.frame


# -- frames and time systems -------------------------------------------------


@pytest.mark.parametrize(
    "name, frame",
    [("ICRF", "GCRF"), ("J2000", "EME2000"), ("EME2000", "EME2000"), ("ITRF-93", "ITRF"), ("ITRF2014", "ITRF")],
)
def test_frame_names(tmp_path, name, frame):
    (eph,) = _read(tmp_path, _message(_segment({"REF_FRAME": name})))
    expected = Frame["ICRF"] if name == "ICRF" and "ICRF" in Frame._registry else Frame[frame]
    assert eph.frame is expected


@pytest.mark.parametrize("name", ["TOD", "MOD"])
def test_of_date_frames(tmp_path, name):
    (eph,) = _read(tmp_path, _message(_segment({"REF_FRAME": name})))
    assert eph.frame is Frame[name]


@pytest.mark.parametrize("name", ["TOD", "MOD", "TEME"])
def test_a_frozen_of_date_frame_is_refused_by_name(tmp_path, name):
    text = _message(_segment({"REF_FRAME": name, "REF_FRAME_EPOCH": "2000-01-01T12:00:00"}))
    with pytest.raises(ValueError, match=f"REF_FRAME_EPOCH: '2000-01-01T12:00:00' freezes {name}"):
        _read(tmp_path, text)


def test_time_systems_convert_to_utc(tmp_path):
    astropy_time = pytest.importorskip("astropy.time")
    epoch = "2020-06-01T12:00:00.000"
    for system in ("TDB", "TCG"):
        (eph,) = _read(tmp_path, _message(_segment({"TIME_SYSTEM": system}, f"{epoch} 7000 0 0 0 7.5 0")))
        expected = astropy_time.Time(epoch, scale=system.lower()).utc
        expected.precision = 9
        got = np.datetime64(expected.isot) - eph.epoch.datetime64[0]
        assert abs(got / np.timedelta64(1, "ns")) <= 1, system
        if system == "TDB":
            # The reader inverts Time.tdb: the epoch read gives the file's TDB back.
            jd1, jd2 = (float(np.ravel(x)[0]) for x in eph.epoch.tdb())
            back = int(jd1 - 2440587.5) * 86_400 * 10**9 + round(jd2 * 86400e9)
            assert abs(back - int(np.datetime64(epoch, "ns").astype(np.int64))) <= 1
    from astrovelkin.frames import set_earth_orientation

    set_earth_orientation(0.25)
    try:
        (eph,) = _read(tmp_path, _message(_segment({"TIME_SYSTEM": "UT1"}, f"{epoch} 7000 0 0 0 7.5 0")))
    finally:
        set_earth_orientation()
    assert str(eph.epoch.datetime64[0]) == "2020-06-01T11:59:59.750000000"


@pytest.mark.parametrize(
    "system, data, message",
    [
        ("MRT", None, "TIME_SYSTEM: 'MRT' is not supported"),
        ("UTC", "2300-01-01T00:00:00 7000 0 0 0 7.5 0", "'2300-01-01T00:00:00' lies outside the years 1678 to 2261"),
        ("GPS", "2262-04-11T23:47:00 7000 0 0 0 7.5 0", "lies outside the years 1678 to 2261"),
        ("UTC", "1677-09-21T00:12:45 7000 0 0 0 7.5 0", "lies outside the years"),
    ],
)
def test_time_systems_and_epochs_that_cannot_be_held_are_refused(tmp_path, system, data, message):
    segment = _segment({"TIME_SYSTEM": system}, data) if data else _segment({"TIME_SYSTEM": system})
    with pytest.raises(ValueError, match=re.escape(message)):
        _read(tmp_path, _message(segment))


# -- containers and hostile input -------------------------------------------


@pytest.mark.parametrize(
    "compress",
    [gzip.compress, bz2.compress, lzma.compress, lambda b: lzma.compress(b, format=lzma.FORMAT_ALONE), bytes],
    ids=["gzip", "bzip2", "xz", "lzma-alone", "plain"],
)
def test_compressed_files_and_xml_are_found_by_content(tmp_path, compress):
    kvn = _message(_segment()).encode()
    (plain,) = _read(tmp_path, kvn)
    io.write_oem(tmp_path / "x.xml", plain)
    xml = (tmp_path / "x.xml").read_bytes()
    for text in (kvn, xml):
        (eph,) = _read(tmp_path, compress(text), name="m.oem")
        np.testing.assert_array_equal(eph.r, plain.r)
    assert io.load(tmp_path / "m.oem").size == 2


def _three_vectors(tmp_path, accelerations=False):
    """An XML OEM of three states and the ephemeris it holds."""
    data = "\n".join(
        f"2020-01-01T00:0{i}:00 {7000 + i} {i * 450} 1.5 -0.05 7.5 {i}" + (" 1e-3 2e-3 3e-3" if accelerations else "")
        for i in range(3)
    )
    (eph,) = _read(tmp_path, _message(_segment(data=data)))
    io.write_oem(tmp_path / "x.xml", eph)
    return (tmp_path / "x.xml").read_text(), eph


@pytest.mark.parametrize(
    "old, new",
    [
        (r"<X>7001.0</X>\s*<Y>450.0</Y>", "<Y>450.0</Y><X>7001.0</X>"),  # the schema's order broken
        (r"</stateVector>\s*<stateVector>", "</stateVector><!-- a note --><stateVector>"),
        ("<X>7001.0</X>", '<X units="km">7001.0</X>'),
        ("<X>7001.0</X>", "<X>7&#48;01.0</X>"),
        ("<X>7001.0</X>", "<X><![CDATA[7001.0]]></X>"),
        ("<X>7001.0</X>", "<X>\n 7001.0\t</X>"),
        (r"</stateVector>\s*<stateVector>", "</stateVector>\r\n\t<stateVector>"),
    ],
    ids=["order", "comment", "attribute", "character-reference", "cdata", "white-text", "white-gap"],
)
@pytest.mark.parametrize("accelerations", [False, True])
def test_xml_state_vectors_of_any_layout_read_the_same(tmp_path, old, new, accelerations):
    # The byte-level reading of the plain layout must give way to the tree
    # for anything else, and never read a value into the wrong place.
    text, eph = _three_vectors(tmp_path, accelerations)
    changed = re.sub(old, new, text, count=1)
    assert changed != text
    (back,) = _read(tmp_path, changed, name="y.xml")
    np.testing.assert_array_equal(back.r, eph.r)
    np.testing.assert_array_equal(back.v, eph.v)
    np.testing.assert_array_equal(back.epoch.int64, eph.epoch.int64)


@pytest.mark.parametrize(
    "old, new, message",
    [
        ("<X>7001.0</X>", "<X>7001.0</Y>", "not well-formed XML"),
        ("<X>7001.0</X>", "<X></X>", "a state value is not a number"),
        ("<X>7001.0</X>", "<X>7 001.0</X>", "a state value is not a number"),
        ("<X>7001.0</X>", "<Q>7001.0</Q>", "a <stateVector> lacks <X>"),
        (r"</stateVector>\s*<stateVector>", "</stateVector>x<stateVector>", None),
        (r"</stateVector>\s*<stateVector>", "</stateVector>\x01<stateVector>", "not well-formed XML"),
    ],
    ids=["mismatched-tag", "empty", "two-numbers", "unknown-element", "text-between", "control-character"],
)
def test_xml_state_vectors_out_of_the_schema_are_refused(tmp_path, old, new, message):
    text, eph = _three_vectors(tmp_path)
    changed = re.sub(old, new, text, count=1)
    assert changed != text
    if message is None:
        # Text between elements is not the schema's, but the tree reads past it.
        (back,) = _read(tmp_path, changed, name="y.xml")
        np.testing.assert_array_equal(back.r, eph.r)
        return
    with pytest.raises(ValueError, match=re.escape(message)):
        _read(tmp_path, changed, name="y.xml")


@pytest.mark.parametrize(
    "content, message",
    [
        (gzip.compress(b"CCSDS_OEM_VERS = 2.0\n" * 1000)[:-40], "the gzip data are truncated"),
        (bytes(range(256)) * 40, "not UTF-8 text"),
        (_message(_segment()) + "x" * 10**6 + "\n", "line 15: a line of 1000000 characters, longer than 4096"),
        (
            '<?xml version="1.0"?><!DOCTYPE oem [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
            "<oem><header><COMMENT>&x;</COMMENT></header></oem>",
            "XML entities and external references are refused",
        ),
        (
            _message(
                _segment(data="2020-01-01T00:00:00 7000 0 0 0 7.5 0 1 2 3\n2020-01-01T00:01:00 7000 0 0 0 7.5 0 1")
            ),
            "line 14: a state line holds an epoch and 6 (or 9) numbers, got 8 fields",
        ),
    ],
    ids=["truncated", "binary", "long-line", "external-entity", "short-acceleration-line"],
)
def test_hostile_input_gets_a_clear_error(tmp_path, content, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        _read(tmp_path, content if isinstance(content, bytes) else content.encode())


def test_decompression_is_bounded():
    bomb = gzip.compress(bytes(10**6))
    with pytest.raises(ValueError, match="^bomb: the gzip stream expands beyond 100000 bytes"):
        _compressed.decompress(bomb, "gzip", "bomb", limit=100_000)
    # The default cap is the one of every reader: a ratio to the compressed size.
    bomb = gzip.compress(bytes(10 * _limits.SLACK), compresslevel=9)
    assert _limits.expansion_limit(len(bomb)) < 10 * _limits.SLACK
    with pytest.raises(ValueError, match="decompression bomb"):
        _compressed.decompress(bomb, "gzip", "bomb")
    assert _compressed.decompress(gzip.compress(b"ab") + gzip.compress(b"cd"), "gzip", "two") == b"abcd"


def test_states_within_a_microsecond_of_the_span_are_inside_it(tmp_path):
    # Another tool's rounding: STOP_TIME to microseconds, the state to nanoseconds.
    late = "2020-01-01T00:01:00.000000211 7000 450 0 -0.05 7.5 0"
    first = "2020-01-01T00:00:00 7000 0 0 0 7.5 0"
    text = _message(_segment({"STOP_TIME": "2020-01-01T00:01:00.000000"}, first + "\n" + late + "\n"))
    (eph,) = _read(tmp_path, text.encode())
    assert str(eph.epoch.datetime64[-1]) == "2020-01-01T00:01:00.000000211"
    with pytest.raises(ValueError, match="a state lies outside the segment's START_TIME to STOP_TIME"):
        _read(tmp_path, text.replace(".000000211", ".000002").encode())


def test_many_segments_read_in_one_pass_keep_their_states(tmp_path):
    segments = [_segment({"OBJECT_NAME": f"S{k}"}, f"2020-01-01T00:0{k}:00 {7000 + k} 0 0 0 7.5 0\n") for k in range(5)]
    segments[2] = _segment({"OBJECT_NAME": "S2"}, "2020-01-01T00:02:00 7002 0 0 0 7.5 0 0.1 0.2 0.3\n")
    result = _read(tmp_path, _message(*segments))
    assert [e.metadata["OBJECT_NAME"] for e in result] == [f"S{k}" for k in range(5)]
    assert [float(e.r[0, 0]) for e in result] == [(7000 + k) * 1e3 for k in range(5)]


# -- the standard's rules ----------------------------------------------------

_STATES = "2020-01-01T00:00:00 7000 0 0 0 7.5 0\n2020-01-01T00:01:00 7000 450 0 -0.05 7.5 0"
RULES = {
    "repeated keyword": (_segment(extra="OBJECT_NAME = OTHER\n"), "line 12: OBJECT_NAME is repeated"),
    "late comment": (_segment(extra="COMMENT late\n"), "line 12: a COMMENT may only open the metadata"),
    "outside span": (
        _segment({"STOP_TIME": "2020-01-01T00:00:30"}),
        "line 14: a state lies outside the segment's START_TIME to STOP_TIME",
    ),
    "out of order": (
        _segment(
            {"START_TIME": "2020-01-01T00:00:00", "STOP_TIME": "2020-01-01T00:01:00"},
            "\n".join(_STATES.split("\n")[::-1]),
        ),
        "line 14: the states are not in time order",
    ),
    "empty segment": (_segment(data=""), "segment 1: the segment holds no state"),
    "useable reversed": (
        _segment({"USEABLE_START_TIME": "2020-01-01T00:00:50", "USEABLE_STOP_TIME": "2020-01-01T00:00:10"}),
        "USEABLE_STOP_TIME is before USEABLE_START_TIME",
    ),
    "covariance layout": (
        _segment() + "COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n" + " ".join(["1"] * 21) + "\nCOVARIANCE_STOP\n",
        "line 17: the covariance is given as the lower triangle in rows of 1 to 6 numbers",
    ),
    "useable outside": (
        _segment({"USEABLE_STOP_TIME": "2020-01-01T00:05:00"}),
        "USEABLE_STOP_TIME lies outside START_TIME to STOP_TIME",
    ),
}


@pytest.mark.parametrize("segment, message", RULES.values(), ids=RULES.keys())
def test_rules_strict_raise_and_lenient_warn(tmp_path, segment, message):
    text = _message(segment, _segment({"OBJECT_NAME": "NEXT"}))
    with pytest.raises(ValueError, match=re.escape(message)):
        _read(tmp_path, text)
    with pytest.warns(DeviationWarning, match=re.escape(message)):
        result = _read(tmp_path, text, strict=False)
    assert result[-1].metadata["OBJECT_NAME"] == "NEXT" and len(result) == (1 if "no state" in message else 2)


def test_xml_rules_name_the_element(tmp_path):
    (eph,) = _read(tmp_path, _message(_segment()))
    io.write_oem(tmp_path / "x.xml", eph)
    text = (tmp_path / "x.xml").read_text().replace("</OBJECT_ID>", "</OBJECT_ID><OBJECT_ID>B</OBJECT_ID>")
    with pytest.raises(ValueError, match=re.escape("<metadata>: <OBJECT_ID> is repeated")):
        _read(tmp_path, text, name="y.xml")


# -- what travels with the ephemeris -----------------------------------------

_COVARIANCE = "\n".join(" ".join(str(float(i == j) * (i + 1) + 0.1 * (i > j)) for j in range(i + 1)) for i in range(6))


@pytest.fixture
def with_covariance(tmp_path):
    """An ITRF segment of five states with covariances at the 2nd and 4th,
    the second in RTN, and a useable span inside the states."""
    data = "\n".join(
        f"2020-01-01T00:0{k}:00 {7000 * np.cos(k / 10):.6f} {7000 * np.sin(k / 10):.6f} 10 "
        f"{-7.5 * np.sin(k / 10):.9f} {7.5 * np.cos(k / 10):.9f} 0.1"
        for k in range(5)
    )
    meta = {
        "REF_FRAME": "ITRF-97",
        "USEABLE_START_TIME": "2020-01-01T00:00:30",
        "USEABLE_STOP_TIME": "2020-01-01T00:03:30",
        "INTERPOLATION": "LAGRANGE",
        "INTERPOLATION_DEGREE": "3",
    }
    cov = (
        f"COVARIANCE_START\nEPOCH = 2020-01-01T00:01:00\n{_COVARIANCE}\n"
        f"EPOCH = 2020-01-01T00:03:00\nCOV_REF_FRAME = RTN\n{_COVARIANCE}\nCOVARIANCE_STOP\n"
    )
    (eph,) = _read(tmp_path, _message(_segment(meta, data) + cov))
    return eph


def test_copies_slices_and_pickles_keep_metadata_and_covariance(with_covariance):
    eph = with_covariance
    for other in (eph.copy(), copy.copy(eph), pickle.loads(pickle.dumps(eph))):
        assert dict(other.metadata) == dict(eph.metadata) and other.metadata["REF_FRAME"] == "ITRF-97"
        np.testing.assert_array_equal(other.covariance.matrix, eph.covariance.matrix)
    assert eph[2:].covariance.frame == ("RTN",) and eph[:2].covariance.frame == (None,)
    assert eph[eph.epoch[1] : eph.epoch[2]].covariance.epoch.size == 1
    assert eph[[0, 2, 4]].covariance is None and eph[[0, 2, 4]].metadata["OBJECT_NAME"] == "SAT"


def test_transformations_rotate_the_covariance(with_covariance):
    eph = with_covariance
    gcrf = eph.transform_to(GCRF)
    assert gcrf.metadata["REF_FRAME"] == "GCRF"
    c, g = eph.covariance.matrix, gcrf.covariance.matrix
    # The state-frame block turns with the Jacobian of the transformation,
    # which maps a small state difference as the states' transformation does;
    # the RTN block follows the states unchanged.
    (j,) = jacobian(ITRF, GCRF, eph.epoch.int64[1:2])
    np.testing.assert_allclose(g[0], j @ c[0] @ j.T, rtol=1e-13, atol=1e-9)
    # The RTN block stays RTN of the states: that of the GCRF states is not
    # that of the ITRF ones (the Earth's rate turns the velocities), but both
    # describe one covariance.
    assert gcrf.covariance.frame == (None, "RTN") and not np.allclose(g[1], c[1], rtol=1e-6)
    np.testing.assert_allclose(gcrf.covariance_in(GCRF).matrix, eph.covariance_in(GCRF).matrix, rtol=1e-9, atol=1e-9)
    delta = np.array([1.0, 2.0, 3.0, 0.001, 0.002, 0.003])
    moved = eph.copy()
    moved.r[1] += delta[:3]
    moved.v[1] += delta[3:]
    image = np.concatenate([moved.transform_to(GCRF).r[1] - gcrf.r[1], moved.transform_to(GCRF).v[1] - gcrf.v[1]])
    np.testing.assert_allclose(j @ delta, image, rtol=1e-6, atol=1e-9)
    assert np.trace(g[0, :3, :3]) == pytest.approx(np.trace(c[0, :3, :3]), rel=1e-14)
    back = gcrf.transform_to(ITRF)
    np.testing.assert_allclose(back.covariance.matrix, c, rtol=1e-12, atol=1e-12)


def _circular(tmp_path, blocks, at="00:04"):
    """An inclined circular two-body orbit in GCRF, nine states a minute
    apart from 00:00, with the covariance blocks (COV_REF_FRAME or None, at
    `at`: state 4)."""
    gm, radius = 3.986004418e14, 7.0e6
    n = np.sqrt(gm / radius**3)
    t = 60.0 * np.arange(9)
    i = 0.9
    r = radius * np.column_stack([np.cos(n * t), np.cos(i) * np.sin(n * t), np.sin(i) * np.sin(n * t)])
    v = radius * n * np.column_stack([-np.sin(n * t), np.cos(i) * np.cos(n * t), np.sin(i) * np.cos(n * t)])
    data = "\n".join(
        f"2020-01-01T00:0{k}:00 " + " ".join(repr(float(x)) for x in np.concatenate([r[k], v[k]]) / 1e3)
        for k in range(9)
    )
    cov = "COVARIANCE_START\n"
    for frame in blocks:
        cov += f"EPOCH = 2020-01-01T{at}:00\n" + (f"COV_REF_FRAME = {frame}\n" if frame else "") + _COVARIANCE + "\n"
    (eph,) = _read(tmp_path, _message(_segment({"REF_FRAME": "GCRF"}, data) + cov + "COVARIANCE_STOP\n"))
    return eph, r[4], v[4], n


def _by_hand(kind, r, v, n):
    """The 6 x 6 Jacobian from the local frame to GCRF, built by hand: the
    columns of M are the local axes, and the axes turn at the orbital rate
    about the normal."""
    h = np.cross(r, v)
    normal = h / np.linalg.norm(h)
    if kind == "RTN":
        radial = r / np.linalg.norm(r)
        m = np.column_stack([radial, np.cross(normal, radial), normal])
    else:
        along = v / np.linalg.norm(v)
        m = np.column_stack([along, np.cross(normal, along), normal])
    w = n * normal
    cross = np.array([[0, -w[2], w[1]], [w[2], 0, -w[0]], [-w[1], w[0], 0]])
    return np.block([[m, np.zeros((3, 3))], [cross @ m, m]])


@pytest.mark.parametrize("kind", ["RTN", "TNW"])
def test_a_local_covariance_turns_as_the_rotation_built_by_hand(tmp_path, kind):
    eph, r, v, n = _circular(tmp_path, [kind, None])
    c = eph.covariance.matrix
    j = _by_hand(kind, r, v, n)
    inertial = eph.covariance_in(GCRF)
    assert inertial.frame == (None, None)
    np.testing.assert_allclose(inertial.matrix[0], j @ c[0] @ j.T, rtol=1e-8, atol=1e-9)
    np.testing.assert_array_equal(inertial.matrix[1], c[1])
    local = eph.covariance_in(kind.lower())
    assert local.frame == (kind, kind)
    inverse = np.linalg.inv(j)
    np.testing.assert_allclose(local.matrix[1], inverse @ c[1] @ inverse.T, rtol=1e-8, atol=1e-9)
    np.testing.assert_array_equal(local.matrix[0], c[0])
    # Into another named frame and back into the states' RTN.
    eme = eph.covariance_in("EME2000")
    assert eme.frame == ("EME2000", "EME2000")
    (rotation,) = jacobian(GCRF, Frame["EME2000"], eph.epoch.int64[4:5])
    np.testing.assert_allclose(eme.matrix[1], rotation @ c[1] @ rotation.T, rtol=1e-12, atol=1e-9)


def test_a_local_covariance_stays_tied_to_the_states_through_transformations(tmp_path):
    eph, *_ = _circular(tmp_path, ["RTN"])
    inertial = eph.covariance_in(GCRF).matrix
    for other in (eph.transform_to(ITRF), eph.transform_to(ITRF).transform_to(Frame["EME2000"])):
        assert other.covariance.frame == ("RTN",)
        np.testing.assert_allclose(other.covariance_in(GCRF).matrix, inertial, rtol=1e-9, atol=1e-9)
    # Joined to a piece in ITRF, the block's piece is transformed too (the
    # block well inside its piece, whose local frame's rate, from the
    # interpolated acceleration, is then as accurate as the whole one's).
    joined = io.concatenate(StateVectorEphemeris, eph[:1].transform_to(ITRF), eph[1:])
    assert joined.frame is ITRF and joined.covariance.frame == ("RTN",)
    np.testing.assert_allclose(joined.covariance_in(GCRF).matrix, inertial, rtol=1e-9, atol=1e-9)


def test_a_local_covariance_beyond_the_states_is_kept_as_it_is(tmp_path):
    # Its local frame cannot be evaluated there: the transformation still
    # runs, and an explicit conversion says why it cannot.
    eph, *_ = _circular(tmp_path, ["RTN", None], at="00:09")
    itrf = eph.transform_to(ITRF)
    np.testing.assert_array_equal(itrf.covariance.matrix[0], eph.covariance.matrix[0])
    assert itrf.covariance.frame == ("RTN", None)
    with pytest.raises(ValueError, match="within the span of the reference ephemeris"):
        eph.covariance_in(GCRF)


def test_a_covariance_about_another_body_turns_with_the_axes(tmp_path):
    from astrovelkin.io._centred import CentredFrame

    meta = {"CENTER_NAME": "MARS BARYCENTER", "REF_FRAME": "EME2000"}
    cov = f"COVARIANCE_START\nEPOCH = 2020-01-01T00:01:00\n{_COVARIANCE}\nCOVARIANCE_STOP\n"
    (eph,) = _read(tmp_path, _message(_segment(meta) + cov))
    about = eph.transform_to(CentredFrame(GCRF, "MARS BARYCENTER"))
    (j,) = jacobian(Frame["EME2000"], GCRF, eph.epoch.int64[1:2])
    c = eph.covariance.matrix[0]
    np.testing.assert_allclose(about.covariance.matrix[0], j @ c @ j.T, rtol=1e-13, atol=1e-9)


@pytest.mark.parametrize(
    "frame, error, message",
    [
        ("XYZ", ValueError, "neither a frame's name nor a local orbital frame"),
        (3, TypeError, "frame must be a Frame or a frame's name, got int"),
    ],
)
def test_covariance_in_refuses_what_is_no_frame(tmp_path, frame, error, message):
    eph, *_ = _circular(tmp_path, ["RTN"])
    with pytest.raises(error, match=re.escape(message)):
        eph.covariance_in(frame)


def test_interpolation_uses_the_files_method_and_useable_span(with_covariance):
    eph = with_covariance
    inside = eph.epoch[1:4]
    np.testing.assert_array_equal(eph.interpolate(inside).r, eph.interpolate(inside, method="lagrange", degree=3).r)
    assert eph.interpolate(inside).covariance.epoch.size == 2
    assert eph.interpolate(eph.epoch[2:3]).covariance is None
    with pytest.raises(ValueError, match="lies outside the useable span of the file"):
        eph.interpolate(eph.epoch[0:1])
    assert eph.interpolate(eph.epoch[0:1], extrapolate=True).size == 1


def test_concatenate_keeps_the_covariance_of_every_source(with_covariance):
    eph = with_covariance
    joined = io.concatenate(type(eph), eph[:2], eph[2:].transform_to(GCRF))
    assert joined.frame is ITRF and joined.covariance.frame == (None, "RTN")
    np.testing.assert_allclose(joined.covariance.matrix, eph.covariance.matrix, rtol=1e-12, atol=1e-12)


# -- writing ---------------------------------------------------------------


@pytest.mark.parametrize("fmt", ["kvn", "xml"])
def test_written_files_read_back_and_read_with_another_reader(tmp_path, with_covariance, fmt):
    eph = with_covariance
    path = tmp_path / f"w.{fmt}"
    io.write_oem(path, eph, format=fmt)
    (back,) = io.read_oem(path)
    np.testing.assert_array_equal(back.epoch.int64, eph.epoch.int64)
    np.testing.assert_allclose(back.r, eph.r, rtol=2.3e-16)
    np.testing.assert_allclose(back.covariance.matrix, eph.covariance.matrix, rtol=2.3e-16)
    assert back.covariance.frame == eph.covariance.frame
    for key, value in eph.metadata.items():
        if key.endswith("_TIME"):
            assert np.datetime64(back.metadata[key]) == np.datetime64(value), key
        else:
            assert back.metadata[key] == value, key
    with warnings.catch_warnings():
        # The other reader tests an XML element's truth, which Python 3.12 deprecates.
        warnings.simplefilter("ignore", DeprecationWarning)
        other = pytest.importorskip("oem").OrbitEphemerisMessage.open(path)
    (segment,) = other.segments
    assert segment.metadata["REF_FRAME"] == "ITRF-97" and len(list(segment.covariances)) == 2
    np.testing.assert_allclose(next(iter(segment.states)).position, eph.r[0] / 1e3)


def test_epoch_digits(tmp_path):
    (eph,) = _read(tmp_path, _message(_segment()))
    fine = type(eph)(eph.epoch.datetime64 + np.array([0, 5], "timedelta64[ns]"), eph.r, eph.v)
    for digits, expected in (
        (None, "2020-01-01T00:01:00.000000005"),
        (3, "2020-01-01T00:01:00.000"),
        (0, "2020-01-01T00:01:00"),
    ):
        io.write_oem(tmp_path / "d.oem", fine, epoch_digits=digits)
        assert f"STOP_TIME = {expected}\n" in (tmp_path / "d.oem").read_text()
    io.write_oem(tmp_path / "d.oem", eph)
    assert "START_TIME = 2020-01-01T00:00:00.000000\n" in (tmp_path / "d.oem").read_text()
    with pytest.raises(ValueError, match="epoch_digits must be an integer from 0 to 9"):
        io.write_oem(tmp_path / "d.oem", eph, epoch_digits=10)


def test_no_warning_for_a_sound_file(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _read(tmp_path, _message(_segment()))
