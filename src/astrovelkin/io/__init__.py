"""Ephemerides in and out of the process: files, DataFrames, joining.

- `save` / `load`: one ephemeris per file in the native format (``.npz``,
  lossless), or CCSDS Orbit Ephemeris Messages in KVN (``.oem``, ``.kvn``,
  ``.txt``) or XML (``.xml``): `save` chooses by the suffix or by
  ``format=`` (``"native"``, ``"kvn"``, ``"xml"``), `load` by the content
  (compressed files included; a ``.npz`` is native) or by ``format=``.
- `read_oem` / `write_oem`: OEM files with any number of segments.
- `read_opm` / `write_opm` (``.opm``, KVN or XML): Orbit Parameter
  Messages, one state with its parameters, covariance and manoeuvres.
- `read_sp3` (``.sp3``, read only): SP3-c/d files of GNSS orbits, one
  ephemeris per satellite.
- `to_pandas` / `from_pandas`: DataFrames (and so Parquet).
- `concatenate`: joins ephemerides into one.
"""

from __future__ import annotations

import os
import re
from pathlib import Path

from astrovelkin.io import _native
from astrovelkin.io._carried import Covariance
from astrovelkin.io._centred import CentredFrame
from astrovelkin.io._concat import concatenate
from astrovelkin.io._tables import from_pandas, to_pandas
from astrovelkin.io.oem import DeviationWarning, read_oem, write_oem
from astrovelkin.io.opm import read_opm, write_opm
from astrovelkin.io.sp3 import read_sp3

__all__ = [
    "save",
    "load",
    "read_oem",
    "write_oem",
    "read_sp3",
    "read_opm",
    "write_opm",
    "to_pandas",
    "from_pandas",
    "concatenate",
    "FORMATS",
    "DeviationWarning",
    "Covariance",
    "CentredFrame",
]

#: Suffixes (lower case) of each file format.
FORMATS = {"native": (".npz",), "kvn": (".oem", ".kvn", ".txt"), "xml": (".xml",), "opm": (".opm",), "sp3": (".sp3",)}


def _format(path, format):
    """The format of a file to write: `format`, else by suffix (native for
    unknown suffixes)."""
    if format is not None:
        if format not in FORMATS:
            raise ValueError(f"format must be one of {sorted(FORMATS)}, got {format!r}")
        return format
    suffix = Path(os.fspath(path)).suffix.lower()
    for name, suffixes in FORMATS.items():
        if suffix in suffixes:
            return name
    return "native"


def _content_format(head: bytes) -> str | None:
    """The format of a file's (decompressed) first bytes, or None."""
    if head.startswith(b"PK"):
        return "native"
    text = head.lstrip(b"\xef\xbb\xbf").lstrip()
    if text.startswith(b"<"):
        return "opm" if re.search(rb"<opm[\s>]", head) else "xml"
    if text.startswith(b"CCSDS_OEM_VERS"):
        return "kvn"
    if text.startswith(b"CCSDS_OPM_VERS"):
        return "opm"
    if head[:2] in (b"#c", b"#d"):
        return "sp3"
    return None


def save(ephemeris, path, format=None, sync=False) -> None:
    """Writes one ephemeris to a file, in the format of its suffix or of
    `format`.

    The file is written to a temporary file in the same folder and renamed
    into place (see `astrovelkin.io._atomic`), so a failed write leaves any
    earlier file as it was.

    Parameters
    ----------
    ephemeris : Ephemeris
        The ephemeris to write; its attributes must be None, bool, int,
        float, str, or lists and dicts (str keys) of those for the native
        format.
    path : str or os.PathLike
        The file to write (replaced if it exists).
    format : {"native", "kvn", "xml", "opm"}, optional
        By default by the suffix (`FORMATS`; native for unknown suffixes).
    sync : bool, optional
        Also flush the file to the disk before the rename (default False).

    Raises
    ------
    ValueError
        When `format` is not one of `FORMATS` or is "sp3" (read only), or
        the chosen writer refuses the ephemeris (a frame or epoch that an
        OEM or OPM cannot hold, a name of several lines, an OPM of more
        than one epoch).
    TypeError
        When `ephemeris` is not an ephemeris, or an attribute cannot be
        stored in the native format.
    OSError
        When the folder cannot be written.
    """
    fmt = _format(path, format)
    if fmt == "native":
        _native.save(ephemeris, path, sync=sync)
    elif fmt == "sp3":
        raise ValueError("format 'sp3' is read only: save writes 'native', 'kvn', 'xml' or 'opm'")
    elif fmt == "opm":
        write_opm(path, ephemeris, sync=sync)
    else:
        write_oem(path, [ephemeris], format=fmt, sync=sync)


def load(path, format=None, cls=None, strict=True):
    """Reads an ephemeris file, of the format found by its content.

    The format is found by the content, whatever the suffix (gzip, bzip2, xz
    or LZMA-alone compression included; a ``.npz`` is native), unless
    `format` is given.

    Parameters
    ----------
    path : str or os.PathLike
        The file to read.
    format : {"native", "kvn", "xml", "opm", "sp3"}, optional
        The format, instead of the content's.
    cls : type, optional
        For a native file a subclass of the stored kind to build instead;
        for an OEM the class to convert the state vectors to.
    strict : bool, optional
        As for `read_oem` (default True: a departure from the standard is a
        ValueError; False reads it with a `DeviationWarning`).

    Returns
    -------
    Ephemeris, list of Ephemeris or dict
        An ephemeris (native file, or an OEM of one segment), a list in
        file order for an OEM of several segments, a one-epoch ephemeris
        for an OPM, or for an SP3 file a dict of one ephemeris per
        satellite (`read_sp3`).

    Raises
    ------
    ValueError
        When `format` is not one of `FORMATS`, the file is in none of them,
        or it is malformed or refused by its reader (the message names the
        path and, where it can, the line, element or member).
    TypeError
        When `cls` is not a class the stored kind can be built or converted
        as.
    OSError
        When the file cannot be read (FileNotFoundError when it does not
        exist).
    """
    import warnings

    from astrovelkin.io import _compressed, oem

    if format is not None:
        fmt = _format(path, format)
        if fmt == "native":
            return _native.load(path, cls=cls)
        data = _compressed.read_bytes(path)
    else:
        suffix = Path(os.fspath(path)).suffix.lower()
        with open(path, "rb") as f:
            head = f.read(2)
        if head == b"PK" or suffix in FORMATS["native"]:
            return _native.load(path, cls=cls)
        data = _compressed.read_bytes(path)
        # Content the readers do not know goes to the reader of the suffix,
        # whose message says what is wrong with it.
        fmt = _content_format(data[:256]) or next((k for k, v in FORMATS.items() if suffix in v), None)
        if fmt is None:
            raise ValueError(f"{os.fspath(path)}: not an ephemeris file (neither the native format nor an OEM)")
    if fmt == "sp3":
        from astrovelkin.io import sp3

        return sp3.read_content(data, os.fspath(path))
    if fmt == "opm":
        from astrovelkin.io import opm

        eph, deviations = opm.read_content(data, os.fspath(path), strict)
        for deviation in deviations:
            warnings.warn(deviation, oem.DeviationWarning, stacklevel=2)
        return eph
    segments, deviations = oem.read_content(data, os.fspath(path), fmt, cls, strict)
    for deviation in deviations:
        warnings.warn(deviation, oem.DeviationWarning, stacklevel=2)
    return segments[0] if len(segments) == 1 else segments
