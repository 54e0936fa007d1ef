"""CCSDS Orbit Ephemeris Messages (OEM, CCSDS 502.0-B), KVN and XML.

Reading gives one `StateVectorEphemeris` per segment, in file order. The
file may be compressed (gzip, bzip2, xz, LZMA-alone) and is KVN or XML by
its content, whatever its name.

- ``CENTER_NAME``: EARTH gives the package's geocentric frames; another
  centre gives a `CentredFrame` of those axes about it (GCRF, ICRF or
  EME2000 axes only), which refuses any geocentric use;
- ``REF_FRAME``: GCRF, ICRF (geocentric: the GCRF, or the ICRF frame when
  the package has one), EME2000 or J2000, TOD, MOD, TEME (each when the
  package has that frame), ITRF in any realisation (``ITRF``, ``ITRF-93``,
  ``ITRF2014``, ...) as ITRF. ``REF_FRAME_EPOCH`` with an of-date frame
  (TOD, MOD, TEME frozen at that epoch) is refused; with the others it is
  kept (it does not change their orientation);
- ``TIME_SYSTEM``: UTC, TAI, TT, GPS, TDB (the inverse of `Time.tdb`), TCG
  (IAU 2000 B1.9) or UT1 (the package's Earth-orientation model); epochs
  are converted to UTC with the leap-second table (an epoch inside a leap
  second cannot be stored and is refused); the segments of a file must share one time system. Epochs are
  ``YYYY-MM-DDThh:mm:ss[.s]`` or ``YYYY-DDDThh:mm:ss[.s]``, optionally with
  a final ``Z``, in the years 1678 to 2261 (what int64 nanoseconds hold,
  with room for the time-system offsets); others are refused, never
  wrapped;
- positions [km] and velocities [km/s] (finite numbers) become metres and
  metres per second; accelerations, when present, are ignored;
- each segment's header, metadata (with their COMMENTs), the data COMMENTs
  and its covariance matrices (6 x 6, converted to SI: the factor is 1e6 for
  every block) are kept in the instance attribute ``oem`` as JSON-ready
  values (``eph.metadata``, ``eph.covariance``; see `_carried` for how they
  travel through copies, slices and transformations).

The standard's rules are checked (`read_oem`); a malformed file, another
frame or time system raise a `ValueError` naming the path, the line (KVN)
or element (XML) and the keyword. KVN lines longer than `_limits.MAX_LINE`
characters are refused before any number is read.

Writing produces OEM version 2.0 in UTC: epochs with 6 decimals of the
second, or 9 when an epoch needs them (`epoch_digits`), positions and
velocities in km and km/s with 17 significant digits, so reading back gives
the epochs exactly and the values to within one or two units in the last
place (the km <-> m scaling rounds twice). Element and geodetic ephemerides
are written as their state vectors (``to_sv()``); frames are written by the
name the file gave them when they still stand for it (``ITRF-97``,
``J2000``), else by their own names. A segment's states must be in strictly
increasing time order, as the standard requires.
"""

from __future__ import annotations

import calendar as _calendar_module
import datetime as _dt
import io as _io
import math
import os
import re
import warnings
import xml.etree.ElementTree as ET

import numpy as np

from astrovelkin.frames.frames import Frame
from astrovelkin.io import _limits, _safexml
from astrovelkin.io._atomic import atomic_write
from astrovelkin.io._centred import INERTIAL_AXES, CentredFrame
from astrovelkin.io._compressed import read_bytes

__all__ = ["read_oem", "write_oem", "DeviationWarning"]

_KM = 1000.0
_NS = 1_000_000_000
_ITRF = re.compile(r"^ITRF(-?\d{2}|\d{4})?$")
_DOY = re.compile(r"^(\d{4})-(\d{3})T(.*)$")

_HEADER_KEYS = ("CCSDS_OEM_VERS", "CLASSIFICATION", "CREATION_DATE", "ORIGINATOR", "MESSAGE_ID")
_META_KEYS = (
    "OBJECT_NAME",
    "OBJECT_ID",
    "CENTER_NAME",
    "REF_FRAME",
    "REF_FRAME_EPOCH",
    "TIME_SYSTEM",
    "START_TIME",
    "USEABLE_START_TIME",
    "USEABLE_STOP_TIME",
    "STOP_TIME",
    "INTERPOLATION",
    "INTERPOLATION_DEGREE",
)
_META_REQUIRED = ("OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM", "START_TIME", "STOP_TIME")
_STATE_TAGS = ("X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT")
# Lower triangle of the 6 x 6 covariance, row by row, as the XML names it.
_AXES = ("X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT")
_COV_TAGS = tuple(f"C{_AXES[i]}_{_AXES[j]}" for i in range(6) for j in range(i + 1))


class _Malformed(ValueError):
    """A fault in the file, reported with its path."""


# -- the pieces common to KVN and XML ----------------------------------------


# The REF_FRAME names read, and the frame each stands for (looked up through
# Frame[...] when read, so frames added later are found). A geocentric ICRF
# is the GCRF.
_FRAME_NAMES = {
    "GCRF": "GCRF",
    "ICRF": "ICRF",
    "EME2000": "EME2000",
    "J2000": "EME2000",
    "TEME": "TEME",
    "TOD": "TOD",
    "MOD": "MOD",
}
# Frames whose orientation is of date: a REF_FRAME_EPOCH freezes them at that
# epoch, which the package's frames do not model.
_OF_DATE = ("TOD", "MOD", "TEME")


def _frame(value, frame_epoch=None, center="EARTH"):
    """The frame of a REF_FRAME (and REF_FRAME_EPOCH) about CENTER_NAME: a
    package frame for the Earth, a `CentredFrame` of inertial axes for
    another centre."""
    if center.strip().upper() != "EARTH":
        axes = _frame(value, frame_epoch)
        if getattr(axes, "name", "") not in INERTIAL_AXES:
            raise ValueError(
                f"REF_FRAME: {value!r} about CENTER_NAME {center!r} is not supported "
                "(states about another body than the Earth are read in GCRF, ICRF or EME2000 axes)"
            )
        return CentredFrame(axes, center)
    name = value.strip().upper()
    key = "ITRF" if _ITRF.match(name) else _FRAME_NAMES.get(name)
    if key is None:
        raise ValueError(
            f"REF_FRAME: {value!r} is not supported (expected GCRF, ICRF, EME2000/J2000, TOD, MOD, TEME, "
            "ITRF or ITRF-yy/ITRFyyyy)"
        )
    if frame_epoch and key in _OF_DATE:
        raise ValueError(
            f"REF_FRAME_EPOCH: {frame_epoch!r} freezes {name} at that epoch, which is not supported "
            f"(an of-date {name} frame is read only without REF_FRAME_EPOCH)"
        )
    try:
        return Frame[key]
    except KeyError:
        if key == "ICRF":
            return Frame["GCRF"]
        raise ValueError(f"REF_FRAME: {value!r} is not supported (no {key} frame is available)") from None


def _frame_keyword(frame, stored=None) -> str:
    """The REF_FRAME of `frame`: the name read from a file (`stored`) when it
    stands for that frame (an ITRF realisation, J2000, ICRF), else the frame's
    own name."""
    if stored:
        try:
            if _frame(stored) is frame:
                return stored.strip().upper()
        except ValueError:
            pass
    name = getattr(frame, "name", "")
    if name in ("GCRF", "TEME", "ITRF", "TOD", "MOD", "EME2000", "ICRF"):
        return name
    raise ValueError(f"frame {frame!r} cannot be written to an OEM (expected GCRF, ITRF, TEME, TOD, MOD or EME2000)")


_SYSTEMS = ("UTC", "TAI", "TT", "GPS", "TDB", "TCG", "UT1")


def _time_system(value):
    system = value.strip().upper()
    if system not in _SYSTEMS:
        raise ValueError(
            f"TIME_SYSTEM: {value!r} is not supported (expected one of {', '.join(_SYSTEMS)}, "
            "which convert exactly to UTC)"
        )
    return system


def _parse_epochs(texts) -> np.ndarray:
    """datetime64[ns] of OEM epoch texts (calendar or day-of-year form)."""
    try:
        _check_form(texts)
        return np.array(texts, dtype="datetime64[ns]")
    except ValueError:
        pass
    texts = [_calendar(t) for t in texts]
    _check_form(texts)
    if any(t[17:19] == "60" for t in texts):
        raise ValueError("an epoch inside a leap second (second 60) cannot be stored")
    return np.array(texts, dtype="datetime64[ns]")


def _check_form(texts):
    """Refuses what NumPy would read but an OEM epoch is not: a bare date
    or year, a time without seconds, "NaT", "now", a time zone. Only the
    layout YYYY-MM-DDThh:mm:ss[.s] is checked, on the character codes; the
    values are NumPy's to check."""
    a = np.array(texts, dtype=str)
    if a.size == 0:
        return
    width = a.dtype.itemsize // 4
    c = a.view(np.uint32).reshape(a.size, width)
    ok = np.zeros(a.size, dtype=bool)
    if width >= 19:
        digit = (c >= 48) & (c <= 57)
        ok = digit[:, [0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18]].all(axis=1)
        for i, char in ((4, "-"), (7, "-"), (10, "T"), (13, ":"), (16, ":")):
            ok &= c[:, i] == ord(char)
        year = ((c[:, 0] - 48) * 1000 + (c[:, 1] - 48) * 100 + (c[:, 2] - 48) * 10 + (c[:, 3] - 48)).astype(np.int64)
        inside = (year >= _limits.FIRST_YEAR) & (year <= _limits.LAST_YEAR)
        if ok.all() and not inside.all():
            text = texts[int(np.argmin(inside))]
            raise ValueError(
                f"{text!r} lies outside the years {_limits.FIRST_YEAR} to {_limits.LAST_YEAR} that epochs can hold"
            )
        if width > 19:
            # Nothing after the seconds, or a point and digits (then padding).
            ok &= (c[:, 19] == 0) | ((c[:, 19] == ord(".")) & (digit[:, 20:] | (c[:, 20:] == 0)).all(axis=1))
    if not ok.all():
        raise ValueError(
            f"{texts[int(np.argmin(ok))]!r} is not an epoch YYYY-MM-DDThh:mm:ss[.s] or YYYY-DDDThh:mm:ss[.s]"
        )


def _calendar(text):
    m = _DOY.match(text)
    if not m:
        return text
    year, number = int(m.group(1)), int(m.group(2))
    if not 1 <= number <= 365 + _calendar_module.isleap(year):
        raise ValueError(f"day {number} of the year {year} does not exist")
    day = _dt.date(year, 1, 1) + _dt.timedelta(days=number - 1)
    return f"{day.isoformat()}T{m.group(3)}"


# TCG - TT = L_G (TT - T0), T0 = 1977-01-01T00:00:32.184 TT (IAU 2000 B1.9).
_L_G = 6.969290134e-10
_T0_NS = int(np.datetime64("1977-01-01T00:00:32.184", "ns").astype(np.int64))
_DAY_NS = 86_400 * _NS


def _ut1_minus_utc(utc_ns: np.ndarray) -> np.ndarray:
    """UT1 - UTC [ns] from the package's Earth-orientation model."""
    from astrovelkin.frames.earth_orientation import get_earth_orientation
    from astrovelkin.time.time import Time

    model = get_earth_orientation()
    t = Time(utc_ns.view("datetime64[ns]"))
    if model._constant is not None:
        dut1 = np.full(utc_ns.shape, float(model._constant[0]))
    else:
        dut1 = np.asarray(model._values(t, t.tai(), t.tt())[0]) + np.asarray(t.tai_minus_utc())
    return np.rint(dut1 * _NS).astype(np.int64)


def _tcg_to_tt(ns: np.ndarray) -> np.ndarray:
    """TT nanoseconds of epochs read in TCG."""
    return ns - np.rint((ns - _T0_NS).astype(np.float64) * (_L_G / (1.0 + _L_G))).astype(np.int64)


def _from_tdb(ns: np.ndarray) -> np.ndarray:
    """UTC nanoseconds of epochs read in TDB, by the inverse of `Time.tdb`."""
    from astrovelkin.time.time import _JD_UNIX_EPOCH, Time

    days, rem = np.divmod(ns, _DAY_NS)
    try:
        return np.asarray(Time.from_jd(_JD_UNIX_EPOCH + days, rem / _DAY_NS, scale="tdb").int64)
    except ValueError as exc:
        raise _Malformed(f"TDB epochs: {exc}") from None


def _to_utc(ns: np.ndarray, system: str) -> np.ndarray:
    """UTC nanoseconds of epochs read in `system`."""
    if system == "UTC":
        return ns
    from astrovelkin.time.time import _TO_TAI_NS, _utc_ns_from_tai_ns

    if system == "UT1":
        utc = ns
        for _ in range(2):
            utc = ns - _ut1_minus_utc(utc)
        return utc
    if system == "TDB":
        return _from_tdb(ns)
    read = ns  # as the file gives them, for the message
    if system == "TCG":
        ns = _tcg_to_tt(ns)
    tai = ns + _TO_TAI_NS["tt" if system == "TCG" else system.lower()]
    utc, inside = _utc_ns_from_tai_ns(tai)
    if inside.any():
        raise _Malformed(
            f"the {system} epoch {_json_epoch(read[np.flatnonzero(inside)[0]])} lies inside a leap second of UTC, "
            "which cannot be stored"
        )
    return utc


def _json_epoch(ns) -> str:
    return str(np.datetime_as_string(np.int64(ns).view("datetime64[ns]"), unit="ns"))


def _segment(kind_meta, frame, header, comments, epochs_ns, values, covariance, system, cls):
    from astrovelkin.state.ephemeris import StateVectorEphemeris

    utc = _to_utc(epochs_ns, system)
    r = values[:, 0:3] * _KM
    v = values[:, 3:6] * _KM
    eph = StateVectorEphemeris(utc.view("datetime64[ns]"), r, v, frame=frame)
    for entry in covariance:
        entry["epoch"] = _json_epoch(_to_utc(np.array([entry["epoch"]], dtype=np.int64), system)[0])
    eph.oem = {"header": header, "metadata": kind_meta, "comments": comments, "covariance": covariance}
    if cls is not None:
        from astrovelkin.io import _parts
        from astrovelkin.io._concat import convert

        oem = eph.oem
        eph = _parts.build(cls, *_parts.parts(convert(eph, cls))[1:])
        eph.oem = oem
    return eph


def _covariance_matrix(values) -> list:
    m = np.zeros((6, 6))
    m[np.tril_indices(6)] = np.asarray(values, dtype=np.float64) * (_KM * _KM)
    m = m + np.tril(m, -1).T
    return m.tolist()


# -- KVN ---------------------------------------------------------------------


def _key_value(line):
    key, sep, value = line.partition("=")
    if not sep:
        return None, None
    return key.strip(), value.strip()


_MARKS = ("META_START", "META_STOP", "COVARIANCE_START", "COVARIANCE_STOP")
_LEADING = re.compile(r"[ \t]*(?:COMMENT([^\n]*))?\r?\n")


class _Text:
    """The file's text with line numbers for the messages."""

    def __init__(self, text):
        self.text = text

    def line_of(self, pos):
        return self.text.count("\n", 0, pos) + 1

    def fail(self, pos, what):
        raise _Malformed(f"line {self.line_of(pos)}: {what}")

    def lines(self, start, stop):
        """(position, stripped line) of the non-blank lines in [start, stop)."""
        pos = start
        for line in self.text[start:stop].split("\n"):
            if line.strip():
                yield pos, line.strip()
            pos += len(line) + 1


def _keywords(src, start, stop, allowed, where, rules):
    """The keyword values between start and stop (COMMENTs as a list under
    "COMMENT"): a keyword outside `allowed` is refused; a repeated keyword or
    a COMMENT after the first keyword are deviations from the standard."""
    values = {"COMMENT": []}
    for pos, line in src.lines(start, stop):
        if line.startswith("COMMENT"):
            if len(values) > 1 + ("CCSDS_OEM_VERS" in values):
                rules.deviate(f"line {src.line_of(pos)}", f"a COMMENT may only open the {where}")
            values["COMMENT"].append(line[7:].strip())
            continue
        key, value = _key_value(line)
        if key not in allowed:
            src.fail(pos, f"unexpected {where} line {line!r}")
        if key in values:
            rules.deviate(f"line {src.line_of(pos)}", f"{key} is repeated (each keyword appears once in the {where})")
        values[key] = value
    return values


def _find_marks(text):
    """(keyword, start, end) of the lines that hold only a block keyword, in
    file order (str.find, which is much faster than a multiline regex over
    a large data block)."""
    marks = []
    for word in _MARKS:
        pos = text.find(word)
        while pos >= 0:
            begin = text.rfind("\n", 0, pos) + 1
            end = text.find("\n", pos)
            end = len(text) if end < 0 else end
            if text[begin:end].strip() == word:
                marks.append((word, begin, end))
            pos = text.find(word, pos + len(word))
    marks.sort(key=lambda m: m[1])
    return marks


def _read_kvn(text, rules):
    """(metadata, header, comments, epochs, values, covariance blocks,
    locate) per segment, `locate(i)` naming the line of state i; raises
    _Malformed with the line number."""
    src = _Text(text)
    marks = _find_marks(text)
    first = next(((pos, line) for pos, line in src.lines(0, len(text))), None)
    if first is None or _key_value(first[1])[0] != "CCSDS_OEM_VERS":
        src.fail(first[0] if first else 0, "an OEM starts with CCSDS_OEM_VERS")
    head_end = marks[0][1] if marks else len(text)
    header = _keywords(src, 0, head_end, _HEADER_KEYS, "header", rules)
    if header.get("CCSDS_OEM_VERS", "").split(".")[0] not in ("1", "2", "3"):
        raise _Malformed(f"CCSDS_OEM_VERS: {header.get('CCSDS_OEM_VERS')!r} is not supported")
    if not marks:
        raise _Malformed("no segment (META_START) in the file")
    segments = []
    k = 0
    while k < len(marks):
        name, pos, end = marks[k]
        if name != "META_START":
            src.fail(pos, f"expected META_START, got {name}")
        if k + 1 >= len(marks) or marks[k + 1][0] != "META_STOP":
            src.fail(pos, "META_START without META_STOP")
        meta_stop = marks[k + 1]
        meta = _keywords(src, end, meta_stop[1], _META_KEYS, "metadata", rules)
        for key in _META_REQUIRED:
            if key not in meta:
                src.fail(meta_stop[1], f"the metadata lack {key}")
        k += 2
        data_end = marks[k][1] if k < len(marks) else len(text)
        comments, data_start = _leading_comments(text, meta_stop[2], data_end)
        covariance = []
        if k < len(marks) and marks[k][0] == "COVARIANCE_START":
            if k + 1 >= len(marks) or marks[k + 1][0] != "COVARIANCE_STOP":
                src.fail(marks[k][1], "COVARIANCE_START without COVARIANCE_STOP")
            covariance = _covariance_kvn(src, marks[k][2], marks[k + 1][1], rules)
            k += 2
            trailing = next(src.lines(marks[k - 1][2], marks[k][1] if k < len(marks) else len(text)), None)
            if trailing is not None:
                src.fail(trailing[0], f"unexpected line after COVARIANCE_STOP: {trailing[1]!r}")
        segments.append([meta, header, comments, (data_start, data_end), None, covariance, None])
    _data_blocks(src, segments)
    return [tuple(seg) for seg in segments]


# A blank line inside a data block (a line break, spaces, the next break).
_BLANK = re.compile(r"\n[ \t\r]*(?=\n)")


def _data_blocks(src, segments):
    """The epochs and states of every segment's data block, parsed in one
    pass over their lines joined together (one reader call however many
    segments); a fault sends each block to `_data_block`, which names the
    line."""
    chunks = [src.text[start:stop].strip() for start, stop in (seg[3] for seg in segments)]
    counts = [chunk.count("\n") + 1 - len(_BLANK.findall(chunk)) if chunk else 0 for chunk in chunks]
    parsed = _parse_states("\n".join(c for c in chunks if c), sum(counts))
    offset = 0
    for seg, count in zip(segments, counts, strict=True):
        start, stop = seg[3]
        if parsed is None:
            seg[3], seg[4] = _data_block(src, start, stop)
        else:
            seg[3], seg[4] = parsed[0][offset : offset + count], parsed[1][offset : offset + count]
            offset += count
        seg[6] = _state_lines(src, start, stop)


def _state_lines(src, start, stop):
    """A function giving the line number of the i-th state of a block."""

    def locate(i):
        for n, (pos, _line) in enumerate(src.lines(start, stop)):
            if n == i:
                return f"line {src.line_of(pos)}"
        return f"line {src.line_of(stop)}"

    return locate


def _parse_states(chunk, expected):
    """(epochs, N x 6 states) of well-formed state lines, or None when any
    line is not (then the caller looks for the faulty line)."""
    if expected == 0:
        return np.zeros(0, dtype=np.int64), np.zeros((0, 6))
    import pandas as pd

    try:
        table = pd.read_csv(_io.StringIO(chunk), sep=r"\s+", header=None, engine="c", dtype={0: str}, na_filter=False)
        if table.shape[1] not in (7, 10) or table.shape[0] != expected:
            raise ValueError("field count")
        values = table.iloc[:, 1:7].to_numpy(dtype=np.float64)
        if not np.isfinite(values).all():
            raise ValueError("a value is not finite")
        if table.shape[1] == 10:
            # Short lines are filled with NaN: a line holds all three
            # accelerations or none.
            given = np.isfinite(table.iloc[:, 7:10].to_numpy(dtype=np.float64))
            if not (given.all(axis=1) | ~given.any(axis=1)).all():
                raise ValueError("field count")
        epochs = table[0].tolist()
        if "Z" in chunk:
            epochs = [t.rstrip("Z") for t in epochs]
        ns = _parse_epochs(epochs).view(np.int64)
    except (ValueError, TypeError, pd.errors.ParserError):
        return None
    return ns, values


def _leading_comments(text, pos, stop):
    """The COMMENT lines (and blank lines) that open a data section."""
    comments = []
    if text.startswith("\n", pos):
        pos += 1
    elif text.startswith("\r\n", pos):
        pos += 2
    while pos < stop:
        m = _LEADING.match(text, pos, stop)
        if not m:
            break
        if m.group(1) is not None:
            comments.append(m.group(1).strip())
        pos = m.end()
    return comments, pos


def _data_block(src, start, stop):
    """Epochs (int64 ns, in the file's time system) and the N x 6 states of
    the state lines between start and stop; names the faulty line."""
    chunk = src.text[start:stop].strip()
    parsed = _parse_states(chunk, chunk.count("\n") + 1 - len(_BLANK.findall(chunk)) if chunk else 0)
    return _diagnose(src, start, stop) if parsed is None else parsed


def _diagnose(src, start, stop):
    """Reads the state lines one by one: names the first faulty line, or
    returns the states when every line is sound."""
    epochs, rows = [], []
    for pos, line in src.lines(start, stop):
        fields = line.split()
        if len(fields) not in (7, 10):
            src.fail(pos, f"a state line holds an epoch and 6 (or 9) numbers, got {len(fields)} fields")
        try:
            rows.append([float(x) for x in fields[1:7]])
            [float(x) for x in fields[7:]]
        except ValueError as exc:
            src.fail(pos, f"not a number ({exc})")
        if not all(math.isfinite(x) for x in rows[-1]):
            src.fail(pos, f"a state value is not finite: {line!r}")
        try:
            epochs.append(_parse_epochs([fields[0].rstrip("Z")]).view(np.int64)[0])
        except ValueError as exc:
            src.fail(pos, f"invalid epoch {fields[0]!r} ({exc})")
    return np.array(epochs, dtype=np.int64), np.array(rows, dtype=np.float64).reshape(-1, 6)


def _covariance_kvn(src, start, stop, rules):
    """The covariance blocks between start and stop: 21 numbers each, in
    rows of 1 to 6 (the lower triangle row by row; another layout of the 21
    numbers is a deviation)."""
    blocks = []
    current = None
    numbers = []
    rows = []
    last = start

    def close(pos):
        if current is not None:
            if len(numbers) != 21:
                src.fail(pos, f"a covariance block holds 21 numbers (lower triangle), got {len(numbers)}")
            if [n for _, n in rows] != [1, 2, 3, 4, 5, 6]:
                bad = next((p for (p, n), k in zip(rows, range(1, 7), strict=False) if n != k), rows[-1][0])
                rules.deviate(
                    f"line {src.line_of(bad)}",
                    "the covariance is given as the lower triangle in rows of 1 to 6 numbers",
                )
            current["matrix"] = _covariance_matrix(numbers)
            blocks.append(current)

    for pos, line in src.lines(start, stop):
        last = pos
        if line.startswith("COMMENT"):
            continue
        key, value = _key_value(line)
        if key == "EPOCH":
            close(pos)
            try:
                epoch = _parse_epochs([value.rstrip("Z")]).view(np.int64)[0]
            except ValueError as exc:
                src.fail(pos, f"invalid covariance epoch {value!r} ({exc})")
            current, numbers, rows = {"epoch": epoch, "frame": None}, [], []
        elif key == "COV_REF_FRAME":
            if current is None:
                src.fail(pos, "COV_REF_FRAME before EPOCH")
            current["frame"] = value
        elif key is None:
            if current is None:
                src.fail(pos, "covariance values before EPOCH")
            try:
                row = [float(x) for x in line.split()]
            except ValueError as exc:
                src.fail(pos, f"not a number ({exc})")
            numbers.extend(row)
            rows.append((pos, len(row)))
        else:
            src.fail(pos, f"unexpected covariance line {line!r}")
    close(last)
    return blocks


# -- XML ---------------------------------------------------------------------


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _children(element):
    return [(_local(child.tag), child) for child in element]


def _text(element):
    return (element.text or "").strip()


def parse_xml(data: bytes):
    """The root element of an XML document, parsed without expanding entities
    or reading anything the document names (see `_safexml`): a DTD, an
    entity or an external reference raise _Malformed, as does XML that is
    not well-formed."""
    try:
        return _safexml.parse(data)
    except ET.ParseError as exc:
        raise _Malformed(f"not well-formed XML ({exc})") from None
    except _safexml.UnsafeXML as exc:
        raise _Malformed(f"XML entities and external references are refused ({exc})") from None


def _named_values(element, where, rules):
    """The child elements' texts by tag (COMMENTs as a list under "COMMENT"),
    with the rules of `_keywords`."""
    values = {"COMMENT": []}
    for key, item in _children(element):
        if key == "COMMENT":
            if len(values) > 1:
                rules.deviate(f"<{where}>", f"a <COMMENT> may only open the {where}")
            values["COMMENT"].append(_text(item))
            continue
        if key in values:
            rules.deviate(f"<{where}>", f"<{key}> is repeated (each keyword appears once in the {where})")
        values[key] = _text(item)
    return values


def _state_vectors(items, number):
    """Epoch texts and N x 6 values of <stateVector> elements: their children
    in the order the schema gives (EPOCH, X ... Z_DOT, optional
    accelerations) are read by position, any other layout by name."""
    epochs, rows = [], []
    for item in items:
        children = list(item)
        if len(children) in (7, 10) and all(_local(c.tag) == t for c, t in zip(children, _VECTOR_TAGS, strict=False)):
            epochs.append(children[0].text)
            rows.append([c.text for c in children[1:7]])
            continue
        fields = {k: _text(e) for k, e in _children(item)}
        try:
            epochs.append(fields["EPOCH"])
            rows.append([fields[t] for t in _STATE_TAGS])
        except KeyError as exc:
            raise _Malformed(f"segment {number}: a <stateVector> lacks <{exc.args[0]}>") from None
    try:
        values = np.array(rows, dtype=str).reshape(-1, 6).astype(np.float64)
    except ValueError as exc:
        raise _Malformed(f"segment {number}: a state value is not a number ({exc})") from None
    return [(t or "").strip().rstrip("Z") for t in epochs], values


_VECTOR_TAGS = ("EPOCH", *_STATE_TAGS)
# The tags of a <stateVector> in the schema's layout, without prefixes or
# attributes, in document order: without and with the accelerations.
_PLAIN = {
    with_accelerations: (
        b"stateVector",
        *(t.encode() for t in _VECTOR_TAGS),
        *(b"X_DDOT", b"Y_DDOT", b"Z_DDOT")[: 3 * with_accelerations],
    )
    for with_accelerations in (False, True)
}
# The bytes read: " " for white space, "\n" for the mark of a vector's end.
_SPACED = bytes.maketrans(b"\t\r\n<\x00", b"    \n")


def _plain_vectors(data: bytes, first: int, end: int):
    """(epochs, N x 6 states) of data[first:end], a stretch of <stateVector>
    elements of the plain layout (`_PLAIN`, every vector with or every vector
    without the accelerations) and white space, or None for any other
    content.

    The check is on the bytes, with NumPy. The stretch is cut at each "<"
    and ">" into markup, element texts (after an opening tag of the layout)
    and the gaps between elements. It holds no reference ("&"), each "<"
    is closed by a ">" before the next "<", the markup is exactly the
    layout once per vector, and the gaps are white space (the count of
    other bytes is that of the markup and the texts). The texts, each with
    the "<" that ends it as a separator, are then read as KVN state lines
    are, one line per vector."""
    tags = _PLAIN[data.find(b"<X_DDOT>", first, data.find(b"</stateVector>", first, end)) >= 0]
    if data.find(b"&", first, end) >= 0:
        return None
    a = np.frombuffer(data, dtype=np.uint8, count=end - first, offset=first)
    # Each "<" closed by a ">" before the next "<": the two alternate.
    marks = np.flatnonzero((a == ord("<")) | (a == ord(">")))
    opening, closing = marks[0::2], marks[1::2]
    per_vector = 2 * len(tags)
    count = opening.size // per_vector
    if count == 0 or marks.size != 2 * count * per_vector:
        return None
    if not ((a[opening] == ord("<")).all() and (a[closing] == ord(">")).all()):
        return None
    # The markup: each tag of the exact length of its tag in the layout,
    # then its bytes, compared 8 at a time (its first and its last 8 bytes,
    # masked to the tag where it is shorter).
    raw = (
        [b"<stateVector>"] + [f"<{e}{t.decode()}>".encode() for t in tags[1:] for e in ("", "/")] + [b"</stateVector>"]
    )
    size = np.array([len(t) for t in raw])
    if not (np.diff(marks)[0::2].reshape(count, per_vector) == size - 1).all():
        return None
    words = np.lib.stride_tricks.as_strided(a, shape=(a.size - 7, 8), strides=(1, 1)).view(np.uint64)[:, 0]
    at = opening.reshape(count, per_vector)
    for offset, pattern in ((0, [t[:8] for t in raw]), (np.maximum(size - 8, 0), [t[-8:] for t in raw])):
        mask = np.frombuffer(b"".join(b"\xff" * len(t) + bytes(8 - len(t)) for t in pattern), np.uint64)
        expected = np.frombuffer(b"".join(t + bytes(8 - len(t)) for t in pattern), np.uint64)
        if not ((words[at + offset] & mask) == expected).all():
            return None
    # The texts, each with the "<" that ends it: the runs of bytes from
    # the end of an opening tag to the "<" of its closing one. Tag j of a
    # vector (0 the opening <stateVector>) is followed by a text when j is
    # odd and not the last.
    j = np.arange(per_vector)
    text = np.tile((j % 2 == 1) & (j < per_vector - 1), count)
    start = opening + np.roll(text, 1)  # a text keeps the "<" that ends it
    lengths = np.empty(2 * opening.size, dtype=np.int64)
    lengths[0::2] = closing - start + 1
    lengths[1::2] = np.append(start[1:], a.size) - closing - 1
    codes = np.zeros(2 * opening.size, dtype=bool)
    codes[1::2] = text
    texts = a[np.repeat(codes, lengths)]
    seen, held = _not_white(a), _not_white(texts)
    if seen is None or held is None or seen != (size.sum() - len(tags) + 1) * count + held:
        return None
    # The "<" after the last text of each vector marks the vector's end.
    ends = np.flatnonzero(texts == ord("<"))[per_vector // 2 - 2 :: per_vector // 2 - 1]
    texts[ends] = 0
    return _parse_states(texts.tobytes().translate(_SPACED).decode("ascii", "replace"), count)


def _not_white(a: np.ndarray):
    """The number of bytes of `a` that are not XML white space, or None when
    `a` holds a control character other than a tab, CR or LF (which XML
    does not allow)."""
    control = np.count_nonzero(a < 32)
    # Files break lines with LF alone: the other counts are rarely needed.
    for c in (10, 9, 13):
        if control:
            control -= np.count_nonzero(a == c)
    return None if control else int(np.count_nonzero(a > 32))


def _segment_starts(data: bytes) -> list:
    """The positions of the <segment> tags (bytes.find: a regular expression
    takes longer over a large document)."""
    starts = []
    pos = data.find(b"<segment")
    while pos >= 0:
        if data[pos + 8 : pos + 9] in (b">", b" ", b"\t", b"\r", b"\n"):
            starts.append(pos)
        pos = data.find(b"<segment", pos + 8)
    return starts


def _cut_vectors(data: bytes):
    """(the document without its state vectors, {segment index: (epochs,
    N x 6 states, whether a <COMMENT> follows the states)}), or (None, {})
    unless each segment's states are a stretch that `_plain_vectors` reads.
    The stretch then holds no markup but those elements and no references,
    so the document is safe and well-formed when the rest is: the caller
    checks the rest with `_safexml`."""
    if b"<stateVector" not in data:
        return None, {}
    bounds = _segment_starts(data) + [len(data)]
    found, pieces, pos = {}, [], 0
    for index in range(len(bounds) - 1):
        lo, hi = bounds[index], bounds[index + 1]
        first = data.find(b"<stateVector", lo, hi)
        if first < 0:
            continue
        end = data.rfind(b"</stateVector>", lo, hi) + len(b"</stateVector>")
        states = _plain_vectors(data, first, end) if end > first else None
        if states is None:
            return None, {}
        pieces.append(data[pos:first])
        pos = end
        late = data.find(b"<COMMENT", end, hi) >= 0
        found[index] = (*states, late)
    return b"".join([*pieces, data[pos:]]), found


def _read_xml(data: bytes, rules):
    skeleton, cut = _cut_vectors(data)
    root = parse_xml(data if skeleton is None else skeleton)
    body = next((child for tag, child in _children(root) if tag == "body"), None)
    if cut and (body is None or sum(tag == "segment" for tag, _ in _children(body)) != len(cut)):
        # Segments the byte scan did not place (one without states, or text
        # that looks like a segment tag): the whole tree instead.
        cut, root = {}, parse_xml(data)
    if _local(root.tag) != "oem":
        raise _Malformed(f"the root element is <{_local(root.tag)}>, expected <oem>")
    header = {"COMMENT": [], "CCSDS_OEM_VERS": root.get("version", "")}
    body = None
    for tag, child in _children(root):
        if tag == "header":
            header.update(_named_values(child, "header", rules))
        elif tag == "body":
            body = child
    if body is None:
        raise _Malformed("no <body> element")
    segments = []
    for number, (tag, segment) in enumerate(_children(body), start=1):
        if tag != "segment":
            continue
        parts = dict(_children(segment))
        if "metadata" not in parts or "data" not in parts:
            raise _Malformed(f"segment {number}: needs <metadata> and <data>")
        meta = _named_values(parts["metadata"], "metadata", rules)
        for key in _META_REQUIRED:
            if key not in meta:
                raise _Malformed(f"segment {number}: the metadata lack <{key}>")
        comments, vectors, covariance = [], [], []
        for key, item in _children(parts["data"]):
            if key == "COMMENT":
                if vectors or covariance:
                    rules.deviate(f"segment {number}: <data>", "a <COMMENT> may only open the data")
                comments.append(_text(item))
            elif key == "stateVector":
                vectors.append(item)
            elif key == "covarianceMatrix":
                fields = {k: _text(e) for k, e in _children(item)}
                try:
                    block = {
                        "epoch": fields["EPOCH"],
                        "frame": fields.get("COV_REF_FRAME"),
                        "matrix": [fields[t] for t in _COV_TAGS],
                    }
                except KeyError as exc:
                    raise _Malformed(f"segment {number}: a <covarianceMatrix> lacks <{exc.args[0]}>") from None
                covariance.append(block)
        if number - 1 in cut:
            ns, values, late = cut[number - 1]
            if late:
                rules.deviate(f"segment {number}: <data>", "a <COMMENT> may only open the data")
        else:
            epochs, values = _state_vectors(vectors, number)
            if not np.isfinite(values).all():
                raise _Malformed(f"segment {number}: a state value is not finite")
            try:
                ns = _parse_epochs(epochs).view(np.int64)
            except ValueError as exc:
                raise _Malformed(f"segment {number}: {exc}") from None
        try:
            for block in covariance:
                block["epoch"] = _parse_epochs([block["epoch"].rstrip("Z")]).view(np.int64)[0]
                block["matrix"] = _covariance_matrix([float(x) for x in block["matrix"]])
        except ValueError as exc:
            raise _Malformed(f"segment {number}: {exc}") from None

        def locate(i, number=number):
            return f"segment {number}, <stateVector> {i + 1}"

        segments.append((meta, header, comments, ns, values, covariance, locate))
    if not segments:
        raise _Malformed("no <segment> in the file")
    return segments


# -- the rules of the standard -----------------------------------------------


class DeviationWarning(UserWarning):
    """A file departs from the standard in a way `strict=False` reads past."""


class _Rules:
    """Deviations from the standard: raised (strict) or collected to be
    issued as warnings once the file is read."""

    def __init__(self, strict):
        self.strict = bool(strict)
        self.deviations = []

    def deviate(self, where, rule):
        if self.strict:
            raise _Malformed(f"{where}: {rule} (strict=False reads it with a warning)")
        self.deviations.append(f"{where}: {rule}")


def _span_epoch(meta, key):
    text = meta.get(key)
    if text is None:
        return None
    try:
        return int(_parse_epochs([text.strip().rstrip("Z")]).view(np.int64)[0])
    except ValueError as exc:
        raise _Malformed(f"{key}: invalid epoch {text!r} ({exc})") from None


_SPAN_KEYS = ("START_TIME", "USEABLE_START_TIME", "USEABLE_STOP_TIME", "STOP_TIME")


def _spans(metas) -> list:
    """{key: epoch ns} of the span keywords of each metadata, parsed at once
    (one parse per segment costs more than the segment's states)."""
    texts = [
        (i, key, meta[key].strip().rstrip("Z")) for i, meta in enumerate(metas) for key in _SPAN_KEYS if key in meta
    ]
    out = [{} for _ in metas]
    try:
        values = _parse_epochs([t for _, _, t in texts]).view(np.int64).tolist()
    except ValueError:
        for i, meta in enumerate(metas):
            out[i] = {key: _span_epoch(meta, key) for key in _SPAN_KEYS if key in meta}
        return out
    for (i, key, _), value in zip(texts, values, strict=True):
        out[i][key] = value
    return out


_SPAN_SLACK_NS = 1000


def _check_segment(number, span, ns, locate, rules) -> bool:
    """The standard's rules on a segment's epochs (in its time system, `span`
    as `_spans` gives it); False when the segment holds no state (and so is
    left out)."""
    start, stop = span["START_TIME"], span["STOP_TIME"]
    useable = span.get("USEABLE_START_TIME"), span.get("USEABLE_STOP_TIME")
    where = f"segment {number}"
    if stop < start:
        rules.deviate(where, "STOP_TIME is before START_TIME")
    if useable[0] is not None and useable[1] is not None and useable[1] < useable[0]:
        rules.deviate(where, "USEABLE_STOP_TIME is before USEABLE_START_TIME")
    for key, value in zip(("USEABLE_START_TIME", "USEABLE_STOP_TIME"), useable, strict=True):
        if value is not None and not start <= value <= stop:
            rules.deviate(where, f"{key} lies outside START_TIME to STOP_TIME")
    if ns.size == 0:
        rules.deviate(where, "the segment holds no state")
        return False
    # Tools write epochs to different numbers of digits: a state within a
    # microsecond of the span (its STOP_TIME rounded to microseconds, the
    # states to nanoseconds) lies inside it as far as the file can say.
    outside = np.flatnonzero((ns < start - _SPAN_SLACK_NS) | (ns > stop + _SPAN_SLACK_NS))
    if outside.size:
        rules.deviate(locate(int(outside[0])), "a state lies outside the segment's START_TIME to STOP_TIME")
    # A repeated epoch (files repeat the last state of a segment) is read;
    # an epoch before the previous one is out of order.
    unordered = np.flatnonzero(np.diff(ns) < 0)
    if unordered.size:
        rules.deviate(locate(int(unordered[0]) + 1), "the states are not in time order")
    return True


# -- public functions --------------------------------------------------------


def _detect(data: bytes) -> str:
    return "xml" if data[:64].lstrip(b"\xef\xbb\xbf").lstrip().startswith(b"<") else "kvn"


def read_oem(path, format=None, cls=None, strict=True) -> list:
    """The segments of the OEM at `path`, one ephemeris each, in file order.

    The file may be compressed (gzip, bzip2, xz, LZMA-alone: found by its
    content, whatever its name). `format` is ``"kvn"`` or ``"xml"`` (default:
    by content). `cls` (a concrete ephemeris class or subclass) converts each
    segment to that class (see `concatenate` for the conversions).

    `strict` (default True) refuses a departure from the standard with a
    ValueError naming the line (KVN) or element (XML) and the rule: a
    repeated keyword, a COMMENT after the first keyword of a section, a state
    outside START_TIME to STOP_TIME or out of time order (a repeated epoch is
    read), a segment without states, a USEABLE_START_TIME/USEABLE_STOP_TIME
    reversed or outside START_TIME to STOP_TIME, a covariance not in rows of
    1 to 6 numbers. `strict=False` reads such a file, leaving out
    segments without states, and issues one `DeviationWarning` per
    departure. Faults that leave nothing to read (a malformed line, an
    unknown keyword, frame or time system) raise in either case."""
    if format not in (None, "kvn", "xml"):
        raise ValueError(f"format must be 'kvn' or 'xml', got {format!r}")
    out, deviations = read_content(read_bytes(path), os.fspath(path), format, cls, strict)
    for deviation in deviations:
        warnings.warn(deviation, DeviationWarning, stacklevel=2)
    return out


def read_content(data: bytes, where: str, format=None, cls=None, strict=True):
    """(segments, deviation texts) of an OEM's decompressed bytes (see
    `read_oem`); `where` names the file in the messages."""
    fmt = format or _detect(data)
    rules = _Rules(strict)
    if fmt == "kvn":
        # A long line is refused before the number reader spends time on it.
        _limits.check_lines(where, data)
    try:
        if fmt == "xml":
            segments = _read_xml(data, rules)
        else:
            try:
                text = data.decode("utf-8-sig")
            except UnicodeDecodeError as exc:
                raise _Malformed(f"not UTF-8 text ({exc})") from None
            segments = _read_kvn(text, rules)
        systems = [_time_system(seg[0]["TIME_SYSTEM"]) for seg in segments]
        if len(set(systems)) > 1:
            other = next(i for i, s in enumerate(systems) if s != systems[0])
            raise _Malformed(
                f"TIME_SYSTEM: segment {other + 1} is in {systems[other]} and segment 1 in {systems[0]}; "
                "the segments of one file must share one time system"
            )
        out = []
        spans = _spans([seg[0] for seg in segments])
        for number, (meta, header, comments, ns, values, covariance, locate) in enumerate(segments, start=1):
            frame = _frame(meta["REF_FRAME"], meta.get("REF_FRAME_EPOCH"), meta["CENTER_NAME"])
            if not _check_segment(number, spans[number - 1], ns, locate, rules):
                continue
            # Each segment gets its own copy of the header (its COMMENT list included).
            own_header = {k: list(v) if isinstance(v, list) else v for k, v in header.items()}
            out.append(_segment(meta, frame, own_header, comments, ns, values, covariance, systems[0], cls))
    except ValueError as exc:  # the file's faults and refused keywords, with the path
        raise ValueError(f"{where}: {exc}") from None
    return out, [f"{where}: {deviation}" for deviation in rules.deviations]


def _as_state_vectors(eph):
    from astrovelkin.io._parts import kind_of

    kind = kind_of(type(eph)).__name__
    return eph if kind == "StateVectorEphemeris" else eph.to_sv()


def _segment_info(eph, object_name, object_id):
    stored = getattr(eph, "__dict__", {}).get("oem")
    # An attribute of that name that is no dict is not this module's. A dict
    # is taken as read_oem makes it: other contents would be written as
    # garbage (a string's letters as comments) or fail midway.
    stored = stored if isinstance(stored, dict) else {}
    meta = stored.get("metadata", {})
    _expect(meta, dict, "a dict under 'metadata'")
    _expect(meta.get("COMMENT", []), (list, tuple), "a list under 'metadata', 'COMMENT'")
    _expect(stored.get("comments", []), (list, tuple), "a list under 'comments'")
    covariance = stored.get("covariance", [])
    _expect(covariance, (list, tuple), "a list under 'covariance'")
    for block in covariance:
        _expect(block, dict, "a dict per covariance entry")
        if not {"epoch", "matrix"} <= set(block):
            raise TypeError(
                "the attribute 'oem' must be as read_oem makes it: a covariance entry "
                f"has 'epoch' and 'matrix', got the keys {sorted(block)}"
            )
    return (
        meta.get("OBJECT_NAME", object_name),
        meta.get("OBJECT_ID", object_id),
        list(meta.get("COMMENT", [])),
        list(stored.get("comments", [])),
        list(covariance),
    )


def _expect(value, kind, what):
    if not isinstance(value, kind):
        raise TypeError(
            f"the attribute 'oem' must be as read_oem makes it: {what} expected, got {type(value).__name__}"
        )


def _numbers(a: np.ndarray) -> list:
    return [repr(x) for x in a.tolist()]


def _covariance_rows(block):
    m = np.asarray(block["matrix"], dtype=np.float64) / (_KM * _KM)
    if m.shape != (6, 6):
        raise ValueError(f"a covariance matrix must be 6 x 6, got shape {m.shape}")
    return [[repr(float(m[i, j])) for j in range(i + 1)] for i in range(6)]


def write_oem(
    path,
    ephemerides,
    format=None,
    originator="astrovelkin",
    object_name="UNKNOWN",
    object_id="UNKNOWN",
    sync=False,
    epoch_digits=None,
) -> None:
    """Writes `ephemerides` (one or a sequence) to `path` as an OEM 2.0, one
    segment each, in KVN or XML (`format` ``"kvn"``/``"xml"``, default by
    suffix: ``.xml`` is XML, anything else KVN).

    What an ephemeris kept from a read OEM is written back: OBJECT_NAME,
    OBJECT_ID, the centre, the frame's name as the file gave it (an ITRF
    realisation, J2000), REF_FRAME_EPOCH, the useable span (converted to
    UTC, within the states' span), INTERPOLATION and its degree, comments and
    covariance; otherwise `object_name` and `object_id` are used and frames
    are written by their own names (GCRF, EME2000, ITRF, TEME, TOD, MOD).
    Epochs are UTC with `epoch_digits` decimals of the second (0 to 9,
    rounded to the nearest; default 6, or 9 when an epoch is not a whole
    microsecond, so that readers that stop at microseconds read the common
    case and no epoch is changed). Names must be one line without control
    characters (ValueError); a comment of several lines becomes several
    COMMENT lines. The file is replaced atomically (`sync`: flushed to the
    disk first)."""
    from astrovelkin.state.ephemeris import Ephemeris

    if isinstance(ephemerides, Ephemeris):
        ephemerides = [ephemerides]
    ephemerides = list(ephemerides)
    if not ephemerides:
        raise ValueError("write_oem needs at least one ephemeris")
    fmt = format or ("xml" if os.fspath(path).lower().endswith(".xml") else "kvn")
    if fmt not in ("kvn", "xml"):
        raise ValueError(f"format must be 'kvn' or 'xml', got {format!r}")
    if epoch_digits is not None and (
        isinstance(epoch_digits, bool) or not isinstance(epoch_digits, int) or not 0 <= epoch_digits <= 9
    ):
        raise ValueError(f"epoch_digits must be an integer from 0 to 9, got {epoch_digits!r}")
    segments = []
    for eph in ephemerides:
        if not isinstance(eph, Ephemeris):
            raise TypeError(f"write_oem expects ephemerides, got {type(eph).__name__}")
        sv = _as_state_vectors(eph)
        if sv.size == 0:
            raise ValueError("an OEM segment needs at least one state")
        ns = np.asarray(sv.epoch.int64).reshape(-1)
        if np.any(np.diff(ns) <= 0):
            raise ValueError(
                "the states of an OEM segment must be in strictly increasing time order "
                "(concatenate(..., unique=True) drops repeated epochs)"
            )
        name, oid, meta_comments, comments, covariance = _segment_info(eph, object_name, object_id)
        digits = epoch_digits if epoch_digits is not None else 6 if not np.any(ns % 1000) else 9
        stored = getattr(eph, "__dict__", {}).get("oem")
        meta = stored.get("metadata", {}) if isinstance(stored, dict) else {}
        segments.append(
            {
                "epochs": _epoch_texts(ns, digits),
                "r": np.asarray(sv.r) / _KM,
                "v": np.asarray(sv.v) / _KM,
                "name": _one_line("OBJECT_NAME", name),
                "id": _one_line("OBJECT_ID", oid),
                "meta": _metadata_lines(sv.frame, meta, ns, digits),
                "meta_comments": _comment_lines(meta_comments),
                "comments": _comment_lines(comments),
                "covariance": [
                    dict(b, epoch=_epoch_texts(_parse_epochs([b["epoch"]]).view(np.int64), digits)[0])
                    for b in covariance
                ],
            }
        )
    originator = _one_line("ORIGINATOR", originator)
    created = _dt.datetime.now(_dt.UTC).strftime("%Y-%m-%dT%H:%M:%S.%f")
    writer = _write_xml if fmt == "xml" else _write_kvn
    with atomic_write(path, "w", sync=sync) as f:
        writer(f, segments, created, originator)


def _epoch_texts(ns: np.ndarray, digits=9) -> list:
    """ISO texts of UTC epochs with `digits` decimals of the second (rounded)."""
    step = 10 ** (9 - digits)
    rounded = (ns + step // 2) // step * step if step > 1 else ns
    texts = np.datetime_as_string(rounded.view("datetime64[ns]"), unit="ns")
    return [t[: 20 + digits] if digits else t[:19] for t in texts.tolist()]


def _metadata_lines(frame, meta, ns, digits) -> list:
    """(keyword, text) of a segment's metadata after OBJECT_NAME and OBJECT_ID."""
    if isinstance(frame, CentredFrame):
        center, axes = frame.center, frame.axes
    else:
        center, axes = "EARTH", frame
    ref = _frame_keyword(axes, meta.get("REF_FRAME"))
    first, last = _epoch_texts(ns[[0, -1]], digits)
    lines = [("CENTER_NAME", _one_line("CENTER_NAME", center)), ("REF_FRAME", ref)]
    if meta.get("REF_FRAME_EPOCH") and ref == str(meta.get("REF_FRAME", "")).strip().upper():
        lines.append(("REF_FRAME_EPOCH", _one_line("REF_FRAME_EPOCH", meta["REF_FRAME_EPOCH"])))
    lines += [("TIME_SYSTEM", "UTC"), ("START_TIME", first)]
    stop = [("STOP_TIME", last)]
    try:
        system = _time_system(meta.get("TIME_SYSTEM", "UTC"))
        for key in ("USEABLE_START_TIME", "USEABLE_STOP_TIME"):
            at = _span_epoch(meta, key)
            if at is not None:
                at = min(max(int(_to_utc(np.array([at], dtype=np.int64), system)[0]), int(ns[0])), int(ns[-1]))
                (lines if key == "USEABLE_START_TIME" else stop).insert(
                    0, (key, _epoch_texts(np.array([at]), digits)[0])
                )
    except (ValueError, _Malformed) as exc:
        raise ValueError(f"the stored metadata cannot be written: {exc}") from None
    lines += stop
    for key in ("INTERPOLATION", "INTERPOLATION_DEGREE"):
        if meta.get(key):
            lines.append((key, _one_line(key, meta[key])))
    return lines


def _one_line(keyword, value) -> str:
    """`value` as the text of a keyword: one line without control characters
    (a line break would start a line of its own in KVN, and XML 1.0 cannot
    hold the other control characters)."""
    text = str(value)
    if any(ord(c) < 32 and c != "\t" or ord(c) == 127 for c in text):
        raise ValueError(f"{keyword} must be one line of text without control characters, got {text!r}")
    return text


def _comment_lines(comments) -> list:
    """The COMMENT lines of `comments`, a comment of several lines (as XML
    can hold) giving one each."""
    return [_one_line("COMMENT", line) for comment in comments for line in str(comment).splitlines() or [""]]


def _write_kvn(f, segments, created, originator):
    f.write(f"CCSDS_OEM_VERS = 2.0\nCREATION_DATE = {created}\nORIGINATOR = {originator}\n")
    for seg in segments:
        f.write("\nMETA_START\n")
        for comment in seg["meta_comments"]:
            f.write(f"COMMENT {comment}\n")
        f.write(f"OBJECT_NAME = {seg['name']}\nOBJECT_ID = {seg['id']}\n")
        f.write("".join(f"{key} = {value}\n" for key, value in seg["meta"]))
        f.write("META_STOP\n\n")
        for comment in seg["comments"]:
            f.write(f"COMMENT {comment}\n")
        columns = [_numbers(seg["r"][:, k]) for k in range(3)] + [_numbers(seg["v"][:, k]) for k in range(3)]
        f.write("\n".join(" ".join(row) for row in zip(seg["epochs"], *columns, strict=True)))
        f.write("\n")
        if seg["covariance"]:
            f.write("\nCOVARIANCE_START\n")
            for block in seg["covariance"]:
                f.write(f"EPOCH = {block['epoch']}\n")
                if block.get("frame"):
                    f.write(f"COV_REF_FRAME = {block['frame']}\n")
                for row in _covariance_rows(block):
                    f.write(" ".join(row) + "\n")
            f.write("COVARIANCE_STOP\n")


def _sub(parent, tag, text=None):
    element = ET.SubElement(parent, tag)
    if text is not None:
        element.text = text
    return element


def _write_xml(f, segments, created, originator):
    root = ET.Element(
        "oem",
        {
            "xmlns:xsi": "http://www.w3.org/2001/XMLSchema-instance",
            "xsi:noNamespaceSchemaLocation": "http://sanaregistry.org/r/ndmxml/ndmxml-1.0-master.xsd",
            "id": "CCSDS_OEM_VERS",
            "version": "2.0",
        },
    )
    header = _sub(root, "header")
    _sub(header, "CREATION_DATE", created)
    _sub(header, "ORIGINATOR", originator)
    body = _sub(root, "body")
    for seg in segments:
        segment = _sub(body, "segment")
        meta = _sub(segment, "metadata")
        for comment in seg["meta_comments"]:
            _sub(meta, "COMMENT", comment)
        for key, value in (("OBJECT_NAME", seg["name"]), ("OBJECT_ID", seg["id"]), *seg["meta"]):
            _sub(meta, key, value)
        data = _sub(segment, "data")
        for comment in seg["comments"]:
            _sub(data, "COMMENT", comment)
        columns = [_numbers(seg["r"][:, k]) for k in range(3)] + [_numbers(seg["v"][:, k]) for k in range(3)]
        for epoch, *values in zip(seg["epochs"], *columns, strict=True):
            state = _sub(data, "stateVector")
            _sub(state, "EPOCH", epoch)
            for tag, value in zip(_STATE_TAGS, values, strict=True):
                _sub(state, tag, value)
        for block in seg["covariance"]:
            cov = _sub(data, "covarianceMatrix")
            _sub(cov, "EPOCH", block["epoch"])
            if block.get("frame"):
                _sub(cov, "COV_REF_FRAME", block["frame"])
            values = [x for row in _covariance_rows(block) for x in row]
            for tag, value in zip(_COV_TAGS, values, strict=True):
                _sub(cov, tag, value)
    ET.indent(root)
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    f.write(ET.tostring(root, encoding="unicode"))
    f.write("\n")
