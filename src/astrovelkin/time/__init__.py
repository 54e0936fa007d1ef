"""Epochs in UTC (:mod:`astrovelkin.time.time`)."""

from astrovelkin.time.time import Time

__all__ = ["Time"]
