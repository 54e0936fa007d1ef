"""SP3-c and SP3-d files of precise GNSS orbits.

`read_sp3(path)` gives one `StateVectorEphemeris` per satellite, in the
order of the header's satellite list (satellites without any record are
left out), as a dict keyed by the satellite's id (``"G01"``, ``"R24"``):

- positions [km] and, in a velocity file (``#cV``/``#dV``), velocities
  [dm/s] become metres and metres per second; without velocity records
  the velocities are NaN;
- a missing position (``0.000000`` in all three coordinates, as the format
  marks it) is NaN, as are missing velocities; clocks [us], missing as
  ``999999.999999``, are kept per epoch in seconds (`clock(eph)`, NaN
  where missing);
- the frame is ITRF for the Earth-fixed coordinate systems of the header
  (IGS.., IGb.., ITRF.., ITR.., WGS84); others are refused by name;
- the time system of the ``%c`` line (GPS where unset, as in older files;
  GAL and QZS run with GPS time, BDT 14 s behind it, GLO three hours ahead
  of UTC; UTC, TAI) is converted to UTC; others are refused by name;
- an epoch record holds the satellites present at that epoch: a
  satellite's ephemeris has the epochs of its own records.

The file may be compressed (gzip, bzip2, xz, LZMA-alone). The header
(version, coordinate system, orbit type, agency, time system, comments) is
kept as each ephemeris' ``metadata`` (OBJECT_ID the satellite) and travels
with it as the OEM metadata do. A malformed line raises a `ValueError`
naming the path and the line.
"""

from __future__ import annotations

import os

import numpy as np

from astrovelkin.io import _limits
from astrovelkin.io._compressed import read_bytes

__all__ = ["read_sp3", "clock"]

_KM = 1000.0
_DM_PER_M = 10.0
_BAD_CLOCK = 999999.0
_EARTH_FIXED = ("IGS", "IGB", "ITR", "WGS84", "ITRF")
# Time systems and their offset to one the OEM conversion knows [ns].
_SYSTEMS = {
    "GPS": ("GPS", 0),
    "GAL": ("GPS", 0),
    "QZS": ("GPS", 0),
    "BDT": ("GPS", 14_000_000_000),
    "UTC": ("UTC", 0),
    "TAI": ("TAI", 0),
    "GLO": ("UTC", -3 * 3600 * 1_000_000_000),
}


class _Fault(ValueError):
    pass


def _fields(line, cuts):
    try:
        return [float(line[a:b]) for a, b in cuts]
    except ValueError:
        raise _Fault(f"not a number in {line.rstrip()!r}") from None


_XYZC = ((4, 18), (18, 32), (32, 46), (46, 60))


def _epoch_text(line):
    parts = line[1:].split()
    if len(parts) < 6:
        raise _Fault(f"an epoch record is '*  YYYY MM DD hh mm ss.ssssssss', got {line.rstrip()!r}")
    year, month, day, hour, minute = (int(p) for p in parts[:5])
    whole, _, frac = parts[5].partition(".")
    return f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{int(whole):02d}.{(frac or '0')[:9]}"


def read_sp3(path) -> dict:
    """The satellites' ephemerides of an SP3-c or SP3-d file (see the
    module docstring for the conversions).

    Parameters
    ----------
    path : str or os.PathLike
        The file, compressed (gzip, bzip2, xz, LZMA-alone) or not.

    Returns
    -------
    dict of str to StateVectorEphemeris
        One ephemeris per satellite with records, keyed by its id
        (``"G01"``), in ITRF, epochs in UTC, positions [m] and velocities
        [m/s] (NaN where missing, or without velocity records).

    Raises
    ------
    ValueError
        When a line is malformed, or the coordinate or time system is not
        supported; the message names the path and the line.
    OSError
        When the file cannot be read.
    """
    return read_content(read_bytes(path), os.fspath(path))


def read_content(data: bytes, where: str) -> dict:
    """`read_sp3` of a file's decompressed bytes; `where` names it in the
    messages."""
    _limits.check_lines(where, data)
    try:
        return _read(data)
    except _Fault as exc:
        raise ValueError(f"{where}: {exc}") from None


def _read(data: bytes):
    from astrovelkin.frames.frames import Frame
    from astrovelkin.io import oem
    from astrovelkin.state.ephemeris import StateVectorEphemeris

    try:
        lines = data.decode("ascii").splitlines()
    except UnicodeDecodeError as exc:
        raise _Fault(f"not ASCII text ({exc})") from None
    if not lines or lines[0][:2] not in ("#c", "#d") or len(lines[0]) < 56:
        raise _Fault("line 1: an SP3-c or SP3-d file starts with '#c' or '#d' and its header line")
    first = lines[0]
    version, with_velocity = first[1], first[2] == "V"
    system_name = first[46:51].strip()
    if not system_name.upper().startswith(_EARTH_FIXED):
        raise _Fault(
            f"line 1: the coordinate system {system_name!r} is not supported (expected an ITRF, IGS or WGS84 one)"
        )
    header = {
        "SP3_VERSION": version,
        "DATA_USED": first[40:45].strip(),
        "COORDINATE_SYSTEM": system_name,
        "ORBIT_TYPE": first[52:55].strip(),
        "AGENCY": first[56:60].strip(),
    }
    time_system, comments = "GPS", []
    satellites, seen_c = [], False
    records = {}  # satellite -> lists of (epoch index, x, y, z, clock) and velocities
    epochs = []
    for number, line in enumerate(lines[1:], start=2):
        tag = line[:2]
        try:
            if tag == "+ " and not epochs:
                body = line[9:60]
                satellites += [
                    body[k : k + 3] for k in range(0, len(body), 3) if body[k : k + 3].strip() not in ("", "0", "00")
                ]
            elif tag == "%c" and not seen_c:
                seen_c = True
                name = line[9:12].strip()
                time_system = "GPS" if name in ("", "ccc") else name
                if time_system not in _SYSTEMS:
                    raise _Fault(
                        f"the time system {time_system!r} is not supported (expected one of {', '.join(_SYSTEMS)})"
                    )
            elif tag == "/*" and not epochs:
                comments.append(line[3:].rstrip())
            elif line.startswith("*"):
                epochs.append(_epoch_text(line))
            elif line[:1] in ("P", "V") and epochs:
                sat = line[1:4]
                values = _fields(line.ljust(60), _XYZC)
                rows = records.setdefault(sat, {"P": [], "V": []})
                rows[line[0]].append((len(epochs) - 1, *values))
            elif line.startswith("EOF"):
                break
        except _Fault as exc:
            raise _Fault(f"line {number}: {exc}") from None
    if not epochs:
        raise _Fault("no epoch record ('*') in the file")
    base, offset = _SYSTEMS[time_system]
    try:
        ns = oem._parse_epochs(epochs).view(np.int64) + offset
        utc = oem._to_utc(ns, base)
    except (ValueError, oem._Malformed) as exc:
        raise _Fault(str(exc)) from None
    header["TIME_SYSTEM"] = time_system
    order = [s for s in satellites if s in records] + [s for s in records if s not in satellites]
    out = {}
    for sat in order:
        p = np.array(records[sat]["P"], dtype=np.float64).reshape(-1, 5)
        index = p[:, 0].astype(np.int64)
        r = p[:, 1:4] * _KM
        r[np.all(p[:, 1:4] == 0.0, axis=1)] = np.nan
        absent = np.all(p[:, 1:4] == 0.0, axis=1)
        clock_s = np.where((p[:, 4] >= _BAD_CLOCK) | absent, np.nan, p[:, 4] * 1e-6)
        v = np.full_like(r, np.nan)
        if with_velocity and records[sat]["V"]:
            q = np.array(records[sat]["V"], dtype=np.float64).reshape(-1, 5)
            at = np.searchsorted(index, q[:, 0].astype(np.int64))
            hit = (at < index.size) & (index[np.minimum(at, index.size - 1)] == q[:, 0])
            vel = q[hit, 1:4] / _DM_PER_M
            vel[np.all(q[hit, 1:4] == 0.0, axis=1)] = np.nan
            v[at[hit]] = vel
        eph = StateVectorEphemeris(utc[index].view("datetime64[ns]"), r, v, frame=Frame["ITRF"])
        eph.oem = {
            "header": {**header, "COMMENT": list(comments)},
            "metadata": {"OBJECT_ID": sat, "CENTER_NAME": "EARTH", "REF_FRAME": system_name, "TIME_SYSTEM": "UTC"},
            "comments": [],
            "covariance": [],
            "series": {"clock": clock_s.tolist()},
        }
        out[sat] = eph
    return out


def clock(eph) -> np.ndarray:
    """The clock offsets an SP3 file gave the ephemeris' epochs.

    Parameters
    ----------
    eph : Ephemeris
        An ephemeris, typically one of `read_sp3`.

    Returns
    -------
    numpy.ndarray
        One offset [s] per epoch, any real value or NaN where missing (all
        NaN when `eph` was not read from an SP3 file).

    Raises
    ------
    AttributeError
        When `eph` is not an ephemeris (has no ``size``); it raises nothing
        for an ephemeris.
    """
    stored = getattr(eph, "__dict__", {}).get("oem")
    series = stored.get("series", {}) if isinstance(stored, dict) else {}
    values = series.get("clock")
    if values is None or len(values) != eph.size:
        return np.full(eph.size, np.nan)
    return np.array(values, dtype=np.float64)
