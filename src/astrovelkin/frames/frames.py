"""Reference frames.

`GCRF`, `ITRF` and `TEME` are singletons: frames are compared by identity.
``Frame[name]`` looks a frame up by name (case-insensitive); ``Frame[None]``
is None. `ENU` is the type of local east-north-up frames, not used for
transformations yet. `set_earth_orientation` sets the Earth-orientation
parameters that the transformations use (zero unless set).
"""

from __future__ import annotations

import math
import numbers

__all__ = ["Frame", "_GCRF", "_ITRF", "_TEME", "ENU", "GCRF", "ITRF", "TEME", "set_earth_orientation"]

# (UT1 - UTC [s], xp [rad], yp [rad]) used by every transformation.
_earth_orientation = (0.0, 0.0, 0.0)


def set_earth_orientation(dut1: float = 0.0, xp: float = 0.0, yp: float = 0.0) -> None:
    """Sets the Earth-orientation parameters applied at every epoch by later
    frame transformations.

    Parameters
    ----------
    dut1 : float
        UT1 - UTC [s].
    xp, yp : float
        Coordinates of the celestial intermediate pole with respect to the
        ITRF [rad] (IERS bulletins give them in arcseconds: multiply those
        by pi / 648000).

    Calling it without arguments restores the default, all zero. Each value
    must be a finite real number (TypeError, ValueError otherwise); on an
    error nothing changes.
    """
    global _earth_orientation
    values = []
    for name, value in (("dut1", dut1), ("xp", xp), ("yp", yp)):
        if not isinstance(value, numbers.Real):
            raise TypeError(f"set_earth_orientation: {name} must be a real number, got {type(value).__name__}")
        if not math.isfinite(value):
            raise ValueError(f"set_earth_orientation: {name} must be finite, got {value!r}")
        values.append(float(value))
    _earth_orientation = tuple(values)


class Frame:
    """A reference frame. Instances of the named frames are singletons.

    ``Frame[name]`` gives the frame of that name: "GCRF", "ITRF" or "TEME",
    in any case and with surrounding spaces ignored; ``Frame[None]`` is None
    and a Frame is returned as it is. Any other key raises KeyError.
    """

    name: str = ""
    _registry: dict[str, "Frame"] = {}

    def __new__(cls, *args, **kwargs):
        single = cls.__dict__.get("_instance")
        if single is not None:
            return single
        return super().__new__(cls)

    def __class_getitem__(cls, key):
        if key is None:
            return None
        if isinstance(key, Frame):
            return key
        if not isinstance(key, str):
            raise KeyError(key)
        try:
            # Names are matched without surrounding spaces ("gcrf ", " ITRF").
            return Frame._registry[key.strip().upper()]
        except KeyError:
            raise KeyError(key) from None

    def transform_to(self, target: "Frame", epoch, r, v):
        """Expresses positions `r` [m] and velocities `v` [m/s] (N×3) given in
        this frame at the N epochs of `epoch` (a `Time`) in `target`.

        Returns the pair (r, v) as new N×3 float64 arrays; the inputs are not
        modified. See :mod:`astrovelkin.frames._transforms` for the models.
        """
        from astrovelkin.frames import _transforms
        return _transforms.transform(self, target, epoch, r, v)

    def __repr__(self) -> str:
        return self.name or type(self).__name__

    def __reduce_ex__(self, protocol):
        # The named singletons unpickle to themselves; other frames (ENU
        # instances, unnamed frames) are pickled as ordinary objects.
        if Frame._registry.get(self.name) is self:
            return (Frame.__class_getitem__, (self.name,))
        return super().__reduce_ex__(protocol)


def _named(cls):
    inst = object.__new__(cls)
    cls._instance = inst
    Frame._registry[cls.name] = inst
    return inst


class _GCRF(Frame):
    """Geocentric Celestial Reference Frame."""
    name = "GCRF"


class _ITRF(Frame):
    """International Terrestrial Reference Frame (Earth-fixed)."""
    name = "ITRF"


class _TEME(Frame):
    """True Equator, Mean Equinox frame of two-line element sets."""
    name = "TEME"


class ENU(Frame):
    """A local east-north-up frame (a frame type, not a singleton)."""
    name = "ENU"


GCRF = _named(_GCRF)
ITRF = _named(_ITRF)
TEME = _named(_TEME)
