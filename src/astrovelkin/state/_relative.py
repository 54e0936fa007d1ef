"""``relative_to`` and ``plot_relative``: the motion of one ephemeris relative
to another, in a local orbital frame of the other
(:mod:`astrovelkin.frames.local`).

Both are attached to `StateVectorEphemeris` as `_members` lists them; a
reference given as a
`COEEphemeris` or `GeoStateEphemeris` takes part through its ``to_sv()``.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np

from astrovelkin.frames.local import LocalOrbitalFrame, axes, kind_of, span_text
from astrovelkin.state import _plots

if TYPE_CHECKING:
    from collections.abc import Sequence

    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from astrovelkin.state.ephemeris import Ephemeris, StateVectorEphemeris

__all__: list[str] = []


# The ephemeris module (given as _members.RECEIVED says).
_module = None

# Panel titles of each kind, x, y, z.
_AXIS_TITLES = {
    "RTN": ("Radial", "Transverse", "Normal"),
    "TNW": ("Tangential (along the velocity)", "Normal (in the orbit plane)", "Cross-track (orbit normal)"),
    "LVLH": ("x (transverse)", "y (minus the orbit normal)", "z (nadir)"),
}


def relative_to(self, reference: Ephemeris, frame: str = "RTN") -> StateVectorEphemeris:
    """The position and velocity of this ephemeris relative to `reference`,
    in the local orbital frame `frame` of `reference`: a new
    `StateVectorEphemeris` whose frame is that `LocalOrbitalFrame`.

    `frame`: "RTN" (also "RIC", "RSW", "QSW"), "TNW" or "LVLH", any case.
    Positions are ``M^T (r - r_ref)``; velocities are relative to the
    rotating local axes, ``M^T ((v - v_ref) - w x (r - r_ref))``, with the
    rotation M and the rate w of the frame (``rotation_to_parent``). The
    reference is interpolated at the epochs of this ephemeris that lie
    within its span; epochs outside it are left out. The masses are this
    ephemeris' own.

    An ephemeris in another frame than the reference's is first transformed
    to the reference's frame (``transform_to``), so that both are differenced
    in the frame in which the local axes are defined.

    Raises TypeError for a `reference` that is not an ephemeris or a `frame`
    that is not a str; ValueError for an unknown `frame`, when no epoch of
    this ephemeris lies within the span of `reference`, or when this
    ephemeris cannot be transformed to the reference's frame.
    """
    if not isinstance(self, _module.StateVectorEphemeris):
        raise TypeError(f"relative_to: self must be a StateVectorEphemeris, got {type(self).__name__}")
    if not isinstance(reference, _module.Ephemeris):
        raise TypeError(f"relative_to: reference must be an ephemeris, got {type(reference).__name__}")
    eph = self
    local = LocalOrbitalFrame(reference, kind_of(frame, "relative_to"))
    ref = local.reference
    if eph.frame is not ref.frame:
        try:
            eph = eph.transform_to(ref.frame)
        except (NotImplementedError, TypeError, ValueError) as exc:
            raise ValueError(
                f"relative_to: the ephemeris is in {eph.frame!r} and reference in {ref.frame!r}, "
                f"and the ephemeris cannot be transformed to {ref.frame!r}: {exc}"
            ) from exc
    ns, span = eph.epoch.int64.reshape(-1), ref.epoch.int64.reshape(-1)
    inside = (ns >= span[0]) & (ns <= span[-1])
    if not inside.any():
        raise ValueError(
            f"relative_to: reference ({span_text(ref)}) and the ephemeris ({span_text(eph)}) have no epochs in common"
        )
    if not inside.all():
        eph = eph[inside]
    r, v, a = local._states(eph.epoch, "relative_to")
    m, w = axes(local.kind, r, v, a)
    dr = eph.r - r
    dv = eph.v - v - np.cross(w, dr)
    # M^T x for each row: the local coordinates of x.
    return _module.StateVectorEphemeris(
        eph.epoch,
        np.einsum("nji,nj->ni", m, dr),
        np.einsum("nji,nj->ni", m, dv),
        frame=local,
        mass=eph.mass,
    )


def plot_relative(
    self,
    reference: Ephemeris,
    frame: str = "RTN",
    units: str = "op",
    show: bool = False,
    *,
    figsize: tuple[float, float] | None = None,
    axes: Sequence[Axes] | None = None,
) -> tuple[Figure, Sequence[Axes]]:
    """The position of this ephemeris relative to `reference` in its local
    orbital frame `frame` (see `relative_to`): three panels sharing the time
    axis, one per axis of the frame (radial, transverse and normal for
    RTN), in km for units='op', in m for any other text. Returns
    Matplotlib's figure and axes; show=True calls pyplot.show().

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of the new figure, or `axes`, a sequence of three Axes of one figure to
    draw into. Raises as `relative_to`, and TypeError for units that are not
    a str, for both figsize and axes, or axes that are not Axes; ValueError
    for another number of axes or a figsize out of range."""
    rel = relative_to(self, reference, frame)
    p = _plots._Plot(rel, _module.StateVectorEphemeris, units, False, 3, figsize, axes)
    kind = rel.frame.kind
    for i, title in enumerate(_AXIS_TITLES[kind]):
        ax = p.axes[i]
        _plots._points(ax, p.x, rel.r[:, i] / p.units.length)
        _plots._titles(ax, title, _plots._values_label(p.units.length_str))
    return p.finish(f"Relative position in {kind}", False, show)
