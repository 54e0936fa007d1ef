"""Files: the native format's checks of damaged and foreign files and its
atomic write; reading CCSDS OEM messages in KVN and XML (segments, frames,
time systems, comments, covariance) and the errors of unsupported or
malformed messages."""

import json
import os
import re
import zipfile

import numpy as np
import pytest

from astrovelkin import io
from astrovelkin.frames.frames import GCRF, ITRF, TEME, Frame
from astrovelkin.io import _native
from astrovelkin.state.ephemeris import COEEphemeris, StateVectorEphemeris, load, save
from astrovelkin.time import Time
from samples import make_sve

# -- the native format -------------------------------------------------------


def good_file(tmp_path):
    path = tmp_path / "good.npz"
    save(make_sve(4, mass=2.0), path)
    return path


def rewrite(path, change):
    """Writes the archive at `path` again with its members changed by `change`."""
    with np.load(path) as f:
        members = {k: f[k] for k in f.files}
    members = change(members)
    with open(path, "wb") as f:
        np.savez(f, **members)


def meta_of(members, **updates):
    meta = json.loads(members["meta"].tobytes())
    meta.update(updates)
    return np.frombuffer(json.dumps(meta).encode(), dtype=np.uint8)


def truncate(path):
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 2])


def flip_a_data_byte(path):
    data = bytearray(path.read_bytes())
    data[data.find(np.float64(7.0e6).tobytes()) + 7] ^= 0x01  # first position, a bit of its exponent
    path.write_bytes(bytes(data))


def write_with(function, **arrays):
    def damage(path):
        with open(path, "wb") as f:
            function(f, **arrays)

    return damage


@pytest.mark.parametrize(
    "damage, message",
    [
        (truncate, "not a native ephemeris file"),
        (flip_a_data_byte, "damaged archive"),
        (lambda p: p.write_bytes(b""), "not a native ephemeris file"),
        (lambda p: p.write_text("hello"), "not a native ephemeris file (not a NumPy archive)"),
        (write_with(np.save, arr=np.zeros(3)), "a single NumPy array"),
        (write_with(np.savez, x=np.zeros(3)), "no 'meta' member"),
        (lambda p: rewrite(p, lambda m: {**m, "meta": np.frombuffer(b"{", dtype=np.uint8)}), "not valid JSON"),
        (lambda p: rewrite(p, lambda m: {**m, "meta": meta_of(m, format="other")}), "foreign metadata"),
        (lambda p: rewrite(p, lambda m: {**m, "meta": meta_of(m, version=2)}), "format version 2 is newer"),
        (
            lambda p: rewrite(p, lambda m: {**m, "meta": meta_of(m, **{"class": "Ephemeris"})}),
            "unknown ephemeris class",
        ),
        (
            lambda p: rewrite(p, lambda m: {**m, "meta": meta_of(m, **{"class": ["COEEphemeris"]})}),
            "unknown ephemeris class",
        ),
        (lambda p: rewrite(p, lambda m: {**m, "meta": meta_of(m, frame="MOON")}), "unknown frame 'MOON'"),
        (lambda p: rewrite(p, lambda m: {k: v for k, v in m.items() if k != "v"}), "do not match"),
        (lambda p: rewrite(p, lambda m: {**m, "r": m["r"].astype(np.float32)}), "element type float32"),
        # An object array is stored as a pickle: refused, never unpickled.
        (lambda p: rewrite(p, lambda m: {**m, "mass": np.array([os.system] * 4, dtype=object)}), "damaged archive"),
    ],
    ids=[
        "truncated",
        "flipped-byte",
        "empty",
        "text",
        "npy",
        "foreign-npz",
        "bad-json",
        "foreign-meta",
        "future-version",
        "base-class",
        "class-list",
        "unknown-frame",
        "missing-member",
        "float32",
        "object-array",
    ],
)
def test_damaged_or_foreign_files_raise_value_error_naming_the_path(tmp_path, damage, message):
    path = good_file(tmp_path)
    damage(path)
    with pytest.raises(ValueError, match=re.escape(message)) as info:
        load(path)
    assert str(info.value).startswith(str(path)) and message in str(info.value)


def test_members_of_unequal_length_name_the_file_and_member(tmp_path):
    path = good_file(tmp_path)
    rewrite(path, lambda m: {**m, "r": m["r"][:2]})
    with pytest.raises(ValueError, match=re.escape(f"{path}, member 'r': shape (2, 3) does not match 4 epochs")):
        load(path)


def test_a_failed_save_keeps_the_old_file_and_leaves_no_temporary(tmp_path, monkeypatch):
    path = good_file(tmp_path)
    before = path.read_bytes()

    def broken(f, **arrays):
        f.write(b"PK half an archive")
        raise OSError("disk full")

    monkeypatch.setattr(_native.np, "savez", broken)
    with pytest.raises(OSError, match="disk full"):
        save(make_sve(9), path)
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["good.npz"]


@pytest.mark.parametrize("sync", [False, True], ids=["rename", "synced"])
def test_a_new_file_gets_the_umask_mode_and_a_replaced_one_keeps_its_mode(tmp_path, sync):
    path = tmp_path / "e.npz"
    mask = os.umask(0o027)
    try:
        io.save(make_sve(3), path, sync=sync)
    finally:
        os.umask(mask)
    assert path.stat().st_mode & 0o777 == 0o640
    path.chmod(0o600)
    io.save(make_sve(4), path, sync=sync)
    assert path.stat().st_mode & 0o777 == 0o600 and load(path).size == 4
    assert os.listdir(tmp_path) == ["e.npz"]


def test_attributes_json_cannot_hold_are_refused_before_writing(tmp_path):
    eph = make_sve(2)
    eph.handle = object()
    with pytest.raises(TypeError, match="attribute 'handle': a object cannot be saved"):
        save(eph, tmp_path / "e.npz")
    assert not list(tmp_path.iterdir())


def test_the_file_is_readable_with_numpy_alone(tmp_path):
    path = good_file(tmp_path)
    with np.load(path, allow_pickle=False) as f:
        meta = json.loads(f["meta"].tobytes())
        assert meta["class"] == "StateVectorEphemeris" and meta["frame"] == "GCRF" and meta["version"] == 1
        assert f["epoch"].dtype == np.int64 and f["r"].shape == (4, 3)
    assert zipfile.is_zipfile(path)


@pytest.mark.parametrize(
    "name, fmt", [("e.npz", "native"), ("e.eph", "native"), ("e.oem", "kvn"), ("e.KVN", "kvn"), ("e.xml", "xml")]
)
def test_the_format_follows_the_suffix_and_unknown_ones_are_sniffed(tmp_path, name, fmt):
    save(make_sve(3), tmp_path / name)
    head = (tmp_path / name).read_bytes()[:20]
    assert head.startswith({"native": b"PK", "kvn": b"CCSDS_OEM_VERS", "xml": b"<?xml"}[fmt])
    os.rename(tmp_path / name, tmp_path / "unknown.bin")
    assert load(tmp_path / "unknown.bin").size == 3


def test_explicit_format_wins_over_the_suffix(tmp_path):
    io.save(make_sve(3), tmp_path / "e.npz", format="xml")
    assert (tmp_path / "e.npz").read_bytes().startswith(b"<?xml")
    assert io.load(tmp_path / "e.npz", format="xml").size == 3
    with pytest.raises(ValueError, match="format must be one of"):
        io.save(make_sve(3), tmp_path / "e.npz", format="csv")


# -- OEM ---------------------------------------------------------------------

# Two segments in the layout of the standard's examples: header and metadata
# comments, a data comment, accelerations in the second segment, and a
# covariance block with two epochs.
KVN = """CCSDS_OEM_VERS = 2.0
COMMENT  test message
CREATION_DATE = 2020-065T16:00:00
ORIGINATOR = TEST

META_START
COMMENT first arc
OBJECT_NAME = SAT
OBJECT_ID = 2020-001A
CENTER_NAME = EARTH
REF_FRAME = GCRF
TIME_SYSTEM = UTC
START_TIME = 2020-01-01T00:00:00
STOP_TIME = 2020-01-01T00:02:00
INTERPOLATION = HERMITE
INTERPOLATION_DEGREE = 7
META_STOP

COMMENT produced by hand
2020-01-01T00:00:00.000 7000.0 0.0 0.0 0.0 7.5 0.0
2020-01-01T00:01:00.000 6999.5 450.0 1.0 -0.05 7.49 0.001
2020-01-01T00:02:00.000Z 6998.0 900.0 2.0 -0.1 7.48 0.002

META_START
OBJECT_NAME = SAT
OBJECT_ID = 2020-001A
CENTER_NAME = EARTH
REF_FRAME = ITRF-97
TIME_SYSTEM = UTC
START_TIME = 2020-001T00:00:00
STOP_TIME = 2020-001T00:01:00
META_STOP

2020-001T00:00:00 6000.0 1000.0 -1000.0 1.0 2.0 3.0 0.001 0.002 0.003
2020-001T00:01:00 6001.0 1001.0 -999.0 1.1 2.1 3.1 0.001 0.002 0.003

COVARIANCE_START
EPOCH = 2020-001T00:00:00
COV_REF_FRAME = ITRF-97
1.0
2.0 3.0
4.0 5.0 6.0
7.0 8.0 9.0 10.0
11.0 12.0 13.0 14.0 15.0
16.0 17.0 18.0 19.0 20.0 21.0
EPOCH = 2020-001T00:01:00
1
0 1
0 0 1
0 0 0 1
0 0 0 0 1
0 0 0 0 0 1
COVARIANCE_STOP
"""


def kvn_as_xml(text):
    """The same message in the XML form, built from the KVN text above."""
    from xml.sax.saxutils import escape

    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>\n<oem id="CCSDS_OEM_VERS" version="2.0"><header>'
        "<COMMENT>test message</COMMENT><CREATION_DATE>2020-065T16:00:00</CREATION_DATE>"
        "<ORIGINATOR>TEST</ORIGINATOR></header><body>"
    ]
    for block in text.split("META_START")[1:]:
        meta, data = block.split("META_STOP")
        parts.append("<segment><metadata>")
        for line in meta.strip().splitlines():
            if line.startswith("COMMENT"):
                parts.append(f"<COMMENT>{escape(line[8:])}</COMMENT>")
            else:
                key, value = (s.strip() for s in line.split("="))
                parts.append(f"<{key}>{value}</{key}>")
        parts.append("</metadata><data>")
        data, _, cov = data.partition("COVARIANCE_START")
        for line in data.strip().splitlines():
            if line.startswith("COMMENT"):
                parts.append(f"<COMMENT>{escape(line[8:])}</COMMENT>")
            elif line.strip():
                f = line.split()
                parts.append(
                    "<stateVector><EPOCH>"
                    + f[0]
                    + "</EPOCH>"
                    + "".join(
                        f"<{t}>{x}</{t}>"
                        for t, x in zip(
                            ["X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT", "X_DDOT", "Y_DDOT", "Z_DDOT"],
                            f[1:],
                            strict=False,
                        )
                    )
                    + "</stateVector>"
                )
        if cov:
            from astrovelkin.io.oem import _COV_TAGS

            for entry in cov.split("EPOCH =")[1:]:
                lines = entry.replace("COVARIANCE_STOP", "").strip().splitlines()
                parts.append(f"<covarianceMatrix><EPOCH>{lines[0].strip()}</EPOCH>")
                numbers = []
                for line in lines[1:]:
                    if line.startswith("COV_REF_FRAME"):
                        parts.append(f"<COV_REF_FRAME>{line.split('=')[1].strip()}</COV_REF_FRAME>")
                    else:
                        numbers += line.split()
                parts.append("".join(f"<{t}>{x}</{t}>" for t, x in zip(_COV_TAGS, numbers, strict=True)))
                parts.append("</covarianceMatrix>")
        parts.append("</data></segment>")
    parts.append("</body></oem>")
    return "".join(parts)


@pytest.fixture(params=["kvn", "xml"])
def message(request, tmp_path):
    path = tmp_path / ("m.oem" if request.param == "kvn" else "m.xml")
    path.write_text(KVN if request.param == "kvn" else kvn_as_xml(KVN))
    return path


def test_segments_states_frames_and_time_systems(message):
    first, second = load(message)
    assert first.frame is GCRF and second.frame is ITRF
    np.testing.assert_array_equal(first.epoch.int64[1:] - first.epoch.int64[:-1], [60 * 10**9] * 2)
    assert str(first.epoch.datetime64[0]) == "2020-01-01T00:00:00.000000000"
    np.testing.assert_array_equal(first.r[1], [6999.5e3, 450.0e3, 1.0e3])
    np.testing.assert_array_equal(first.v[2], [-0.1e3, 7.48e3, 0.002e3])
    assert str(second.epoch.datetime64[0]) == "2020-01-01T00:00:00.000000000"
    np.testing.assert_array_equal(second.v[0], [1.0e3, 2.0e3, 3.0e3])


def test_comments_metadata_and_covariance_are_kept(message):
    first, second = load(message)
    assert first.oem["header"]["COMMENT"] == ["test message"] and first.oem["header"]["ORIGINATOR"] == "TEST"
    assert first.oem["metadata"]["COMMENT"] == ["first arc"]
    assert first.oem["metadata"]["INTERPOLATION_DEGREE"] == "7"
    assert first.oem["comments"] == ["produced by hand"] and first.oem["covariance"] == []
    blocks = second.oem["covariance"]
    assert [b["epoch"] for b in blocks] == ["2020-01-01T00:00:00.000000000", "2020-01-01T00:01:00.000000000"]
    assert blocks[0]["frame"] == "ITRF-97" and blocks[1]["frame"] is None
    matrix = np.array(blocks[0]["matrix"])
    assert matrix[1, 0] == matrix[0, 1] == 2.0e6 and matrix[5, 5] == 21.0e6 and matrix[5, 3] == 19.0e6
    np.testing.assert_array_equal(np.array(blocks[1]["matrix"]), np.eye(6) * 1e6)


@pytest.mark.parametrize("newline", ["\n", "\r\n"], ids=["lf", "crlf"])
def test_kvn_and_xml_give_the_same_ephemerides(tmp_path, newline):
    (tmp_path / "m.oem").write_bytes(KVN.replace("\n", newline).encode())
    (tmp_path / "m.xml").write_text(kvn_as_xml(KVN))
    for a, b in zip(load(tmp_path / "m.oem"), load(tmp_path / "m.xml"), strict=True):
        assert a.oem["comments"] == b.oem["comments"] and a.oem["metadata"] == b.oem["metadata"]
        np.testing.assert_array_equal(a.epoch.int64, b.epoch.int64)
        np.testing.assert_array_equal(a.r, b.r)
        assert a.oem["covariance"] == b.oem["covariance"]


def test_written_messages_read_back_with_covariance_and_comments(message, tmp_path):
    segments = load(message)
    for fmt in ("kvn", "xml"):
        out = tmp_path / f"out.{fmt}"
        io.write_oem(out, segments, format=fmt)
        again = io.read_oem(out, format=fmt)
        assert [e.frame for e in again] == [GCRF, ITRF]
        for a, b in zip(segments, again, strict=True):
            np.testing.assert_array_equal(a.epoch.int64, b.epoch.int64)
            np.testing.assert_allclose(a.r, b.r, rtol=5e-16)
            assert b.oem["comments"] == a.oem["comments"]
            np.testing.assert_allclose(
                np.array(b.oem["covariance"][0]["matrix"]) if b.oem["covariance"] else 0,
                np.array(a.oem["covariance"][0]["matrix"]) if a.oem["covariance"] else 0,
                rtol=5e-16,
            )


def _one_segment(**changes):
    meta = {
        "OBJECT_NAME": "SAT",
        "OBJECT_ID": "X",
        "CENTER_NAME": "EARTH",
        "REF_FRAME": "GCRF",
        "TIME_SYSTEM": "UTC",
        "START_TIME": "2020-01-01T00:00:00",
        "STOP_TIME": "2020-01-01T00:00:00",
    }
    data = changes.pop("_data", "2020-01-01T00:00:00 7000 0 0 0 7.5 0")
    epochs = [line.split()[0] for line in data.splitlines() if line.strip()]
    meta.update(START_TIME=min(epochs), STOP_TIME=max(epochs))
    meta.update(changes)
    lines = "\n".join(f"{k} = {v}" for k, v in meta.items())
    return (
        f"CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2020-01-01T00:00:00\nORIGINATOR = T\n\nMETA_START\n{lines}\n"
        f"META_STOP\n{data}\n"
    )


@pytest.mark.parametrize(
    "value, frame",
    [
        ("GCRF", GCRF),
        ("TEME", TEME),
        ("ITRF", ITRF),
        ("ITRF-93", ITRF),
        ("ITRF2000", ITRF),
        ("ITRF2020", ITRF),
    ],
)
def test_reference_frames(tmp_path, value, frame):
    (tmp_path / "m.oem").write_text(_one_segment(REF_FRAME=value))
    assert load(tmp_path / "m.oem").frame is frame


def test_eme2000_maps_to_its_frame_once_it_exists(tmp_path):
    (tmp_path / "m.oem").write_text(_one_segment(REF_FRAME="EME2000"))
    try:
        frame = Frame["EME2000"]
    except KeyError:
        try:
            frame = Frame["J2000"]
        except KeyError:
            frame = None
    if frame is None:
        with pytest.raises(ValueError, match="REF_FRAME: 'EME2000' is not supported"):
            load(tmp_path / "m.oem")
    else:
        assert load(tmp_path / "m.oem").frame is frame


@pytest.mark.parametrize(
    "system, epoch",
    [
        ("UTC", "2017-01-01T00:00:00"),
        ("TAI", "2017-01-01T00:00:37"),
        ("TT", "2017-01-01T00:01:09.184"),
        ("GPS", "2017-01-01T00:00:18"),
        # Just before the leap second at the end of 2016, TAI - UTC was 36 s.
        ("TAI", "2016-12-31T23:59:59"),
        ("TAI", "2016-366T23:59:59"),
    ],
)
def test_time_systems_become_utc(tmp_path, system, epoch):
    (tmp_path / "m.oem").write_text(_one_segment(TIME_SYSTEM=system, _data=f"{epoch} 7000 0 0 0 7.5 0"))
    expected = "2016-12-31T23:59:23" if epoch.startswith("2016") else "2017-01-01T00:00:00"
    assert str(load(tmp_path / "m.oem").epoch.datetime64[0]) == expected + ".000000000"


@pytest.mark.parametrize("system, to_tai", [("TT", -32.184), ("TAI", 0.0), ("GPS", 19.0)])
def test_pre_1972_epochs_follow_the_drifting_offset_to_the_end_of_the_day(tmp_path, system, to_tai):
    # 1963-10-31 ends with a 0.1 s step of TAI - UTC; until then TAI - UTC is
    # 1.845858 s + (MJD - 37665) 0.0011232 s. Late in that day the conversion
    # of Time.from_jd was 0.1 s off the reader's: both must give this UTC.
    tai = 86400.0 - 60 + to_tai  # 23:59:00 in `system`, as seconds of TAI into the day
    utc = tai
    for _ in range(3):
        utc = tai - (1.845858 + (38333 + utc / 86400 - 37665) * 0.0011232)
    expected = np.datetime64("1963-10-31", "ns").astype(np.int64) + round(utc * 1e9)
    (tmp_path / "m.oem").write_text(_one_segment(TIME_SYSTEM=system, _data="1963-10-31T23:59:00 7000 0 0 0 7.5 0"))
    read = load(tmp_path / "m.oem").epoch.int64[0]
    assert abs(read - expected) < 1000
    jd = Time.from_jd(2438333.5, (86400 - 60) / 86400, scale=system.lower())
    assert jd.int64 == read


@pytest.mark.parametrize(
    "changes, message",
    [
        (
            {"CENTER_NAME": "MARS BARYCENTER", "REF_FRAME": "ITRF"},
            "REF_FRAME: 'ITRF' about CENTER_NAME 'MARS BARYCENTER' is not supported",
        ),
        ({"REF_FRAME": "ECLIPJ2000"}, "REF_FRAME: 'ECLIPJ2000' is not supported"),
        ({"TIME_SYSTEM": "MRT"}, "TIME_SYSTEM: 'MRT' is not supported"),
    ],
)
def test_unsupported_keywords_name_keyword_and_value(tmp_path, changes, message):
    for name, text in (("m.oem", _one_segment(**changes)), ("m.xml", kvn_as_xml(_one_segment(**changes)))):
        (tmp_path / name).write_text(text)
        with pytest.raises(ValueError, match=message):
            load(tmp_path / name)


@pytest.mark.parametrize(
    "text, message",
    [
        ("CREATION_DATE = 2020\n", "line 1: an OEM starts with CCSDS_OEM_VERS"),
        (_one_segment().replace("META_STOP\n", ""), "META_START without META_STOP"),
        (_one_segment().replace("OBJECT_ID = X\n", ""), "the metadata lack OBJECT_ID"),
        (
            _one_segment(_data="2020-01-01T00:00:00 7000 0 0 0 7.5 0\n2020-01-01T00:01:00 7000 0 x 0 7.5 0"),
            "line 15: not a number",
        ),
        (
            _one_segment(_data="2020-01-01T00:00:00 7000 0 0 0 7.5 0\n2020-01-01T00:01:00 7000 0 0 7.5 0"),
            "line 15: a state line holds an epoch and 6 (or 9) numbers, got 6 fields",
        ),
        (_one_segment(_data="2020-13-01T00:00:00 7000 0 0 0 7.5 0"), "line 14: invalid epoch '2020-13-01T00:00:00'"),
        (_one_segment(_data="2016-12-31T23:59:60 7000 0 0 0 7.5 0"), "leap second"),
        (
            _one_segment() + "COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n1 2 3\nCOVARIANCE_STOP\n",
            "a covariance block holds 21 numbers",
        ),
        (_one_segment().replace("CCSDS_OEM_VERS = 2.0", "CCSDS_OEM_VERS = 9.0"), "CCSDS_OEM_VERS: '9.0'"),
        (_one_segment().replace("ORIGINATOR = T", "COLOUR = RED"), "unexpected header line"),
        (
            KVN[: KVN.index("2020-001T00:01:00 6001.0") + 30],
            "line 35: a state line holds an epoch and 6 (or 9) numbers",
        ),
        # Day 366 of a common year is not 1 January of the next; NumPy alone reads
        # a bare date, "NaT" and a time zone.
        (
            _one_segment(_data="2021-366T00:00:00 7000 0 0 0 7.5 0"),
            "line 14: invalid epoch '2021-366T00:00:00' (day 366",
        ),
        (_one_segment(_data="2021-01-01 7000 0 0 0 7.5 0"), "line 14: invalid epoch '2021-01-01'"),
        (_one_segment(_data="NaT 7000 0 0 0 7.5 0"), "line 14: invalid epoch 'NaT'"),
        (_one_segment(_data="2021-01-01T00:00:00+01:00 7000 0 0 0 7.5 0"), "line 14: invalid epoch"),
        (
            _one_segment(_data="2020-01-01T00:00:00 7000 0 0 0 7.5 0\n2020-01-01T00:01:00 nan 0 0 0 7.5 0"),
            "line 15: a state value is not finite",
        ),
        # TAI 2017-01-01T00:00:36.5 is UTC 23:59:60.5, which cannot be stored (not
        # 00:00:00.5, which is TAI 00:00:37.5).
        (
            _one_segment(TIME_SYSTEM="TAI", _data="2017-01-01T00:00:36.5 7000 0 0 0 7.5 0"),
            "the TAI epoch 2017-01-01T00:00:36.500000000 lies inside a leap second",
        ),
        # The same instant in TCG (0.88 s ahead of TT then), named as written.
        (
            _one_segment(TIME_SYSTEM="TCG", _data="2017-01-01T00:01:09.56 7000 0 0 0 7.5 0"),
            "the TCG epoch 2017-01-01T00:01:09.560000000 lies inside a leap second",
        ),
    ],
    ids=[
        "first-line",
        "meta-stop",
        "required",
        "number",
        "fields",
        "epoch",
        "leap-second",
        "covariance",
        "version",
        "header",
        "truncated",
        "day-of-year",
        "date-only",
        "nat",
        "time-zone",
        "nan",
        "tai-leap-second",
        "tcg-leap-second",
    ],
)
def test_malformed_kvn_names_path_and_line(tmp_path, text, message):
    path = tmp_path / "m.oem"
    path.write_text(text)
    with pytest.raises(ValueError, match=re.escape(message)) as info:
        load(path)
    assert str(info.value).startswith(str(path)) and message in str(info.value)


@pytest.mark.parametrize(
    "text, message",
    [
        ("<oem><body>", "not well-formed XML"),
        ("<opm/>", "the root element is <opm>"),
        ('<oem version="2.0"><body><segment><metadata/></segment></body></oem>', "needs <metadata> and <data>"),
        (kvn_as_xml(_one_segment()).replace("<Z_DOT>0</Z_DOT>", ""), "a <stateVector> lacks <Z_DOT>"),
        (kvn_as_xml(_one_segment()).replace("<X>7000</X>", "<X>seven</X>"), "not a number"),
        (kvn_as_xml(_one_segment()).replace("<X>7000</X>", "<X>INF</X>"), "not finite"),
        # An entity defined in the file is not expanded into a huge document.
        (
            '<?xml version="1.0"?><!DOCTYPE oem [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">'
            '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><oem><header><COMMENT>&c;</COMMENT></header></oem>',
            "XML entities and external references are refused",
        ),
    ],
)
def test_malformed_xml_names_path_and_element(tmp_path, text, message):
    path = tmp_path / "m.xml"
    path.write_text(text)
    with pytest.raises(ValueError, match=re.escape(message)) as info:
        load(path)
    assert str(info.value).startswith(str(path)) and message in str(info.value)


def test_written_kvn_follows_the_message_layout(tmp_path):
    eph = make_sve(3)
    io.write_oem(tmp_path / "e.oem", [eph, eph.transform_to(ITRF)], object_name="SAT", object_id="2024-001A")
    lines = (tmp_path / "e.oem").read_text().splitlines()
    assert lines[0] == "CCSDS_OEM_VERS = 2.0" and lines[1].startswith("CREATION_DATE = ")
    assert lines.count("META_START") == 2 and "REF_FRAME = ITRF" in lines and "TIME_SYSTEM = UTC" in lines
    assert "START_TIME = 2024-03-01T00:00:00.000000" in lines
    assert "STOP_TIME = 2024-03-01T00:02:00.000000" in lines
    data = [line for line in lines if line.startswith("2024-")]
    assert len(data) == 6 and all(len(line.split()) == 7 for line in data)
    assert float(data[0].split()[1]) == 7.0e3


def test_writing_refuses_frames_an_oem_cannot_name_empty_and_unordered_series(tmp_path):
    from astrovelkin.frames.frames import ENU

    eph = make_sve(2)
    with pytest.raises(ValueError, match="needs at least one state"):
        io.write_oem(tmp_path / "e.oem", eph[np.zeros(2, dtype=bool)])
    with pytest.raises(ValueError, match="cannot be written to an OEM"):
        io.write_oem(tmp_path / "e.oem", StateVectorEphemeris(eph.epoch, eph.r, eph.v, frame=ENU()))
    with pytest.raises(ValueError, match="strictly increasing time order"):
        io.write_oem(tmp_path / "e.oem", eph[[1, 0]])
    # A line break would start a line of its own in KVN; XML cannot hold \x01.
    for value in ("A\nMETA_STOP", "A\x01"):
        with pytest.raises(ValueError, match="OBJECT_NAME must be one line of text"):
            io.write_oem(tmp_path / "e.oem", eph, object_name=value)
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize(
    "oem, message",
    [
        ({"metadata": None}, "a dict under 'metadata' expected, got NoneType"),
        ({"comments": "abc"}, "a list under 'comments' expected, got str"),  # not three comments a, b, c
        ({"covariance": [{"matrix": np.eye(6).tolist()}]}, "has 'epoch' and 'matrix', got the keys ['matrix']"),
    ],
    ids=["metadata-none", "comments-text", "covariance-without-epoch"],
)
def test_an_oem_attribute_of_other_contents_is_refused_before_writing(tmp_path, oem, message):
    eph = make_sve(2)
    eph.oem = oem
    with pytest.raises(TypeError, match=re.escape(message)):
        io.write_oem(tmp_path / "e.oem", eph)
    assert not list(tmp_path.iterdir())
    eph.oem = "ACME"  # an attribute of that name that is no dict is not the module's
    io.write_oem(tmp_path / "e.oem", eph)


def test_a_comment_of_several_lines_is_written_as_several_comment_lines(tmp_path):
    eph = make_sve(2)
    eph.oem = {"metadata": {"COMMENT": ["from an\nXML message"]}, "comments": ["two\r\nlines"]}
    for name in ("e.oem", "e.xml"):
        io.write_oem(tmp_path / name, eph)
        back = load(tmp_path / name)
        assert back.oem["metadata"]["COMMENT"] == ["from an", "XML message"]
        assert back.oem["comments"] == ["two", "lines"]


def test_read_with_cls_converts_each_segment(tmp_path):
    (tmp_path / "m.oem").write_text(KVN)
    first, second = io.read_oem(tmp_path / "m.oem", cls=COEEphemeris)
    assert type(first) is COEEphemeris and first.frame is GCRF and second.frame is ITRF
    assert first.oem["metadata"]["OBJECT_NAME"] == "SAT"


def test_written_xml_parses_against_the_schema_models_of_an_independent_reader(message, tmp_path):
    """ccsds-ndm builds its XML models from the standard's schemas and
    refuses unknown or missing elements: our XML must parse to the same
    numbers (its KVN reader is not strict, so only the XML is checked)."""
    ndm_io = pytest.importorskip("ccsds_ndm.ndm_io")
    segments = load(message)
    io.write_oem(tmp_path / "out.xml", segments, object_name="SAT", object_id="2020-001A")
    parsed = ndm_io.NdmIo().from_path(tmp_path / "out.xml")
    assert len(parsed.body.segment) == 2
    for ours, theirs in zip(segments, parsed.body.segment, strict=True):
        assert theirs.metadata.center_name == "EARTH" and theirs.metadata.time_system == "UTC"
        states = theirs.data.state_vector
        assert len(states) == ours.size
        x = np.array([[float(s.x.value), float(s.y.value), float(s.z.value)] for s in states]) * 1e3
        np.testing.assert_allclose(x, ours.r, rtol=5e-16)
    assert len(parsed.body.segment[1].data.covariance_matrix) == 2
