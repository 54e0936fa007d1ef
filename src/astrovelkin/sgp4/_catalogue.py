"""Element sets and catalogues of them, propagated by SGP4/SDP4 into TEME.

The model runs natively (``native/core/sgp4.cpp``) on the package's thread
pool: every (object, epoch) sample is independent, so results are the same
bit for bit for any thread count. Time since the element set's epoch is
counted in UTC minutes without leap seconds, as the model's reference counts
it; positions are in metres and velocities in m/s.
"""

from __future__ import annotations

from collections.abc import Iterable, Iterator
from typing import TYPE_CHECKING, SupportsIndex, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from astrovelkin import _platform
from astrovelkin.time.time import Time

if TYPE_CHECKING:
    from astrovelkin.state.ephemeris import StateVectorEphemeris
    from astrovelkin.typing import DatetimeLike

# Columns of the element rows handed to the native model (its units).
EPOCH_DAYS, BSTAR, ECC, INC, RAAN, ARGP, MEA, MEAN_MOTION = range(8)
# 1949-12-31T00:00 UTC, the origin of the model's epoch, in days before 1970.
_DAYS_1949_TO_1970 = 7306.0
_NS_PER_DAY = 86_400_000_000_000

GRAVITY = {"wgs72": 0, "wgs72old": 1, "wgs84": 2}
MODE = {"improved": 0, "afspc": 1}

STATUS = {
    0: "success",
    1: "mean eccentricity out of range",
    2: "mean motion not positive",
    3: "perturbed eccentricity out of range",
    4: "semi-latus rectum negative",
    6: "decayed",
}


def _option(value, table: dict, name: str) -> int:
    key = value.lower() if isinstance(value, str) else value
    if key not in table:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, table))}, got {value!r}")
    return table[key]


def _epochs(epochs: DatetimeLike) -> Time:
    t = Time(epochs)
    if t.ndim == 0:
        t = Time._from_datetime64(t.datetime64.reshape(1))
    return t


class Catalogue:
    """A sequence of element sets (read by :func:`read_tle` or :func:`read_omm`).

    ``len``, indexing (an :class:`ElementSet`) and slicing (a ``Catalogue``)
    by position; ``names``, ``catalog_numbers`` and ``epochs`` (a UTC
    :class:`~astrovelkin.time.Time`) hold one value per set. ``skipped``
    lists ``(line_or_record, reason)`` of the sets a reader left out when
    asked to (``errors="skip"``).

    Parameters
    ----------
    names : iterable of str
        Object names, '' where the source gives none.
    catalog_numbers : array-like of int
        Catalogue numbers, one per set (int64).
    epoch_ns : array-like of int
        Epochs as int64 nanoseconds of UTC since 1970-01-01.
    elements : array-like of float, shape (N, 8)
        The model's rows: epoch [days since 1949-12-31 UTC], B* [1 / Earth
        radii], eccentricity (unitless, in [0, 1)), inclination, node,
        argument of perigee, mean anomaly [rad] and mean motion [rad/min].
        Values are kept as given; the model reports those it cannot use
        through its status codes.
    skipped : iterable of (line or record, reason), optional

    Raises
    ------
    ValueError
        When the arguments do not hold one entry per set, or a value is not
        a number.
    TypeError
        For values of types NumPy cannot convert.
    """

    def __init__(
        self,
        names: Iterable[str],
        catalog_numbers: ArrayLike,
        epoch_ns: ArrayLike,
        elements: ArrayLike,
        skipped: Iterable[tuple[int | str, str]] = (),
    ) -> None:
        self._names = list(names)
        self._numbers = np.array(catalog_numbers, dtype=np.int64)
        self._epoch_ns = np.array(epoch_ns, dtype=np.int64)
        self._elements = np.array(elements, dtype=np.float64).reshape(-1, 8)
        n = self._epoch_ns.shape[0]
        if not (len(self._names) == self._numbers.shape[0] == self._elements.shape[0] == n):
            raise ValueError("Catalogue: names, catalog_numbers, epoch_ns and elements must have one entry per set")
        for a in (self._numbers, self._epoch_ns, self._elements):
            a.flags.writeable = False
        self.skipped = list(skipped)

    @classmethod
    def _from_fields(cls, names, numbers, epoch_ns, bstar, ecc, inc, raan, argp, mea, revs_per_day, skipped=()):
        """From the element-set fields: angles in degrees, mean motion in revolutions per day."""
        epoch_ns = np.asarray(epoch_ns, dtype=np.int64)
        rows = np.empty((epoch_ns.shape[0], 8))
        rows[:, EPOCH_DAYS] = epoch_ns / _NS_PER_DAY + _DAYS_1949_TO_1970
        rows[:, BSTAR] = bstar
        rows[:, ECC] = ecc
        deg = np.pi / 180.0
        for col, value in ((INC, inc), (RAAN, raan), (ARGP, argp), (MEA, mea)):
            rows[:, col] = np.asarray(value, dtype=np.float64) * deg
        rows[:, MEAN_MOTION] = np.asarray(revs_per_day, dtype=np.float64) / (1440.0 / (2.0 * np.pi))
        return cls(names, numbers, epoch_ns, rows, skipped)

    def __len__(self) -> int:
        return self._epoch_ns.shape[0]

    @overload
    def __getitem__(self, item: slice) -> Catalogue: ...
    @overload
    def __getitem__(self, item: SupportsIndex) -> ElementSet: ...
    def __getitem__(self, item: SupportsIndex | slice) -> Catalogue | ElementSet:
        if isinstance(item, slice):
            return Catalogue(self._names[item], self._numbers[item], self._epoch_ns[item], self._elements[item])
        try:
            i = int(np.arange(len(self))[item])
        except (IndexError, TypeError) as exc:
            raise type(exc)(f"Catalogue index: {exc}") from None
        return ElementSet(self, i)

    def __iter__(self) -> Iterator[ElementSet]:
        return (ElementSet(self, i) for i in range(len(self)))

    def __repr__(self) -> str:
        return f"<Catalogue of {len(self)} element sets>"

    @property
    def names(self) -> list[str]:
        """Object names ('' where the source gives none), a new list."""
        return list(self._names)

    @property
    def catalog_numbers(self) -> NDArray[np.int64]:
        """Catalogue numbers (int64, >= 0; Alpha-5 numbers decoded), read-only."""
        return self._numbers

    @property
    def epochs(self) -> Time:
        """The element sets' epochs (UTC)."""
        return Time._from_datetime64(self._epoch_ns.view("datetime64[ns]"))

    def _field(self, col: int, scale: float = 1.0) -> NDArray[np.float64]:
        out = self._elements[:, col] * scale
        out.flags.writeable = False
        return out

    # The element values, one per set, as read-only arrays. The readers
    # check the eccentricity (both), the inclination (TLE) and the mean
    # motion (OMM); the other ranges are what published sets hold, and the
    # model reports the values it cannot use through its status codes.
    @property
    def ecc(self) -> NDArray[np.float64]:
        """Mean eccentricity (unitless, in [0, 1))."""
        return self._field(ECC)

    @property
    def inc(self) -> NDArray[np.float64]:
        """Mean inclination [rad], in [0, pi] for the sets published."""
        return self._field(INC)

    @property
    def raan(self) -> NDArray[np.float64]:
        """Mean right ascension of the ascending node [rad], in [0, 2 pi] for the sets published."""
        return self._field(RAAN)

    @property
    def argp(self) -> NDArray[np.float64]:
        """Mean argument of perigee [rad], in [0, 2 pi] for the sets published."""
        return self._field(ARGP)

    @property
    def mea(self) -> NDArray[np.float64]:
        """Mean anomaly [rad], in [0, 2 pi] for the sets published."""
        return self._field(MEA)

    @property
    def bstar(self) -> NDArray[np.float64]:
        """Drag term B* [1 / Earth radii], any real value (negative ones occur)."""
        return self._field(BSTAR)

    @property
    def mean_motion(self) -> NDArray[np.float64]:
        """Kozai mean motion [rad/s], > 0 for the sets published (status 2 otherwise)."""
        return self._field(MEAN_MOTION, 1.0 / 60.0)

    def states(
        self, epochs: DatetimeLike, *, gravity: str = "wgs72", mode: str = "improved"
    ) -> tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.int8]]:
        """TEME states of every element set at common `epochs`.

        Parameters
        ----------
        epochs : Time or anything `Time` reads
            One epoch or a series (UTC); any epoch, before or after the sets'.
        gravity : {"wgs72", "wgs72old", "wgs84"}
            The model's constants: "wgs72" (those element sets are fitted
            with) by default; any case.
        mode : {"improved", "afspc"}
            "improved" (default) or "afspc" (the original operational
            choices); any case.

        Returns
        -------
        r, v : ndarray, shape (objects, epochs, 3)
            Positions [m] and velocities [m/s], NaN where the model failed.
        status : ndarray of int8, shape (objects, epochs)
            The model's code per sample, 0 where it succeeded (1
            eccentricity out of range, 2 mean motion not positive, 3
            perturbed eccentricity out of range, 4 semi-latus rectum
            negative, 6 decayed); a failure is reported there, never raised.

        Raises
        ------
        ValueError
            For an unknown `gravity` or `mode`, or epochs `Time` refuses.
        TypeError
            For `epochs` that are not epochs.
        """
        g = _option(gravity, GRAVITY, "gravity")
        m = _option(mode, MODE, "mode")
        t = _epochs(epochs)
        n, k = len(self), t.size
        r = np.empty((n, k, 3))
        v = np.empty((n, k, 3))
        status = np.empty((n, k), dtype=np.int8)
        _platform._sgp4_propagate(self._elements, self._epoch_ns, t.int64, g, m, r, v, status)
        return r, v, status

    def propagate(
        self, epochs: DatetimeLike, *, gravity: str = "wgs72", mode: str = "improved"
    ) -> list[StateVectorEphemeris]:
        """One :class:`~astrovelkin.state.ephemeris.StateVectorEphemeris` in
        TEME per element set at `epochs`: positions [m] and velocities [m/s],
        NaN where the model failed (see :meth:`states` for the codes and the
        arguments). Raises ValueError for an unknown `gravity` or `mode` or
        epochs `Time` refuses, TypeError for `epochs` that are not epochs."""
        from astrovelkin.state.ephemeris import StateVectorEphemeris

        t = _epochs(epochs)
        r, v, _ = self.states(t, gravity=gravity, mode=mode)
        return [StateVectorEphemeris(t, r[i], v[i], frame="TEME") for i in range(len(self))]


class ElementSet:
    """One element set of a :class:`Catalogue` (``catalogue[i]``).

    `i` is a position in `catalogue`, in [0, len(catalogue)); the values
    are those of the catalogue's arrays (see there for units and ranges) as
    floats [rad, rad/s, 1 / Earth radii]. The constructor raises nothing
    itself; made with a position out of range, the set raises IndexError
    when its values are read (``catalogue[i]`` checks the position).
    """

    __slots__ = ("_one",)

    def __init__(self, catalogue: Catalogue, i: int) -> None:
        self._one = catalogue[i : i + 1]

    @property
    def name(self) -> str:
        """Object name ('' where the source gives none)."""
        return self._one._names[0]

    @property
    def catalog_number(self) -> int:
        """Catalogue number, >= 0."""
        return int(self._one._numbers[0])

    @property
    def epoch(self) -> Time:
        """Epoch of the element set (UTC)."""
        return self._one.epochs[0]

    @property
    def ecc(self) -> float:
        """Mean eccentricity (unitless, in [0, 1))."""
        return float(self._one.ecc[0])

    @property
    def inc(self) -> float:
        """Mean inclination [rad], in [0, pi] for the sets published."""
        return float(self._one.inc[0])

    @property
    def raan(self) -> float:
        """Mean right ascension of the ascending node [rad], in [0, 2 pi] for the sets published."""
        return float(self._one.raan[0])

    @property
    def argp(self) -> float:
        """Mean argument of perigee [rad], in [0, 2 pi] for the sets published."""
        return float(self._one.argp[0])

    @property
    def mea(self) -> float:
        """Mean anomaly [rad], in [0, 2 pi] for the sets published."""
        return float(self._one.mea[0])

    @property
    def bstar(self) -> float:
        """Drag term B* [1 / Earth radii], any real value."""
        return float(self._one.bstar[0])

    @property
    def mean_motion(self) -> float:
        """Kozai mean motion [rad/s], > 0 for the sets published (status 2 otherwise)."""
        return float(self._one.mean_motion[0])

    def __repr__(self) -> str:
        label = f"{self.name!r}, " if self.name else ""
        return f"<ElementSet {label}catalog number {self.catalog_number}, epoch {self.epoch.datetime64}>"

    def states(
        self, epochs: DatetimeLike, *, gravity: str = "wgs72", mode: str = "improved"
    ) -> tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.int8]]:
        """``(r, v, status)`` at `epochs`: r [m] and v [m/s] of shape
        (epochs, 3), NaN where the model failed, and the status codes
        (epochs,), 0 where it succeeded; as :meth:`Catalogue.states`, whose
        errors it raises (ValueError for an unknown `gravity` or `mode`)."""
        r, v, status = self._one.states(epochs, gravity=gravity, mode=mode)
        return r[0], v[0], status[0]

    def propagate(
        self, epochs: DatetimeLike, *, gravity: str = "wgs72", mode: str = "improved"
    ) -> StateVectorEphemeris:
        """A :class:`~astrovelkin.state.ephemeris.StateVectorEphemeris` in
        TEME at `epochs` [m, m/s], NaN where the model failed; as
        :meth:`Catalogue.propagate`, whose errors it raises (ValueError for
        an unknown `gravity` or `mode`)."""
        return self._one.propagate(epochs, gravity=gravity, mode=mode)[0]
