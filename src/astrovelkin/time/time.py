"""Epochs in UTC.

A `Time` holds one or more UTC epochs as NumPy ``datetime64[ns]`` (no leap
seconds in the encoding, as in NumPy and pandas). Physical time scales are
derived on demand with ERFA's leap-second table: TAI, TT and UT1 as two-part
Julian dates, and elapsed seconds between epochs counted on TAI, so that a
leap second inside an interval counts.
"""

from __future__ import annotations

import datetime as _dt
import warnings

import erfa
import numpy as np
import pandas as pd

__all__ = ["Time"]

_NS_PER_DAY = 86_400_000_000_000
_JD_UNIX_EPOCH = 2440587.5      # Julian date of 1970-01-01T00:00:00
_SCALAR_EPOCH = (str, _dt.datetime, _dt.date, pd.Timestamp)
_RANGE = "epochs must lie between 1677-09-21 and 2262-04-11 (datetime64[ns])"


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
    else:
        raise TypeError(f"Time() expects an epoch or an array-like of epochs, got {type(x).__name__}")
    if np.isnat(out).any():
        raise ValueError("Time() expects epochs, got NaT (not a time)")
    return out


def _as_ns(x):
    """datetime64 of any unit as datetime64[ns], without copying what is already ns."""
    try:
        return x.astype("datetime64[ns]", copy=False)
    except OverflowError:
        raise ValueError(f"Time(): {_RANGE}") from None


def _parse_scalar(x) -> np.datetime64:
    if isinstance(x, _dt.date) and not isinstance(x, _dt.datetime):
        x = _dt.datetime(x.year, x.month, x.day)
    try:
        ts = pd.Timestamp(x)
        if ts is pd.NaT:
            raise ValueError("not a time")
        if ts.tzinfo is not None:
            ts = ts.tz_convert("UTC").tz_localize(None)
        return ts.as_unit("ns").to_datetime64()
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
        array-like / pandas.DatetimeIndex of those
        ISO-8601 texts may carry a UTC offset; naive date-times are UTC.
        A scalar gives a one-epoch scalar `Time` (``size`` 1); an array-like
        gives a one-dimensional `Time`.

    Raises
    ------
    TypeError
        For objects that are not epochs (numbers, None, ...).
    ValueError
        For texts that cannot be read as an epoch.
    """

    __slots__ = ("_dt",)

    def __new__(cls, *args, **kwargs):
        # A Time is immutable: Time(t) is t itself, so the epochs of an
        # ephemeris and of everything derived from it are one shared object.
        # (Unpickling calls __new__ without arguments.)
        if len(args) == 1 and not kwargs and type(args[0]) is cls:
            return args[0]
        return super().__new__(cls)

    def __init__(self, x):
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

    @classmethod
    def _from_datetime64(cls, arr: np.ndarray) -> "Time":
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
    def shape(self) -> tuple:
        return self._dt.shape

    @property
    def ndim(self) -> int:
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
        if self._dt.ndim == 0:
            raise TypeError("len() of a scalar Time")
        return self._dt.shape[0]

    def __getitem__(self, item) -> "Time":
        if self._dt.ndim == 0:
            raise TypeError("a scalar Time cannot be indexed")
        if type(item) is int or (isinstance(item, (int, np.integer))
                                 and not isinstance(item, (bool, np.bool_))):
            n = self._dt.shape[0]
            i = int(item)
            if not -n <= i < n:
                raise IndexError(f"index {i} is out of range for a Time of {n} epochs")
            t = object.__new__(Time)
            t._dt = self._dt[i, ...].copy()     # a 0-d array of its own
            t._dt.setflags(write=False)
            return t
        if isinstance(item, (Time, bool, np.bool_)):
            raise TypeError(f"a Time cannot be indexed by a {type(item).__name__}")
        picked = self._dt[item]
        if np.ndim(picked) != 1:
            raise IndexError("indexing a Time must give a scalar or a one-dimensional Time, "
                             f"got {np.ndim(picked)} dimensions")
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
            return erfa.dtf2d("UTC", year, month, day, hour.astype(np.int32), minute.astype(np.int32),
                              rem / 1e9)

    def tai_minus_utc(self) -> np.ndarray:
        """TAI − UTC [s] at each epoch, from ERFA's leap-second table."""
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
        table = erfa.leap_seconds.get()
        starts = ((table["year"].astype(np.int64) - 1970) * 12 + table["month"] - 1).astype("datetime64[M]")
        starts = starts.astype("datetime64[D]").astype(np.int64)  # days since 1970 of each entry
        days, rem = np.divmod(self.int64, _NS_PER_DAY)
        whole = starts[table["tai_utc"] == np.round(table["tai_utc"])][0]  # 1972-01-01
        first, last = (days.min(), days.max()) if days.size else (0, -1)
        if last - first < max(4 * days.size, 1000):
            # Epochs within a span of days: look each day of the span up once.
            span = np.arange(first, last + 1)
            entry = (np.searchsorted(starts, span, side="right") - 1)[days - first]
            uniform = ((span >= whole) & ~np.isin(span + 1, starts))[days - first]
        else:
            entry = np.searchsorted(starts, days, side="right") - 1
            uniform = (days >= whole) & ~np.isin(days + 1, starts)
        dat = table["tai_utc"][np.maximum(entry, 0)]
        return days + 2440587.5, rem / _NS_PER_DAY, dat, uniform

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

    def _subset(self, mask) -> "Time":
        return Time(self.int64[mask].view("datetime64[ns]"))

    def tai(self):
        """TAI as a two-part Julian date (jd1, jd2)."""
        return self._scale(lambda dat: dat, lambda t, m: t._erfa_tai())

    def tt(self):
        """TT as a two-part Julian date (jd1, jd2)."""
        # As erfa.taitt(*tai): TT - TAI = 32.184 s added to the fraction.
        jd1, jd2 = self.tai()
        return jd1, jd2 + 32.184 / 86400.0

    def ut1(self, dut1=0.0):
        """UT1 as a two-part Julian date (jd1, jd2); `dut1` = UT1 − UTC [s],
        a number or one per epoch."""
        dut1 = np.asarray(dut1, dtype=np.float64)
        per_epoch = dut1.ndim > 0 and dut1.size == self.int64.size and self.int64.size != 1
        if dut1.ndim > 0 and not per_epoch:
            return self._erfa_ut1(dut1)  # ERFA's broadcasting and errors
        return self._scale(lambda dat: np.broadcast_to(dut1, dat.shape),
                           lambda t, m: t._erfa_ut1(dut1[m] if per_epoch and m is not None else dut1))

    def tai_seconds_since(self, origin: "Time | None" = None) -> np.ndarray:
        """Elapsed TAI seconds [s] from `origin` (one epoch; default: the first
        epoch of this `Time`) to each epoch.

        Counted on TAI, so a leap second inside the interval adds one second.
        An empty `Time` gives an empty array.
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
