"""Epochs in UTC.

A `Time` holds one or more UTC epochs as NumPy ``datetime64[ns]`` (no leap
seconds in the encoding, as in NumPy and pandas). Physical time scales are
derived on demand with ERFA's leap-second table: TAI, TT and UT1 as two-part
Julian dates, and elapsed seconds between epochs counted on TAI, so that a
leap second inside an interval counts. Before the first conversion, ERFA's
table is extended from the IERS ``Leap_Second.dat`` shipped by
``astropy-iers-data`` where that file is newer (it expires later), so that
leap seconds announced after ERFA's release count too.
"""

from __future__ import annotations

import datetime as _dt
import numbers
import re
import threading
import warnings
from typing import TYPE_CHECKING

import erfa
import numpy as np
import pandas as pd

from astrovelkin.time import _earth_model

if TYPE_CHECKING:
    from numpy.typing import ArrayLike

    from astrovelkin.typing import DatetimeLike

    # A duration: whole or fractional seconds, or a time delta, each a
    # scalar or an array.
    Duration = np.timedelta64 | _dt.timedelta | float | ArrayLike

__all__ = ["Time"]


class _LeapSeconds(np.ndarray):
    """A leap-second table with the `expires` attribute ERFA reads."""


def tdb_minus_tt(tt1, tt2):
    """TDB - TT [s] at the TT two-part Julian dates: ERFA's ``dtdb`` at the
    geocentre (its topocentric terms, below 2 us, left out). The one
    definition that `Time.tdb` and the interpolated TDB of the bodies use."""
    return erfa.dtdb(tt1, tt2, 0.0, 0.0, 0.0, 0.0)


def _read_leap_seconds(path):
    """(table, expiry) of an IERS Leap_Second.dat file: one line per change
    of TAI - UTC (MJD, day, month, year, TAI - UTC), comments with '#', one
    of which says "File expires on <day> <month> <year>"."""
    rows, expires = [], None
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if text.startswith("#"):
                if "File expires on" in text:
                    expires = _dt.datetime.strptime(text.split("expires on", 1)[1].strip(), "%d %B %Y")
                continue
            if not text:
                continue
            fields = text.split()
            try:
                _, day, month, year, tai_utc = fields
                rows.append((int(year), int(month), float(tai_utc)))
                if int(day) != 1:
                    raise ValueError("not the first day of a month")
            except ValueError as exc:
                raise ValueError(f"{path}, line {number}: not a leap-second entry ({exc})") from None
    table = np.array(rows, dtype=erfa.dt_eraLEAPSECOND).view(_LeapSeconds)
    table.expires = expires
    return table, expires


def _extend_leap_seconds(path=None) -> int:
    """Adds the leap seconds of `path` (default: the shipped Leap_Second.dat)
    that ERFA's table lacks, where the file expires later than ERFA's table;
    returns the number of entries added."""
    if path is None:
        try:
            from importlib import resources

            path = resources.files("astropy_iers_data") / "data" / "Leap_Second.dat"
        except ModuleNotFoundError:
            return 0
    table, expires = _read_leap_seconds(path)
    if expires is not None and expires <= erfa.leap_seconds.expires:
        return 0
    return erfa.leap_seconds.update(table)


_leap_seconds_lock = threading.Lock()
_leap_seconds_extended = False


def _use_leap_seconds() -> None:
    """Extends ERFA's leap-second table from the shipped file before the
    first conversion that reads it. Not done at import: the table is ERFA's,
    shared by every library in the process, and is changed only once this
    package works with UTC."""
    global _leap_seconds_extended
    if not _leap_seconds_extended:
        with _leap_seconds_lock:
            if not _leap_seconds_extended:
                _extend_leap_seconds()
                _leap_seconds_extended = True


def leap_second_days():
    """(days, tai_utc) of the leap-second table (ERFA's, extended from the
    shipped file first): the day, counted from 1970-01-01, on which each
    entry starts to hold (int64), and its TAI - UTC [s]. The one reading of
    the table behind the UTC conversions and the daily Earth-orientation
    interpolation."""
    _use_leap_seconds()
    table = erfa.leap_seconds.get()
    months = (table["year"].astype(np.int64) - 1970) * 12 + table["month"] - 1
    return months.astype("datetime64[M]").astype("datetime64[D]").astype(np.int64), table["tai_utc"]


def _leap_second_entries():
    """`leap_second_days()` with TAI - UTC as float64, and the first day from
    which TAI - UTC is a whole number of seconds (1972-01-01)."""
    starts, tai_utc = leap_second_days()
    tai_utc = np.asarray(tai_utc, dtype=np.float64)
    return starts, tai_utc, starts[tai_utc == np.round(tai_utc)][0]


_NS_PER_DAY = 86_400_000_000_000
_JD_UNIX_EPOCH = 2440587.5  # Julian date of 1970-01-01T00:00:00
_SCALAR_EPOCH = (str, _dt.datetime, _dt.date, pd.Timestamp)
_RANGE = "epochs must lie between 1677-09-21 and 2262-04-11 (datetime64[ns])"
_NS_1972 = 63_072_000_000_000_000  # 1972-01-01T00:00:00, the first whole-second TAI - UTC
_NAT = np.iinfo(np.int64).min  # the int64 of NaT, never a valid epoch
_INT64_MAX = np.iinfo(np.int64).max
_TT_MINUS_TAI_NS = 32_184_000_000  # TT - TAI, exact by definition
_TAI_MINUS_GPS_NS = 19_000_000_000  # TAI - GPS time, exact by definition
_GPS_MINUS_TAI_DAYS = -_TAI_MINUS_GPS_NS / _NS_PER_DAY  # the same double as -19 / 86400
# What turns a reading of each scale into TAI, in nanoseconds.
_TO_TAI_NS = {"tai": 0, "tt": -_TT_MINUS_TAI_NS, "gps": _TAI_MINUS_GPS_NS}
_MJD_ZERO = 2400000.5
# A 60th second ("...23:59:60"), optionally with a fraction and an offset.
_LEAP_SECOND_TEXT = re.compile(r":\d{2}:60(?:[.,]\d*)?\s*(?:Z|[+-]\d{2}(?::?\d{2})?)?\s*$")
_LEAP_SECOND = (
    "UTC epochs are stored as datetime64[ns], which has no 60th second; a leap second (23:59:60) cannot be represented"
)


def _to_datetime64(x) -> np.ndarray:
    """Converts a caller's epoch input to a datetime64[ns] array (0-d for a
    scalar). The result may share memory with `x`; NaT is refused."""
    if isinstance(x, Time):
        return x._dt
    if isinstance(x, np.ndarray):
        if x.dtype.kind == "M":
            out = _as_ns(x)
        elif x.dtype.kind in "biufc":
            raise TypeError(f"Time() expects epochs, got an array of {x.dtype}")
        else:
            out = _parse(x.astype(object) if x.dtype.kind != "O" else x)
    elif isinstance(x, np.datetime64):
        out = np.asarray(_as_ns(x))
    elif isinstance(x, (bool, int, float, complex, np.number, np.bool_)) or x is None:
        raise TypeError(f"Time() expects an epoch, got {type(x).__name__}")
    elif isinstance(x, _SCALAR_EPOCH):
        out = np.asarray(_parse_scalar(x))
    elif isinstance(x, pd.DatetimeIndex):
        out = _naive_utc(x)
    elif isinstance(x, (list, tuple, pd.Series, pd.Index)):
        out = _parse(np.asarray(x, dtype=object) if not isinstance(x, pd.Series) else x.to_numpy())
    elif (foreign := _foreign_utc(x)) is not None:
        out = foreign
    else:
        # Named with its module, so that another library's "Time" does not
        # read as a contradiction.
        kind = type(x)
        name = kind.__qualname__ if kind.__module__ == "builtins" else f"{kind.__module__}.{kind.__qualname__}"
        raise TypeError(f"Time() expects an epoch or an array-like of epochs, got {name}")
    if np.isnat(out).any():
        raise ValueError("Time() expects epochs, got NaT (not a time)")
    return out


def _as_ns(x):
    """datetime64 of any unit as datetime64[ns], without copying what is already ns."""
    try:
        if np.datetime_data(x.dtype)[0] in ("Y", "M"):
            # NumPy casts years and months to ns without an overflow check
            # (the year 3000 becomes 1830); through days it checks.
            x = x.astype("datetime64[D]")
        return x.astype("datetime64[ns]", copy=False)
    except OverflowError:
        raise ValueError(f"Time(): {_RANGE}") from None


def _foreign_utc(x):
    """The epochs of another library's time object as datetime64[ns], taken
    from its UTC values; None for anything else. Duck-typed, so that neither
    library is imported here: an object whose ``utc`` has the two-part Julian
    date ``jd1``, ``jd2`` (astropy) is read through `Time.from_jd`; one whose
    ``utc`` is a calendar tuple with ``year`` ... ``second`` (skyfield) from
    those fields."""
    try:
        utc = x.utc
    except AttributeError:
        return None
    if hasattr(utc, "jd1") and hasattr(utc, "jd2"):
        # A masked (missing) epoch would be read as the filler behind its mask.
        if np.any(getattr(utc.jd1, "mask", False)) or np.any(getattr(utc.jd2, "mask", False)):
            raise ValueError("Time() expects epochs, got masked (missing) epochs")
        return Time.from_jd(np.asarray(utc.jd1), np.asarray(utc.jd2), scale="utc")._dt
    fields = ("year", "month", "day", "hour", "minute", "second")
    if all(hasattr(utc, f) for f in fields):
        y, mo, d, h, mi = (np.asarray(getattr(utc, f), dtype=np.int64) for f in fields[:5])
        sec = np.asarray(utc.second, dtype=np.float64)
        if (sec >= 60).any():
            raise ValueError(f"Time() cannot take an epoch inside a leap second: {_LEAP_SECOND}")
        try:
            days = _civil_days(y, mo, d)
        except OverflowError:
            raise ValueError(f"Time(): {_RANGE}") from None
        whole = np.floor(sec)
        ns = ((days * 24 + h) * 60 + mi) * 60 + whole.astype(np.int64)
        return _checked_ns(ns, 1_000_000_000, np.rint((sec - whole) * 1e9).astype(np.int64), "Time()")
    return None


def _civil_days(y, mo, d):
    """Days since 1970-01-01 of civil dates (int64 arrays)."""
    months = (y - 1970) * 12 + (mo - 1)
    if (np.abs(months) > 7000 * 12).any():
        raise OverflowError
    return months.astype("datetime64[M]").astype("datetime64[D]").astype(np.int64) + (d - 1)


def _checked_ns(whole, unit, rest, who):
    """whole * unit + rest (int64 arrays) as datetime64[ns], refusing results
    outside the datetime64[ns] range."""
    whole = np.asarray(whole, dtype=np.int64)
    limit = (np.iinfo(np.int64).max - abs(int(np.max(rest, initial=0))) - unit) // unit
    if (np.abs(whole) > limit).any():
        raise ValueError(f"{who}: {_RANGE}")
    ns = whole * unit + rest
    if (ns == _NAT).any():
        raise ValueError(f"{who}: {_RANGE}")
    return ns.view("datetime64[ns]")


def _parse_scalar(x) -> np.datetime64:
    if isinstance(x, _dt.date) and not isinstance(x, _dt.datetime):
        x = _dt.datetime(x.year, x.month, x.day)
    if isinstance(x, str) and _LEAP_SECOND_TEXT.search(x.strip()):
        raise ValueError(f"Time() cannot interpret {x!r} as an epoch: {_LEAP_SECOND}")
    try:
        ts = pd.Timestamp(x)
        if ts is pd.NaT:
            raise ValueError("not a time")
        if ts.tzinfo is not None:
            ts = ts.tz_convert("UTC").tz_localize(None)
        return ts.as_unit("ns").to_datetime64()
    except pd.errors.OutOfBoundsDatetime:
        raise ValueError(f"Time() cannot interpret {x!r} as an epoch: {_RANGE}") from None
    except (ValueError, TypeError, OverflowError) as exc:
        raise ValueError(f"Time() cannot interpret {x!r} as an epoch: {exc}") from None


def _naive_utc(index: pd.DatetimeIndex) -> np.ndarray:
    if index.tz is not None:
        index = index.tz_convert("UTC").tz_localize(None)
    try:
        return index.as_unit("ns").to_numpy()
    except (ValueError, OverflowError):
        raise ValueError(f"Time(): {_RANGE}") from None


def _parse(values: np.ndarray) -> np.ndarray:
    """Parses an array of epoch objects (texts, date-times, datetime64, scalar Times)."""
    flat = values.reshape(-1)
    if flat.dtype.kind == "M":
        return _as_ns(values)
    if flat.size and all(type(item) is str for item in flat):
        # Texts in bulk: one vectorised ISO-8601 parse (offsets converted to
        # UTC, naive texts taken as UTC); anything it refuses is parsed one by
        # one below, which names the offending text.
        try:
            index = pd.to_datetime(flat, format="ISO8601", utc=True)
            return index.tz_localize(None).as_unit("ns").to_numpy().reshape(values.shape)
        except (ValueError, TypeError, OverflowError):
            pass
    out = np.empty(flat.shape, dtype="datetime64[ns]")
    for i, item in enumerate(flat):
        if isinstance(item, np.datetime64):
            out[i] = _as_ns(item)
        elif isinstance(item, _SCALAR_EPOCH):
            out[i] = _parse_scalar(item)
        elif isinstance(item, Time) and item.ndim == 0:
            out[i] = item._dt
        else:
            raise TypeError(f"Time() expects epochs, got an element of type {type(item).__name__}")
    return out.reshape(values.shape)


class Time:
    """One or more UTC epochs.

    Parameters
    ----------
    x : Time, str, datetime.datetime, numpy.datetime64, pandas.Timestamp, or an
        array-like / pandas.DatetimeIndex of those; or an astropy or skyfield
        time object (read through its UTC values)
        ISO-8601 texts may carry ``Z`` or a numeric UTC offset; naive
        date-times are UTC. A scalar gives a one-epoch scalar `Time`
        (``size`` 1); an array-like gives a one-dimensional `Time`.

    A `Time` is immutable and computes like a NumPy datetime64 array: plus
    or minus durations (`numpy.timedelta64`, `datetime.timedelta`, seconds),
    differences (``timedelta64[ns]``, UTC), elementwise ordering;
    `Time.range`, `from_jd` / `from_mjd` and `jd` / `mjd` in the UTC, TAI,
    TT, GPS (and, in, TDB; out, UT1) scales.

    Raises
    ------
    TypeError
        For objects that are not epochs (numbers, None, ...).
    ValueError
        For texts that cannot be read as an epoch, leap-second texts
        (``...23:59:60``: datetime64[ns] has no 60th second) and epochs
        outside 1677-09-21 .. 2262-04-11.
    """

    __slots__ = ("_dt",)

    # NumPy defers to the operators below (an ndarray of durations plus a
    # Time gives a Time, not an object array of Times).
    __array_ufunc__ = None

    def __new__(cls, *args, **kwargs):
        # A Time is immutable: Time(t) is t itself, so the epochs of an
        # ephemeris and of everything derived from it are one shared object.
        # (Unpickling calls __new__ without arguments.)
        if len(args) == 1 and not kwargs and type(args[0]) is cls:
            return args[0]
        return super().__new__(cls)

    def __init__(self, x: DatetimeLike) -> None:
        if x is self:
            return
        if isinstance(x, Time):
            self._dt = x._dt
            return
        # One copy, owned by this Time (the conversion may return a view of x).
        arr = np.array(_to_datetime64(x), dtype="datetime64[ns]")
        if arr.ndim > 1:
            raise ValueError(f"Time() expects a scalar or a one-dimensional array of epochs, got shape {arr.shape}")
        arr.flags.writeable = False
        self._dt = arr

    def __setstate__(self, state):
        # Unpickling and copy.copy / deepcopy restore the epochs here: an
        # unpickled array is writeable (and may be a view of the caller's
        # buffer), so the Time gets a read-only copy of its own, as the
        # constructor leaves it; otherwise writing into `datetime64` would
        # change the epochs of every ephemeris that shares this Time.
        slots = state[1] if isinstance(state, tuple) else state
        arr = np.array(slots["_dt"], dtype="datetime64[ns]")
        if arr.ndim > 1:
            raise ValueError(f"Time: a pickled Time holds at most one dimension of epochs, got shape {arr.shape}")
        arr.flags.writeable = False
        self._dt = arr

    @classmethod
    def _from_datetime64(cls, arr: np.ndarray) -> Time:
        t = object.__new__(cls)
        arr = np.array(arr, dtype="datetime64[ns]")
        arr.flags.writeable = False
        t._dt = arr
        return t

    # -- encodings ---------------------------------------------------------
    @property
    def size(self) -> int:
        """Number of epochs."""
        return int(self._dt.size)

    @property
    def shape(self) -> tuple[int, ...]:
        """``()`` for one epoch given as a scalar, ``(N,)`` for N epochs."""
        return self._dt.shape

    @property
    def ndim(self) -> int:
        """0 for one epoch given as a scalar, 1 for an array of epochs."""
        return self._dt.ndim

    @property
    def int64(self) -> np.ndarray:
        """Nanoseconds since 1970-01-01T00:00:00 UTC (no leap seconds), ordered like time."""
        return self._dt.view(np.int64)

    @property
    def datetime64(self) -> np.ndarray:
        """The epochs as a ``datetime64[ns]`` array (read-only)."""
        return self._dt

    def to_pandas(self):
        """A `pandas.DatetimeIndex` of the epochs, or a `pandas.Timestamp` for a scalar."""
        if self._dt.ndim == 0:
            return pd.Timestamp(self._dt[()])
        return pd.DatetimeIndex(self._dt)

    def isot(self) -> np.ndarray:
        """ISO-8601 texts of the epochs (nanosecond resolution)."""
        return np.datetime_as_string(self._dt, unit="ns")

    # -- sequence protocol -------------------------------------------------
    def __len__(self) -> int:
        # A scalar Time is one epoch (size 1) but not a sequence: like a 0-d
        # NumPy array it has no len(), no indexing and no iteration.
        if self._dt.ndim == 0:
            raise TypeError("len() of a scalar Time (one epoch, size 1; use .size)")
        return self._dt.shape[0]

    def __getitem__(self, item) -> Time:
        if self._dt.ndim == 0:
            raise TypeError("a scalar Time cannot be indexed")
        if type(item) is int or (isinstance(item, (int, np.integer)) and not isinstance(item, (bool, np.bool_))):
            n = self._dt.shape[0]
            i = int(item)
            if not -n <= i < n:
                raise IndexError(f"index {i} is out of range for a Time of {n} epochs")
            t = object.__new__(Time)
            t._dt = self._dt[i, ...].copy()  # a 0-d array of its own
            t._dt.setflags(write=False)
            return t
        if isinstance(item, (Time, bool, np.bool_)):
            raise TypeError(f"a Time cannot be indexed by a {type(item).__name__}")
        picked = self._dt[item]
        if np.ndim(picked) != 1:
            raise IndexError(
                f"indexing a Time must give a scalar or a one-dimensional Time, got {np.ndim(picked)} dimensions"
            )
        return Time._from_datetime64(picked)

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    def __eq__(self, other):
        if not isinstance(other, Time):
            return NotImplemented
        return self._dt.shape == other._dt.shape and bool(np.array_equal(self._dt, other._dt))

    __hash__ = None

    def __repr__(self) -> str:
        if self._dt.ndim == 0:
            return f"Time('{np.datetime_as_string(self._dt, unit='ns')}')"
        if self.size <= 6:
            body = ", ".join(f"'{s}'" for s in self.isot())
        else:
            head = ", ".join(f"'{s}'" for s in self[:3].isot())
            tail = ", ".join(f"'{s}'" for s in self[-2:].isot())
            body = f"{head}, ..., {tail}"
        return f"Time([{body}], size={self.size})"

    def _repr_html_(self) -> str:
        """An HTML table of the epochs (UTC), first and last rows of a long series."""
        import html

        from astrovelkin.utils import _formatting

        column = {"epoch (UTC)": self.to_pandas()}
        labels, cells, n = _formatting.table_cells(column)
        form = _formatting.html_form({"scale": "UTC", "size": self.size})
        return (
            f'<div class="astrovelkin"><strong>{html.escape(type(self).__name__)}</strong>{form}'
            f"{_formatting.html_table(labels, cells, n)}</div>"
        )

    # -- physical time scales ---------------------------------------------
    # Every two-part Julian date below is split as (day at 0h, fraction of
    # the day), the split ERFA recommends: a single float64 Julian date would
    # lose about 1.5e-9 rad of Earth rotation angle. Dates are handed to
    # ERFA's UTC-aware routines, which know the leap seconds; before 1960,
    # where UTC is not defined, ERFA takes TAI - UTC as 0 (its warning about
    # the dubious year is not passed on, nor the one for years past the end
    # of its leap-second table, for which the last known offset is used).

    def _calendar(self):
        """Civil date (year, month, day) and nanoseconds into the day of each epoch."""
        _use_leap_seconds()
        ns = self.int64
        days, rem = np.divmod(ns, _NS_PER_DAY)
        d = days.astype("datetime64[D]")
        month_start = d.astype("datetime64[M]")
        year = d.astype("datetime64[Y]").astype(np.int64) + 1970
        month = month_start.astype(np.int64) % 12 + 1
        day = (d - month_start).astype(np.int64) + 1
        return year.astype(np.int32), month.astype(np.int32), day.astype(np.int32), rem

    def _utc_jd(self):
        """UTC as ERFA's two-part quasi Julian date (day at 0h, fraction).

        On a day that ends with a leap second the fraction counts in units of
        that day's 86401 s, as ERFA's UTC routines expect; taking it as
        seconds / 86400 would put TAI and UT1 off by up to a second there.
        """
        year, month, day, rem = self._calendar()
        hour, rem = np.divmod(rem, 3_600_000_000_000)
        minute, rem = np.divmod(rem, 60_000_000_000)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", erfa.ErfaWarning)
            return erfa.dtf2d("UTC", year, month, day, hour.astype(np.int32), minute.astype(np.int32), rem / 1e9)

    def tai_minus_utc(self) -> np.ndarray:
        """TAI − UTC [s] at each epoch, from ERFA's leap-second table: 10 s
        from 1972 on, a whole number of seconds that grows by one at each
        leap second (37 s since 2017); before 1972, ERFA's fractional values
        of the rubber-second era."""
        year, month, day, rem = self._calendar()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", erfa.ErfaWarning)
            return erfa.dat(year, month, day, rem / _NS_PER_DAY)

    def _erfa_tai(self):
        u1, u2 = self._utc_jd()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", erfa.ErfaWarning)
            return erfa.utctai(u1, u2)

    def _erfa_ut1(self, dut1):
        u1, u2 = self._utc_jd()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", erfa.ErfaWarning)
            return erfa.utcut1(u1, u2, dut1)

    def _uniform_days(self):
        """(day at 0h as a Julian date, fraction of the day, TAI − UTC [s],
        mask) of each epoch, where the mask marks the epochs on whose day
        UTC runs uniformly at TAI − UTC whole seconds: from 1972 on, on days
        that do not end with a leap second. For them TAI and UT1 follow from
        the UTC reading by one addition, the values ERFA's UTC routines give
        (to the last bit of the fraction), at a tenth of their cost; the
        other epochs go through ERFA."""
        starts, tai_utc, whole = _leap_second_entries()
        days, rem = np.divmod(self.int64, _NS_PER_DAY)
        first, last = (days.min(), days.max()) if days.size else (0, -1)
        if last - first < max(4 * days.size, 1000):
            # Epochs within a span of days: look each day of the span up once.
            span = np.arange(first, last + 1)
            entry = (np.searchsorted(starts, span, side="right") - 1)[days - first]
            uniform = ((span >= whole) & ~np.isin(span + 1, starts))[days - first]
        else:
            entry = np.searchsorted(starts, days, side="right") - 1
            uniform = (days >= whole) & ~np.isin(days + 1, starts)
        dat = tai_utc[np.maximum(entry, 0)]
        return days + _JD_UNIX_EPOCH, rem / _NS_PER_DAY, dat, uniform

    def _scale(self, offset, slow):
        """A two-part date (day at 0h, fraction + offset(TAI - UTC) / 86400)
        of each uniform epoch and, for the others, slow(their Time, their
        mask) (mask None: all epochs, a scalar Time)."""
        jd1, fd, dat, uniform = self._uniform_days()
        jd2 = fd + offset(dat) / 86400.0
        if not np.all(uniform):
            if np.ndim(uniform) == 0:
                return slow(self, None)
            rest = ~uniform
            jd1[rest], jd2[rest] = slow(self._subset(rest), rest)
        return jd1, jd2

    def _subset(self, mask) -> Time:
        return Time(self.int64[mask].view("datetime64[ns]"))

    def tai(self):
        """TAI as a two-part Julian date (jd1, jd2)."""
        return self._scale(lambda dat: dat, lambda t, m: t._erfa_tai())

    def tt(self):
        """TT as a two-part Julian date (jd1, jd2)."""
        # As erfa.taitt(*tai): TT - TAI = 32.184 s added to the fraction.
        jd1, jd2 = self.tai()
        return jd1, jd2 + 32.184 / 86400.0

    def tdb(self):
        """TDB as a two-part Julian date (jd1, jd2): TT + (TDB − TT) by ERFA's
        ``dtdb`` at the geocentre (its topocentric terms, below 2 µs, are
        left out)."""
        jd1, jd2 = self.tt()
        return jd1, jd2 + tdb_minus_tt(jd1, jd2) / 86400.0

    def ut1(self, dut1=None):
        """UT1 as a two-part Julian date (jd1, jd2) [days].

        `dut1` = UT1 − UTC [s], a number or one per epoch, within ±0.9 s
        by the definition of UTC (not checked); by default from the
        Earth-orientation model that the frame transformations use (as
        ``jd("ut1")``), which warns (EarthOrientationWarning) for epochs
        outside its data and holds the nearest day's values there. Raises
        ValueError for a `dut1` that is not a number or whose length is
        neither 1 nor the number of epochs."""
        if dut1 is None:
            # The shipped IERS data unless another model is set.
            dut1 = _earth_model.get().at(self)["ut1_utc"]
        dut1 = np.asarray(dut1, dtype=np.float64)
        per_epoch = dut1.ndim > 0 and dut1.size == self.int64.size and self.int64.size != 1
        if dut1.ndim > 0 and not per_epoch:
            return self._erfa_ut1(dut1)  # ERFA's broadcasting and errors
        return self._scale(
            lambda dat: np.broadcast_to(dut1, dat.shape),
            lambda t, m: t._erfa_ut1(dut1[m] if per_epoch and m is not None else dut1),
        )

    def tai_seconds_since(self, origin: Time | None = None) -> np.ndarray:
        """Elapsed TAI seconds [s] from `origin` (one epoch; default: the first
        epoch of this `Time`) to each epoch.

        Counted on TAI, so a leap second inside the interval adds one second.
        Any real value, negative for epochs before `origin`; an empty `Time`
        gives an empty array. Raises ValueError when `origin` is not exactly
        one epoch (or not an epoch `Time` reads), TypeError for a type `Time`
        does not read.
        """
        if origin is None:
            if self.size == 0:
                return np.zeros(self.shape)
            ref = Time._from_datetime64(self._dt.reshape(-1)[0])
        else:
            ref = Time(origin)
            if ref.size != 1:
                raise ValueError(f"tai_seconds_since: origin must be one epoch, got {ref.size}")
            ref = Time._from_datetime64(ref._dt.reshape(-1)[0])
        # Whole seconds and nanoseconds apart, so that whole-second intervals are
        # exact (a product with 1e-9 is not: 60e9 * 1e-9 is 60.00000000000001).
        # The remainder keeps the sign of the difference, so that short negative
        # intervals keep their digits too.
        diff = self.int64 - ref.int64
        ns = np.fmod(diff, 1_000_000_000)
        whole = (diff - ns) // 1_000_000_000
        return (whole.astype(np.float64) + (self.tai_minus_utc() - ref.tai_minus_utc())) + ns / 1e9

    # -- elapsed time on a uniform scale -----------------------------------
    def _tai_ns(self) -> np.ndarray:
        """The epochs as int64 nanoseconds of TAI on the scale of `int64`
        (the int64 encoding plus TAI − UTC at each epoch, rounded to the
        nanosecond), flattened: differences are elapsed SI time with the leap
        seconds counted, exact in integers.

        From 1972 on TAI − UTC is constant between the entries of ERFA's
        leap-second table, so the offsets are looked up per segment (values
        from `tai_minus_utc` at the segment starts) instead of per epoch;
        earlier epochs, whose offsets drift, take `tai_minus_utc` per epoch.
        """
        ns = self.int64.reshape(-1)
        if ns.size == 0:
            return ns.copy()
        starts = _whole_second_offset_starts()
        if starts.size == 0 or ns.min() < starts[0]:
            return ns + np.rint(self.tai_minus_utc().reshape(-1) * 1e9).astype(np.int64)
        offsets = np.rint(Time._from_datetime64(starts.view("datetime64[ns]")).tai_minus_utc() * 1e9)
        offsets = offsets.astype(np.int64)
        first, last = np.searchsorted(starts, [ns.min(), ns.max()], side="right") - 1
        if first == last:
            return ns + offsets[first]
        return ns + offsets[np.searchsorted(starts, ns, side="right") - 1]

    @staticmethod
    def _same_tai_minus_utc(lo: int, hi: int) -> bool:
        """Whether TAI − UTC is one constant from the int64 epoch `lo` to
        `hi` (both 1972 or later, no entry of the leap-second table between):
        then differences of the int64 encodings are elapsed TAI already."""
        starts = _whole_second_offset_starts()
        if starts.size == 0 or lo < starts[0]:
            return False
        a, b = np.searchsorted(starts, [lo, hi], side="right")
        return bool(a == b)

    # -- arithmetic and comparisons ----------------------------------------
    # Durations are int64 nanoseconds, added with an overflow check: a result
    # outside datetime64[ns] is refused, never wrapped round.

    def __add__(self, other: Duration) -> Time:
        """``Time + duration`` → `Time`: a `numpy.timedelta64` (weeks or finer
        units; years and months, which have no fixed length, are refused with a
        TypeError), a `datetime.timedelta`, or seconds as real numbers, each a
        scalar or an array (broadcast against the epochs, rounded to the
        nanosecond)."""
        offset = _duration_ns(other)
        if offset is None:
            return NotImplemented
        return Time._from_datetime64(_sum_ns(self.int64, offset, "Time +").view("datetime64[ns]"))

    __radd__ = __add__

    def __sub__(self, other):
        """``Time − duration`` → `Time`; ``Time − Time`` → ``timedelta64[ns]``
        (also against anything else `Time` accepts: texts, date-times,
        `numpy.datetime64` arrays, ...).

        The difference of two epochs is a UTC difference: their int64
        encodings apart, which count no leap seconds (like NumPy and pandas).
        For elapsed physical time across a leap second use
        `tai_seconds_since`, which counts on TAI.
        """
        offset = None if isinstance(other, Time) else _duration_ns(other)
        if offset is None and not isinstance(other, Time):
            try:
                other = Time(other)  # an epoch or epochs of any accepted kind
            except TypeError:
                return NotImplemented
        if isinstance(other, Time):
            a, b = _broadcast(self.int64, other.int64, "Time -")
            with np.errstate(over="ignore"):
                diff = a - b
            if (((a ^ b) & (a ^ diff)) < 0).any() or (diff == _NAT).any():
                raise ValueError("Time -: the difference does not fit in timedelta64[ns]")
            out = diff.view("timedelta64[ns]")
            return out[()] if out.ndim == 0 else out
        if (offset == _NAT).any():
            raise ValueError(f"Time -: {_RANGE}")
        return Time._from_datetime64(_sum_ns(self.int64, -offset, "Time -").view("datetime64[ns]"))

    def __rsub__(self, other):
        """``epochs − Time`` → ``timedelta64[ns]`` for anything `Time` accepts
        (a UTC difference, as for ``Time − Time``)."""
        if _duration_ns(other) is not None:
            return NotImplemented  # duration − Time has no meaning
        try:
            return Time(other) - self
        except TypeError:
            return NotImplemented

    def _compare(self, other, op):
        if not isinstance(other, Time):
            try:
                other = Time(other)
            except TypeError:
                return NotImplemented
        a, b = _broadcast(self.int64, other.int64, "Time comparison")
        out = op(a, b)
        return out[()] if out.ndim == 0 else out

    # Ordering is elementwise (a bool array, or a NumPy bool for scalars),
    # against a Time or anything Time() accepts. Equality (== and !=) stays
    # the equality of two Time values (same shape, same epochs): the
    # ephemerides compare their epochs that way; elementwise equality is
    # ``t1 - t2 == numpy.timedelta64(0)``.
    def __lt__(self, other):
        return self._compare(other, np.less)

    def __le__(self, other):
        return self._compare(other, np.less_equal)

    def __gt__(self, other):
        return self._compare(other, np.greater)

    def __ge__(self, other):
        return self._compare(other, np.greater_equal)

    @classmethod
    def range(cls, start: DatetimeLike, stop: DatetimeLike, step: Duration) -> Time:
        """Epochs from `start` up to, not including, `stop` every `step` (like
        `numpy.arange`): `start`, `stop` single epochs (anything `Time`
        accepts); `step` a non-zero duration (`numpy.timedelta64`,
        `datetime.timedelta` or seconds), negative to count down. Empty when
        `stop` is not beyond `start` in the direction of `step`.

        Raises ValueError when `start` or `stop` is not a single epoch or
        `step` is zero, TypeError when `step` is not one duration."""
        a, b = Time(start), Time(stop)
        if a.size != 1 or b.size != 1:
            raise ValueError(f"Time.range: start and stop must be single epochs, got {a.size} and {b.size}")
        step_ns = _duration_ns(step)
        if step_ns is None or step_ns.ndim != 0:
            raise TypeError(
                "Time.range: step must be one duration (numpy.timedelta64, datetime.timedelta or "
                f"seconds), got {type(step).__name__}"
            )
        step_ns = int(step_ns)
        if step_ns == 0:
            raise ValueError("Time.range: step must not be zero")
        span = int(b.int64.reshape(-1)[0]) - int(a.int64.reshape(-1)[0])
        count = max(0, -(-span // step_ns))
        ns = a.int64.reshape(-1)[0] + np.arange(count, dtype=np.int64) * step_ns
        return Time._from_datetime64(ns.view("datetime64[ns]"))

    # -- Julian dates --------------------------------------------------------
    # Scales: "utc" (ERFA's quasi Julian date, whose day of a leap second has
    # 86401 s), "tai", "tt", "gps" (TAI − 19 s), for input "tdb" (the inverse
    # of `tdb`) and, for output, "ut1" (from the Earth-orientation model of
    # astrovelkin.frames.earth_orientation).

    @classmethod
    def from_jd(cls, jd1, jd2=0.0, scale: str = "utc") -> Time:
        """Epochs from two-part Julian dates jd1 + jd2 (numbers or arrays,
        broadcast; the split is free, (day, fraction) keeps the most digits)
        [days] in the time scale `scale` ("utc", "tai", "tt", "gps" or "tdb",
        the inverse of `tdb`), rounded to the nanosecond. jd1 + jd2 must be
        finite and within 1677-09-21 .. 2262-04-11 (about JD 2333836 ..
        2547339).

        Raises ValueError for an unknown `scale`, non-finite or
        multi-dimensional dates, an epoch inside a leap second (23:59:60 UTC,
        which datetime64[ns] cannot hold) and for dates outside that range;
        TypeError for values that are not real numbers.
        """
        scale = _scale(scale, ("utc", "tai", "tt", "gps", "tdb"), "Time.from_jd")
        d1, d2 = (_real_array(v, name, "Time.from_jd") for v, name in ((jd1, "jd1"), (jd2, "jd2")))
        d1, d2 = np.broadcast_arrays(d1, d2)
        if d1.ndim > 1:
            raise ValueError(f"Time.from_jd: expected scalars or one-dimensional arrays, got shape {d1.shape}")
        if not (np.isfinite(d1).all() and np.isfinite(d2).all()):
            raise ValueError("Time.from_jd: Julian dates must be finite")
        # Out-of-range dates are refused before ERFA sees them (one day of
        # margin around the datetime64[ns] range: the check to the second of
        # the TAI epoch follows).
        jd = d1 + d2
        lo, hi = _JD_UNIX_EPOCH - 106_752, _JD_UNIX_EPOCH + 106_752
        if ((jd < lo) | (jd > hi)).any():
            raise ValueError(f"Time.from_jd: {_RANGE}")
        _use_leap_seconds()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", erfa.ErfaWarning)
            if scale == "tdb":
                # TT = TDB - (TDB - TT)(TT): TDB - TT changes by at most
                # 3.3e-10 s per second, so two steps leave under 1e-18 s.
                tt2 = d2
                for _ in range(2):
                    tt2 = d2 - tdb_minus_tt(d1, tt2) / 86400.0
                d2, scale = tt2, "tt"
            if scale == "utc":
                # UTC's quasi Julian date (a day that ends with a step of
                # TAI - UTC counts in units of its own length) to TAI.
                d1, d2 = erfa.utctai(d1, d2)
                scale = "tai"
        # The date as nanoseconds of its scale: whole days apart (exact), each
        # part's fraction of a day (in [0, 1), exact) rounded to nanoseconds on
        # its own, so that a small fraction keeps its nanoseconds beside a
        # half day (a sum of the two would round to 2e-16 of a day, 19 ns).
        k1, k2 = np.floor(d1), np.floor(d2)
        f1 = (d1 - k1) + 0.5
        c1 = np.floor(f1)
        days = ((k1 - _JD_UNIX_EPOCH - 0.5) + c1 + k2).astype(np.int64)  # whole, exact
        rest = np.rint((f1 - c1) * _NS_PER_DAY).astype(np.int64) + np.rint((d2 - k2) * _NS_PER_DAY).astype(np.int64)
        rest = rest + _TO_TAI_NS[scale]
        # Checked in whole seconds, so that the range holds to the second.
        seconds, rest = np.divmod(rest, 1_000_000_000)
        tai = _checked_ns(days * 86_400 + seconds, 1_000_000_000, rest, "Time.from_jd").view(np.int64)
        ns, inside = _utc_ns_from_tai_ns(tai.reshape(-1))
        if inside.any():
            raise ValueError(f"Time.from_jd: the date falls inside a leap second: {_LEAP_SECOND}")
        return Time._from_datetime64(ns.reshape(d1.shape).view("datetime64[ns]"))

    @classmethod
    def from_mjd(cls, mjd, scale: str = "utc") -> Time:
        """Epochs from modified Julian dates `mjd` (JD − 2400000.5) [days] in
        `scale`, as `from_jd`: finite, scalars or one-dimensional, within
        1677-09-21 .. 2262-04-11.

        Raises ValueError for an unknown `scale`, dates out of that range or
        inside a leap second; TypeError for values that are not real
        numbers."""
        mjd = _real_array(mjd, "mjd", "Time.from_mjd")
        # Split into the day and its fraction (both exact), so that no digit
        # of the fraction is lost in the scale conversions of a large date.
        day = np.floor(mjd) if np.isfinite(mjd).all() else 0.0
        return cls.from_jd(_MJD_ZERO + day, mjd - day, scale=scale)

    def _jd_parts(self, scale: str, who: str):
        scale = _scale(scale, ("utc", "tai", "tt", "gps", "ut1"), who)
        if scale == "utc":
            return self._utc_jd()
        if scale == "tai":
            return self.tai()
        if scale == "tt":
            return self.tt()
        if scale == "gps":
            t1, t2 = self.tai()
            return t1, t2 + _GPS_MINUS_TAI_DAYS
        return self.ut1()

    def jd(self, scale: str = "utc"):
        """Julian dates of the epochs in `scale` ("utc", "tai", "tt", "gps" or
        "ut1", whose UT1 − UTC comes from the Earth-orientation model set by
        `astrovelkin.frames.set_earth_orientation`, by default the shipped
        IERS data) as float64 [days] (a number for a scalar Time). One float64
        holds a Julian date to about 20 microseconds; `tai`, `tt` and `ut1`
        give the two-part dates. Raises ValueError for another `scale`."""
        d1, d2 = self._jd_parts(scale, "Time.jd")
        out = np.asarray(d1 + d2)
        return out[()] if out.ndim == 0 else out

    def mjd(self, scale: str = "utc"):
        """Modified Julian dates (JD − 2400000.5) of the epochs in `scale`, as
        `jd` [days] (to about a microsecond in one float64). Raises ValueError
        for another `scale`."""
        d1, d2 = self._jd_parts(scale, "Time.mjd")
        out = np.asarray((d1 - _MJD_ZERO) + d2)
        return out[()] if out.ndim == 0 else out


def _scale(scale, allowed, who) -> str:
    if not isinstance(scale, str) or scale.lower() not in allowed:
        raise ValueError(f"{who}: scale must be one of {', '.join(map(repr, allowed))}, got {scale!r}")
    return scale.lower()


def _real_array(value, name, who) -> np.ndarray:
    arr = np.asarray(value)
    if arr.dtype.kind not in "iuf":
        raise TypeError(f"{who}: {name} must hold real numbers, got dtype {arr.dtype}")
    return arr.astype(np.float64)


def _broadcast(a, b, who):
    try:
        a, b = np.broadcast_arrays(a, b)
    except ValueError:
        raise ValueError(f"{who}: shapes {np.shape(a)} and {np.shape(b)} do not match") from None
    if a.ndim > 1:
        raise ValueError(f"{who}: the result would have shape {a.shape}; a Time is one-dimensional")
    return a, b


def _duration_ns(other):
    """A duration as int64 nanoseconds (an array, 0-d for a scalar), or None
    when `other` is not a duration: `numpy.timedelta64` of a fixed-length
    unit, `datetime.timedelta`, or seconds as real numbers (not bools)."""
    if isinstance(other, (Time, str, bytes, _dt.date, np.datetime64, bool, np.bool_)) or other is None:
        return None
    if isinstance(other, pd.Timedelta):
        if other is pd.NaT:
            raise ValueError("Time: a duration of NaT (not a time) cannot be added")
        return np.asarray(other.value, dtype=np.int64)
    if isinstance(other, _dt.timedelta):
        ns = (other.days * 86_400 + other.seconds) * 1_000_000_000 + other.microseconds * 1000
        if abs(ns) > _INT64_MAX:
            raise ValueError(f"Time: the duration does not fit in timedelta64[ns]; {_RANGE}")
        return np.asarray(ns, dtype=np.int64)
    if isinstance(other, numbers.Real) and not isinstance(other, np.number):
        # Integers stay exact; other reals (a Fraction) as floats.
        other = int(other) if isinstance(other, numbers.Integral) else float(other)
        if isinstance(other, int) and abs(other) > 9.2e9:
            raise ValueError(f"Time: the duration in seconds is too long; {_RANGE}")
    try:
        arr = np.asarray(other)
    except (ValueError, TypeError):
        return None
    if arr.dtype.kind == "O" and arr.size and all(isinstance(v, _dt.timedelta) for v in arr.reshape(-1)):
        arr = arr.astype("timedelta64[us]")
    if arr.dtype.kind == "m":
        if np.datetime_data(arr.dtype)[0] in ("Y", "M"):
            raise TypeError(
                "Time: years and months have no fixed length (NumPy refuses them with epochs too); "
                "give the duration in days or finer units"
            )
        if np.isnat(arr).any():
            raise ValueError("Time: a duration of NaT (not a time) cannot be added")
        try:
            return arr.astype("timedelta64[ns]").view(np.int64)
        except OverflowError:
            raise ValueError(f"Time: the duration does not fit in timedelta64[ns]; {_RANGE}") from None
    if arr.dtype.kind in "iu":
        if (np.abs(arr.astype(np.float64)) > 9.2e9).any():
            raise ValueError(f"Time: the duration in seconds is too long; {_RANGE}")
        return arr.astype(np.int64) * 1_000_000_000
    if arr.dtype.kind == "f":
        arr = arr.astype(np.float64)  # float16 cannot hold the limit below, nor 1e9
        if not np.isfinite(arr).all():
            raise ValueError("Time: durations in seconds must be finite")
        if (np.abs(arr) > 9.2e9).any():
            raise ValueError(f"Time: the duration in seconds is too long; {_RANGE}")
        whole = np.floor(arr)
        # Whole seconds and the fraction apart: a product seconds * 1e9 would
        # lose nanoseconds beyond about 100 days.
        return whole.astype(np.int64) * 1_000_000_000 + np.rint((arr - whole) * 1e9).astype(np.int64)
    return None


def _sum_ns(a, b, who):
    """a + b (int64 arrays, broadcast), refusing results outside datetime64[ns]."""
    a, b = _broadcast(a, b, who)
    with np.errstate(over="ignore"):
        out = a + b
    if (((a ^ out) & (b ^ out)) < 0).any() or (out == _NAT).any():
        raise ValueError(f"{who}: the result is outside the range of Time; {_RANGE}")
    return out


def _utc_ns_from_tai_ns(tai: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """UTC int64 nanoseconds of the epochs given as int64 nanoseconds of TAI
    on the scale of `Time._tai_ns` (1-D; the inverse of that), and the mask
    of the epochs inside a leap second, which no UTC reading gives back (they
    would land on the second after it). The one conversion of TAI, TT and GPS
    epochs to UTC: `Time.from_jd` and the file readers use it."""

    # TAI - UTC is looked up at the UTC epoch: a first guess at the TAI epoch
    # taken as UTC, then again at the epoch that guess gives (before 1972 the
    # offset drifts by under 1.3 ms a day, which the second step leaves below
    # a nanosecond).
    def offset(utc):
        # TAI - UTC [ns] at the UTC epochs; those within a minute of the end
        # of the range read it a minute earlier (the same offset, with room
        # for it in int64).
        utc = np.minimum(utc, _INT64_MAX - 60_000_000_000)
        return Time._from_datetime64(utc.view("datetime64[ns]"))._tai_ns() - utc

    utc = tai
    for _ in range(2):
        utc = tai - offset(utc)
    inside = np.abs(utc + offset(utc) - tai) > 1000
    if inside.any():
        # Next to the start of an entry of the table, the drift of the
        # offsets before 1972, read at a guess a step away, can carry the
        # iteration across the start and back. The epoch's UTC lies in the
        # entry of its TAI epoch read as UTC or in the one before (UTC is at
        # most 37 s behind, entries are months apart): solved in each, the
        # offset read inside that entry, the solution that lies in its entry
        # and gives the epoch back is kept; none does inside a step.
        starts = leap_second_days()[0] * _NS_PER_DAY
        at = np.flatnonzero(inside)
        entry = np.searchsorted(starts, tai[at], side="right") - 1
        for k in (entry, entry - 1):
            first = np.where(k >= 0, starts[np.clip(k, 0, None)], np.iinfo(np.int64).min + 1)
            last = np.where(k + 1 < starts.size, starts[np.clip(k + 1, 0, starts.size - 1)] - 1, _INT64_MAX)
            u = tai[at]
            for _ in range(2):
                u = tai[at] - offset(np.clip(u, first, last))
            found = inside[at] & (u >= first) & (u <= last) & (np.abs(u + offset(u) - tai[at]) <= 1000)
            utc[at[found]] = u[found]
            inside[at[found]] = False
    return utc, inside


def _whole_second_offset_starts() -> np.ndarray:
    """int64 UTC epochs (1972 on) at which ERFA's leap-second table changes TAI − UTC."""
    starts = leap_second_days()[0] * _NS_PER_DAY
    return starts[starts >= _NS_1972]
