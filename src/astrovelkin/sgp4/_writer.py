"""Two-line element text from element fields (for examples, benchmarks and tests)."""

from __future__ import annotations

import math


def _checksum(line: str) -> str:
    return str(sum(int(c) if c.isdigit() else c == "-" for c in line) % 10)


def _exponent(x: float) -> str:
    """' 12345-3' for 0.12345e-3 (the assumed-decimal field of B*)."""
    if x == 0:
        return " 00000+0"
    e = math.floor(math.log10(abs(x))) + 1
    mantissa = round(abs(x) / 10.0**e * 1e5)
    if mantissa == 100000:
        mantissa, e = 10000, e + 1
    return f"{'-' if x < 0 else ' '}{mantissa:05d}{'-' if e < 0 else '+'}{abs(e)}"


def tle_lines(number, year, day, inc, raan, ecc, argp, mea, revs, bstar, name=None) -> str:
    """The two (or, with a name, three) lines of one element set: `day` the
    day of the year with its fraction, angles in degrees, `revs` in
    revolutions per day."""
    l1 = f"1 {number:05d}U 00000A   {year % 100:02d}{day:012.8f}  .00000000  00000-0 {_exponent(bstar)} 0  999"
    l2 = f"2 {number:05d} {inc:8.4f} {raan:8.4f} {round(ecc * 1e7):07d} {argp:8.4f} {mea:8.4f} {revs:11.8f}    1"
    text = f"{l1}{_checksum(l1)}\n{l2}{_checksum(l2)}\n"
    return f"{name}\n{text}" if name else text
