"""Central bodies: gravitational parameter GM [m^3/s^2] and reference
equatorial radius Re [m] as class attributes."""

__all__ = ["CelestialBody", "Earth", "Sun", "Moon"]


class CelestialBody:
    """Base of the body classes; subclasses set `GM` and `Re`."""

    GM: float
    Re: float

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        cls.GM = float(cls.GM)
        cls.Re = float(cls.Re)


class Earth(CelestialBody):
    """The Earth: GM = 3.986004418e14 m^3/s^2, Re = 6378137.0 m (WGS 84)."""

    GM = 3.986004418e14  # WGS 84 / IERS value [m^3/s^2]
    Re = 6378137.0  # WGS 84 equatorial radius [m]


class Sun(CelestialBody):
    """The Sun: GM = 1.32712440018e20 m^3/s^2, Re = 6.957e8 m (nominal radius)."""

    GM = 1.32712440018e20  # [m^3/s^2]
    Re = 6.957e8  # nominal solar radius [m]


class Moon(CelestialBody):
    """The Moon: GM = 4.9028e12 m^3/s^2, Re = 1.7374e6 m (mean radius)."""

    GM = 4.9028e12  # [m^3/s^2]
    Re = 1.7374e6  # mean radius [m]
