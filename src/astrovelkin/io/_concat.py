"""Joining ephemerides, and the conversions between the three kinds that it
shares with the OEM reader."""

from __future__ import annotations

import numpy as np

from astrovelkin.io import _parts


def _resolve_frame(frame):
    from astrovelkin.frames.frames import Frame

    if isinstance(frame, Frame):
        return frame
    try:
        return Frame[frame]
    except KeyError:
        raise ValueError(f"concatenate: unknown frame {frame!r}") from None


def convert(eph, cls, frame=None, GM=None, Re=None, ell=None):
    """`eph` as an ephemeris of `cls`'s kind (not yet of `cls` itself) in
    `frame` (default: its own), with its masses. State vectors are the
    common road: other kinds go through `to_sv()`, then `transform_to`,
    `to_coe` or `to_geostate`. A source of the target kind in the target
    frame is returned as it is."""
    from astrovelkin.bodies.bodies import Earth
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84

    target = _parts.kind_of(cls).__name__
    source = _parts.kind_of(type(eph)).__name__
    frame = eph.frame if frame is None else frame
    if source == target and eph.frame is frame:
        return eph
    sv = eph if source == "StateVectorEphemeris" else eph.to_sv()
    mass = np.array(eph.mass)
    if target == "StateVectorEphemeris":
        out = sv if sv.frame is frame else sv.transform_to(frame)
        if out is eph:
            return eph
        _, consts, arrays = _parts.parts(out)
    elif target == "COEEphemeris":
        gm = float(GM if GM is not None else getattr(eph, "GM", Earth.GM))
        re = float(Re if Re is not None else getattr(eph, "Re", Earth.Re))
        _, consts, arrays = _parts.parts(sv.to_coe(GM=gm, Re=re, frame=frame))
    else:
        _, consts, arrays = _parts.parts(
            sv.to_geostate(frame=frame, ell=ell if ell is not None else getattr(eph, "ell", WGS84))
        )
    arrays["mass"] = mass
    return _parts.build(_parts.kind_by_name(target), consts, arrays)


def concatenate(cls, *ephemerides, frame=None, unique=False, GM=None, Re=None, ell=None):
    """Joins `ephemerides` into one ephemeris of class `cls`, in argument
    order.

    Sources of another kind are converted to `cls`'s representation and
    sources in another frame are transformed to the first source's frame,
    or to `frame` when given. Elements take the `GM`/`Re` of the first
    element source (or the keywords, or the Earth's); geodetic states the
    ellipsoid of the first geodetic source (or `ell`, or WGS84). Metadata
    and covariances read from files are carried over.

    Parameters
    ----------
    cls : type
        `StateVectorEphemeris`, `COEEphemeris`, `GeoStateEphemeris` or a
        subclass.
    *ephemerides : Ephemeris
        Any number of ephemerides of the three kinds, zero included.
    frame : Frame or str, optional
        The frame of the result; needed when no ephemeris is given.
    unique : bool, optional
        Keep the first state (in argument order) of every repeated epoch
        and sort the states by epoch (default False: every state, in
        argument order).
    GM : float, optional
        Gravitational parameter [m^3/s^2], > 0, of elements made from other
        kinds; must equal that of the element sources, if any.
    Re : float, optional
        Reference radius [m] of elements made from other kinds, stored as
        given.
    ell : Ellipsoid, optional
        The ellipsoid of geodetic states made from other kinds; must equal
        that of the geodetic sources, if any.

    Returns
    -------
    Ephemeris
        A new ephemeris of class `cls`; without sources an empty one in
        `frame`.

    Raises
    ------
    TypeError
        When `cls` or a source is not of one of the three kinds.
    ValueError
        When no source and no `frame` is given, `frame` is unknown or
        cannot be named, element sources differ in `GM` (or from `GM`),
        geodetic sources differ in ellipsoid (or from `ell`), or a source
        cannot be converted or transformed.
    """
    from astrovelkin.state.ephemeris import Ephemeris

    kind = _parts.kind_of(cls)
    target = kind.__name__
    for position, eph in enumerate(ephemerides):
        if not isinstance(eph, Ephemeris) or type(eph) is Ephemeris:
            raise TypeError(
                f"concatenate: argument {position + 1} must be an ephemeris of one of the three "
                f"kinds, got {type(eph).__name__}"
            )
    if not ephemerides and frame is None:
        raise ValueError("concatenate: without ephemerides the frame of the empty result must be given (frame=)")
    target_frame = _resolve_frame(frame) if frame is not None else ephemerides[0].frame

    if target == "COEEphemeris":
        sources = [e for e in ephemerides if _parts.kind_of(type(e)) is kind]
        for e in sources[1:]:
            if float(e.GM) != float(sources[0].GM):
                raise ValueError(
                    f"concatenate: element ephemerides with different GM: {float(sources[0].GM)!r} and {float(e.GM)!r}"
                )
        if GM is not None and sources and float(GM) != float(sources[0].GM):
            raise ValueError(
                f"concatenate: GM={float(GM)!r} differs from the GM of the element ephemerides, "
                f"{float(sources[0].GM)!r}"
            )
        if GM is None and sources:
            GM, Re = float(sources[0].GM), float(sources[0].Re) if Re is None else Re
    elif target == "GeoStateEphemeris":
        sources = [e for e in ephemerides if _parts.kind_of(type(e)) is kind]
        for e in sources[1:]:
            if _parts.ellipsoid_parts(e.ell) != _parts.ellipsoid_parts(sources[0].ell):
                raise ValueError(
                    f"concatenate: geodetic ephemerides on different ellipsoids: {sources[0].ell!r} and {e.ell!r}"
                )
        if ell is not None and sources and _parts.ellipsoid_parts(ell) != _parts.ellipsoid_parts(sources[0].ell):
            raise ValueError(
                f"concatenate: ell={ell!r} differs from the ellipsoid of the geodetic ephemerides, {sources[0].ell!r}"
            )
        if ell is None and sources:
            ell = sources[0].ell

    pieces = [_parts.parts(convert(e, kind, target_frame, GM=GM, Re=Re, ell=ell))[2] for e in ephemerides]
    from astrovelkin.bodies.bodies import Earth
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84

    consts = {"frame": _parts.frame_name(target_frame)}
    if target == "COEEphemeris":
        consts["GM"] = float(GM if GM is not None else Earth.GM)
        consts["Re"] = float(Re if Re is not None else Earth.Re)
    elif target == "GeoStateEphemeris":
        consts["ell"] = _parts.ellipsoid_parts(ell if ell is not None else WGS84)
    names = ("epoch", *_parts.FIELDS[target], "mass")
    if pieces:
        arrays = {key: np.concatenate([p[key] for p in pieces]) for key in names}
    else:
        arrays = {
            key: np.zeros((0, 3) if key in ("r", "v") else 0, dtype=np.int64 if key == "epoch" else np.float64)
            for key in names
        }
    if unique and arrays["epoch"].size:
        # The first state of every epoch, in the order of the epochs (np.unique
        # sorts), so that overlapping segments give increasing epochs.
        _, first = np.unique(arrays["epoch"], return_index=True)
        if not np.array_equal(first, np.arange(arrays["epoch"].size)):
            arrays = {key: value[first] for key, value in arrays.items()}
    from astrovelkin.io import _carried

    # Metadata and covariance of sources read from files, in the result's frame.
    return _carried.merge(_parts.build(cls, consts, arrays), ephemerides)
