"""Bounds that every reader of outside data applies before trusting it.

A reader checks what a file declares (array shapes, member sizes, text
widths, nesting, dates) against what the file can hold before it allocates
or recurses, so that a small hostile file can neither take the memory of
the process nor end in an error that names neither the file nor the fault.
Every refusal is a `ValueError` whose message starts with the path (and the
line, member or column where there is one).
"""

from __future__ import annotations

import json
import os
import re

import numpy as np

# Decompressed data may exceed the file's size by at most this factor (plus
# SLACK): real ephemerides compress by a few times, a zip bomb by a thousand.
MAX_RATIO = 100
SLACK = 1 << 20
# Text lines longer than this are refused (data lines of the fixed-width
# formats are below 300 characters).
MAX_LINE = 4096
# Epochs are int64 nanoseconds since 1970 (1677-09-21 to 2262-04-11): dates
# of the years in between, less one at each end for the offsets between time
# systems, are read; others are refused rather than wrapped.
FIRST_YEAR, LAST_YEAR = 1678, 2261
# Nesting of JSON metadata (lists and objects).
MAX_DEPTH = 100
# JSON metadata larger than this is refused before it is parsed.
MAX_TEXT = 16 << 20


def where(path, line=None, member=None, column=None) -> str:
    """ "path", "path, line 3", "path, member 'r'" or "path, column 'r_x'"."""
    text = os.fspath(path) if path is not None else "<data>"
    if line is not None:
        text += f", line {line}"
    if member is not None:
        text += f", member {member!r}"
    if column is not None:
        text += f", column {column!r}"
    return text


def fail(path, what, **at):
    """Raises the ValueError of a refused input: ``<where>: <what>``."""
    raise ValueError(f"{where(path, **at)}: {what}")


def expansion_limit(stored) -> int:
    """The most bytes that `stored` bytes of file may decompress to."""
    return MAX_RATIO * stored + SLACK


def check_expansion(path, declared, stored, what="data"):
    """Refuses `declared` decompressed bytes from `stored` bytes of file
    beyond the ratio cap."""
    if declared > expansion_limit(stored):
        fail(
            path,
            f"{what} would decompress to {declared} bytes from {stored}, more than {MAX_RATIO} times "
            "(refused as a decompression bomb)",
        )


def check_lines(path, data: bytes, width=MAX_LINE, first=1):
    """Refuses a line longer than `width` bytes, naming the first one."""
    if len(data) <= width:
        return
    ends = np.flatnonzero(np.frombuffer(data, dtype=np.uint8) == ord("\n"))
    ends = np.append(ends, len(data))
    lengths = np.diff(ends, prepend=-1) - 1
    long = np.flatnonzero(lengths > width)
    if long.size:
        fail(path, f"a line of {lengths[long[0]]} characters, longer than {width}", line=first + int(long[0]))


_STRINGS = re.compile(r'"(?:[^"\\]|\\.)*"')
_OPEN, _CLOSE = np.frombuffer(b"[{", dtype=np.uint8), np.frombuffer(b"]}", dtype=np.uint8)


def load_json(path, text: str, member=None):
    """Parses JSON text after bounding its size and its nesting; ValueError
    naming the path (and member) otherwise."""
    check_json(path, text, member)
    try:
        return json.loads(text)
    except (ValueError, RecursionError) as exc:
        fail(path, f"metadata is not valid JSON ({exc})", **({"member": member} if member is not None else {}))


def check_json(path, text: str, member=None):
    """Refuses JSON text larger than MAX_TEXT or nested deeper than
    MAX_DEPTH (writers check what they write, so that it reads back)."""
    at = {"member": member} if member is not None else {}
    if len(text) > MAX_TEXT:
        fail(path, f"metadata of {len(text)} characters, more than {MAX_TEXT}", **at)
    # The depth after each character outside strings: +1 at an opening
    # bracket, -1 at a closing one (json.loads recurses once per level).
    chars = np.frombuffer(_STRINGS.sub('""', text).encode("utf-8", "replace"), dtype=np.uint8)
    steps = np.isin(chars, _OPEN).astype(np.int8) - np.isin(chars, _CLOSE).astype(np.int8)
    depth = np.cumsum(steps, dtype=np.int32)
    if depth.size and depth.max() > MAX_DEPTH:
        fail(path, f"metadata nested deeper than {MAX_DEPTH} levels", **at)


def finite_float(path, value, name, **at) -> float:
    """`value` (a JSON number) as a finite float; ValueError naming `name`."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        fail(path, f"{name} must be a number, got {value!r}"[:300], **at)
    try:
        number = float(value)
    except OverflowError:
        fail(path, f"{name} is too large for a float64", **at)
    if not np.isfinite(number):
        fail(path, f"{name} must be finite, got {number!r}", **at)
    return number


# Nanoseconds since 1970 of datetime64[ns]: int64 less the NaT value.
NAT = np.iinfo(np.int64).min


def check_epochs(path, ns, **at):
    """Refuses NaT among int64 nanosecond epochs (all other values are
    dates datetime64[ns] holds)."""
    bad = np.flatnonzero(ns == NAT)
    if bad.size:
        fail(path, f"epoch {bad[0]} is not a date (NaT)", **at)
