"""Text form of objects that show themselves as a header and a body."""

from astrovelkin._platform import Representable

__all__ = ["Representable"]

Representable.__module__ = "astrovelkin.utils.representable"
