"""Element sets and catalogues of them, propagated by SGP4/SDP4 into TEME.

The model runs natively (``native/core/sgp4.cpp``) on the package's thread
pool: every (object, epoch) sample is independent, so results are the same
bit for bit for any thread count. Time since the element set's epoch is
counted in UTC minutes without leap seconds, as the model's reference counts
it; positions are in metres and velocities in m/s.
"""

from __future__ import annotations

import numpy as np

from astrovelkin import _platform
from astrovelkin.time.time import Time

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


def _epochs(epochs) -> Time:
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
    """

    def __init__(self, names, catalog_numbers, epoch_ns, elements, skipped=()):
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

    def __getitem__(self, item):
        if isinstance(item, slice):
            return Catalogue(self._names[item], self._numbers[item], self._epoch_ns[item], self._elements[item])
        try:
            i = int(np.arange(len(self))[item])
        except (IndexError, TypeError) as exc:
            raise type(exc)(f"Catalogue index: {exc}") from None
        return ElementSet(self, i)

    def __iter__(self):
        return (ElementSet(self, i) for i in range(len(self)))

    def __repr__(self) -> str:
        return f"<Catalogue of {len(self)} element sets>"

    @property
    def names(self) -> list:
        """Object names ('' where the source gives none)."""
        return list(self._names)

    @property
    def catalog_numbers(self) -> np.ndarray:
        return self._numbers

    @property
    def epochs(self) -> Time:
        """The element sets' epochs (UTC)."""
        return Time._from_datetime64(self._epoch_ns.view("datetime64[ns]"))

    def _field(self, col: int, scale: float = 1.0) -> np.ndarray:
        out = self._elements[:, col] * scale
        out.flags.writeable = False
        return out

    ecc = property(lambda self: self._field(ECC), doc="Mean eccentricity.")
    inc = property(lambda self: self._field(INC), doc="Mean inclination [rad].")
    raan = property(lambda self: self._field(RAAN), doc="Mean right ascension of the ascending node [rad].")
    argp = property(lambda self: self._field(ARGP), doc="Mean argument of perigee [rad].")
    mea = property(lambda self: self._field(MEA), doc="Mean anomaly [rad].")
    bstar = property(lambda self: self._field(BSTAR), doc="Drag term B* [1 / Earth radii].")
    mean_motion = property(lambda self: self._field(MEAN_MOTION, 1.0 / 60.0), doc="Kozai mean motion [rad/s].")

    def states(self, epochs, *, gravity="wgs72", mode="improved"):
        """TEME states of every element set at common ``epochs``.

        Returns ``(r, v, status)``: ``r`` [m] and ``v`` [m/s] of shape
        (objects, epochs, 3), NaN where the model failed, and ``status``
        (objects, epochs; int8) the model's code there, 0 where it succeeded
        (1 eccentricity out of range, 2 mean motion not positive, 3 perturbed
        eccentricity out of range, 4 semi-latus rectum negative, 6 decayed).
        ``gravity`` is "wgs72" (the constants element sets are fitted with),
        "wgs72old" or "wgs84"; ``mode`` "improved" or "afspc" (the original
        operational choices).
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

    def propagate(self, epochs, *, gravity="wgs72", mode="improved") -> list:
        """One :class:`~astrovelkin.state.ephemeris.StateVectorEphemeris` in TEME per element set at ``epochs``
        (NaN states where the model failed; see :meth:`states` for the codes)."""
        from astrovelkin.state.ephemeris import StateVectorEphemeris

        t = _epochs(epochs)
        r, v, _ = self.states(t, gravity=gravity, mode=mode)
        return [StateVectorEphemeris(t, r[i], v[i], frame="TEME") for i in range(len(self))]


class ElementSet:
    """One element set of a :class:`Catalogue` (``catalogue[i]``)."""

    __slots__ = ("_one",)

    def __init__(self, catalogue: Catalogue, i: int):
        self._one = catalogue[i : i + 1]

    name = property(lambda self: self._one._names[0])
    catalog_number = property(lambda self: int(self._one._numbers[0]))
    epoch = property(lambda self: self._one.epochs[0], doc="Epoch of the element set (UTC).")
    ecc = property(lambda self: float(self._one.ecc[0]))
    inc = property(lambda self: float(self._one.inc[0]))
    raan = property(lambda self: float(self._one.raan[0]))
    argp = property(lambda self: float(self._one.argp[0]))
    mea = property(lambda self: float(self._one.mea[0]))
    bstar = property(lambda self: float(self._one.bstar[0]))
    mean_motion = property(lambda self: float(self._one.mean_motion[0]))

    def __repr__(self) -> str:
        label = f"{self.name!r}, " if self.name else ""
        return f"<ElementSet {label}catalog number {self.catalog_number}, epoch {self.epoch.datetime64}>"

    def states(self, epochs, *, gravity="wgs72", mode="improved"):
        """``(r, v, status)`` at ``epochs``: (epochs, 3) [m, m/s] and (epochs,)."""
        r, v, status = self._one.states(epochs, gravity=gravity, mode=mode)
        return r[0], v[0], status[0]

    def propagate(self, epochs, *, gravity="wgs72", mode="improved"):
        """A :class:`~astrovelkin.state.ephemeris.StateVectorEphemeris` in TEME at ``epochs``."""
        return self._one.propagate(epochs, gravity=gravity, mode=mode)[0]
