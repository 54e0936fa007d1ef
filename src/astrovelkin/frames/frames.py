"""Reference frames.

`GCRF`, `ITRF`, `TEME` and `EME2000` are singletons: frames are compared by
identity. ``Frame[name]`` looks a frame up by name (case-insensitive; "GCRS",
"ITRS" and "J2000" are other names of GCRF, ITRF and EME2000); ``Frame[None]``
is None. `ENU` is the type of local east-north-up frames, not used for
transformations yet. The Earth-orientation model that the transformations use
(`EarthOrientation`, by default the IERS data) is set with
`set_earth_orientation`; see :mod:`astrovelkin.frames.earth_orientation`.
"""

from __future__ import annotations

from astrovelkin.frames.earth_orientation import (
    EarthOrientation,
    EarthOrientationWarning,
    get_earth_orientation,
    set_earth_orientation,
)

__all__ = [
    "Frame",
    "_GCRF",
    "_ITRF",
    "_TEME",
    "_EME2000",
    "ENU",
    "GCRF",
    "ITRF",
    "TEME",
    "EME2000",
    "EarthOrientation",
    "EarthOrientationWarning",
    "get_earth_orientation",
    "set_earth_orientation",
]


class Frame:
    """A reference frame. Instances of the named frames are singletons.

    ``Frame[name]`` gives the frame of that name: "GCRF", "ITRF" or "TEME",
    in any case and with surrounding spaces ignored; ``Frame[None]`` is None
    and a Frame is returned as it is. Any other key raises KeyError.
    """

    name: str = ""
    _registry: dict[str, Frame] = {}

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
        # Names are matched without surrounding spaces ("gcrf ", " ITRF").
        name = key.strip().upper()
        frame = Frame._registry.get(name) or _ALIASES.get(name)
        if frame is None:
            known = ", ".join(sorted([*Frame._registry, *_ALIASES]))
            raise KeyError(f"unknown frame name {key!r}: known names are {known}")
        return frame

    def transform_to(self, target: Frame, epoch, r, v, *, earth_orientation=None):
        """Expresses positions `r` [m] and velocities `v` [m/s] (N×3) given in
        this frame at the N epochs of `epoch` (a `Time`) in `target`.

        `earth_orientation` (an `EarthOrientation`) is the model for this call
        only; by default the module's (`set_earth_orientation`). Returns the
        pair (r, v) as new N×3 float64 arrays; the inputs are not modified.
        See :mod:`astrovelkin.frames._transforms` for the models.
        """
        from astrovelkin.frames import _transforms

        return _transforms.transform(self, target, epoch, r, v, earth_orientation=earth_orientation)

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


class _EME2000(Frame):
    """Mean equator and equinox of J2000.0: GCRF rotated by the frame bias."""

    name = "EME2000"


class ENU(Frame):
    """A local east-north-up frame (a frame type, not a singleton)."""

    name = "ENU"


GCRF = _named(_GCRF)
ITRF = _named(_ITRF)
TEME = _named(_TEME)
EME2000 = _named(_EME2000)
# Other names found by Frame[name]; the frames keep their own names.
_ALIASES = {"GCRS": GCRF, "ITRS": ITRF, "J2000": EME2000}
