"""The native file format: one ephemeris per file, lossless.

A NumPy ``.npz`` archive (uncompressed) that NumPy alone can read, with
``allow_pickle=False``, so loading never runs code from the file:

- ``meta.npy``: UTF-8 JSON as a uint8 array: ``format`` (always
  ``"astrovelkin-ephemeris"``), ``version``, ``class`` (the concrete kind),
  ``frame`` (its registry name), ``GM``/``Re`` (elements) or ``ell``
  (``a``, ``f``, ``name``; geodetic states), ``attributes`` (the instance
  ``__dict__``: None, bool, int, float, str and lists and dicts of those;
  tuples are stored as lists and come back as lists);
- ``epoch.npy``: int64 nanoseconds since 1970-01-01 UTC;
- one float64 array per stored series (``r``, ``v`` as N x 3; the seven
  elements; the six geodetic series) and ``mass.npy``.
"""

from __future__ import annotations

import json
import lzma
import os
import zipfile
import zlib

import numpy as np

from astrovelkin.io import _limits, _parts
from astrovelkin.io._atomic import atomic_write

FORMAT = "astrovelkin-ephemeris"
VERSION = 1


def _check_json(value, where):
    """Refuses attribute values that JSON cannot hold exactly."""
    if value is None or isinstance(value, (bool, int, str)):
        return
    if isinstance(value, float):
        return
    if isinstance(value, (list, tuple)):
        for item in value:
            _check_json(item, where)
        return
    if isinstance(value, dict):
        for key, item in value.items():
            if not isinstance(key, str):
                raise TypeError(f"{where}: dictionary keys must be str to be saved, got {type(key).__name__}")
            _check_json(item, where)
        return
    raise TypeError(
        f"{where}: a {type(value).__name__} cannot be saved in the native format "
        "(attributes must be None, bool, int, float, str, or lists and dicts of those)"
    )


def save(eph, path, sync=False) -> None:
    """Writes `eph` to `path` in the native format (atomically; `sync`
    flushes it to the disk before the rename)."""
    name, consts, arrays = _parts.parts(eph)
    attributes = dict(getattr(eph, "__dict__", {}))
    for key, value in attributes.items():
        _check_json(value, f"attribute {key!r}")
    meta = {"format": FORMAT, "version": VERSION, "class": name, **consts, "attributes": attributes}
    if "ell" in meta:
        a, f, ell_name = meta["ell"]
        meta["ell"] = {"a": a, "f": f, "name": ell_name}
    text = json.dumps(meta, allow_nan=True)
    _limits.check_json(path, text, member="meta")  # what load would refuse
    text = text.encode("utf-8")
    members = {"meta": np.frombuffer(text, dtype=np.uint8), **arrays}
    with atomic_write(path, sync=sync) as f:
        np.savez(f, **members)


def _fail(path, what, **at):
    _limits.fail(path, what, **at)


def load(path, cls=None):
    """Reads an ephemeris written by `save`. `cls` may name a subclass of the
    stored kind to build instead (it must derive from it)."""
    with open(path, "rb") as f:
        meta, kind, arrays = _read(path, f)
    consts = {"frame": meta.get("frame")}
    if kind.__name__ == "COEEphemeris":
        consts["GM"], consts["Re"] = _number(path, meta, "GM"), _number(path, meta, "Re")
    elif kind.__name__ == "GeoStateEphemeris":
        ell = meta.get("ell")
        if not (isinstance(ell, dict) and set(ell) == {"a", "f", "name"}):
            _fail(path, "metadata 'ell' must hold a, f and name")
        consts["ell"] = (_number(path, ell, "a"), _number(path, ell, "f"), str(ell["name"]))
    try:
        _parts.frame_by_name(consts["frame"])
    except ValueError as exc:
        _fail(path, str(exc))
    target = kind if cls is None else cls
    if not (isinstance(target, type) and issubclass(target, kind)):
        raise TypeError(
            f"cls must be {kind.__name__} or a subclass of it (the kind stored in {os.fspath(path)}), got {target!r}"
        )
    try:
        eph = _parts.build(target, consts, arrays)
    except (ValueError, OverflowError) as exc:
        _fail(path, f"the stored series are refused: {exc}")
    attributes = meta.get("attributes", {})
    if not isinstance(attributes, dict):
        _fail(path, "metadata 'attributes' must be an object")
    eph.__dict__.update(attributes)
    return eph


def _read(path, f):
    """(metadata, kind, arrays) of the archive open as `f`.

    The archive is read member by member here rather than by np.load, so
    that every declared size is checked against the file before anything is
    allocated: the members' sizes against the file's (their sum at most
    `_limits.MAX_RATIO` times its size), each array's shape against its
    member's size (exactly), duplicated names and foreign compressions
    refused. Only plain int64/float64 arrays are read (never pickles)."""
    size = os.fstat(f.fileno()).st_size
    head = f.read(4)
    f.seek(0)
    if head[:4] == b"\x93NUM":
        _fail(path, "not a native ephemeris file (a single NumPy array, not an archive)")
    if head[:2] != b"PK":
        _fail(path, "not a native ephemeris file (not a NumPy archive)")
    try:
        archive = zipfile.ZipFile(f)
    except (zipfile.BadZipFile, EOFError, OSError, ValueError, NotImplementedError) as exc:
        _fail(path, f"not a native ephemeris file ({exc})")
    with archive:
        members = {}
        for info in archive.infolist():
            name = info.filename[:-4] if info.filename.endswith(".npy") else info.filename
            if name in members:
                _fail(path, "the archive holds this member twice", member=name)
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                _fail(path, f"unsupported compression method {info.compress_type}", member=name)
            if info.flag_bits & 0x1:
                _fail(path, "the member is encrypted", member=name)
            members[name] = info
        _limits.check_expansion(path, sum(i.file_size for i in members.values()), size, "the archive")
        if "meta" not in members:
            _fail(path, "not a native ephemeris file (no 'meta' member)")
        meta = _read_meta(path, _member(path, archive, members["meta"], "meta", np.uint8))
        kind = _parts.kind_by_name(meta.get("class"))
        expected = {"meta", "epoch", "mass", *_parts.FIELDS[kind.__name__]}
        if set(members) != expected:
            _fail(path, f"members {sorted(members)} do not match a {kind.__name__} (expected {sorted(expected)})")
        arrays = {}
        for key in sorted(expected - {"meta"}):
            arrays[key] = _member(path, archive, members[key], key, np.int64 if key == "epoch" else np.float64)
    _check_shapes(path, arrays)
    _limits.check_epochs(path, arrays["epoch"], member="epoch")
    return meta, kind, arrays


_PIECE = 1 << 20  # bytes read at a time


def _member(path, archive, info, key, want):
    """The array of one member, of element type `want`, read exactly: its
    header's shape must account for every byte of the member."""
    try:
        with archive.open(info) as m:
            version = np.lib.format.read_magic(m)
            if version == (1, 0):
                shape, fortran, dtype = np.lib.format.read_array_header_1_0(m)
            elif version == (2, 0):
                shape, fortran, dtype = np.lib.format.read_array_header_2_0(m)
            else:
                _fail(path, f"unsupported array format version {version}", member=key)
            if dtype.hasobject:
                _fail(path, "damaged archive (an array of Python objects, which is never unpickled)", member=key)
            if dtype != np.dtype(want):
                _fail(path, f"element type {dtype}, expected {np.dtype(want)}", member=key)
            if any(n < 0 for n in shape):
                _fail(path, f"negative dimension in shape {shape}", member=key)
            count = 1
            for n in shape:
                count *= n
            nbytes = count * dtype.itemsize
            if nbytes != info.file_size - m.tell():
                _fail(
                    path,
                    f"shape {shape} needs {nbytes} bytes, the member holds {info.file_size - m.tell()}",
                    member=key,
                )
            out = np.empty(count, dtype=dtype)
            view = memoryview(out).cast("B")
            # In pieces: one read of the whole member would pass it through
            # two more buffers of its size.
            for at in range(0, nbytes, _PIECE):
                piece = view[at : at + _PIECE]
                if m.readinto(piece) != len(piece):
                    _fail(path, "the member is shorter than its header says", member=key)
            if m.read(1):
                _fail(path, "the member is longer than its header says", member=key)
    except (zipfile.BadZipFile, EOFError, OSError, NotImplementedError, ValueError, zlib.error, lzma.LZMAError) as exc:
        if str(exc).startswith(os.fspath(path)):
            raise
        _fail(path, f"damaged archive ({type(exc).__name__}: {exc})", member=key)
    return out.reshape(shape, order="F" if fortran else "C")


def _check_shapes(path, arrays):
    """Every series one value per epoch (r and v: N x 3)."""
    n = arrays["epoch"].shape[0] if arrays["epoch"].ndim == 1 else None
    if n is None:
        _fail(path, f"epochs must be one-dimensional, got shape {arrays['epoch'].shape}", member="epoch")
    for key, arr in arrays.items():
        want = (n, 3) if key in ("r", "v") else (n,)
        if arr.shape != want:
            _fail(path, f"shape {arr.shape} does not match {n} epochs (expected {want})", member=key)


def _number(path, meta, key):
    return _limits.finite_float(path, meta.get(key), f"metadata {key!r}")


def _read_meta(path, raw):
    if raw.ndim != 1:
        _fail(path, "member 'meta' is not UTF-8 text")
    try:
        text = raw.tobytes().decode("utf-8")
    except UnicodeDecodeError as exc:
        _fail(path, f"metadata is not UTF-8 text ({exc})", member="meta")
    meta = _limits.load_json(path, text, member="meta")
    if not isinstance(meta, dict) or meta.get("format") != FORMAT:
        _fail(path, "not a native ephemeris file (foreign metadata)")
    version = meta.get("version")
    if not isinstance(version, int) or isinstance(version, bool) or version < 1:
        _fail(path, f"invalid format version {version!r}"[:300])
    if version > VERSION:
        _fail(path, f"format version {version} is newer than this version reads ({VERSION})")
    if not isinstance(meta.get("class"), str) or meta["class"] not in _parts.FIELDS:
        _fail(path, f"unknown ephemeris class {meta.get('class')!r}"[:300])
    return meta
