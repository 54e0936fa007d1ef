"""Central bodies: gravitational parameter GM [m^3/s^2] and reference
equatorial radius Re [m] as class attributes, and, for the Sun, the Moon and
the planets, their geometric geocentric states (`state`; see
:mod:`astrovelkin.bodies._ephemeris` for the model)."""

from __future__ import annotations

from typing import TYPE_CHECKING

from astrovelkin import _platform
from astrovelkin.frames.frames import GCRF, Frame

if TYPE_CHECKING:
    import numpy as np
    from numpy.typing import NDArray

    from astrovelkin.typing import DatetimeLike

__all__ = [
    "CelestialBody",
    "Earth",
    "Sun",
    "Moon",
    "Mercury",
    "Venus",
    "Mars",
    "Jupiter",
    "Saturn",
    "Uranus",
    "Neptune",
]


class CelestialBody:
    """Base of the body classes; subclasses set `GM` and `Re`."""

    GM: float
    Re: float
    # Name of the body in the ephemeris (None: no state, as for the Earth).
    _ephemeris_name: str | None = None

    def __init_subclass__(cls, **kwargs: object) -> None:
        super().__init_subclass__(**kwargs)
        cls.GM = float(cls.GM)
        cls.Re = float(cls.Re)

    @classmethod
    def state(
        cls, epoch: DatetimeLike, frame: Frame | str = GCRF, *, source: str = "auto"
    ) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
        """Geometric geocentric position [m] and velocity [m/s] of the body
        at `epoch` (anything `Time` accepts) in `frame` (a Frame or its
        name), without light time or aberration.

        Returns (r, v): N x 3 float64 arrays for N epochs, arrays of 3 for
        a scalar epoch. `source`: "auto" (DE421 over its span 1899-07-29 ..
        2053-10-09, ERFA's analytic series outside it), "de421" (ValueError
        outside the span) or "analytic" (ERFA's ``epv00`` for the Sun,
        ``moon98`` for the Moon; none for the planets). The planets are known
        within DE421's span only; the Sun and the Moon at any epoch `Time`
        holds.

        Raises
        ------
        ValueError
            For an unknown `source` or `frame`, "analytic" for a planet, and
            epochs outside DE421's span where it is the only source.
        TypeError
            For the Earth (positions are geocentric), and for what `Time`
            does not read as an epoch.
        """
        from astrovelkin.bodies._ephemeris import body_state

        if cls._ephemeris_name is None:
            raise TypeError(f"{cls.__name__}.state: no ephemeris for this body (positions are geocentric)")
        return body_state(cls._ephemeris_name, epoch, frame, source, f"{cls.__name__}.state")


class Earth(CelestialBody):
    """The Earth: GM = 3.986004418e14 m^3/s^2, Re = 6378137.0 m (WGS 84)."""

    GM = _platform.earth_gm  # WGS 84 / IERS value [m^3/s^2]
    Re = _platform.wgs84_a  # WGS 84 equatorial radius [m]


class Sun(CelestialBody):
    """The Sun: GM = 1.32712440018e20 m^3/s^2, Re = 6.957e8 m (nominal radius)."""

    GM = _platform.sun_gm  # [m^3/s^2]
    Re = _platform.sun_radius  # nominal solar radius [m]
    _ephemeris_name = "sun"


class Moon(CelestialBody):
    """The Moon: GM = 4.9028e12 m^3/s^2, Re = 1.7374e6 m (mean radius)."""

    GM = _platform.moon_gm  # [m^3/s^2]
    Re = _platform.moon_radius  # mean radius [m]
    _ephemeris_name = "moon"


# The planets: GM of the DE421 solution (of the system for the outer
# planets), equatorial radius of the IAU working group's 2015 report.
class Mercury(CelestialBody):
    GM = 2.2032080e13
    Re = 2.4405e6
    _ephemeris_name = "mercury"


class Venus(CelestialBody):
    GM = 3.24858599e14
    Re = 6.0518e6
    _ephemeris_name = "venus"


class Mars(CelestialBody):
    GM = 4.2828376e13
    Re = 3.39619e6
    _ephemeris_name = "mars"


class Jupiter(CelestialBody):
    """Jupiter: states of the barycentre of its system."""

    GM = 1.26712767e17
    Re = 7.1492e7
    _ephemeris_name = "jupiter"


class Saturn(CelestialBody):
    """Saturn: states of the barycentre of its system."""

    GM = 3.79406260e16
    Re = 6.0268e7
    _ephemeris_name = "saturn"


class Uranus(CelestialBody):
    """Uranus: states of the barycentre of its system."""

    GM = 5.7945490e15
    Re = 2.5559e7
    _ephemeris_name = "uranus"


class Neptune(CelestialBody):
    """Neptune: states of the barycentre of its system."""

    GM = 6.8365271e15
    Re = 2.4764e7
    _ephemeris_name = "neptune"
