"""Reference ellipsoids and geodetic conversion."""

from __future__ import annotations

import math

__all__ = ["Ellipsoid", "WGS84", "WGS72", "GRS80"]


class Ellipsoid:
    """An oblate ellipsoid of revolution.

    Parameters
    ----------
    a : float
        Equatorial radius [m], finite and positive.
    f : float
        Flattening, in [0, 1).
    name : str
        Display name.
    """

    __slots__ = ("a", "f", "name", "b", "e2")

    def __init__(self, a: float, f: float, name: str = ""):
        a = float(a)
        f = float(f)
        if not (math.isfinite(a) and a > 0):
            raise ValueError(f"Ellipsoid: a must be finite and positive, got {a!r}")
        if not (0.0 <= f < 1.0):
            raise ValueError(f"Ellipsoid: f must be in [0, 1), got {f!r}")
        self.a = a
        self.f = f
        self.name = str(name)
        self.b = a * (1.0 - f)  # polar radius [m]
        self.e2 = f * (2.0 - f)  # first eccentricity squared

    def geodetic_state_from_state_vector(self, r, v):
        """Geodetic states (`GeoState_dt` array) from N×3 positions [m] and velocities [m/s]."""
        from astrovelkin.mathtools.ellipsoid import _geodesy

        return _geodesy.geodetic_from_cartesian(self, r, v)

    def state_vector_from_geodetic_state(self, g):
        """Positions [m] and velocities [m/s] (pair of N×3 arrays) from a `GeoState_dt` array."""
        from astrovelkin.mathtools.ellipsoid import _geodesy

        return _geodesy.cartesian_from_geodetic(self, g)

    def __repr__(self) -> str:
        return f"Ellipsoid(a={self.a!r}, f={self.f!r}, name={self.name!r})"

    def __reduce__(self):
        # The named ellipsoids unpickle (and copy) to themselves, so that
        # identity comparisons (`ell is WGS84`) hold; others by their values.
        if _NAMED.get(self.name) is self:
            return (_named, (self.name,))
        return (Ellipsoid, (self.a, self.f, self.name))


def _named(name):
    return _NAMED[name]


WGS84 = Ellipsoid(6378137.0, 1.0 / 298.257223563, "WGS84")
WGS72 = Ellipsoid(6378135.0, 1.0 / 298.26, "WGS72")
GRS80 = Ellipsoid(6378137.0, 1.0 / 298.257222101, "GRS80")

_NAMED = {ell.name: ell for ell in (WGS84, WGS72, GRS80)}
