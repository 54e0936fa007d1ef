"""Reference ellipsoids and geodetic conversion."""

from __future__ import annotations

import math

from astrovelkin import _platform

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

    Raises
    ------
    ValueError
        When `a` is not finite and positive or `f` not in [0, 1) (or either
        is a text that is not a number).
    TypeError
        When `a` or `f` is not a number.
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
        """Geodetic states (`GeoState_dt` array of N) from N×3 positions [m]
        and velocities [m/s] in the ellipsoid's Earth-fixed frame.

        The states hold lon in [-pi, pi] and lat in [-pi/2, pi/2] [rad], alt
        [m] above the ellipsoid and their rates [rad/s, m/s]; any real inputs
        are taken, NaN rows giving NaN states. Raises TypeError for arrays of
        non-real numbers, ValueError for arrays that are not N×3 or of
        different N."""
        from astrovelkin.mathtools.ellipsoid import _geodesy

        return _geodesy.geodetic_from_cartesian(self, r, v)

    def state_vector_from_geodetic_state(self, g):
        """Positions [m] and velocities [m/s] (pair of N×3 arrays) from a
        `GeoState_dt` array `g` (lon, lat [rad], alt [m] and their rates
        [rad/s, m/s]; lat in [-pi/2, pi/2] for a meaningful point, not
        checked). Raises TypeError when `g` is not a structured array with
        those fields."""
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


WGS84 = Ellipsoid(_platform.wgs84_a, _platform.wgs84_f, "WGS84")  # 6378137.0, 1 / 298.257223563
WGS72 = Ellipsoid(6378135.0, 1.0 / 298.26, "WGS72")
GRS80 = Ellipsoid(6378137.0, 1.0 / 298.257222101, "GRS80")

_NAMED = {ell.name: ell for ell in (WGS84, WGS72, GRS80)}
