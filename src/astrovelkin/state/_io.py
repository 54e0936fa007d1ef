"""Data in and out for the ephemeris module: pickling and copying of the
three concrete classes and their DataFrame methods (the module functions
`load`, `save` and `concatenate` are in `_functions`). `install(module)`
attaches them to the extension module and its classes at import; the work
is done in :mod:`astrovelkin.io`."""

MODULE = "astrovelkin.state.ephemeris"


def _restore_ephemeris(cls, version, constants, arrays):
    """Restores a concrete ephemeris pickled by its __reduce_ex__."""
    from astrovelkin.io import _pickle

    return _pickle.restore(cls, version, constants, arrays)


def _to_pandas(self):
    """A pandas DataFrame of the series: a DatetimeIndex in UTC named
    `epoch`, one float64 column per stored series (state vectors: r_x ...
    v_z), `mass` last; class, frame and GM/Re or the ellipsoid in
    `DataFrame.attrs`. The columns are copies."""
    from astrovelkin.io import _tables

    return _tables.to_pandas(self)


def _from_pandas(cls, df, frame=None, GM=None, Re=None, ell=None):
    """Rebuilds an ephemeris of this class from a DataFrame laid out as
    `to_pandas` makes it: a DatetimeIndex of the epochs, one column per
    stored series in SI units (m, m/s, rad, rad/s, kg) and the constants in
    ``df.attrs``.

    Parameters
    ----------
    df : pandas.DataFrame
        The table; its columns hold real numbers, NaN where unknown.
    frame : Frame or str, optional
        Overrides ``df.attrs["frame"]``.
    GM, Re : float, optional
        Overrides of the elements' gravitational parameter [m^3/s^2] and
        reference radius [m], finite numbers.
    ell : Ellipsoid, optional
        Overrides the ellipsoid of geodetic states.

    Raises
    ------
    TypeError
        When `df` is not a DataFrame, a column does not hold real numbers,
        or `GM`/`Re` is not a number.
    ValueError
        When the index is not a DatetimeIndex of epochs without NaT, a
        column is missing or repeated, the table holds another kind of
        ephemeris, or `GM`/`Re` is not finite; the constructor's errors for
        values it refuses.
    """
    from astrovelkin.io import _tables

    return _tables.from_pandas(cls, df, frame=frame, GM=GM, Re=Re, ell=ell)


def _reduce_ex(self, protocol):
    """Pickles through the constructor's inputs (protocol 5: out-of-band
    buffers over the stored arrays)."""
    from astrovelkin.io import _pickle

    return _pickle.reduce_ex(self, protocol)


def _reduce(self):
    from astrovelkin.io import _pickle

    return _pickle.reduce(self)


def _setstate(self, state):
    """Puts back the instance dictionary of an unpickled or copied ephemeris
    (the only state it takes)."""
    from astrovelkin.io import _pickle

    _pickle.setstate(self, state)


def install(module) -> None:
    """Binds the restoring function of the concrete classes' pickles and
    attaches their methods."""
    _restore_ephemeris.__module__ = MODULE
    module._restore_ephemeris = _restore_ephemeris
    methods = {"__reduce_ex__": _reduce_ex, "__reduce__": _reduce, "__setstate__": _setstate, "to_pandas": _to_pandas}
    for name in ("StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"):
        cls = getattr(module, name)
        for attr, function in methods.items():
            setattr(cls, attr, _method(function, attr, cls))
        cls.from_pandas = classmethod(_method(_from_pandas, "from_pandas", cls))
    for name, getter in (("metadata", _metadata), ("covariance", _covariance)):
        getter.__name__ = name
        getter.__qualname__ = f"Ephemeris.{name}"
        getter.__module__ = MODULE
        setattr(module.Ephemeris, name, property(getter))


def _metadata(self):
    """The metadata of the file the ephemeris was read from (OEM keywords:
    OBJECT_NAME, OBJECT_ID, CENTER_NAME, REF_FRAME, TIME_SYSTEM, the useable
    span, INTERPOLATION, ..., COMMENT), a read-only mapping; empty otherwise.
    Copies, slices, transformations and interpolations carry it."""
    from astrovelkin.io import _carried

    return _carried.metadata(self)


def _covariance(self):
    """The covariance blocks of the file the ephemeris was read from
    (`astrovelkin.io.Covariance`: epoch, frame, matrix K x 6 x 6 in m and
    m/s), or None. Slices keep the blocks of their stretch, transformations
    rotate them, interpolations keep those at the file's epochs."""
    from astrovelkin.io import _carried

    return _carried.covariance(self)


def _method(function, name, cls):
    """A copy of `function` named as a method of `cls`."""
    import types

    f = types.FunctionType(function.__code__, function.__globals__, name, function.__defaults__, function.__closure__)
    f.__doc__ = function.__doc__
    f.__qualname__ = f"{cls.__name__}.{name}"
    f.__module__ = MODULE
    return f
