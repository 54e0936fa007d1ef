"""Data in and out for the ephemeris module: the module functions `load`,
`save` and `concatenate`, pickling and copying of the three concrete
classes, and their DataFrame methods. `install(module)` attaches them to the
extension module and its classes at import; the work is done in
:mod:`astrovelkin.io`."""

MODULE = "astrovelkin.state.ephemeris"


def load(path: "Path | str") -> "Ephemeris":
    """Loads the ephemeris stored at `path`.

    The format follows the suffix: ``.npz`` the native format (lossless),
    ``.oem``/``.kvn``/``.txt`` a CCSDS OEM in KVN, ``.xml`` an OEM in XML;
    other suffixes are recognised by the file's first bytes. An OEM with
    several segments gives a list of ephemerides in file order. Nothing in
    the file is ever executed. A damaged or foreign file raises ValueError
    naming the path; arrays that the constructors refuse raise their errors.
    See :func:`astrovelkin.io.load` for the explicit `format=`.
    """
    from astrovelkin import io
    return io.load(path)


def _type_name(value) -> str:
    return type(value).__name__[:200]


def save(ephmeris: "Ephemeris", path: "Path | str") -> "None":
    """Saves `ephmeris` to `path`: the native format (lossless) unless the
    suffix names an OEM (``.oem``, ``.kvn``, ``.txt``: KVN; ``.xml``: XML).
    The file is written to a temporary file in the same folder and renamed
    into place, so an error or a crash never leaves half a file. See
    :func:`astrovelkin.io.save` for the explicit `format=`.
    """
    from astrovelkin.state.ephemeris import Ephemeris
    if not isinstance(ephmeris, Ephemeris):
        raise TypeError(f"Argument 'ephmeris' has incorrect type (expected {MODULE}.Ephemeris, "
                        f"got {_type_name(ephmeris)})")
    from astrovelkin import io
    io.save(ephmeris, path)


def concatenate(cls, *ephemeris: "Ephemeris", **kwargs) -> "Ephemeris":
    """Joins `ephemeris` into one ephemeris of class `cls`, in argument order.

    Keywords: `frame` (default: the first source's frame), `unique` (drop
    repeated epochs, keeping the first), `GM`/`Re` (elements) and `ell`
    (geodetic states) for sources that are converted. See
    :func:`astrovelkin.io.concatenate`.
    """
    from astrovelkin import io
    return io.concatenate(cls, *ephemeris, **kwargs)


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
    `to_pandas` makes it; `frame`, `GM`, `Re`, `ell` override `df.attrs`."""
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
    """Binds the module functions and attaches the methods of the concrete
    classes."""
    for function in (load, save, concatenate, _restore_ephemeris):
        function.__module__ = MODULE
        setattr(module, function.__name__, function)
    methods = {"__reduce_ex__": _reduce_ex, "__reduce__": _reduce, "__setstate__": _setstate,
               "to_pandas": _to_pandas}
    for name in ("StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"):
        cls = getattr(module, name)
        for attr, function in methods.items():
            setattr(cls, attr, _method(function, attr, cls))
        setattr(cls, "from_pandas", classmethod(_method(_from_pandas, "from_pandas", cls)))


def _method(function, name, cls):
    """A copy of `function` named as a method of `cls`."""
    import types
    f = types.FunctionType(function.__code__, function.__globals__, name, function.__defaults__,
                           function.__closure__)
    f.__doc__ = function.__doc__
    f.__qualname__ = f"{cls.__name__}.{name}"
    f.__module__ = MODULE
    return f
