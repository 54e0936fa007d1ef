"""Data in and out for the ephemeris module: pickling and copying of the
three concrete classes and their DataFrame methods (the module functions
`load`, `save` and `concatenate` are in `_functions`), attached to the
extension module and its classes as `_members` lists them; the work is
done in :mod:`astrovelkin.io`."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    # The annotations stay text (the stubs show them as written); the
    # native module imports this file while it is being built.
    from collections.abc import Mapping
    from typing import Self

    from pandas import DataFrame

    from astrovelkin.frames.frames import Frame
    from astrovelkin.io import Covariance
    from astrovelkin.mathtools.ellipsoid.ellipsoid import Ellipsoid


def _restore_ephemeris(cls, version, constants, arrays):
    """Restores a concrete ephemeris pickled by its __reduce_ex__."""
    from astrovelkin.io import _pickle

    return _pickle.restore(cls, version, constants, arrays)


def _to_pandas(self) -> DataFrame:
    """A pandas DataFrame of the series: a DatetimeIndex in UTC named
    `epoch`, one float64 column per stored series (state vectors: r_x ...
    v_z), `mass` last; class, frame and GM/Re or the ellipsoid in
    `DataFrame.attrs`. The columns are copies."""
    from astrovelkin.io import _tables

    return _tables.to_pandas(self)


def _from_pandas(
    cls,
    df: DataFrame,
    frame: Frame | str | None = None,
    GM: float | None = None,
    Re: float | None = None,
    ell: Ellipsoid | None = None,
) -> Self:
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


def _metadata(self) -> Mapping[str, Any]:
    """The metadata of the file the ephemeris was read from (OEM keywords:
    OBJECT_NAME, OBJECT_ID, CENTER_NAME, REF_FRAME, TIME_SYSTEM, the useable
    span, INTERPOLATION, ..., COMMENT), a read-only mapping; empty otherwise.
    Copies, slices, transformations and interpolations carry it."""
    from astrovelkin.io import _carried

    return _carried.metadata(self)


def _covariance(self) -> Covariance | None:
    """The covariance blocks of the file the ephemeris was read from
    (`astrovelkin.io.Covariance`: epoch, frame, matrix K x 6 x 6 in m and
    m/s), or None. Slices keep the blocks of their stretch, transformations
    rotate them, interpolations keep those at the file's epochs."""
    from astrovelkin.io import _carried

    return _carried.covariance(self)


def _covariance_in(self, frame: Frame | str) -> Covariance | None:
    """The covariance blocks (`covariance`) turned into another frame.

    Each 6 x 6 block turns as C' = J C J^T with J the Jacobian of the state
    transformation at its epoch, [[M, 0], [W M, M]] (M the rotation, W the
    cross-product matrix of its rate), so velocities are those seen in the
    rotating axes, as `relative_to` gives them.

    Parameters
    ----------
    frame : Frame or str
        A `Frame`, a frame's name ("EME2000", "ITRF", ...), or the kind of
        a local orbital frame of this ephemeris' own states ("RTN", "RSW",
        "TNW", "LVLH", ...; see `astrovelkin.frames.local`).

    Returns
    -------
    astrovelkin.io.Covariance or None
        The blocks in [m^2], [m^2/s] and [m^2/s^2]; the frame of each is the kind for a local orbital frame, None for
        the ephemeris' frame, else the frame's name. None when the
        ephemeris holds no covariance.

    Raises
    ------
    TypeError
        When `frame` is neither a `Frame` nor a str.
    ValueError
        When `frame` is neither a frame's name nor a local orbital frame,
        or a block is given in a COV_REF_FRAME that cannot be converted
        from (about the file's centre).
    """
    from astrovelkin.io import _carried

    return _carried.covariance_in(self, frame)
