"""The members of :mod:`astrovelkin.state.ephemeris` that are plain Python,
found from one table: for each class (or the module namespace), the name of
the member, the glue function that implements it and how it is attached.

The native module calls `attach` once, at the end of its import, when its
classes exist: the glue modules get what they call (`RECEIVED`: native
argument checks worded as the native ones, the native restore of pickles,
the module itself), every row of `MEMBERS` is attached, and last
`_signatures` gives the classes and their public native methods their
signatures for `inspect`. The glue modules run nothing at import, so each
imports on its own.
"""

import abc
import types

from astrovelkin.state import (
    _ephemeris_base,
    _functions,
    _ground_track,
    _html,
    _interpolation,
    _io,
    _pickling,
    _plots,
    _relative,
    _signatures,
)

MODULE = "astrovelkin.state.ephemeris"

# How a glue function becomes a member.
METHOD = "method"  # the function itself
ABSTRACT = "abstract"  # the function marked by abc.abstractmethod
COPY = "copy"  # a copy of the function for this class (one function serves several)
CLASSMETHOD = "classmethod"  # a copy for this class, as a class method
PROPERTY = "property"  # a read-only property, the function its getter
GLOBAL = "global"  # a name of the module namespace (the class is None)

_SV, _COE, _GEO = "StateVectorEphemeris", "COEEphemeris", "GeoStateEphemeris"

# (class name or None, member, glue function, how), attached in this order.
MEMBERS = (
    ("Ephemeris", "_getitem_integral", _ephemeris_base._getitem_integral, ABSTRACT),
    ("Ephemeris", "_getitem_integral_slice", _ephemeris_base._getitem_integral_slice, ABSTRACT),
    ("Ephemeris", "_getitem_selection", _ephemeris_base._getitem_selection, ABSTRACT),
    ("Ephemeris", "copy", _ephemeris_base.copy, ABSTRACT),
    ("Ephemeris", "pairwise", _ephemeris_base.pairwise, METHOD),
    (None, "_unpickle_Ephemeris", _pickling._unpickle_Ephemeris, GLOBAL),
    (None, "load", _functions.load, GLOBAL),
    (None, "save", _functions.save, GLOBAL),
    (None, "concatenate", _functions.concatenate, GLOBAL),
    (None, "_restore_ephemeris", _io._restore_ephemeris, GLOBAL),
    *(
        row
        for cls in (_SV, _COE, _GEO)
        for row in (
            (cls, "__reduce_ex__", _io._reduce_ex, COPY),
            (cls, "__reduce__", _io._reduce, COPY),
            (cls, "__setstate__", _io._setstate, COPY),
            (cls, "to_pandas", _io._to_pandas, COPY),
            (cls, "from_pandas", _io._from_pandas, CLASSMETHOD),
        )
    ),
    ("Ephemeris", "metadata", _io._metadata, PROPERTY),
    ("Ephemeris", "covariance", _io._covariance, PROPERTY),
    ("Ephemeris", "covariance_in", _io._covariance_in, METHOD),
    ("Ephemeris", "_repr_html_", _html._repr_html_, METHOD),
    (_GEO, "ground_track", _ground_track.ground_track_geodetic, METHOD),
    (_SV, "ground_track", _ground_track.ground_track_statevector, METHOD),
    (_SV, "plot", _plots.plot_statevector, METHOD),
    (_COE, "plot", _plots.plot_elements, METHOD),
    (_GEO, "plot", _plots.plot_geodetic, METHOD),
    (_SV, "interpolate", _interpolation._interpolate_sv, METHOD),
    (_COE, "interpolate", _interpolation._interpolate_coe, METHOD),
    (_GEO, "interpolate", _interpolation._interpolate_geo, METHOD),
    (_SV, "relative_to", _relative.relative_to, METHOD),
    (_SV, "plot_relative", _relative.plot_relative, METHOD),
)

# (glue module, name) of what the glue modules call, set on them before
# the members are attached: the native functions of that name, and as
# `_module` the ephemeris module itself (its classes, and its `pyplot`,
# which may be replaced there).
RECEIVED = (
    (_ephemeris_base, "_check_slice"),
    (_pickling, "_native_unpickle"),
    (_functions, "_check_ephemeris"),
    (_plots, "_check_arg_type"),
    (_plots, "_module"),
    (_ground_track, "_module"),
    (_interpolation, "_module"),
    (_relative, "_module"),
)


def _copy(function):
    """A new function object of the same code, defaults and annotations (so
    that each class's member has its own name)."""
    f = types.FunctionType(
        function.__code__, function.__globals__, function.__name__, function.__defaults__, function.__closure__
    )
    f.__doc__ = function.__doc__
    f.__kwdefaults__ = function.__kwdefaults__
    f.__annotations__ = dict(function.__annotations__)
    return f


def _member(function, how):
    if how == ABSTRACT:
        return abc.abstractmethod(function)
    if how == CLASSMETHOD:
        return classmethod(function)
    if how == PROPERTY:
        return property(function)
    return function


def attach(module, natives, described) -> None:
    """Gives the glue modules what they call (`natives`: the native
    functions by name), attaches the rows of `MEMBERS` to the classes and
    the namespace of the ephemeris module `module`, then the signatures of
    the native classes and methods (`described`: their native descriptions,
    see `_signatures`)."""
    for glue, name in RECEIVED:
        setattr(glue, name, module if name == "_module" else natives[name])
    for cls, name, function, how in MEMBERS:
        if how in (COPY, CLASSMETHOD):
            function = _copy(function)
        function.__module__ = MODULE
        if cls is None:
            setattr(module, name, function)
            continue
        function.__name__ = name
        function.__qualname__ = f"{cls}.{name}"
        setattr(getattr(module, cls), name, _member(function, how))
    _signatures.attach(module, described)
