"""Reference frames.

The named frames are singletons, compared by identity, in one tree::

    GCRF ─┬─ EME2000 ── MOD ── TOD
          └─ CIRS ── TIRS ── ITRF ── PEF ── TEME

``Frame[name]`` looks a frame up by name (case-insensitive; "GCRS", "ITRS"
and "J2000" are other names of GCRF, ITRF and EME2000). `ICRF` is GCRF
itself (``Frame["ICRF"] is GCRF``): geocentric ephemeris files name the
geocentric celestial frame after the ICRS axes it carries. ``Frame[None]``
is None. `ENU` is the type of local east-north-up frames, outside the tree.
A frame of one's own is a `Frame` subclass with a parent and a rotation to
it (see `Frame`). The Earth-orientation model that the transformations use
(`EarthOrientation`, by default the IERS data) is set with
`set_earth_orientation`; see :mod:`astrovelkin.frames.earth_orientation`.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from astrovelkin.frames import _transforms
from astrovelkin.frames.earth_orientation import (
    EarthOrientation,
    EarthOrientationWarning,
    get_earth_orientation,
    set_earth_orientation,
)

if TYPE_CHECKING:
    import numpy as np
    from numpy.typing import ArrayLike, NDArray

    from astrovelkin.time.time import Time
    from astrovelkin.typing import DatetimeLike

    #: A rotation (M, w): N x 3 x 3 matrices and N x 3 angular velocities [rad/s].
    Rotation = tuple[NDArray[np.float64], NDArray[np.float64]]

__all__ = [
    "Frame",
    "_GCRF",
    "_ITRF",
    "_TEME",
    "_EME2000",
    "ENU",
    "ICRF",
    "MOD",
    "TOD",
    "CIRS",
    "TIRS",
    "PEF",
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

    ``Frame[name]`` gives the frame of that name ("GCRF", "ICRF", "EME2000",
    "MOD", "TOD", "CIRS", "TIRS", "ITRF", "PEF", "TEME" and the other names
    listed in the module documentation), in any case and with surrounding
    spaces ignored; ``Frame[None]`` is None and a Frame is returned as it is.
    Any other key raises KeyError.

    Frames form one tree rooted at GCRF: each frame names its `parent` and
    gives, by `rotation_to_parent`, the rotation to it at any epochs. A
    transformation composes the rotations along the path between two frames.
    A frame of one's own is a subclass with a `parent` (a class or instance
    attribute) and that one method::

        class Tilted(Frame):
            \"\"\"GCRF turned by a fixed angle about its x axis.\"\"\"

            parent = GCRF

            def rotation_to_parent(self, epoch):
                a = 0.1
                m = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
                return np.broadcast_to(m, (epoch.size, 3, 3)), np.zeros((epoch.size, 3))

        Tilted().transform_to(ITRF, epoch, r, v)
    """

    name: str = ""
    #: The frame this one's rotation leads to (None for the root, GCRF, and
    #: for frames outside the tree).
    parent: Frame | None = None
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

    def rotation_to_parent(self, epoch: Time) -> Rotation:
        """(M, w) of this frame to its `parent` at the N epochs of `epoch` (a
        `Time`): M of shape (N, 3, 3) and w of shape (N, 3) [rad/s], with
        ``r_parent = M r`` and ``v_parent = M v + w x r_parent`` (w, the
        angular velocity of this frame relative to the parent, expressed in
        the parent). The built-in frames use the module's Earth-orientation
        model; a subclass outside the tree leaves this unimplemented and
        raises NotImplementedError. A frame of one's own returns N proper
        rotations and finite rates, which the transformations check (they
        raise ValueError naming the frame otherwise)."""
        raise NotImplementedError

    def rotation_to(
        self, target: Frame | str, epoch: DatetimeLike, *, earth_orientation: EarthOrientation | None = None
    ) -> Rotation:
        """(M, w) from this frame to `target` (a Frame, or a name that
        ``Frame[name]`` resolves) at the N epochs of `epoch` (a
        `Time`, or anything `Time` takes): M of shape (N, 3, 3) and w of
        shape (N, 3) [rad/s], expressed in `target`, with ``r' = M r`` and
        ``v' = M v + w x r'``. Composed along the path between the frames;
        `earth_orientation` as for `transform_to`. Raises TypeError for a
        target that is not a Frame, NotImplementedError where no path joins
        the frames, and ValueError naming a user frame whose rotation is not
        N proper rotations and finite rates."""
        if isinstance(target, str):
            target = Frame[target]
        _check_target(target)
        return _transforms.rotation(self, target, epoch, earth_orientation=earth_orientation)

    def transform_to(
        self,
        target: Frame,
        epoch: DatetimeLike,
        r: ArrayLike,
        v: ArrayLike,
        *,
        earth_orientation: EarthOrientation | None = None,
    ) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
        """Expresses positions `r` [m] and velocities `v` [m/s] (N×3) given in
        this frame at the N epochs of `epoch` (a `Time`) in `target`.

        `earth_orientation` (an `EarthOrientation`) is the model for this call
        only; by default the module's (`set_earth_orientation`), read once per
        call. Returns the pair (r, v) as new N×3 float64 arrays; the inputs
        are not modified, and may hold any real values (NaN rows give NaN
        rows). See :mod:`astrovelkin.frames._transforms` for the models.

        Raises TypeError for a `target` that is not a Frame, an
        `earth_orientation` that is not an EarthOrientation or arrays of
        non-real numbers; ValueError for arrays that are not N×3 or an
        `epoch` of neither 1 nor N epochs; NotImplementedError for frames
        outside the tree (ENU).
        """
        _check_target(target)
        return _transforms.transform(self, target, epoch, r, v, earth_orientation=earth_orientation)

    def _path_to(self, target: Frame):
        """The steps from this frame to `target`, for the transformations: a
        list of (frame, up, code), `up` for the frame's rotation to its
        parent (else its inverse), `code` the native step code of a built-in
        frame's step (None for other frames). NotImplementedError where no
        path joins the frames."""
        up, down = _ancestors(self), _ancestors(target)
        if up is None or down is None:
            frame = self if up is None else target
            raise NotImplementedError(
                f"cannot transform from {self!r} to {target!r}: {frame!r} has no parent frame leading to GCRF"
            )
        # Drop the common part of the two paths, keeping the lowest shared frame.
        while len(up) > 1 and len(down) > 1 and up[-2] is down[-2]:
            up.pop()
            down.pop()
        steps = [(f, True) for f in up[:-1]] + [(f, False) for f in reversed(down[:-1])]
        return [(f, is_up, _step_code(f, is_up)) for f, is_up in steps]

    def __repr__(self) -> str:
        return self.name or type(self).__name__

    def __reduce_ex__(self, protocol):
        # The named singletons unpickle to themselves, through a module-level
        # function: pickle and cloudpickle both store that by reference (a
        # bound class method such as Frame.__class_getitem__ is one that
        # cloudpickle copies by value, and the copy does not see the module's
        # names). Other frames (ENU instances, unnamed frames) are pickled as
        # ordinary objects.
        if Frame._registry.get(self.name) is self:
            return (_named_frame, (self.name,))
        return super().__reduce_ex__(protocol)


def _check_target(target):
    if not isinstance(target, Frame):
        raise TypeError(f"target must be a Frame, got {type(target).__name__}")


def _ancestors(frame):
    """The frames from `frame` up to the root GCRF (a list), or None for a
    frame outside the tree."""
    path = [frame]
    while path[-1] is not GCRF:
        parent = getattr(path[-1], "parent", None)
        if parent is None or not isinstance(parent, Frame):
            return None
        if any(parent is f for f in path):
            raise ValueError(f"the parents of {frame!r} form a cycle")
        path.append(parent)
    return path


def _step_code(frame, up):
    """The native code of a built-in frame's step (its rotation to the
    parent when `up`, else the inverse), None for any other frame (a
    subclass's instance too: it may have its own rotation)."""
    if not isinstance(frame, _Builtin) or Frame._registry.get(frame.name) is not frame:
        return None
    return 2 * frame._step + (1 if up else 0)


def _named_frame(name):
    """The named frame `name` (what a pickled named frame restores to);
    pickles written before it restore through ``Frame.__class_getitem__``,
    which stays."""
    return Frame[name]


def _named(cls, parent=None):
    """The singleton of `cls`, registered under its name, below `parent` in
    the tree."""
    inst = object.__new__(cls)
    cls._instance = inst
    cls.parent = parent
    Frame._registry[cls.name] = inst
    return inst


class _Builtin(Frame):
    """A frame of the package's tree, its rotation evaluated by the models
    of :mod:`astrovelkin.frames._transforms`: `_step` is the number of its
    step from the parent in the native chain (``FrameStep`` of
    ``native/core/frames.hpp``)."""

    _step: int

    def rotation_to_parent(self, epoch):
        return _transforms.builtin_to_parent(self._step, epoch)


class _GCRF(Frame):
    """Geocentric Celestial Reference Frame, the root of the frame tree.
    Geocentric ephemeris files call it ICRF: ``Frame["ICRF"]`` and
    `ICRF` are this frame."""

    name = "GCRF"


class _EME2000(_Builtin):
    """Mean equator and equinox of J2000.0: GCRF rotated by the frame bias."""

    name = "EME2000"
    _step = 0


class _MOD(_Builtin):
    """Mean equator and equinox of date: EME2000 precessed by the IAU 1976
    model."""

    name = "MOD"
    _step = 1


class _TOD(_Builtin):
    """True equator and equinox of date: MOD turned by the IAU 1980
    nutation, corrected by the dPsi, dEps of the Earth-orientation model
    where it has them (an IAU 1980 ``finals`` file), else by dPsi, dEps
    converted from its dX, dY to first order (IERS Conventions 2010, eq.
    5.25), else (no offsets) uncorrected."""

    name = "TOD"
    _step = 2


class _CIRS(_Builtin):
    """Celestial Intermediate Reference System (IAU 2006/2000A, CIO based)."""

    name = "CIRS"
    _step = 3


class _TIRS(_Builtin):
    """Terrestrial Intermediate Reference System: CIRS turned by the Earth
    rotation angle."""

    name = "TIRS"
    _step = 4


class _ITRF(_Builtin):
    """International Terrestrial Reference Frame (Earth-fixed): TIRS turned
    by polar motion."""

    name = "ITRF"
    _step = 5


class _PEF(_Builtin):
    """Pseudo-Earth-fixed frame of TEME: ITRF without polar motion (its pole
    is the true pole of date, without the TIO locator s')."""

    name = "PEF"
    _step = 6


class _TEME(_Builtin):
    """True Equator, Mean Equinox frame of two-line element sets: PEF turned
    back by GMST 1982. TEME -> ITRF is R1(-y_p) R2(-x_p) R3(GMST 1982), polar
    motion without the TIO locator s' (the convention of Vallado et al. 2006
    that SGP4 users and the tools they compare with expect). TEME <-> TOD
    goes through the tree and differs from R3(-EqEq 1982) by the gap between
    the IAU 1976/1980 and 2006/2000A models, up to 1.8e-7 rad (1.3 m at
    7000 km) over 1980-2027."""

    name = "TEME"
    _step = 7


class ENU(Frame):
    """A local east-north-up frame (a frame type, not a singleton).

    ``ENU()`` takes no arguments and raises nothing; the frame lies outside
    the tree, so transformations from or to it raise NotImplementedError.
    """

    name = "ENU"


# The tree: each frame below its parent.
GCRF = _named(_GCRF)
EME2000 = _named(_EME2000, GCRF)
MOD = _named(_MOD, EME2000)
TOD = _named(_TOD, MOD)
CIRS = _named(_CIRS, GCRF)
TIRS = _named(_TIRS, CIRS)
ITRF = _named(_ITRF, TIRS)
PEF = _named(_PEF, ITRF)
TEME = _named(_TEME, PEF)
ICRF = GCRF
# Other names found by Frame[name]; the frames keep their own names.
_ALIASES = {"GCRS": GCRF, "ICRF": GCRF, "ITRS": ITRF, "J2000": EME2000}
