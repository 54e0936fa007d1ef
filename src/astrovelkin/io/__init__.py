"""Ephemerides in and out of the process: files, DataFrames, joining.

- `save` / `load`: one ephemeris per file in the native format (``.npz``,
  lossless), or CCSDS Orbit Ephemeris Messages in KVN (``.oem``, ``.kvn``,
  ``.txt``) or XML (``.xml``), chosen by the suffix or by ``format=``
  (``"native"``, ``"kvn"``, ``"xml"``). `load` of an unknown suffix looks at
  the file's first bytes.
- `read_oem` / `write_oem`: OEM files with any number of segments.
- `to_pandas` / `from_pandas`: DataFrames (and so Parquet).
- `concatenate`: joins ephemerides into one.
"""

from __future__ import annotations

import os
from pathlib import Path

from astrovelkin.io import _native
from astrovelkin.io._concat import concatenate
from astrovelkin.io._tables import from_pandas, to_pandas
from astrovelkin.io.oem import read_oem, write_oem

__all__ = ["save", "load", "read_oem", "write_oem", "to_pandas", "from_pandas", "concatenate", "FORMATS"]

#: Suffixes (lower case) of each file format.
FORMATS = {"native": (".npz",), "kvn": (".oem", ".kvn", ".txt"), "xml": (".xml",)}


def _format(path, format, reading):
    if format is not None:
        if format not in FORMATS:
            raise ValueError(f"format must be one of {sorted(FORMATS)}, got {format!r}")
        return format
    suffix = Path(os.fspath(path)).suffix.lower()
    for name, suffixes in FORMATS.items():
        if suffix in suffixes:
            return name
    if reading:
        return _sniff(path)
    return "native"


def _sniff(path) -> str:
    with open(path, "rb") as f:
        head = f.read(256)
    if head.startswith(b"PK"):
        return "native"
    text = head.lstrip(b"\xef\xbb\xbf").lstrip()
    if text.startswith(b"<"):
        return "xml"
    if text.startswith(b"CCSDS_OEM_VERS") or text.startswith(b"COMMENT"):
        return "kvn"
    raise ValueError(f"{os.fspath(path)}: not an ephemeris file (neither the native format nor an OEM)")


def save(ephemeris, path, format=None, sync=False) -> None:
    """Writes one ephemeris to `path`; the format follows the suffix (native
    for unknown suffixes) unless `format` is given. The file is written to a
    temporary file in the same folder and renamed into place; `sync` also
    flushes it to the disk first (see `astrovelkin.io._atomic`)."""
    fmt = _format(path, format, reading=False)
    if fmt == "native":
        _native.save(ephemeris, path, sync=sync)
    else:
        write_oem(path, [ephemeris], format=fmt, sync=sync)


def load(path, format=None, cls=None):
    """Reads `path`: an ephemeris (native file, or an OEM of one segment), or
    a list in file order for an OEM of several segments. `cls` builds a
    subclass of the stored kind (native) or converts OEM state vectors to
    that class (see `read_oem`)."""
    fmt = _format(path, format, reading=True)
    if fmt == "native":
        return _native.load(path, cls=cls)
    segments = read_oem(path, format=fmt, cls=cls)
    return segments[0] if len(segments) == 1 else segments
