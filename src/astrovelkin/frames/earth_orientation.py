"""Earth-orientation parameters: the IERS daily series and their value at
any epoch.

An `EarthOrientation` is an immutable model holding, per day at 0h UTC,
UT1 - UTC, the pole coordinates x_p, y_p, the celestial-pole offsets dX, dY
and the excess length of day, with the name of its source, its date and the
days it covers. Frame transformations between celestial and Earth-fixed
frames take UT1, x_p, y_p (and dX, dY for the celestial pole) per epoch from
a model: the one given to the call, or else the module default, which is the
IERS data shipped by the ``astropy-iers-data`` package, read once on first
use and never fetched over a network.

Files
    ``finals2000A`` (IERS Bulletin A: observed values and about a year of
    predictions): the Bulletin A columns are used throughout (pole, UT1 - UTC,
    LOD, dX, dY), so that the series has no seam where the final Bulletin B
    columns end. Where the dX, dY predictions stop before the others, the
    last tabulated dX, dY are held. EOP C04 files (``eopc04.1962-now``
    format) are read likewise. A malformed line, a day out of sequence (a gap,
    a duplicate or a day going backwards) or a missing value raises a
    ValueError naming the file and the line.

Evaluation at an epoch
    UT1 - UTC is interpolated as UT1 - TAI, which is continuous across leap
    seconds (UT1 - UTC steps by a second there), so no leap second smears
    into the day before it. The argument is the UTC reading as an MJD.
    Interpolation is Lagrange on four days around the epoch (cubic, as the
    IERS recommends) or linear on two; the pole coordinates and dX, dY take
    the same scheme. The sub-daily corrections of the IERS Conventions
    (2010) are added to x_p, y_p and UT1 (ocean tides, chapter 8; libration,
    chapter 5); each can be switched off (see `EarthOrientation.replace`),
    for instance to match tools that leave them out. Which terms of their
    tables are carried is listed in ``native/core/earth_orientation.cpp``.

Epochs outside the data
    Before the first or after the last tabulated day (predictions included),
    the values of that day are held constant and an `EarthOrientationWarning`
    is issued once per call; a model made with ``strict=True`` raises a
    ValueError instead.
"""

from __future__ import annotations

import math
import numbers
import os
import threading
import warnings

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames import _grid
from astrovelkin.time import _earth_model
from astrovelkin.time.time import Time, leap_second_days

__all__ = ["EarthOrientation", "EarthOrientationWarning", "get_earth_orientation", "set_earth_orientation"]

ARCSEC = math.pi / 648000
_MJD_UNIX_EPOCH = 40587  # MJD of 1970-01-01
# Warnings point at the caller's line outside the package.
_PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_NS_PER_DAY = 86_400_000_000_000
_INTERPOLATIONS = {"lagrange": 4, "linear": 2}
_OCEAN_TIDES, _LIBRATION = 1, 2
# Columns of the interpolated table: UT1 - TAI [s], x_p, y_p, dX, dY [rad].
_COLUMNS = 5
# The tidal sums (periods of half a day and more) are evaluated on a grid of
# nodes every 15 minutes of TT and interpolated (quintic Lagrange: about 1e-7
# of their size, under 1e-14 rad), their rates from the same interpolant.
_TIDE_NODES_PER_DAY = 96


class EarthOrientationWarning(UserWarning):
    """Epochs outside the Earth-orientation data: the nearest values were used."""


def _as_day_series(name, values, n):
    a = np.asarray(values, dtype=np.float64)
    if a.ndim == 0:
        a = np.full(n, float(a))
    if a.shape != (n,):
        raise ValueError(f"EarthOrientation: {name} must hold one value per day ({n}), got shape {a.shape}")
    return np.array(a)


class EarthOrientation:
    """Earth-orientation parameters per day, and their value at any epoch.

    Parameters
    ----------
    mjd : array_like of int
        Consecutive days (MJD at 0h UTC), increasing by one.
    ut1_utc : array_like
        UT1 - UTC [s] on each day.
    xp, yp : array_like
        Pole coordinates [rad] (IERS files give arcseconds: times pi/648000).
    dx, dy : array_like, optional
        Celestial-pole offsets dX, dY with respect to IAU 2006/2000A [rad];
        zero if not given.
    dpsi, deps : array_like, optional
        Corrections dPsi, dEps to the IAU 1980 nutation [rad] (the columns
        of an IAU 1980 ``finals`` file); where given, TOD uses them, else
        dPsi, dEps converted from dX, dY.
    lod : array_like, optional
        Excess length of day [s]; NaN if not given.
    source : str
        Where the values come from (shown in messages and ``repr``).
    date : str, optional
        The date of the source (for files: the last day of observed, not
        predicted, values).
    interpolation : {"lagrange", "linear"}
        Four-point Lagrange (default) or linear interpolation between days.
    ocean_tides, libration : bool
        Add the sub-daily ocean-tide and libration corrections (default True).
    strict : bool
        Raise ValueError for epochs outside the data instead of warning.

    Raises ValueError for days that are not consecutive whole days (unsorted,
    duplicated or missing), arrays of other lengths, NaN or infinite values,
    and unknown options. A model never changes once built; `replace` gives a
    copy with other options.
    """

    __slots__ = (
        "_mjd0",
        "_days",
        "_table",
        "_lod",
        "_ut1_utc",
        "_source",
        "_date",
        "_points",
        "_terms",
        "_strict",
        "_constant",
        "_predicted_from",
        "_nutation",
        "_tide_rows",
    )

    def __init__(
        self,
        mjd,
        ut1_utc,
        xp,
        yp,
        dx=0.0,
        dy=0.0,
        lod=np.nan,
        dpsi=None,
        deps=None,
        *,
        source="arrays",
        date=None,
        interpolation="lagrange",
        ocean_tides=True,
        libration=True,
        strict=False,
    ):
        days = np.asarray(mjd)
        if days.ndim != 1 or days.size == 0:
            raise ValueError("EarthOrientation: mjd must be a non-empty one-dimensional array of days")
        if days.dtype.kind not in "iuf" or not np.all(np.isfinite(days)) or np.any(days != np.round(days)):
            raise ValueError("EarthOrientation: mjd must hold whole days (MJD at 0h UTC)")
        days = days.astype(np.int64)
        steps = np.diff(days)
        if np.any(steps != 1):
            i = int(np.argmax(steps != 1))
            what = "duplicated" if steps[i] == 0 else "unsorted" if steps[i] < 0 else "missing days after"
            raise ValueError(
                f"EarthOrientation: days must be consecutive: {what} MJD {days[i]} (followed by MJD {days[i + 1]})"
            )
        n = days.size
        columns = {"ut1_utc": ut1_utc, "xp": xp, "yp": yp, "dx": dx, "dy": dy}
        series = {name: _as_day_series(name, values, n) for name, values in columns.items()}
        for name, values in series.items():
            if not np.all(np.isfinite(values)):
                i = int(np.argmax(~np.isfinite(values)))
                raise ValueError(f"EarthOrientation: {name} is not finite on MJD {days[i]}: {values[i]!r}")
        lod_values = _as_day_series("lod", lod, n)
        nutation = None
        if dpsi is not None or deps is not None:
            pair = [_as_day_series(name, 0.0 if a is None else a, n) for name, a in (("dpsi", dpsi), ("deps", deps))]
            for name, values in zip(("dpsi", "deps"), pair, strict=True):
                if not np.all(np.isfinite(values)):
                    i = int(np.argmax(~np.isfinite(values)))
                    raise ValueError(f"EarthOrientation: {name} is not finite on MJD {days[i]}: {values[i]!r}")
            nutation = np.column_stack(pair)
            nutation.flags.writeable = False
        # UT1 - TAI at 0h of each day: continuous across leap seconds.
        tai_utc = Time((days - _MJD_UNIX_EPOCH).astype("datetime64[D]")).tai_minus_utc()
        table = np.column_stack([series["ut1_utc"] - tai_utc, series["xp"], series["yp"], series["dx"], series["dy"]])
        for a in (table, lod_values, series["ut1_utc"]):
            a.flags.writeable = False
        self._mjd0, self._days, self._table, self._lod = int(days[0]), n, table, lod_values
        self._ut1_utc = series["ut1_utc"]
        self._source, self._date = str(source), date
        self._constant = None
        self._predicted_from = None
        self._nutation = nutation
        self._set_options(interpolation, ocean_tides, libration, strict)

    def _set_options(self, interpolation, ocean_tides, libration, strict):
        if interpolation not in _INTERPOLATIONS:
            raise ValueError(
                f"EarthOrientation: interpolation must be one of {sorted(_INTERPOLATIONS)}, got {interpolation!r}"
            )
        for name, value in (("ocean_tides", ocean_tides), ("libration", libration), ("strict", strict)):
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"EarthOrientation: {name} must be True or False, got {value!r}")
        self._points = _INTERPOLATIONS[interpolation]
        self._terms = (_OCEAN_TIDES if ocean_tides else 0) | (_LIBRATION if libration else 0)
        self._strict = bool(strict)
        # The tidal terms at grid nodes, kept across calls (they depend on
        # the options, so a model with other options starts anew).
        self._tide_rows = _grid.NodeRows()

    # -- construction --------------------------------------------------------
    @classmethod
    def constant(cls, dut1=0.0, xp=0.0, yp=0.0) -> EarthOrientation:
        """A model with the same UT1 - UTC `dut1` [s] and pole `xp`, `yp`
        [rad] at every epoch, no celestial-pole offsets and no corrections
        (what `set_earth_orientation` with numbers sets). Each value is any
        finite real number (dut1 within ±0.9 s and a pole within a few arcsec are
        what the Earth shows).

        Raises TypeError for a value that is not a real number, ValueError
        for one that is not finite."""
        values = []
        for name, value in (("dut1", dut1), ("xp", xp), ("yp", yp)):
            if not isinstance(value, numbers.Real):
                raise TypeError(f"set_earth_orientation: {name} must be a real number, got {type(value).__name__}")
            if not math.isfinite(value):
                raise ValueError(f"set_earth_orientation: {name} must be finite, got {value!r}")
            values.append(float(value))
        model = object.__new__(cls)
        model._constant = tuple(values)
        model._source, model._date, model._predicted_from = "constant", None, None
        model._mjd0 = model._days = 0
        model._table = model._lod = model._ut1_utc = model._nutation = None
        model._points, model._terms, model._strict = 4, 0, False
        model._tide_rows = None
        return model

    @classmethod
    def from_file(cls, path, **options) -> EarthOrientation:
        """Reads an IERS ``finals2000A`` file (Bulletin A columns), an IAU 1980
        ``finals`` file (the same layout, with dPsi, dEps where the other has
        dX, dY: kept as such, used by TOD, and dX = dY = 0) or an EOP C04
        file, told apart by their names and contents; `options` as for the
        class.

        Raises OSError when `path` cannot be read; ValueError naming the path
        and line for a damaged file (too long lines, a day that is not whole,
        unsorted, repeated or missing days, values that are not numbers or not
        finite, no data) and for options the class refuses; TypeError for an
        unknown option or a flag that is not True or False."""
        path = os.fspath(path)
        with open(path, "rb") as f:
            data = f.read()
        from astrovelkin.io import _limits

        _limits.check_lines(path, data)
        if data.lstrip()[:1] == b"#":
            return _read_c04(path, data, options)
        return _read_finals(path, data, options)

    @classmethod
    def default(cls) -> EarthOrientation:
        """The IERS data shipped by ``astropy-iers-data`` (finals2000A.all),
        read on the first call (the same object afterwards)."""
        return _shipped()

    def replace(self, *, interpolation=None, ocean_tides=None, libration=None, strict=None) -> EarthOrientation:
        """A copy with other options (the tables are shared); None keeps the
        current one. A constant model has no options and is copied as it is.

        Raises ValueError for an unknown `interpolation` ("lagrange" or
        "linear"), TypeError for a flag that is not True or False."""
        model = object.__new__(type(self))
        for name in self.__slots__:
            setattr(model, name, getattr(self, name))
        if self._constant is None:
            current = self.options
            model._set_options(
                current["interpolation"] if interpolation is None else interpolation,
                current["ocean_tides"] if ocean_tides is None else ocean_tides,
                current["libration"] if libration is None else libration,
                current["strict"] if strict is None else strict,
            )
        return model

    # -- description ---------------------------------------------------------
    @property
    def source(self) -> str:
        """Where the tables came from: the file read (its path, or the
        shipped data's name and version), "constant", or the `source` given
        to the constructor ("arrays" by default)."""
        return self._source

    @property
    def date(self):
        """The date of the source, as given (None if unknown)."""
        return self._date

    @property
    def constant_values(self):
        """(UT1 - UTC, x_p, y_p) of a constant model, None for a table."""
        return self._constant

    @property
    def first(self):
        """The first tabulated day (a `Time` at 0h UTC), None for a constant model."""
        return None if self._constant else self._day(self._mjd0)

    @property
    def last(self):
        """The last tabulated day (predictions included), None for a constant model."""
        return None if self._constant else self._day(self._mjd0 + self._days - 1)

    @property
    def predicted_from(self):
        """The first day of predicted values (a `Time`), None if unknown or none."""
        return self._predicted_from

    @property
    def series(self) -> dict:
        """The daily values (read-only arrays): ``mjd``, ``ut1_utc`` [s],
        ``xp``, ``yp``, ``dx``, ``dy`` [rad], ``lod`` [s] and, where the
        model has them, ``dpsi``, ``deps`` [rad]; None for a constant
        model."""
        if self._constant is not None:
            return None
        t = self._table
        extra = {} if self._nutation is None else {"dpsi": self._nutation[:, 0], "deps": self._nutation[:, 1]}
        return extra | {
            "mjd": np.arange(self._mjd0, self._mjd0 + self._days),
            "ut1_utc": self._ut1_utc,
            "xp": t[:, 1],
            "yp": t[:, 2],
            "dx": t[:, 3],
            "dy": t[:, 4],
            "lod": self._lod,
        }

    @property
    def options(self) -> dict:
        """The evaluation options, a new dict: ``interpolation`` ("lagrange"
        or "linear"), ``ocean_tides``, ``libration`` and ``strict`` (True or
        False)."""
        names = {v: k for k, v in _INTERPOLATIONS.items()}
        return {
            "interpolation": names[self._points],
            "ocean_tides": bool(self._terms & _OCEAN_TIDES),
            "libration": bool(self._terms & _LIBRATION),
            "strict": self._strict,
        }

    @staticmethod
    def _day(mjd):
        return Time(np.datetime64(int(mjd - _MJD_UNIX_EPOCH), "D"))

    def __repr__(self) -> str:
        if self._constant is not None:
            dut1, xp, yp = self._constant
            return f"EarthOrientation.constant(dut1={dut1!r}, xp={xp!r}, yp={yp!r})"
        span = f"{self.first.isot()[:10]} to {self.last.isot()[:10]}"
        opts = ", ".join(f"{k}={v!r}" for k, v in self.options.items())
        return f"EarthOrientation({self._source}, {span}, {opts})"

    # -- values at epochs ----------------------------------------------------
    def at(self, epoch) -> dict:
        """The parameters at the epochs: a dict of arrays ``ut1_utc`` [s],
        ``xp``, ``yp``, ``dx``, ``dy`` [rad] (corrections included), each of
        the shape of `epoch`.

        Epochs outside the tables take the values of the nearest tabulated
        day with an EarthOrientationWarning, or raise ValueError for a model
        made with ``strict=True``. Raises as `Time` for what is not an
        epoch."""
        epoch = Time(epoch)
        shape = epoch.shape
        flat = Time(epoch.datetime64.reshape(-1))
        tai = flat.tai()
        values = self._values(flat, tai, erfa.taitt(*tai))
        if self._constant is not None:
            ut1_utc = np.full(flat.size, self._constant[0])
        else:
            ut1_utc = values[0] + flat.tai_minus_utc()
        out = {"ut1_utc": ut1_utc}
        for name, v in zip(("xp", "yp", "dx", "dy"), values[1:], strict=True):
            out[name] = np.broadcast_to(v, (flat.size,)).copy()
        return {k: v.reshape(shape) for k, v in out.items()}

    def _evaluate(self, epochs: Time, tai, tt, rates=False):
        """(UT1 as a two-part Julian date, x_p, y_p, dX, dY) at the epochs
        (arrays of K; x_p, y_p, dX, dY may be scalars), with their TAI and TT
        given; warns or raises for epochs outside the data. With `rates`, a
        pair: those values and the rates (d(UT1 - TAI)/dt [s/s], then x_p,
        y_p, dX, dY [rad/s]) of what is interpolated, tidal terms included."""
        if self._constant is not None:
            dut1, xp, yp = self._constant
            values = epochs.ut1(dut1), xp, yp, 0.0, 0.0
            return (values, (0.0,) * _COLUMNS) if rates else values
        found, rate_values = (
            self._values(epochs, tai, tt, rates=True) if rates else (self._values(epochs, tai, tt), None)
        )
        ut1_tai, *rest = found
        values = (tai[0], tai[1] + ut1_tai / 86400), *rest
        return (values, rate_values) if rates else values

    def _values(self, epochs: Time, tai, tt, rates=False):
        """(UT1 - TAI [s], x_p, y_p, dX, dY) at the epochs, corrections
        included (None and the constants for a constant model); with
        `rates`, a pair of those and their rates per second."""
        if self._constant is not None:
            values = None, self._constant[1], self._constant[2], 0.0, 0.0
            return (values, (0.0,) * _COLUMNS) if rates else values
        k = epochs.size
        days, rem = np.divmod(epochs.int64, _NS_PER_DAY)
        mjd = (days + _MJD_UNIX_EPOCH).astype(np.float64) + rem / _NS_PER_DAY
        _place_in_leap_second_days(mjd, days, rem)
        out = np.empty((_COLUMNS, k))  # by column: each contiguous
        per_day = np.empty((_COLUMNS, k)) if rates else None
        outside = _platform.interpolate_daily(
            self._table, float(self._mjd0), self._points, mjd, out, per_day, by_column=True
        )
        if outside:
            self._outside(outside, k)
        ut1_tai, xp, yp, dx, dy = out
        rate_values = list(per_day / 86400) if rates else None
        if self._terms:
            # Always from the grid of nodes, so that a row does not depend on
            # the other epochs and the tidal rates come with the values.
            tides, tide_rates = _grid.on_grid(*tt, _TIDE_NODES_PER_DAY, self._tides_at_nodes)
            # Added in place: the columns are this call's own arrays.
            for i, column in ((1, 0), (2, 1), (0, 2)):
                out[i] += tides[column]
                if rates:
                    rate_values[i] += tide_rates[column]
        values = ut1_tai, xp, yp, dx, dy
        return (values, tuple(rate_values)) if rates else values

    def _native(self, tt_ends, limit):
        """The model as the native passes from UTC take it (see
        ``native/core/frames.hpp``): (UT1 - UTC, x_p, y_p) of a constant
        model, else (table, first MJD, points, tidal grid or None, its nodes
        a day), the tidal terms tabulated on every node from the first to
        the last epoch (`tt_ends`: their TT); None where that is more than
        `limit` nodes."""
        if self._constant is not None:
            return self._constant
        tides = None
        if self._terms:
            nodes = _grid.node_range(*tt_ends, _TIDE_NODES_PER_DAY, limit)
            if nodes is None:
                return None
            tides = (
                nodes,
                self._tide_rows.table(
                    nodes, lambda some: _grid.at_nodes(some, _TIDE_NODES_PER_DAY, self._tides_at_nodes)
                ),
            )
        return self._table, float(self._mjd0), self._points, tides, float(_TIDE_NODES_PER_DAY)

    def _nutation_1980(self, epochs: Time):
        """(dPsi, dEps) [rad] and their rates [rad/s] at the epochs, or None
        for a model without them."""
        if self._nutation is None:
            return None
        days, rem = np.divmod(epochs.int64, _NS_PER_DAY)
        mjd = (days + _MJD_UNIX_EPOCH).astype(np.float64) + rem / _NS_PER_DAY
        _place_in_leap_second_days(mjd, days, rem)
        out, per_day = np.empty((epochs.size, 2)), np.empty((epochs.size, 2))
        _platform.interpolate_daily(self._nutation, float(self._mjd0), self._points, mjd, out, per_day)
        return (out[:, 0], out[:, 1]), (per_day[:, 0] / 86400, per_day[:, 1] / 86400)

    def _tides(self, tt, ut1):
        """The sub-daily corrections (x_p, y_p [rad], UT1 [s]) at the TT and
        UT1 dates."""
        t = ((tt[0] - erfa.DJ00) + tt[1]) / 36525
        gmst = erfa.gmst06(*ut1, *tt)
        out = [np.zeros(t.shape) for _ in range(3)]
        _platform.add_tidal_corrections(t, gmst, self._terms, *out)
        return out

    def _tides_at_nodes(self, tt1, tt2):
        # UT1 at a node from the daily series, its argument the TT date read
        # as UTC (about a minute off: under a microsecond of UT1 - TAI).
        mjd = (tt1 - 2400000.5) + tt2
        out = np.empty((mjd.size, _COLUMNS))
        _platform.interpolate_daily(self._table, float(self._mjd0), self._points, mjd, out)
        ut1 = (tt1, tt2 + (out[:, 0] - 32.184) / 86400)
        return self._tides((tt1, tt2), ut1)

    def _outside(self, count, k):
        text = (
            f"{count} of {k} epochs lie outside the Earth-orientation data of {self._source} "
            f"({self.first.isot()[:10]} to {self.last.isot()[:10]})"
        )
        if self._strict:
            raise ValueError(text)
        warnings.warn(
            f"{text}: the values of the nearest tabulated day are held constant there",
            EarthOrientationWarning,
            skip_file_prefixes=(_PACKAGE,),
        )


def _place_in_leap_second_days(mjd, days, rem):
    """On a day that ends with a leap second (86401 s), the epoch's place in
    the day is its UTC seconds / 86401: the interpolation runs uniformly in
    time from one 0h UTC to the next. Changes `mjd` in place."""
    if days.size == 0:
        return
    starts, tai_utc = leap_second_days()
    steps = np.diff(tai_utc)
    last_days = starts[1:][steps == 1.0] - 1  # the days a positive leap second ends
    last_days = last_days[(last_days >= days.min()) & (last_days <= days.max())]
    if last_days.size:
        leap = np.isin(days, last_days)
        mjd[leap] = (days[leap] + _MJD_UNIX_EPOCH) + rem[leap] / (_NS_PER_DAY + 1_000_000_000)


# -- files -----------------------------------------------------------------


def _columns(path, lines, first_line, fields, width):
    """The fixed-width fields (name -> (start, stop), 0-based) of the lines as
    float arrays, NaN where blank; ValueError naming file and line for a
    field that is not a number."""
    padded = b"".join(line.ljust(width)[:width] for line in lines)
    chars = np.frombuffer(padded, dtype=np.uint8).reshape(len(lines), width)
    out = {}
    for name, (a, b) in fields.items():
        block = chars[:, a:b].copy()  # a view of the file's bytes (read-only) for a single line
        blank = (block == 32).all(axis=1)
        block[blank] = np.frombuffer(b"nan".rjust(b - a), dtype=np.uint8)
        text = block.view(f"S{b - a}").ravel()
        try:
            out[name] = text.astype(np.float64)
        except ValueError:
            for i, item in enumerate(text):
                try:
                    float(item)
                except ValueError:
                    raise ValueError(
                        f"{path}, line {first_line[i]}: {name} is not a number: "
                        f"{item.decode(errors='replace').strip()!r}"
                    ) from None
            raise
        out[name][blank] = np.nan
    return out


# MJDs of the days a Time can hold (datetime64[ns]: 1677-09-22 to 2262-04-10).
_MJD_RANGE = (_MJD_UNIX_EPOCH - 106_751, _MJD_UNIX_EPOCH + 106_750)


def _check_days(path, mjd, numbers_of_lines):
    bad = np.flatnonzero((mjd != np.round(mjd)) | ~np.isfinite(mjd))
    if bad.size:
        raise ValueError(f"{path}, line {numbers_of_lines[bad[0]]}: the MJD is not a whole day")
    bad = np.flatnonzero((mjd < _MJD_RANGE[0]) | (mjd > _MJD_RANGE[1]))
    if bad.size:
        raise ValueError(
            f"{path}, line {numbers_of_lines[bad[0]]}: MJD {mjd[bad[0]]:.0f} lies outside the dates a Time "
            f"holds (MJD {_MJD_RANGE[0]} to {_MJD_RANGE[1]})"
        )
    steps = np.diff(mjd)
    bad = np.flatnonzero(steps != 1)
    if bad.size:
        i = bad[0] + 1
        what = (
            "a duplicated day"
            if steps[i - 1] == 0
            else "a day out of order"
            if steps[i - 1] < 0
            else "a gap before this day"
        )
        raise ValueError(f"{path}, line {numbers_of_lines[i]}: {what} (MJD {mjd[i]:.0f} after {mjd[i - 1]:.0f})")


def _require(path, values, numbers_of_lines, name):
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size:
        what = "is missing" if np.isnan(values[bad[0]]) else "is not finite"
        raise ValueError(f"{path}, line {numbers_of_lines[bad[0]]}: {name} {what}")


_FINALS_FIELDS = {
    "mjd": (7, 15),
    "xp": (18, 27),
    "yp": (37, 46),
    "ut1_utc": (58, 68),
    "lod": (79, 86),
    "dx": (97, 106),
    "dy": (116, 125),
}


def _data_lines(path, data, shortest, comment=None):
    """The non-blank lines of a file (less those starting with `comment`)
    and their line numbers (from 1). A data line shorter than `shortest`
    (the end of its MJD field) is refused: it holds no day, and the columns
    are read from lines padded to their full width, which for short lines
    would take many times the file's size."""
    lines, numbers_of_lines = [], []
    for i, line in enumerate(data.splitlines(), 1):
        text = line.lstrip()
        if text and not (comment and text.startswith(comment)):
            if len(line.rstrip()) < shortest:
                raise ValueError(f"{path}, line {i}: too short for a data line (no MJD in columns 1-{shortest})")
            lines.append(line)
            numbers_of_lines.append(i)
    if not lines:
        raise ValueError(f"{path}: no data lines")
    return lines, np.asarray(numbers_of_lines)


def _read_finals(path, data, options):
    lines, numbers_of_lines = _data_lines(path, data, _FINALS_FIELDS["mjd"][1])
    cols = _columns(path, lines, numbers_of_lines, _FINALS_FIELDS, 187)
    ut1_flag = np.frombuffer(b"".join(line.ljust(187)[57:58] for line in lines), dtype="S1")
    # Rows past the last one with UT1 - UTC carry the MJD only (the file's
    # empty tail): the series ends there.
    filled = np.flatnonzero(~np.isnan(cols["ut1_utc"]))
    if filled.size == 0:
        raise ValueError(f"{path}: no UT1-UTC values")
    end = filled[-1] + 1
    cols = {k: v[:end] for k, v in cols.items()}
    numbers_of_lines, ut1_flag = numbers_of_lines[:end], ut1_flag[:end]
    _check_days(path, cols["mjd"], numbers_of_lines)
    for name in ("ut1_utc", "xp", "yp"):
        _require(path, cols[name], numbers_of_lines, name)
    bad = np.flatnonzero((ut1_flag != b"I") & (ut1_flag != b"P"))
    if bad.size:
        raise ValueError(
            f"{path}, line {numbers_of_lines[bad[0]]}: the UT1 flag must be I or P, "
            f"got {ut1_flag[bad[0]].decode(errors='replace')!r}"
        )
    # dX, dY predictions end before the others: hold the last ones.
    for name in ("dx", "dy"):
        values = cols[name]
        known = np.flatnonzero(~np.isnan(values))
        if known.size == 0:
            raise ValueError(f"{path}: no {name} values (a finals2000A file has dX, dY in columns 98-125)")
        _require(path, values[: known[-1] + 1], numbers_of_lines, name)
        values[known[-1] + 1 :] = values[known[-1]]
    predicted = np.flatnonzero(ut1_flag == b"P")
    observed_end = (predicted[0] if predicted.size else end) - 1
    date = EarthOrientation._day(cols["mjd"][max(observed_end, 0)]).isot()[:10]
    pole = {"dx": cols["dx"] * (ARCSEC / 1000), "dy": cols["dy"] * (ARCSEC / 1000)}
    if _is_iau1980(path, cols["dx"]):  # the same columns hold dPsi, dEps
        pole = {"dpsi": pole["dx"], "deps": pole["dy"]}
    model = EarthOrientation(
        cols["mjd"],
        cols["ut1_utc"],
        cols["xp"] * ARCSEC,
        cols["yp"] * ARCSEC,
        lod=cols["lod"] / 1000,
        **pole,
        source=os.path.basename(path),
        date=date,
        **options,
    )
    if predicted.size:
        model._predicted_from = EarthOrientation._day(cols["mjd"][predicted[0]])
    return model


def _is_iau1980(path, offsets_mas):
    """Whether a finals file is of the IAU 1980 series (``finals.all``,
    ``finals.data``, ``finals.daily``: dPsi, dEps in columns 98-125) rather
    than IAU 2000A (``finals2000A.*``: dX, dY). Told by the name where it is
    one of those, else by the size of the offsets: dPsi of IAU 1980 is tens
    of milliarcseconds, dX of IAU 2000A under a few."""
    name = os.path.basename(path).lower()
    if name.startswith("finals2000a"):
        return False
    if name.startswith("finals."):
        return True
    return bool(np.nanmedian(np.abs(offsets_mas)) > 10.0)


_C04_FIELDS = {
    "year": (0, 4),
    "month": (4, 8),
    "day": (8, 12),
    "hour": (12, 16),
    "mjd": (16, 26),
    "xp": (26, 38),
    "yp": (38, 50),
    "ut1_utc": (50, 62),
    "dx": (62, 74),
    "dy": (74, 86),
    "lod": (110, 122),
}


def _read_c04(path, data, options):
    lines, numbers_of_lines = _data_lines(path, data, _C04_FIELDS["mjd"][1], comment=b"#")
    cols = _columns(path, lines, numbers_of_lines, _C04_FIELDS, 218)
    _check_days(path, cols["mjd"], numbers_of_lines)
    # The series is one value per day at 0h UTC: a row of another hour, or
    # whose date is not its MJD, is a file of another sampling or a damaged one.
    bad = np.flatnonzero(cols["hour"] != 0)
    if bad.size:
        raise ValueError(
            f"{path}, line {numbers_of_lines[bad[0]]}: the hour must be 0 (one value a day at 0h UTC), "
            f"got {cols['hour'][bad[0]]:g}"
        )
    day = (cols["mjd"] - _MJD_UNIX_EPOCH).astype(np.int64).astype("datetime64[D]")
    ymd = np.stack([cols["year"], cols["month"], cols["day"]], axis=1)
    civil = np.stack(
        [
            day.astype("datetime64[Y]").astype(np.int64) + 1970,
            day.astype("datetime64[M]").astype(np.int64) % 12 + 1,
            (day - day.astype("datetime64[M]")).astype(np.int64) + 1,
        ],
        axis=1,
    )
    bad = np.flatnonzero((ymd != civil).any(axis=1))
    if bad.size:
        i = bad[0]
        raise ValueError(
            f"{path}, line {numbers_of_lines[i]}: the date {ymd[i, 0]:g}-{ymd[i, 1]:g}-{ymd[i, 2]:g} "
            f"is not that of MJD {cols['mjd'][i]:.0f}"
        )
    for name in ("ut1_utc", "xp", "yp", "dx", "dy"):
        _require(path, cols[name], numbers_of_lines, name)
    date = EarthOrientation._day(cols["mjd"][-1]).isot()[:10]
    return EarthOrientation(
        cols["mjd"],
        cols["ut1_utc"],
        cols["xp"] * ARCSEC,
        cols["yp"] * ARCSEC,
        cols["dx"] * ARCSEC,
        cols["dy"] * ARCSEC,
        cols["lod"],
        source=os.path.basename(path),
        date=date,
        **options,
    )


# -- the default model -----------------------------------------------------

# The model in force where a call names none is held by
# astrovelkin.time._earth_model, which Time reads too; while none is set it
# is the shipped data, read here once, on first need.
_lock = threading.Lock()
_shipped_model = None


def _shipped_file():
    from importlib import resources

    return resources.files("astropy_iers_data") / "data" / "finals2000A.all"


def _shipped() -> EarthOrientation:
    global _shipped_model
    model = _shipped_model
    if model is None:
        with _lock:
            if _shipped_model is None:
                import astropy_iers_data

                model = EarthOrientation.from_file(_shipped_file())
                model._source = f"finals2000A.all of astropy-iers-data {astropy_iers_data.__version__}"
                _shipped_model = model
            model = _shipped_model
    return model


def get_earth_orientation() -> EarthOrientation:
    """The model that transformations use where a call names none."""
    return _earth_model.get()


def set_earth_orientation(dut1=None, xp: float = 0.0, yp: float = 0.0) -> None:
    """Sets the Earth-orientation model of later frame transformations.

    ``set_earth_orientation(model)`` installs an `EarthOrientation`;
    ``set_earth_orientation(dut1, xp, yp)`` a constant model: UT1 - UTC
    `dut1` [s] and the pole coordinates `xp`, `yp` [rad] (IERS bulletins
    give arcseconds: multiply those by pi / 648000) at every epoch, no
    celestial-pole offsets. Without arguments the default returns: the IERS
    data shipped with the package.

    Each number must be a finite real (TypeError, ValueError otherwise); on
    an error nothing changes. The replacement is one reference assignment:
    another thread transforming meanwhile uses the old model or the new one
    for the whole call.
    """
    if isinstance(dut1, EarthOrientation):
        if xp != 0.0 or yp != 0.0:
            raise TypeError("set_earth_orientation: give a model alone, or numbers dut1, xp, yp")
        model = dut1
    elif dut1 is None and xp == 0.0 and yp == 0.0 and isinstance(xp, float) and isinstance(yp, float):
        model = None
    else:
        model = EarthOrientation.constant(0.0 if dut1 is None else dut1, xp, yp)
    _earth_model.current = model
