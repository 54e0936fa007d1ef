"""Single-state records: one epoch of a state vector, of orbital elements or
of geodetic coordinates. Every constructor argument is a read-only attribute
of the same name."""

from __future__ import annotations

import contextlib
import math
import struct

import numpy as np

from astrovelkin import _platform
from astrovelkin.bodies.bodies import Earth
from astrovelkin.datamodel import COE_dt, GeoState_dt
from astrovelkin.frames.frames import GCRF, ITRF
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.state._html import record_html
from astrovelkin.time.time import Time

__all__ = ["State", "StateVector", "COE", "GeoState"]

_set = object.__setattr__


def _epoch(epoch) -> Time:
    if type(epoch) is Time and epoch.ndim == 0:
        return epoch  # a Time is immutable: share it
    t = Time(epoch)
    if t.ndim != 0:
        if t.size != 1:
            raise ValueError(f"a state has one epoch, got {t.size}")
        t = t[0]
    return t


def _restore_record(cls, slots):
    """A record of class `cls` rebuilt from the values of its slots (pickling
    and copies), its arrays read-only copies as the constructor leaves them."""
    record = object.__new__(cls)
    values = slots.get("_values")
    if isinstance(values, dict):  # the fields as a dictionary, as records kept them before
        slots = {**slots, "_names": tuple(values), "_values": _packed([float(v) for v in values.values()])}
    for name, value in slots.items():
        if isinstance(value, np.ndarray):
            value = np.array(value, dtype=np.float64)
            value.setflags(write=False)
        _set(record, name, value)
    return record


def _slot_names(cls):
    for kind in cls.__mro__:
        names = getattr(kind, "__slots__", ())
        yield from (names,) if isinstance(names, str) else names


class State:
    """Base of the single-state records: an epoch, a frame and a mass [kg].

    Parameters
    ----------
    epoch : Time or anything `Time` reads
        One epoch (UTC); a series of exactly one epoch is taken too.
    frame : Frame
        The reference frame, kept as given.
    mass : float
        Mass [kg], stored as given (any real value; NaN where unknown).

    Raises
    ------
    ValueError
        When `epoch` holds more than one epoch, or `mass` is a text that is
        not a number.
    TypeError
        When `epoch` is not an epoch or `mass` not a number.
    """

    # The slots of each record are declared with the native item access,
    # which fills them (read from _platform, as those of every subclass here).
    __slots__ = _platform._record_slots["State"]

    def __init__(self, epoch, frame, mass):
        _set(self, "_epoch", _epoch(epoch))
        _set(self, "_frame", frame)
        _set(self, "_mass", float(mass))

    epoch = property(lambda self: self._epoch, doc="The epoch (a one-epoch `Time`).")
    frame = property(lambda self: self._frame, doc="The reference frame.")
    mass = property(lambda self: self._mass, doc="Mass [kg]; NaN where unknown.")

    def _fields(self) -> dict:
        raise NotImplementedError

    def __repr__(self) -> str:
        parts = [f"epoch='{self._epoch.isot()}'", f"frame={self._frame!r}"]
        for key, value in self._fields().items():
            parts.append(f"{key}={value!r}" if not isinstance(value, float) else f"{key}={value:.12g}")
        parts.append(f"mass={self._mass:.12g}")
        return f"{type(self).__name__}({', '.join(parts)})"

    def _repr_html_(self) -> str:
        """An HTML table of the record (epoch, fields with units, mass), for notebooks."""
        return record_html(self)

    def _html_form(self) -> dict:
        # The form above the HTML table: the frame, and what the kind adds.
        return {"frame": getattr(self.frame, "name", self.frame)}

    def __reduce__(self):
        # The default reduction restores the slots through __setattr__, which
        # refuses: a record would neither pickle nor copy.
        slots = {}
        for name in _slot_names(type(self)):
            if name not in ("__dict__", "__weakref__"):
                with contextlib.suppress(AttributeError):  # an unset slot stays unset
                    slots[name] = object.__getattribute__(self, name)
        try:
            attributes = object.__getattribute__(self, "__dict__") or None  # a subclass's own
        except AttributeError:
            attributes = None
        return (_restore_record, (type(self), slots), attributes)

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} is read-only")

    def __delattr__(self, name):
        raise AttributeError(f"{type(self).__name__} is read-only")


def _vector3(value, name) -> np.ndarray:
    arr = np.array(value, dtype=np.float64)
    if arr.shape != (3,):
        arr = arr.reshape(-1)
        if arr.shape != (3,):
            raise ValueError(f"{name} must hold 3 values, got {arr.size}")
    arr.setflags(write=False)
    return arr


def _packed(values) -> bytes:
    """The doubles `values` (Python floats) packed in machine order: the
    compact form of a record's fields, one object instead of a dictionary of
    floats, with the exact bits of each value."""
    return struct.pack(f"{len(values)}d", *values)


_unpack_double = struct.Struct("d").unpack_from
_layouts: dict = {}  # names -> ({name: byte offset}, unpacking of all the values)


def _layout(names):
    """The byte offset of each field of the packed values under `names`, and
    the unpacking of them all (kept for the few tuples of names in use)."""
    layout = _layouts.get(names)
    if layout is None:
        if len(_layouts) >= 64:
            _layouts.clear()
        layout = _layouts[names] = ({n: 8 * k for k, n in enumerate(names)}, struct.Struct(f"{len(names)}d").unpack)
    return layout


def _field_value(self, name):
    """`__getattr__` of the records that keep their fields packed in
    `_values` under the names `_names`: the field `name` as a float."""
    if name != "_names" and name != "_values":  # unset slots: no recursion
        names = self._names
        offset = (_layouts.get(names) or _layout(names))[0].get(name)
        if offset is not None:
            return _unpack_double(self._values, offset)[0]
    raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")


def _field_dict(self) -> dict:
    """`_fields()` of those records: {name: float} in field order."""
    names = self._names
    # The unpacking checks the length: no strict zip needed.
    return dict(zip(names, (_layouts.get(names) or _layout(names))[1](self._values), strict=False))


class StateVector(State):
    """Position `r` [m] and velocity `v` [m/s] at one epoch, in `frame`.

    Parameters
    ----------
    epoch : Time or anything `Time` reads
        One epoch (UTC); a series of exactly one epoch is taken too.
    r, v : array-like of 3 real numbers
        Position [m] and velocity [m/s], copied as float64.
    frame : Frame, default GCRF
    mass : float, default NaN
        Mass [kg]; NaN where unknown.

    Raises
    ------
    ValueError
        When `r` or `v` does not hold 3 values, or `epoch` more than one epoch.
    TypeError
        For values that are not numbers or epochs.
    """

    __slots__ = _platform._record_slots["StateVector"]

    def __init__(self, epoch, r, v, frame=GCRF, mass=math.nan):
        super().__init__(epoch, frame, mass)
        _set(self, "_r", _vector3(r, "r"))
        _set(self, "_v", _vector3(v, "v"))

    @property
    def r(self) -> np.ndarray:
        """Position [m], a new array of length 3 (any real values, NaN where unknown)."""
        return self._r.copy()

    @property
    def v(self) -> np.ndarray:
        """Velocity [m/s], a new array of length 3 (any real values, NaN where unknown)."""
        return self._v.copy()

    def _fields(self):
        return {"r": self._r.tolist(), "v": self._v.tolist()}


class COE(State):
    """Classical orbital elements at one epoch.

    Keywords `ecc`, `sma` [m], `inc`, `raa`, `arp`, `tra` [rad], `slr` [m]
    (the fields of `COE_dt`, all required), with the gravitational parameter
    `GM` [m^3/s^2] and reference radius `Re` [m] of the central body and the
    mass [kg] (NaN where unknown). Conventions as in the ephemerides: ecc >= 0,
    sma > 0 for an ellipse, < 0 for a hyperbola, +inf for a parabola; inc in
    [0, pi]. The record stores the values as given (no checks of the conic).

    Raises
    ------
    TypeError
        For an unknown or a missing element keyword, or a value that is not a
        number.
    """

    # The elements are packed in `_values` (see _packed), in the order of
    # the names `_names` (those of COE_dt).
    __slots__ = _platform._record_slots["COE"]

    def __init__(self, epoch, frame=GCRF, GM=Earth.GM, Re=Earth.Re, mass=math.nan, **elements):
        super().__init__(epoch, frame, mass)
        _set(self, "_GM", float(GM))
        _set(self, "_Re", float(Re))
        unknown = set(elements) - set(COE_dt.names)
        if unknown:
            raise TypeError(f"COE() got an unexpected keyword argument {sorted(unknown)[0]!r}")
        missing = [n for n in COE_dt.names if n not in elements]
        if missing:
            raise TypeError(f"COE() missing keyword argument {missing[0]!r}")
        names = COE_dt.names
        values = [float(elements[n]) for n in names]
        _set(self, "_names", names)
        _set(self, "_values", _packed(values))

    GM = property(
        lambda self: self._GM, doc="Gravitational parameter [m^3/s^2], as given (> 0 for a meaningful conic)."
    )
    Re = property(lambda self: self._Re, doc="Reference equatorial radius [m], as given (> 0 for useful altitudes).")

    def _html_form(self):
        return {**super()._html_form(), "GM [m^3/s^2]": self.GM, "Re [m]": self.Re}

    __getattr__ = _field_value

    _fields = _field_dict


class GeoState(State):
    """Geodetic coordinates at one epoch above the ellipsoid `ell`.

    Keywords `lon` in [-pi, pi], `lat` in [-pi/2, pi/2] [rad], `alt` [m],
    `lon_dot`, `lat_dot` [rad/s], `alt_dot` [m/s] (the fields of
    `GeoState_dt`; each one left out is 0), in `frame` (default ITRF), with
    the mass [kg] (NaN where unknown).

    Raises
    ------
    TypeError
        For an unknown keyword or a value that is not a number.
    """

    # The coordinates are packed as the elements of COE (names of GeoState_dt).
    __slots__ = _platform._record_slots["GeoState"]

    def __init__(self, epoch, frame=ITRF, ell=WGS84, mass=math.nan, **coordinates):
        super().__init__(epoch, frame, mass)
        _set(self, "_ell", ell)
        unknown = set(coordinates) - set(GeoState_dt.names)
        if unknown:
            raise TypeError(f"GeoState() got an unexpected keyword argument {sorted(unknown)[0]!r}")
        names = GeoState_dt.names
        values = [float(coordinates.get(n, 0.0)) for n in names]
        _set(self, "_names", names)
        _set(self, "_values", _packed(values))

    ell = property(lambda self: self._ell, doc="The reference ellipsoid.")

    def _html_form(self):
        return {**super()._html_form(), "ell": getattr(self.ell, "name", "") or repr(self.ell)}

    __getattr__ = _field_value

    _fields = _field_dict
