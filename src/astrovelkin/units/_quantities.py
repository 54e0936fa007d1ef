"""Values with units (astropy `Quantity`, pint `Quantity`) at the inputs of
the ephemerides, which store plain SI numbers.

A quantity whose unit converts to the unit an argument is stored in (km to
metres, degrees to radians) is converted by its own library; any other is
refused with a TypeError that says what the argument holds and how to pass it.
Objects that are not quantities are returned unchanged.
"""

from __future__ import annotations

__all__ = ["plain_si"]

# The units of the stored values, as both libraries spell them, and in words.
_WORDS = {
    "m": "metres",
    "m/s": "metres per second",
    "kg": "kilograms",
    "s": "seconds",
    "rad": "radians",
    "rad/s": "radians per second",
    "m**3/s**2": "m^3/s^2",
    "": "dimensionless",
}


def _kind(value) -> str | None:
    """'astropy', 'pint' or None, by the interface the object offers."""
    if hasattr(value, "unit") and hasattr(value, "to_value"):
        return "astropy"
    if hasattr(value, "units") and hasattr(value, "magnitude") and hasattr(value, "m_as"):
        return "pint"
    return None


def plain_si(value, name: str, unit: str):
    """`value` itself when it is not a quantity; else its magnitude in `unit`
    (one of the keys of _WORDS), or TypeError when it does not convert."""
    kind = _kind(value)
    if kind is None:
        return value
    words = _WORDS.get(unit, unit)
    shown = unit or "dimensionless"
    try:
        if kind == "astropy":
            return value.to_value(unit)
        return value.m_as(unit or "dimensionless")
    except (TypeError, ValueError, AttributeError):
        pass
    given = value.unit if kind == "astropy" else value.units
    how = f"q.to_value({unit!r})" if kind == "astropy" else f"q.m_as({shown!r})"
    raise TypeError(
        f"{name} takes plain SI numbers ({words}), not quantities with units; got a "
        f"{type(value).__name__} in {given!s}, which does not convert to {shown}: pass {how}"
    ) from None
