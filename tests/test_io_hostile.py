"""Hostile and damaged input to the readers and the saves: every file is read
exactly or refused with a ValueError that names it (and the member or
line), before anything large is allocated; saves write through symbolic
links, keep within the name limit, clear the temporaries of killed saves
and name their target in errors."""

import fcntl
import io as pyio
import json
import os
import re
import signal
import subprocess
import sys
import time
import warnings
import zipfile

import numpy as np
import pytest

from astrovelkin.frames import earth_orientation as eo
from astrovelkin.frames.earth_orientation import EarthOrientation
from astrovelkin.io import _atomic
from astrovelkin.state.ephemeris import load, save
from samples import make_sve

# -- the native format -------------------------------------------------------


def members_of(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def npy(array):
    buf = pyio.BytesIO()
    np.lib.format.write_array(buf, np.asarray(array))
    return buf.getvalue()


def write_zip(path, members, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, "w", compression) as z, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile's of a duplicated name
        for name, data in members:
            z.writestr(name, data)


def replaced(name, data):
    def change(members):
        return [(n, data if n == name else d) for n, d in members]

    return change


def meta_text(text):
    return replaced("meta.npy", npy(np.frombuffer(text.encode(), dtype=np.uint8)))


def coe_meta(members, **updates):
    meta = json.loads(np.lib.format.read_array(pyio.BytesIO(dict(members)["meta.npy"])).tobytes())
    return meta_text(json.dumps({**meta, **updates}).replace('"HUGE"', "1" + "0" * 400))(members)


def declare_shape(shape):
    def change(members):
        data = dict(members)["r.npy"]
        header = data[: data.index(b"\n") + 1]
        new = header.replace(b"(4, 3)", repr(shape).encode())
        return replaced("r.npy", new.ljust(len(header) - 1)[: len(header) - 1] + b"\n" + data[len(header) :])(members)

    return change


@pytest.mark.parametrize(
    "kind, change, compression, member, message",
    [
        ("sv", lambda m: m + [m[1]], zipfile.ZIP_STORED, "epoch", "holds this member twice"),
        # 1e11 elements declared by a header of 1.4 kB: refused before any allocation.
        ("sv", declare_shape((10**11, 3)), zipfile.ZIP_STORED, "r", "needs 2400000000000 bytes, the member holds 96"),
        ("sv", replaced("r.npy", npy(np.zeros((500_000, 3)))), zipfile.ZIP_DEFLATED, None, "decompression bomb"),
        ("sv", meta_text("[" * 100_000), zipfile.ZIP_STORED, "meta", "nested deeper than 100 levels"),
        ("coe", lambda m: coe_meta(m, GM="HUGE"), zipfile.ZIP_STORED, None, "'GM' is too large for a float64"),
        ("sv", replaced("epoch.npy", npy(np.full(4, np.iinfo(np.int64).min))), zipfile.ZIP_STORED, "epoch", "NaT"),
        ("sv", lambda m: m, zipfile.ZIP_LZMA, "meta", "unsupported compression method 14"),
        ("sv", replaced("mass.npy", npy(np.ones(4))[:-8]), zipfile.ZIP_STORED, "mass", "the member holds 24"),
        ("sv", declare_shape((-2, -6)), zipfile.ZIP_STORED, "r", "negative dimension in shape (-2, -6)"),
    ],
    ids=["duplicate", "huge-shape", "bomb", "deep-json", "huge-GM", "NaT", "lzma", "short-member", "negative-shape"],
)
def test_hostile_native_files_are_refused_naming_file_and_member(tmp_path, kind, change, compression, member, message):
    path = tmp_path / "e.npz"
    eph = make_sve(4)
    save(eph.to_coe() if kind == "coe" else eph, path)
    write_zip(path, change(members_of(path)), compression)
    start = f"{path}, member {member!r}: " if member else f"{path}: "
    with pytest.raises(ValueError, match=re.escape(start) + ".*" + re.escape(message)):
        load(path)


def test_a_compressed_archive_within_the_ratio_is_read_exactly(tmp_path):
    path = tmp_path / "e.npz"
    eph = make_sve(50)
    save(eph, path)
    write_zip(path, members_of(path), zipfile.ZIP_DEFLATED)
    back = load(path)
    np.testing.assert_array_equal(back.r, eph.r)
    np.testing.assert_array_equal(back.epoch.int64, eph.epoch.int64)


@pytest.mark.parametrize("compression", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED], ids=["stored", "deflated"])
def test_a_damaged_byte_anywhere_is_refused_naming_the_file_or_read_as_it_was(tmp_path, compression):
    path = tmp_path / "e.npz"
    eph = make_sve(20)
    save(eph, path)
    write_zip(path, members_of(path), compression)
    good = path.read_bytes()
    for at in range(0, len(good), 7):
        path.write_bytes(good[:at] + bytes([good[at] ^ 0x5A]) + good[at + 1 :])
        try:
            back = load(path)
        except ValueError as exc:
            refused = str(exc)
        else:  # a byte the reader does not use (zip header fields)
            refused = None
            for name in ("r", "v", "mass"):
                assert getattr(back, name).tobytes() == getattr(eph, name).tobytes(), (at, name)
            assert back.epoch.int64.tobytes() == eph.epoch.int64.tobytes(), at
        assert refused is None or refused.startswith(f"{path}"), (at, refused)


def test_metadata_within_the_bounds_still_loads_and_beyond_them_is_not_saved(tmp_path):
    eph = make_sve(3)
    eph.tags = {"a": [[[1, 2], {"b": "[[[{{{"}]], "big": 10**300}
    save(eph, tmp_path / "e.npz")
    assert load(tmp_path / "e.npz").tags == eph.tags
    deep = []
    for _ in range(120):
        deep = [deep]
    eph.tags = deep
    with pytest.raises(ValueError, match=re.escape(f"{tmp_path / 'f.npz'}, member 'meta': metadata nested deeper")):
        save(eph, tmp_path / "f.npz")
    assert not (tmp_path / "f.npz").exists()


def test_a_coe_file_keeps_gm_and_refuses_a_non_finite_one(tmp_path):
    path = tmp_path / "e.npz"
    save(make_sve(4).to_coe(GM=3.9e14), path)
    assert load(path).GM == 3.9e14
    write_zip(path, coe_meta(members_of(path), GM=float("inf")))
    with pytest.raises(ValueError, match=re.escape(f"{path}: metadata 'GM' must be finite")):
        load(path)


# -- saves -------------------------------------------------------------------


def test_a_symlinked_target_is_written_through(tmp_path):
    (tmp_path / "data").mkdir()
    real = tmp_path / "data" / "e.npz"
    save(make_sve(2), real)
    link = tmp_path / "link.npz"
    link.symlink_to(os.path.relpath(real, tmp_path))
    save(make_sve(5), link)
    assert link.is_symlink() and load(real).size == 5
    assert sorted(os.listdir(tmp_path / "data")) == ["e.npz"]


def test_a_name_at_the_length_limit_saves(tmp_path):
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    for name in ("x" * (limit - 4) + ".npz", "é" * ((limit - 4) // 2) + ".npz"):
        save(make_sve(2), tmp_path / name)
        assert load(tmp_path / name).size == 2
    assert len(os.listdir(tmp_path)) == 2


def test_temporaries_of_killed_saves_are_removed_and_live_ones_kept(tmp_path):
    path = tmp_path / "e.npz"
    prefix = _atomic._prefix(tmp_path, "e.npz")
    stale, live, other = (tmp_path / f"{prefix}.{c * 12}.tmp" for c in "abc")
    for p in (stale, live):
        p.write_bytes(b"PK half")
        os.utime(p, (time.time() - 60, time.time() - 60))
    (tmp_path / f"{_atomic._prefix(tmp_path, 'f.npz')}.{'d' * 12}.tmp").write_bytes(b"of another target")
    other.write_bytes(b"just created, not yet locked")
    with open(live, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # a save in progress holds its lock
        save(make_sve(2), path)
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["e.npz", live.name, other.name, f"{_atomic._prefix(tmp_path, 'f.npz')}.{'d' * 12}.tmp"]
    )


def test_a_save_killed_midway_leaves_the_old_file_and_its_temporary_goes_next_time(tmp_path):
    path = tmp_path / "e.npz"
    save(make_sve(3), path)
    code = f"""
import sys; sys.path.insert(0, {os.path.dirname(__file__)!r})
from samples import make_sve
from astrovelkin.state.ephemeris import save
big = make_sve(200_000)
print("ready", flush=True)
while True:
    save(big, {str(path)!r})
"""
    with subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True) as child:
        try:
            assert child.stdout.readline() == "ready\n"
            time.sleep(0.3)  # within one of the saves (each writes 10 MB)
        finally:
            child.send_signal(signal.SIGKILL)
    assert load(path).size in (3, 200_000)
    leftovers = [p for p in tmp_path.iterdir() if p != path]
    for p in leftovers:  # as if the killed save were a while ago
        os.utime(p, (time.time() - 60, time.time() - 60))
    save(make_sve(4), path)
    assert list(tmp_path.iterdir()) == [path] and load(path).size == 4


def test_errors_of_a_save_name_the_target(tmp_path):
    target = tmp_path / "missing" / "e.npz"
    with pytest.raises(FileNotFoundError, match=re.escape(f"cannot save {target}")) as info:
        save(make_sve(2), target)
    assert info.value.filename == str(target)


# -- Earth-orientation files -------------------------------------------------

C04 = eo._shipped_file().parent / "eopc04.1962-now"


def c04_with(tmp_path, change):
    lines = C04.read_text().splitlines()[:14]
    lines[9] = change(lines[9])
    path = tmp_path / "c04.test"
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda line: line[:12] + "  12" + line[16:], "line 10: the hour must be 0"),
        (lambda line: line[:8] + "  28" + line[12:], "line 10: the date 1962-1-28 is not that of MJD 37668"),
        (lambda line: line + " " * 5000, "line 10: a line of 5218 characters, longer than 4096"),
        (lambda line: line[:20], "line 10: too short for a data line (no MJD in columns 1-26)"),
    ],
    ids=["hour", "date", "width", "short"],
)
def test_c04_rows_are_checked(tmp_path, change, message):
    path = c04_with(tmp_path, change)
    with pytest.raises(ValueError, match=re.escape(f"{path}, {message}")):
        EarthOrientation.from_file(path)


def test_days_outside_the_range_of_time_are_refused(tmp_path):
    lines = eo._shipped_file().read_text().splitlines()[:3]
    lines[2] = lines[2][:7] + "999999.00" + lines[2][16:]
    path = tmp_path / "finals.test"
    path.write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError, match=re.escape(f"{path}, line 3: MJD 999999 lies outside")):
        EarthOrientation.from_file(path)
