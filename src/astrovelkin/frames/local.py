"""Local orbital frames of a reference trajectory.

`LocalOrbitalFrame(reference, kind)` is a frame whose axes follow the
position r and velocity v of a reference ephemeris, expressed in the
reference's own frame (its parent); h = r x v:

========  ======================================================================
kind      axes (x, y, z)
========  ======================================================================
RTN       R = r/|r| (radial), N = h/|h| (normal), T = N x R (transverse);
          other names: RIC, RSW, QSW
TNW       T = v/|v| (along the velocity), W = h/|h|, N = W x T (in the plane)
LVLH      z = -r/|r| (nadir), y = -h/|h|, x = y x z (= T of RTN); the CCSDS
          convention
========  ======================================================================

The frame rotates only: ``rotation_to_parent`` gives directions, not the
translation to the reference's position (differences of two ephemerides,
which need the translation, are `StateVectorEphemeris.relative_to`).

Rate. The angular velocity w of the axes relative to the parent follows from
the exact derivatives of the unit vectors: for u = x/|x|,
``du/dt = (dx/dt - u (u . dx/dt)) / |x|`` with dr/dt = v, dv/dt = a and
dh/dt = r x a, and for orthonormal axes e_i, ``w = 1/2 sum_i e_i x de_i/dt``.
For RTN (and LVLH, which is RTN with its axes permuted and two reversed)
this is

    w = (|h| / |r|^2) N + (|r| (a . N) / |h|) R,

the orbital rate about the normal and, from the acceleration out of the
orbit plane (zero for two-body motion, about 1e-6 rad/s in LEO under J2),
the turn of that plane about the radius. For TNW the in-plane rate is that
of the velocity's direction, (a . N) / |v| about W, and the plane turns as
for RTN.

The acceleration a is the derivative of the reference's velocity as the
package interpolates it (``interpolate``, Lagrange of degree 8 or fewer
samples less one), by a central difference over +-0.1 s (at most a quarter
of the smallest sample step): for a LEO orbit sampled every minute its error
is about 2e-8 m/s^2 (truncation) plus 2e-9 m/s^2 (rounding), 2e-12 rad/s in
w. At the reference's own epochs r and v are its samples exactly; at other
epochs within its span they are interpolated. Where r or h vanishes the axes
are undefined and come out NaN.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np

from astrovelkin.frames.frames import Frame

if TYPE_CHECKING:
    from astrovelkin.frames.frames import Rotation
    from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris
    from astrovelkin.typing import DatetimeLike

__all__ = ["LocalOrbitalFrame", "KINDS"]

# Accepted names -> the kind they stand for.
KINDS = {"RTN": "RTN", "RIC": "RTN", "RSW": "RTN", "QSW": "RTN", "TNW": "TNW", "LVLH": "LVLH"}

# Half-width [ns] of the central difference that gives the acceleration.
_DIFFERENCE_NS = 100_000_000
_DEGREE = 8  # the default degree of interpolate()


def kind_of(kind, who: str, arg: str = "frame") -> str:
    """The kind that `kind` names (case-insensitive), or TypeError/ValueError
    worded for `who` and its argument `arg`."""
    if not isinstance(kind, str):
        raise TypeError(f"{who}: {arg} must be a str naming a local orbital frame, got {type(kind).__name__}")
    found = KINDS.get(kind.strip().upper())
    if found is None:
        raise ValueError(f"{who}: {arg} must be one of {', '.join(KINDS)}, got {kind!r}")
    return found


def check_increasing(ns, who: str, name: str) -> None:
    """ValueError worded for `who` unless the int64 epochs `ns` of the
    ephemeris `name` increase strictly."""
    bad = np.flatnonzero(ns[1:] <= ns[:-1])
    if bad.size:
        raise ValueError(
            f"{who}: the epochs of {name} must increase strictly (epoch {int(bad[0]) + 1} does not follow the "
            "one before)"
        )


def span_text(eph) -> str:
    """The first and last epochs of `eph` as text."""
    if eph.size == 0:
        return "no epochs"
    first, last = eph.epoch.datetime64.reshape(-1)[[0, -1]]
    return f"{first} to {last}"


def _unit(x, dx):
    """x/|x| and its time derivative, row by row (N x 3)."""
    size = np.linalg.norm(x, axis=1, keepdims=True)
    u = x / size
    du = (dx - u * np.sum(u * dx, axis=1, keepdims=True)) / size
    return u, du


def axes(kind: str, r, v, a=None):
    """The axes of `kind` at N states (r, v: N x 3) as the columns of N
    rotation matrices (N x 3 x 3, local -> parent), and with the
    accelerations `a` (N x 3) the angular velocities (N x 3, in the parent
    frame); without `a` only the matrices."""
    r, v = np.asarray(r, dtype=np.float64), np.asarray(v, dtype=np.float64)
    dv = np.zeros_like(v) if a is None else np.asarray(a, dtype=np.float64)
    with np.errstate(invalid="ignore", divide="ignore"):
        h = np.cross(r, v)
        n, dn = _unit(h, np.cross(r, dv))
        if kind == "TNW":
            t, dt = _unit(v, dv)
            m, dm = np.cross(n, t), np.cross(dn, t) + np.cross(n, dt)
            e, de = (t, m, n), (dt, dm, dn)
        else:
            rad, drad = _unit(r, v)
            t, dt = np.cross(n, rad), np.cross(dn, rad) + np.cross(n, drad)
            if kind == "RTN":
                e, de = (rad, t, n), (drad, dt, dn)
            else:  # LVLH
                e, de = (t, -n, -rad), (dt, -dn, -drad)
    matrices = np.stack(e, axis=2)
    if a is None:
        return matrices
    omega = 0.5 * sum(np.cross(ei, dei) for ei, dei in zip(e, de, strict=True))
    return matrices, omega


class LocalOrbitalFrame(Frame):
    """The local orbital frame `kind` ("RTN", "RIC", "RSW", "QSW", "TNW" or
    "LVLH", any case) of the ephemeris `reference`; its parent is the
    reference's frame. See :mod:`astrovelkin.frames.local` for the axes and
    the rate.

    `reference` is a `StateVectorEphemeris` (a `COEEphemeris` or
    `GeoStateEphemeris` is taken through its ``to_sv()``) with strictly
    increasing epochs. Frames are compared by identity, like all frames.

    Raises TypeError when `reference` is not an ephemeris or `kind` not a
    str, and ValueError for an unknown `kind`, an empty `reference` or
    epochs that do not strictly increase.
    """

    reference: StateVectorEphemeris
    kind: str

    def __init__(self, reference: Ephemeris, kind: str = "RTN") -> None:
        from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris

        if not isinstance(reference, Ephemeris):
            raise TypeError(f"LocalOrbitalFrame: reference must be an ephemeris, got {type(reference).__name__}")
        self.kind = kind_of(kind, "LocalOrbitalFrame", "kind")
        if not isinstance(reference, StateVectorEphemeris):
            reference = reference.to_sv()
        if reference.size == 0:
            raise ValueError("LocalOrbitalFrame: reference must hold at least one epoch, got none")
        check_increasing(reference.epoch.int64.reshape(-1), "LocalOrbitalFrame", "reference")
        self.reference = reference
        self.parent = reference.frame
        self.name = self.kind

    def __repr__(self) -> str:
        return f"{self.kind} of {self.reference.size} epochs in {self.parent!r}"

    def _states(self, epoch, who):
        """r, v and a of the reference at `epoch` (a Time) [m, m/s, m/s^2];
        ValueError worded for `who` outside the reference's span."""
        from astrovelkin.time.time import Time

        ref = self.reference
        epoch = Time(epoch)
        if epoch.ndim == 0:
            epoch = Time(epoch.datetime64.reshape(1))
        ns, span = epoch.int64.reshape(-1), ref.epoch.int64.reshape(-1)
        if ns.size and (ns.min() < span[0] or ns.max() > span[-1]):
            raise ValueError(f"{who}: epoch must lie within the span of the reference ephemeris, {span_text(ref)}")
        degree = min(_DEGREE, ref.size - 1)
        states = ref.interpolate(epoch, degree=degree)
        step = _DIFFERENCE_NS if span.size < 2 else max(1, min(_DIFFERENCE_NS, int(np.diff(span).min()) // 4))
        offset = np.timedelta64(step, "ns")
        after = ref.interpolate(epoch + offset, degree=degree, extrapolate=True).v
        before = ref.interpolate(epoch - offset, degree=degree, extrapolate=True).v
        return states.r, states.v, (after - before) / (2e-9 * step)

    def rotation_to_parent(self, epoch: DatetimeLike) -> Rotation:
        """(M, w) at the N epochs of `epoch` (a `Time`, or what `Time`
        accepts): M (N x 3 x 3) takes local coordinates to the parent's,
        r_parent = M r, and w (N x 3) [rad/s] is the angular velocity of the
        local axes in the parent frame, v_parent = M v + w x r_parent.
        Raises ValueError for an epoch outside the reference's span."""
        r, v, a = self._states(epoch, "LocalOrbitalFrame.rotation_to_parent")
        return axes(self.kind, r, v, a)
