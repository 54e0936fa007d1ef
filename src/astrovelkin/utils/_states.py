"""The state vectors of an ephemeris of any kind, for the functions that
work on positions and velocities (stations, eclipses)."""

__all__ = ["state_vectors"]


def state_vectors(eph, who):
    """`eph` as state vectors (`to_sv()` for elements and geodetic states);
    TypeError for anything else, ValueError for an ephemeris without a
    frame."""
    if not hasattr(eph, "r"):
        if not hasattr(eph, "to_sv"):
            raise TypeError(f"{who}: eph must be an ephemeris, got {type(eph).__name__}")
        eph = eph.to_sv()
    if eph.frame is None:
        raise ValueError(f"{who}: the ephemeris has no frame")
    return eph
