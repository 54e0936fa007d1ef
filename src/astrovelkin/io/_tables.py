"""Ephemerides as pandas DataFrames (and so Parquet, through pandas).

A DataFrame holds one row per epoch: a `DatetimeIndex` in UTC named
``epoch``, one float64 column per stored series (``r_x`` ... ``v_z`` for
state vectors, the seven element names, the six geodetic names) and
``mass`` last. ``DataFrame.attrs`` holds the class name, the frame name and
``GM``/``Re`` or the ellipsoid (``ell``: a, f, name), all JSON values, so
they survive `DataFrame.to_parquet` / `pandas.read_parquet`.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

from astrovelkin.io import _parts


def to_pandas(eph) -> pd.DataFrame:
    """The DataFrame of an ephemeris, laid out as the module describes.

    Parameters
    ----------
    eph : StateVectorEphemeris, COEEphemeris or GeoStateEphemeris
        The ephemeris (or an instance of a subclass); its frame must have a
        registered name.

    Returns
    -------
    pandas.DataFrame
        One row per epoch (a UTC `DatetimeIndex` named ``epoch``), copies
        of the stored series in their units ([m], [m/s], [rad], [kg]) and
        ``attrs`` with the class, the frame and ``GM``/``Re`` or ``ell``.

    Raises
    ------
    TypeError
        When `eph` is not an ephemeris of the three kinds.
    ValueError
        When its frame cannot be named (a local orbital frame, a frame not
        registered).
    """
    name, consts, arrays = _parts.parts(eph)
    columns = {}
    if name == "StateVectorEphemeris":
        for k, axis in enumerate("xyz"):
            columns[f"r_{axis}"] = arrays["r"][:, k].copy()
        for k, axis in enumerate("xyz"):
            columns[f"v_{axis}"] = arrays["v"][:, k].copy()
    else:
        for field in _parts.FIELDS[name]:
            columns[field] = arrays[field].copy()
    columns["mass"] = arrays["mass"].copy()
    index = pd.DatetimeIndex(arrays["epoch"].view("datetime64[ns]"), name="epoch").tz_localize("UTC")
    df = pd.DataFrame(columns, index=index)
    attrs = {"class": name, **consts}
    if "ell" in attrs:
        a, f, ell_name = attrs["ell"]
        attrs["ell"] = {"a": a, "f": f, "name": ell_name}
    df.attrs.update(attrs)
    return df


def _epochs(df) -> np.ndarray:
    index = df.index
    if not isinstance(index, pd.DatetimeIndex):
        raise ValueError(f"from_pandas: the index must be a DatetimeIndex of the epochs, got {type(index).__name__}")
    if index.tz is not None:
        index = index.tz_convert("UTC").tz_localize(None)
    if index.hasnans:
        raise ValueError(f"from_pandas: the index holds NaT (row {int(np.flatnonzero(index.isna())[0])})")
    try:
        return np.asarray(index.as_unit("ns").asi8, dtype=np.int64)
    except (OverflowError, ValueError) as exc:  # OutOfBoundsDatetime is a ValueError
        raise ValueError(
            "from_pandas: the index holds epochs outside 1677-09-21 .. 2262-04-11 (datetime64[ns]): "
            f"{type(exc).__name__}: {exc}"
        ) from None


def _column(df, name) -> np.ndarray:
    """The column as float64. Only real numbers are taken: dates, durations,
    complex numbers, booleans, text and Python objects are refused with a
    TypeError (a cast would make 1 s a million, a date 1.7e18 or drop an
    imaginary part without a word)."""
    if name not in df.columns:
        raise ValueError(f"from_pandas: the DataFrame lacks the column {name!r}")
    column = df[name]
    if isinstance(column, pd.DataFrame):
        raise ValueError(f"from_pandas: the DataFrame has {column.shape[1]} columns named {name!r}")
    dtype = column.dtype
    if not (pd.api.types.is_float_dtype(dtype) or pd.api.types.is_integer_dtype(dtype)):  # bool is neither
        raise TypeError(f"from_pandas: column {name!r} must hold real numbers (float or int), got {dtype}")
    return column.to_numpy(dtype=np.float64, na_value=np.nan, copy=True)


def _constant(value, name) -> float:
    """A constant from ``df.attrs`` or a keyword as a finite float."""
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"from_pandas: {name} must be a number, got {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"from_pandas: {name} is too large for a float64") from None
    if not np.isfinite(number):
        raise ValueError(f"from_pandas: {name} must be finite, got {number!r}")
    return number


def from_pandas(cls, df, frame=None, GM=None, Re=None, ell=None):
    """An ephemeris of class `cls` from a DataFrame laid out as `to_pandas`
    makes it.

    Parameters
    ----------
    cls : type
        `StateVectorEphemeris`, `COEEphemeris`, `GeoStateEphemeris` or a
        subclass.
    df : pandas.DataFrame
        A `DatetimeIndex` of the epochs (naive is UTC, aware is converted
        to UTC; within 1677-09-21 .. 2262-04-11, no NaT) and float or int
        columns of the series in SI units and radians (``r_x`` ... ``v_z``
        [m, m/s], the element or geodetic names, ``mass`` [kg]; a missing
        ``mass`` column gives NaN masses). Other columns are ignored.
    frame : Frame or str, optional
        Overrides ``df.attrs["frame"]``; without either, GCRF (ITRF for
        geodetic states).
    GM : float, optional
        Gravitational parameter [m^3/s^2], finite, for elements; overrides
        ``df.attrs``, else the Earth's.
    Re : float, optional
        Reference radius [m], finite, for elements; as `GM`.
    ell : Ellipsoid, optional
        The ellipsoid of geodetic states; overrides ``df.attrs``, else
        WGS84.

    Returns
    -------
    Ephemeris
        A new ephemeris of class `cls` (the values copied).

    Raises
    ------
    TypeError
        When `df` is not a DataFrame, `cls` is not one of the three kinds, a
        needed column holds anything but real numbers (dates, durations,
        booleans, text, objects), or `GM`, `Re` or the ellipsoid's values
        are not numbers.
    ValueError
        When ``df.attrs`` names another class, a needed column is missing
        or repeated, the index is not a DatetimeIndex or holds NaT or
        epochs out of range, `GM` or `Re` is not finite, the frame is
        unknown, or the ephemeris refuses the values.
    """
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"from_pandas: df must be a pandas DataFrame, got {type(df).__name__}")
    kind = _parts.kind_of(cls)
    name = kind.__name__
    attrs = df.attrs or {}
    stored = attrs.get("class")
    if stored is not None and stored != name:
        raise ValueError(f"from_pandas: the DataFrame holds a {stored}, not a {name}")
    from astrovelkin.bodies.bodies import Earth
    from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84

    if frame is None:
        frame = attrs.get("frame", "ITRF" if name == "GeoStateEphemeris" else "GCRF")
    consts = {"frame": _parts.frame_name(frame) if not isinstance(frame, str) else frame}
    if name == "COEEphemeris":
        consts["GM"] = _constant(GM if GM is not None else attrs.get("GM", Earth.GM), "GM")
        consts["Re"] = _constant(Re if Re is not None else attrs.get("Re", Earth.Re), "Re")
    elif name == "GeoStateEphemeris":
        if ell is not None:
            consts["ell"] = _parts.ellipsoid_parts(ell)
        elif isinstance(attrs.get("ell"), dict):
            e = attrs["ell"]
            if not {"a", "f"} <= set(e):
                raise ValueError("from_pandas: attrs['ell'] must hold a and f (and a name)")
            consts["ell"] = (_constant(e["a"], "ell a"), _constant(e["f"], "ell f"), str(e.get("name", "")))
        else:
            consts["ell"] = _parts.ellipsoid_parts(WGS84)
    arrays = {"epoch": _epochs(df)}
    if name == "StateVectorEphemeris":
        arrays["r"] = np.column_stack([_column(df, f"r_{a}") for a in "xyz"])
        arrays["v"] = np.column_stack([_column(df, f"v_{a}") for a in "xyz"])
    else:
        for field in _parts.FIELDS[name]:
            arrays[field] = _column(df, field)
    arrays["mass"] = _column(df, "mass") if "mass" in df.columns else np.full(len(df), np.nan)
    return _parts.build(cls, consts, arrays)
