"""Frames whose origin is another body than the Earth.

Files name a centre (an OEM's ``CENTER_NAME``, an OPM's) and the axes of the
states. The package's frames are all geocentric, so states about Mars in
EME2000 axes get a `CentredFrame` of those axes and that centre: the
ephemeris keeps the centre, and anything that would treat its states as
geocentric (a transformation to a geocentric frame, to ITRF for geodetic
coordinates, to elements with the default frame) is refused with a
`ValueError` naming the centre instead of giving wrong numbers. Between two
centred frames of the same centre the axes rotate as the geocentric ones
do (only inertial axes are allowed, whose rotations do not depend on the
origin).
"""

from __future__ import annotations

from astrovelkin.frames.frames import Frame

__all__ = ["CentredFrame", "INERTIAL_AXES"]

#: The axes a centred frame may have: their rotations are the same about any origin.
INERTIAL_AXES = ("GCRF", "ICRF", "EME2000")


class CentredFrame(Frame):
    """The axes of an inertial frame about another body than the Earth.

    Equal centred frames compare equal; the name is ``"AXES@CENTER"``.
    States in such a frame can only be transformed to a centred frame of
    the same centre.

    Parameters
    ----------
    axes : Frame or str
        GCRF, ICRF or EME2000 (the frame or its name).
    center : str
        The body, as a file names it (e.g. ``"MARS BARYCENTER"``); kept
        stripped and in upper case.

    Raises
    ------
    KeyError
        When `axes` is not a known frame or frame name.
    ValueError
        When `axes` is not one of the inertial axes, or `center` is empty,
        the Earth, or holds "@".
    """

    parent = None

    def __init__(self, axes, center: str):
        axes = Frame[axes]
        axes_name = getattr(axes, "name", "")
        if axes_name not in INERTIAL_AXES or isinstance(axes, CentredFrame):
            raise ValueError(
                f"axes: a frame about {center!r} needs inertial axes (GCRF, ICRF or EME2000), got {axes!r}"
            )
        center = str(center).strip().upper()
        if not center or center == "EARTH" or "@" in center:
            raise ValueError(f"center: the name of a body other than the Earth expected, got {center!r}")
        self.axes = axes
        self.center = center
        self.name = f"{axes_name}@{center}"

    def transform_to(self, target, epoch, r, v, *, earth_orientation=None):
        if isinstance(target, CentredFrame) and target.center == self.center:
            return self.axes.transform_to(target.axes, epoch, r, v, earth_orientation=earth_orientation)
        raise ValueError(
            f"states about {self.center} ({self.name}) cannot be expressed in {target!r}: "
            "the package's frames are geocentric and no ephemeris of the centre is at hand"
        )

    def __eq__(self, other):
        return isinstance(other, CentredFrame) and (self.axes, self.center) == (other.axes, other.center)

    def __hash__(self):
        return hash((CentredFrame, self.name))

    def __reduce_ex__(self, protocol):
        return (CentredFrame, (self.axes.name, self.center))

    @classmethod
    def from_name(cls, name: str) -> CentredFrame:
        """The centred frame of its name.

        Parameters
        ----------
        name : str
            ``"AXES@CENTER"``, as the ``name`` of a centred frame gives it.

        Returns
        -------
        CentredFrame

        Raises
        ------
        KeyError
            When the part before "@" is not a known frame name.
        ValueError
            When the axes are not inertial, or the centre is missing, the Earth
            or holds another "@".
        """
        axes, _, center = name.partition("@")
        return cls(axes, center)
