"""An ephemeris taken apart into plain values and rebuilt from them.

Every way out of the process (pickle, the native file, OEM, DataFrames,
concatenation) goes through these two steps: `parts` reads the stored
series (epochs as int64 nanoseconds, float64 arrays, masses) and the
constants (frame name, `GM`/`Re`, ellipsoid), and `build` hands them to the
public constructor of the class, so a rebuilt ephemeris passes the same
checks as one made by hand and owns fresh arrays.
"""

from __future__ import annotations

import numpy as np

from astrovelkin.datamodel import COE_dt, GeoState_dt
from astrovelkin.frames.frames import Frame
from astrovelkin.io._centred import CentredFrame
from astrovelkin.mathtools.ellipsoid.ellipsoid import GRS80, WGS72, WGS84, Ellipsoid
from astrovelkin.time.time import Time

# Stored per-epoch series of each kind, in constructor keyword order. The
# state vectors keep r and v as N x 3 arrays.
FIELDS = {
    "StateVectorEphemeris": ("r", "v"),
    "COEEphemeris": COE_dt.names,
    "GeoStateEphemeris": GeoState_dt.names,
}

# DataFrame / table columns of each kind (mass comes last, added by callers).
COLUMNS = {
    "StateVectorEphemeris": ("r_x", "r_y", "r_z", "v_x", "v_y", "v_z"),
    "COEEphemeris": FIELDS["COEEphemeris"],
    "GeoStateEphemeris": FIELDS["GeoStateEphemeris"],
}

_NAMED_ELLIPSOIDS = (WGS84, WGS72, GRS80)


def _module():
    from astrovelkin.state import ephemeris

    return ephemeris


def kind_of(cls) -> type:
    """The concrete class of the module that `cls` is or derives from;
    TypeError for anything else (the base class included)."""
    m = _module()
    if isinstance(cls, type):
        for kind in (m.StateVectorEphemeris, m.COEEphemeris, m.GeoStateEphemeris):
            if issubclass(cls, kind):
                return kind
    shown = cls.__qualname__ if isinstance(cls, type) else type(cls).__name__
    raise TypeError(f"expected StateVectorEphemeris, COEEphemeris, GeoStateEphemeris or a subclass, got {shown}")


def kind_by_name(name) -> type:
    if name not in FIELDS:
        raise ValueError(f"unknown ephemeris class {name!r}")
    return getattr(_module(), name)


def frame_name(frame) -> str:
    """The registry name of a named frame (the name `Frame[...]` resolves back
    to the same object); ValueError for frames that cannot be named."""
    name = getattr(frame, "name", None)
    if isinstance(frame, CentredFrame):
        return name
    try:
        if isinstance(name, str) and Frame[name] is frame:
            return name
    except KeyError:
        pass
    from astrovelkin.frames.local import LocalOrbitalFrame

    if isinstance(frame, LocalOrbitalFrame):
        # Its axes follow the states of the reference ephemeris, which a file
        # of this ephemeris does not hold.
        why, named = "a local orbital frame follows its reference ephemeris, which is not stored with it", frame.parent
    else:
        why, named = "it has no registered name", Frame["GCRF"]
    raise ValueError(
        f"frame {frame!r} cannot be stored: {why}; transform the ephemeris to a named frame first, "
        f"e.g. eph.transform_to(Frame[{getattr(named, 'name', 'GCRF')!r}])"
    )


def frame_by_name(name) -> Frame:
    if isinstance(name, str) and "@" in name:
        return CentredFrame.from_name(name)
    try:
        return Frame[name]
    except KeyError:
        raise ValueError(f"unknown frame {name!r}") from None


def ellipsoid_parts(ell) -> tuple:
    return (float(ell.a), float(ell.f), str(ell.name))


def ellipsoid(a, f, name) -> Ellipsoid:
    """The named ellipsoid object when (a, f, name) are exactly its values,
    else a new `Ellipsoid`."""
    for ell in _NAMED_ELLIPSOIDS:
        if (ell.a, ell.f, ell.name) == (a, f, name):
            return ell
    return Ellipsoid(a, f, name)


def parts(eph, named=True):
    """(kind name, constants, arrays) of `eph`.

    constants: ``frame`` (its registry name; the frame object itself when
    not `named`, for pickles, which can carry any frame) and, by kind, ``GM``, ``Re`` or
    ``ell`` (a, f, name). arrays: ``epoch`` (int64 ns since 1970 UTC),
    the kind's series and ``mass``, C-contiguous views of the storage (no
    copy; the elements are the copies their properties return)."""
    kind = kind_of(type(eph))
    name = kind.__name__
    consts = {"frame": frame_name(eph.frame) if named else eph.frame}
    if name == "COEEphemeris":
        consts["GM"] = float(eph.GM)
        consts["Re"] = float(eph.Re)
    elif name == "GeoStateEphemeris":
        consts["ell"] = ellipsoid_parts(eph.ell)
    arrays = {"epoch": np.ascontiguousarray(eph.epoch.int64).reshape(-1)}
    # The element properties hand out fresh copies, the others views.
    for field in FIELDS[name]:
        arrays[field] = np.ascontiguousarray(getattr(eph, field))
    arrays["mass"] = np.ascontiguousarray(eph.mass)
    return name, consts, arrays


def build(cls, consts, arrays):
    """A new ephemeris of class `cls` (one of the three concrete classes or a
    subclass) from `parts`' values, through the constructor of its kind
    (``epoch`` may also be a `Time`, which the ephemeris then shares).

    The constructor runs as the class' allocation (`kind.__new__(cls, ...)`),
    as unpickling does, so a subclass' own `__init__` is not called."""
    kind = kind_of(cls)
    name = kind.__name__
    epoch = arrays["epoch"]
    if not isinstance(epoch, Time):
        epoch = np.asarray(epoch)
        if epoch.dtype != np.int64:
            raise ValueError(f"epochs must be int64 nanoseconds, got {epoch.dtype}")
        epoch = epoch.view("datetime64[ns]")
    frame = consts["frame"]
    if not isinstance(frame, Frame):
        frame = frame_by_name(frame)
    mass = arrays["mass"]
    series = {field: arrays[field] for field in FIELDS[name]}
    if name == "StateVectorEphemeris":
        return kind.__new__(cls, epoch, series["r"], series["v"], frame=frame, mass=mass)
    if name == "COEEphemeris":
        return kind.__new__(
            cls, epoch, frame=frame, GM=float(consts["GM"]), Re=float(consts["Re"]), mass=mass, **series
        )
    ell = ellipsoid(*consts["ell"])
    return kind.__new__(cls, epoch, frame=frame, ell=ell, mass=mass, **series)
