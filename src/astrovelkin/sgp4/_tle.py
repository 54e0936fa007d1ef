"""Two- and three-line element sets.

A set is two lines of 69 columns (``1 ...`` and ``2 ...``), optionally after
a name line (``0 NAME`` or ``NAME``). Fields are read column by column for
all sets at once (NumPy over a block of bytes), so a large catalogue costs a
few array passes rather than a Python loop per field; a failing field is then
located by the scalar check of the rows concerned, so that the error names
the first bad line and its column as a serial reader would.
"""

from __future__ import annotations

import contextlib

import numpy as np

from astrovelkin.sgp4._catalogue import Catalogue
from astrovelkin.sgp4._source import Source, path_hint, read_text

LINE = 69

# Alpha-5 catalogue numbers: a letter (I and O not used) for the ten
# thousands from 10 to 33.
_ALPHA5 = np.full(256, -1, dtype=np.int64)
_ALPHA5[ord("0") : ord("9") + 1] = np.arange(10)
_ALPHA5[ord(" ")] = 0
for _value, _letter in enumerate("ABCDEFGHJKLMNPQRSTUVWXYZ", start=10):
    _ALPHA5[ord(_letter)] = _value

_DIGIT = np.zeros(256, dtype=bool)
_DIGIT[ord("0") : ord("9") + 1] = True
# What each character adds to a line's checksum: digits their value, '-' one.
_CHECKSUM_VALUE = np.zeros(256, dtype=np.int8)
_CHECKSUM_VALUE[ord("0") : ord("9") + 1] = np.arange(10)
_CHECKSUM_VALUE[ord("-")] = 1


class _Rows:
    """The lines 1 and 2 of n sets as (n, 69) byte arrays, with the line
    number of each set's line 1 and the failures found so far per set."""

    def __init__(self, first: list, second: list, line_numbers: list):
        self.l1 = np.frombuffer("".join(first).encode("ascii"), dtype=np.uint8).reshape(-1, LINE)
        self.l2 = np.frombuffer("".join(second).encode("ascii"), dtype=np.uint8).reshape(-1, LINE)
        self.line = np.array(line_numbers, dtype=np.int64)
        self.errors: dict[int, tuple[int, str]] = {}  # set -> (line number, message)

    def record(self, i: int, which: int, where: str) -> None:
        """Records the fault `where` ("column c: ...") of line `which` of set i;
        a set keeps its first fault."""
        line = int(self.line[i]) + which - 1
        self.errors.setdefault(int(i), (line, f"line {line}, {where}"))

    def fail(self, mask: np.ndarray, which: int, column: int, message: str) -> None:
        """Records `message` at `column` (1-based) of line `which` for the sets in `mask`."""
        for i in np.flatnonzero(mask):
            self.record(i, which, f"column {column}: {message}")

    def lines(self, which: int) -> np.ndarray:
        return self.l1 if which == 1 else self.l2

    def field(self, which: int, first: int, last: int) -> np.ndarray:
        """Columns first..last (1-based, inclusive) as an (n, w) byte block."""
        return self.lines(which)[:, first - 1 : last]

    def digits(self, which: int, first: int, last: int, what: str, blank_ok=False) -> np.ndarray:
        block = self.field(which, first, last)
        ok = _DIGIT[block] | ((block == ord(" ")) if blank_ok else False)
        bad = ~ok
        if bad.any():
            rows = bad.any(axis=1)
            cols = first + np.argmax(bad, axis=1)
            for c in np.unique(cols[rows]):
                self.fail(rows & (cols == c), which, int(c), f"{what}: expected a digit")
        values = np.where(_DIGIT[block], block - ord("0"), 0).astype(np.int64)
        return values @ (10 ** np.arange(last - first, -1, -1, dtype=np.int64))

    def number(self, which: int, first: int, last: int, what: str) -> np.ndarray:
        """A decimal field (columns first..last) as float64, NaN where it fails."""
        block = np.ascontiguousarray(self.field(which, first, last))
        text = block.view(f"S{last - first + 1}").ravel()
        try:
            out = text.astype(np.float64)
        except ValueError:
            out = np.full(text.shape, np.nan)
            for i, s in enumerate(text):
                with contextlib.suppress(ValueError):
                    out[i] = float(s)
        # Python's float() also reads "nan" and "inf", which no field holds.
        for i in np.flatnonzero(~np.isfinite(out)):
            self.record(i, which, f"columns {first}-{last}: {what}: expected a number, got {text[i].decode()!r}")
        return out

    def exponent_field(self, which: int, first: int, what: str) -> np.ndarray:
        """An assumed-decimal field of 8 columns: sign, five digits, exponent
        sign and digit (' 12345-3' is 0.12345e-3)."""
        block = self.field(which, first, first + 7)
        sign = block[:, 0]
        bad_sign = ~np.isin(sign, (ord(" "), ord("+"), ord("-")))
        self.fail(bad_sign, which, first, f"{what}: expected a sign")
        mantissa = self.digits(which, first + 1, first + 5, what, blank_ok=True)
        exp_sign = block[:, 6]
        bad_exp = ~np.isin(exp_sign, (ord(" "), ord("+"), ord("-")))
        self.fail(bad_exp, which, first + 6, f"{what}: expected the exponent's sign")
        exponent = self.digits(which, first + 7, first + 7, what)
        # An exact integer over 1e5 rounds once, as the decimal text "0.ddddd" reads.
        value = mantissa / 1e5 * np.where(sign == ord("-"), -1.0, 1.0)
        return value * 10.0 ** np.where(exp_sign == ord("-"), -exponent, exponent).astype(np.float64)

    def checksum(self, which: int) -> None:
        block = self.lines(which)
        total = _CHECKSUM_VALUE[block[:, : LINE - 1]].sum(axis=1, dtype=np.int64)
        given = block[:, LINE - 1]
        bad = ~_DIGIT[given] | ((given - ord("0")).astype(np.int64) != total % 10)
        for i in np.flatnonzero(bad):
            self.record(i, which, f"column {LINE}: checksum: expected {total[i] % 10}, got {chr(given[i])!r}")


def _regular(text: str):
    """The common layout at the cost of a few passes: no blank lines, every
    set two lines (or three with a name), all lines of 69 ASCII columns.
    None where the text is laid out otherwise (the general reader then
    names the fault)."""
    lines = [s.rstrip() for s in text.splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    for width in (2, 3):
        if not lines or len(lines) % width:
            continue
        first, second = lines[width - 2 :: width], lines[width - 1 :: width]
        if {s[:2] for s in first} != {"1 "} or {s[:2] for s in second} != {"2 "}:
            continue
        if {len(s) for s in first} | {len(s) for s in second} != {LINE}:
            return None
        if not ("".join(first).isascii() and "".join(second).isascii()):
            return None
        if width == 2:
            return [""] * len(first), first, second, list(range(1, len(lines), 2))
        names = [s[2:].strip() if s.startswith("0 ") else s.strip() for s in lines[0::3]]
        if any(s.startswith(("1 ", "2 ")) for s in lines[0::3]):
            return None
        return names, first, second, list(range(2, len(lines), 3))
    return None


def _group(text: str, errors: list) -> tuple[list, list, list, list]:
    """Splits the lines into sets: names, lines 1, lines 2, line numbers of
    lines 1. Structural faults go to `errors` as (line number, message)."""
    regular = _regular(text)
    if regular is not None:
        return regular
    lines = [(k + 1, s.rstrip()) for k, s in enumerate(text.splitlines())]
    lines = [(k, s) for k, s in lines if s]
    names, first, second, numbers = [], [], [], []
    i = 0
    while i < len(lines):
        k, s = lines[i]
        name = ""
        if not (s.startswith("1 ") and i + 1 < len(lines) and lines[i + 1][1].startswith("2 ")):
            if s.startswith("1 ") or s.startswith("2 "):
                what = (
                    "line 1 of an element set is not followed by its line 2"
                    if s[0] == "1"
                    else ("line 2 of an element set does not follow its line 1")
                )
                errors.append((k, f"line {k}: {what}"))
                i += 1
                continue
            name = s[2:].strip() if s.startswith("0 ") else s.strip()
            i += 1
            if i + 1 >= len(lines) or not (lines[i][1].startswith("1 ") and lines[i + 1][1].startswith("2 ")):
                shown = name if len(name) <= 80 else name[:77] + "..."
                errors.append((k, f"line {k}: the name {shown!r} is not followed by lines 1 and 2 of an element set"))
                continue
        (k1, s1), (k2, s2) = lines[i], lines[i + 1]
        i += 2
        fault = None
        for kk, ss in ((k1, s1), (k2, s2)):
            if len(ss) != LINE:
                fault = f"line {kk}: expected {LINE} columns, got {len(ss)}"
            elif not ss.isascii():
                col = next(c for c, ch in enumerate(ss) if not ch.isascii()) + 1
                fault = f"line {kk}, column {col}: not an ASCII character"
            if fault:
                errors.append((kk, fault))
                break
        if fault:
            continue
        names.append(name)
        first.append(s1)
        second.append(s2)
        numbers.append(k1)
    return names, first, second, numbers


def read_tle(source: Source, *, checksum: str = "verify", errors: str = "raise") -> Catalogue:
    """Reads two- or three-line element sets into a :class:`Catalogue`.

    ``source``: the text (``str``), a path (``os.PathLike``) or an open
    file. ``checksum``: "verify" (default) checks the modulo-10 checksum of
    every line, "ignore" does not (some published sets carry wrong ones).
    ``errors``: "raise" (default) raises ``ValueError`` naming the first bad
    line and its column; "skip" leaves bad sets out and lists them in the
    catalogue's ``skipped`` as ``(line number, message)``. The fields are
    read in their units (angles [deg], mean motion [rev/day], B* [1 / Earth
    radii]); the inclination must be in [0, 180] deg.

    Raises
    ------
    ValueError
        For another `checksum` or `errors`, a bad line (``errors="raise"``),
        no readable set at all, or a source that is not UTF-8 text.
    TypeError
        For a `source` of another type, or an open file that returns
        neither str nor bytes.
    OSError
        When the file named by a path cannot be read.
    """
    if checksum not in ("verify", "ignore"):
        raise ValueError(f"checksum must be 'verify' or 'ignore', got {checksum!r}")
    if errors not in ("raise", "skip"):
        raise ValueError(f"errors must be 'raise' or 'skip', got {errors!r}")
    text = read_text(source, "read_tle")
    structural: list = []
    names, first, second, numbers = _group(text, structural)
    if errors == "raise" and structural:
        raise ValueError(f"read_tle: {structural[0][1]}{path_hint(source)}")
    if not first:
        if structural:
            raise ValueError(
                f"read_tle: no readable element set ({len(structural)} skipped; first: {structural[0][1]})"
                + path_hint(source)
            )
        raise ValueError("read_tle: source holds no element set")

    rows = _Rows(first, second, numbers)
    for which in (1, 2):
        col2 = rows.field(which, 2, 2)[:, 0] != ord(" ")
        rows.fail(col2, which, 2, "expected a space")
        if checksum == "verify":
            rows.checksum(which)
    # Catalogue numbers (Alpha-5) on both lines, equal.
    cat = []
    for which in (1, 2):
        block = rows.field(which, 3, 7)
        lead = _ALPHA5[block[:, 0]]
        rows.fail(lead < 0, which, 3, "catalogue number: expected a digit or an Alpha-5 letter")
        rest = rows.digits(which, 4, 7, "catalogue number", blank_ok=True)
        cat.append(np.maximum(lead, 0) * 10000 + rest)
    rows.fail(cat[0] != cat[1], 2, 3, "catalogue number differs from line 1's")

    yy = rows.digits(1, 19, 20, "epoch year")
    year = np.where(yy < 57, 2000 + yy, 1900 + yy)
    doy = rows.digits(1, 21, 23, "epoch day", blank_ok=True)
    rows.fail(rows.field(1, 24, 24)[:, 0] != ord("."), 1, 24, "epoch day: expected '.'")
    fraction = rows.digits(1, 25, 32, "epoch day")
    leap = ((year % 4 == 0) & (year % 100 != 0)) | (year % 400 == 0)
    rows.fail((doy < 1) | (doy > 365 + leap), 1, 21, "epoch day: expected a day of the year from 1 to 365 (366)")
    jan1 = (np.array(year - 1970, dtype="datetime64[Y]").astype("datetime64[D]")).astype(np.int64)
    epoch_ns = (jan1 + doy - 1) * 86_400_000_000_000 + fraction * 864_000

    bstar = rows.exponent_field(1, 54, "B*")
    inc = rows.number(2, 9, 16, "inclination")
    raan = rows.number(2, 18, 25, "right ascension of the node")
    ecc = rows.digits(2, 27, 33, "eccentricity") / 1e7
    argp = rows.number(2, 35, 42, "argument of perigee")
    mea = rows.number(2, 44, 51, "mean anomaly")
    revs = rows.number(2, 53, 63, "mean motion")
    # Derivatives of the mean motion: not used by the model, but a set whose
    # fields do not read is refused all the same.
    rows.number(1, 34, 43, "first derivative of the mean motion")
    rows.exponent_field(1, 45, "second derivative of the mean motion")
    rows.fail(~((inc >= 0) & (inc <= 180)), 2, 9, "inclination: expected 0 to 180 degrees")

    problems = sorted(structural + list(rows.errors.values()))
    if errors == "raise" and problems:
        raise ValueError(f"read_tle: {problems[0][1]}")
    keep = np.ones(len(first), dtype=bool)
    keep[list(rows.errors)] = False
    if not keep.any():
        raise ValueError(f"read_tle: no readable element set ({len(problems)} skipped; first: {problems[0][1]})")
    pick = np.flatnonzero(keep)
    return Catalogue._from_fields(
        [names[i] for i in pick],
        cat[0][pick],
        epoch_ns[pick],
        bstar[pick],
        ecc[pick],
        inc[pick],
        raan[pick],
        argp[pick],
        mea[pick],
        revs[pick],
        skipped=problems,
    )
