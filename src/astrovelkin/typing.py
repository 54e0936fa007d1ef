"""Type aliases used in annotations."""

import datetime as _dt
from typing import TYPE_CHECKING, Union

import numpy as _np
from numpy.typing import ArrayLike

if TYPE_CHECKING:  # pragma: no cover
    import pandas as _pd

    from astrovelkin.time.time import Time

__all__ = ["DatetimeLike"]

#: Anything `Time` accepts: a `Time`, an ISO-8601 text, a date-time, a NumPy
#: datetime64, a pandas Timestamp, or an array-like of those.
DatetimeLike = Union["Time", str, _dt.datetime, _np.datetime64, "_pd.Timestamp", ArrayLike]
