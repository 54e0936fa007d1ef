"""Gravity fields in the ICGEM format (spherical-harmonic coefficients).

A file holds a free-text preamble, a header between ``begin_of_head`` (optional)
and ``end_of_head`` with the keys ``earth_gravity_constant``, ``radius``,
``max_degree``, ``norm`` and optionally ``modelname`` and ``tide_system``, then
one coefficient per line: ``gfc L M C S [sigmas]`` for static coefficients, and
for time-variable ones ``gfct L M C S sC sS t0`` (t0 as yyyymmdd[.fraction]),
``trnd L M C S sC sS`` (per year from t0), ``acos``/``asin L M C S sC sS
period`` (amplitudes of cos and sin of 2 pi (t - t0) / period, period in
years). The value at t is gfct + trnd (t - t0) + the periodic terms, with t0 the
one of the coefficient's gfct line and years of 365.25 days.

Only fully normalised fields are read (``norm fully_normalized``, the ICGEM
default when the key is absent).
"""

from __future__ import annotations

import functools
import math
import os
from dataclasses import dataclass
from importlib import resources

import numpy as np

__all__ = ["GravityField", "read_icgem", "default_gravity_file"]

# J2 of ForceModel.j2() and j2_secular: EGM2008's tide-free -sqrt(5) C20.
J2 = 1.0826261738522e-3
_YEAR_DAYS = 365.25
_J2000_MJD = 51544.5


def default_gravity_file() -> str:
    """Path of the shipped EIGEN-6S file (satellite-only, degree 240, tide-free)."""
    return str(resources.files("astrovelkin.propagation").joinpath("data", "eigen-6s.gfc"))


def index(n: int, m: int) -> int:
    """Position of (n, m) in the packed coefficient arrays."""
    return n * (n + 1) // 2 + m


@dataclass(frozen=True)
class _Parsed:
    name: str
    gm: float
    radius: float
    max_degree: int
    tide_system: str
    c: np.ndarray  # static (gfc) and reference (gfct) values, packed
    s: np.ndarray
    # Time-variable terms: packed index, kind (0 trend, 1 cos, 2 sin), C, S,
    # t0 [MJD], period [years] (trend: 0).
    tv_index: np.ndarray
    tv_kind: np.ndarray
    tv_c: np.ndarray
    tv_s: np.ndarray
    tv_t0: np.ndarray
    tv_period: np.ndarray


@dataclass(frozen=True)
class GravityField:
    """A gravity field at one epoch: GM [m^3/s^2] and reference radius [m]
    (both > 0, as the file gives them), and fully normalised, unitless C, S
    to `degree` (packed, index n (n + 1) / 2 + m), with 0 <= degree <=
    `max_degree`, the file's.

    Made by `read_icgem`; the constructor keeps its values as given and
    raises nothing."""

    name: str
    gm: float
    radius: float
    degree: int
    max_degree: int
    tide_system: str
    c: np.ndarray
    s: np.ndarray


def _mjd_of_yyyymmdd(text, where):
    try:
        value = float(text)
    except ValueError:
        raise ValueError(f"{where}: t0 must be yyyymmdd, got {text!r}") from None
    whole = int(value)
    y, md = divmod(whole, 10000)
    mo, d = divmod(md, 100)
    if not (1 <= mo <= 12 and 1 <= d <= 31):
        raise ValueError(f"{where}: t0 must be yyyymmdd, got {text!r}")
    # Days from the civil date (proleptic Gregorian), as MJD.
    a = (14 - mo) // 12
    yy, mm = y + 4800 - a, mo + 12 * a - 3
    jdn = d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045
    return jdn - 2400001 + (value - whole)


@functools.lru_cache(maxsize=8)
def _parse(path, _stamp):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    header = {}
    for number, line in enumerate(lines, 1):
        words = line.split()
        if words and words[0] == "end_of_head":
            body = number
            break
        if len(words) >= 2:
            header[words[0]] = words[1]
    else:
        raise ValueError(f"{path}: not an ICGEM gravity field file (no end_of_head line)")
    try:
        gm = float(header["earth_gravity_constant"])
        radius = float(header["radius"])
        max_degree = int(header["max_degree"])
    except KeyError as e:
        raise ValueError(f"{path}: the header lacks {e.args[0]!r}") from None
    except ValueError as e:
        raise ValueError(f"{path}: malformed header value ({e})") from None
    if not (math.isfinite(gm) and gm > 0 and math.isfinite(radius) and radius > 0 and max_degree >= 0):
        raise ValueError(f"{path}: earth_gravity_constant and radius must be > 0 and max_degree >= 0")
    norm = header.get("norm", "fully_normalized")
    if norm != "fully_normalized":
        raise ValueError(f"{path}: only fully normalised fields are read, this one is {norm!r}")
    size = index(max_degree + 1, 0)
    c, s = np.zeros(size), np.zeros(size)
    t0_of = {}
    tv = []
    kinds = {"trnd": 0, "dot": 0, "acos": 1, "asin": 2}
    for number in range(body, len(lines)):
        words = lines[number].split()
        if not words:
            continue
        where = f"{path}, line {number + 1}"
        key = words[0]
        if key not in ("gfc", "gfct", "trnd", "dot", "acos", "asin"):
            raise ValueError(f"{where}: unknown key {key!r}")
        try:
            n, m = int(words[1]), int(words[2])
            cv, sv = (
                float(words[3].replace("D", "e").replace("d", "e")),
                float(words[4].replace("D", "e").replace("d", "e")),
            )
        except (IndexError, ValueError):
            raise ValueError(f"{where}: expected '{key} L M C S ...'") from None
        if not (0 <= m <= n <= max_degree):
            raise ValueError(f"{where}: degree {n} and order {m} outside 0 <= M <= L <= {max_degree}")
        if not (math.isfinite(cv) and math.isfinite(sv)):
            raise ValueError(f"{where}: coefficients must be finite")
        i = index(n, m)
        if key in ("gfc", "gfct"):
            c[i], s[i] = cv, sv
            if key == "gfct":
                if len(words) < 8:
                    raise ValueError(f"{where}: a gfct line needs its t0")
                t0_of[i] = _mjd_of_yyyymmdd(words[7], where)
            continue
        if i not in t0_of:
            raise ValueError(f"{where}: {key} before the gfct line of degree {n}, order {m}")
        period = 0.0
        if key in ("acos", "asin"):
            try:
                period = float(words[7])
            except (IndexError, ValueError):
                raise ValueError(f"{where}: {key} needs its period in years") from None
            if not (period > 0):
                raise ValueError(f"{where}: the period must be > 0")
        tv.append((i, kinds[key], cv, sv, t0_of[i], period))
    arr = np.array(tv, dtype=np.float64).reshape(-1, 6)
    return _Parsed(
        header.get("modelname", os.path.basename(path)),
        gm,
        radius,
        max_degree,
        header.get("tide_system", "unknown"),
        c,
        s,
        arr[:, 0].astype(np.int64),
        arr[:, 1].astype(np.int64),
        arr[:, 2],
        arr[:, 3],
        arr[:, 4],
        arr[:, 5],
    )


def read_icgem(
    path: str | os.PathLike[str] | None = None, degree: int | None = None, mjd: float = _J2000_MJD
) -> GravityField:
    """The field of the ICGEM file `path` (default: the shipped EIGEN-6S) to
    `degree` (default: the file's maximum; from 0 to at most that), its
    time-variable terms evaluated at `mjd` [days] (TT, as MJD; any finite
    date, J2000 by default).

    Raises ValueError for a malformed file (with its line number) or a
    `degree` below 0 or above the file's maximum, OSError for a file that
    cannot be read.
    """
    path = os.fspath(default_gravity_file() if path is None else path)
    st = os.stat(path)
    p = _parse(path, (st.st_mtime_ns, st.st_size))
    degree = p.max_degree if degree is None else int(degree)
    if degree < 0:
        raise ValueError(f"gravity: degree must be 0 or more, got {degree}")
    if degree > p.max_degree:
        raise ValueError(f"gravity: degree {degree} asked, but the field {p.name} goes to degree {p.max_degree}")
    size = index(degree + 1, 0)
    c, s = p.c[:size].copy(), p.s[:size].copy()
    keep = p.tv_index < size
    if keep.any():
        years = (mjd - p.tv_t0[keep]) / _YEAR_DAYS
        kind = p.tv_kind[keep]
        period = np.where(kind == 0, 1.0, p.tv_period[keep])
        factor = np.where(
            kind == 0,
            years,
            np.where(kind == 1, np.cos(2 * np.pi * years / period), np.sin(2 * np.pi * years / period)),
        )
        np.add.at(c, p.tv_index[keep], p.tv_c[keep] * factor)
        np.add.at(s, p.tv_index[keep], p.tv_s[keep] * factor)
    return GravityField(p.name, p.gm, p.radius, degree, p.max_degree, p.tide_system, c, s)
