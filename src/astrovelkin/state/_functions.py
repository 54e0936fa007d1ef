"""The module functions load, save and concatenate. Python functions, so that
their annotations are the strings shown and argument errors read exactly as
Python words them; the work is done in :mod:`astrovelkin.io`."""

from typing import TYPE_CHECKING

if TYPE_CHECKING:
    # For linters and type checkers only: the annotations stay text (inspect
    # shows them as written), and the native module imports this file while
    # it is being built, so it cannot be imported here at run time.
    from pathlib import Path

    from astrovelkin.state.ephemeris import Ephemeris


# Given by the native module (see _members.RECEIVED): the type check of `ephmeris`,
# worded as the native checks word it.
_check_ephemeris = None


def load(path: "Path | str") -> "Ephemeris":
    """Loads the ephemeris stored at `path`.

    The format is found by the content, compressed or not (a ``.npz`` is
    the native format): the native format (lossless), a CCSDS OEM or OPM in
    KVN or XML, an SP3 file. An OEM with several segments gives a list of
    ephemerides in file order, an SP3 file a dict by satellite. Nothing in
    the file is ever executed. A damaged or foreign file raises ValueError
    naming the path; arrays that the constructors refuse raise their errors.
    See :func:`astrovelkin.io.load` for the explicit `format=`.
    """
    from astrovelkin import io

    return io.load(path)


def save(ephmeris: "Ephemeris", path: "Path | str") -> "None":
    """Saves `ephmeris` to `path`: the native format (lossless) unless the
    suffix names an OEM (``.oem``, ``.kvn``, ``.txt``: KVN; ``.xml``: XML)
    or an OPM (``.opm``).
    The file is written to a temporary file in the same folder and renamed
    into place, so an error or a crash never leaves half a file. See
    :func:`astrovelkin.io.save` for the explicit `format=`.

    Raises
    ------
    TypeError
        When `ephmeris` is not an ephemeris.
    ValueError
        When the suffix names a format that is only read (``.sp3``), or the
        ephemeris cannot be written in the format its suffix names.
    OSError
        When the folder of `path` cannot be written.
    """
    _check_ephemeris(ephmeris)
    from astrovelkin import io

    io.save(ephmeris, path)


def concatenate(cls, *ephemeris: "Ephemeris", **kwargs) -> "Ephemeris":
    """Joins `ephemeris` into one ephemeris of class `cls`, in argument order.

    Keywords: `frame` (default: the first source's frame), `unique` (drop
    repeated epochs, keeping the first), `GM`/`Re` (elements) and `ell`
    (geodetic states) for sources that are converted. See
    :func:`astrovelkin.io.concatenate`.

    Raises
    ------
    TypeError
        When an argument is not an ephemeris of one of the three kinds.
    ValueError
        Without sources and without `frame`; for an unknown `frame`; for
        element sources of different `GM` (or a `GM` keyword that differs
        from theirs) and geodetic sources on different ellipsoids (or an
        `ell` that differs from theirs).
    """
    from astrovelkin import io

    return io.concatenate(cls, *ephemeris, **kwargs)
