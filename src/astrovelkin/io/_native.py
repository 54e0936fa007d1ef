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
import os
import zipfile

import numpy as np

from astrovelkin.io import _parts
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
    text = json.dumps(meta, allow_nan=True).encode("utf-8")
    members = {"meta": np.frombuffer(text, dtype=np.uint8), **arrays}
    with atomic_write(path, sync=sync) as f:
        np.savez(f, **members)


def _fail(path, what):
    raise ValueError(f"{os.fspath(path)}: {what}")


def load(path, cls=None):
    """Reads an ephemeris written by `save`. `cls` may name a subclass of the
    stored kind to build instead (it must derive from it)."""
    # The file is opened here and handed to NumPy, so that it is closed on
    # every path (np.load keeps its own file open when the archive is bad).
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
    eph = _parts.build(target, consts, arrays)
    attributes = meta.get("attributes", {})
    if not isinstance(attributes, dict):
        _fail(path, "metadata 'attributes' must be an object")
    eph.__dict__.update(attributes)
    return eph


def _read(path, f):
    """(metadata, kind, arrays) of the archive open as `f`."""
    # NumPy takes anything that is neither an archive nor an array for a
    # pickle and says so (offering allow_pickle): tell what it is instead.
    head = f.read(6)
    f.seek(0)
    if head[:2] != b"PK" and head != b"\x93NUMPY":
        _fail(path, "not a native ephemeris file (not a NumPy archive)")
    try:
        archive = np.load(f, allow_pickle=False)
    except (zipfile.BadZipFile, EOFError, OSError, ValueError) as exc:
        _fail(path, f"not a native ephemeris file ({exc})")
    if not isinstance(archive, np.lib.npyio.NpzFile):
        _fail(path, "not a native ephemeris file (a single NumPy array, not an archive)")
    with archive:
        try:
            names = set(archive.files)
            if "meta" not in names:
                _fail(path, "not a native ephemeris file (no 'meta' member)")
            meta = _read_meta(path, archive["meta"])
            kind = _parts.kind_by_name(meta.get("class"))
            expected = {"meta", "epoch", "mass", *_parts.FIELDS[kind.__name__]}
            if names != expected:
                _fail(path, f"members {sorted(names)} do not match a {kind.__name__} (expected {sorted(expected)})")
            arrays = {}
            for key in expected - {"meta"}:
                arr = archive[key]
                want = np.int64 if key == "epoch" else np.float64
                if arr.dtype != want:
                    _fail(path, f"member {key!r} has element type {arr.dtype}, expected {np.dtype(want)}")
                arrays[key] = arr
        except (zipfile.BadZipFile, EOFError, OSError, KeyError) as exc:
            _fail(path, f"damaged archive ({type(exc).__name__}: {exc})")
        except ValueError as exc:
            if str(exc).startswith(os.fspath(path)):
                raise
            _fail(path, f"damaged archive ({exc})")
    return meta, kind, arrays


def _number(path, meta, key):
    value = meta.get(key)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        _fail(path, f"metadata {key!r} must be a number, got {value!r}")
    return float(value)


def _read_meta(path, raw):
    if raw.dtype != np.uint8 or raw.ndim != 1:
        _fail(path, "member 'meta' is not UTF-8 text")
    try:
        meta = json.loads(raw.tobytes().decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as exc:
        _fail(path, f"metadata is not valid JSON ({exc})")
    if not isinstance(meta, dict) or meta.get("format") != FORMAT:
        _fail(path, "not a native ephemeris file (foreign metadata)")
    version = meta.get("version")
    if not isinstance(version, int) or isinstance(version, bool) or version < 1:
        _fail(path, f"invalid format version {version!r}")
    if version > VERSION:
        _fail(path, f"format version {version} is newer than this version reads ({VERSION})")
    if not isinstance(meta.get("class"), str) or meta["class"] not in _parts.FIELDS:
        _fail(path, f"unknown ephemeris class {meta.get('class')!r}")
    return meta
