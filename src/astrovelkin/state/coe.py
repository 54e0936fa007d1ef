"""Conversions between classical orbital elements, their alternative forms and
Cartesian states, for ellipses, parabolas and hyperbolas.

Conventions (SI units: m, s, rad, m^3/s^2):

- Ellipse: ``0 <= ecc < 1``, ``sma > 0``. Hyperbola: ``ecc > 1``, ``sma < 0``.
  Parabola: ``ecc == 1``, ``sma == +inf``; its size is the semilatus rectum
  ``slr``, which is why `sv_from_coe` reads ``slr`` and not ``sma``.
- The eccentric anomaly is E for an ellipse, the hyperbolic anomaly H for a
  hyperbola and D = tan(tra/2) for a parabola; the mean anomaly is
  E - ecc sin E, ecc sinh H - H and D + D^3/3 respectively. Elliptic anomaly
  conversions keep revolutions (tra + 2 pi k gives mea + 2 pi k); for open
  orbits tra is taken modulo 2 pi and must lie between the asymptotes.
- Circular orbits (ecc = 0): ``arp = 0`` and ``tra`` is measured from the
  ascending node. Equatorial orbits (inc = 0 or pi): ``raa = 0`` and angles
  are measured from the x axis in the sense of motion; both together make
  ``tra`` the true longitude. `sv_from_coe` inverts `coe_from_sv` there too.
- Ranges from `coe_from_sv`: inc in [0, pi], raa and arp in [0, 2 pi), tra in
  (-pi, pi].
- NaN inputs give NaN results; values without meaning raise ValueError
  naming the argument (and the sample, for arrays).

Array inputs may be any array-like of floating-point values (float64 is used
as it is, other float types are converted once, non-contiguous and read-only
arrays are read, never modified). Integer, boolean, complex and other element
types raise TypeError naming the argument; wrong shapes raise ValueError.
Every array conversion is one native loop that releases the GIL.

The scalar kernels ``c_*`` take and return floats; the elements ephemeris
calls the same C++ functions directly in its loops.
"""

import math
import numbers

import numpy as np

from astrovelkin._platform import (
    _coe_from_sv,
    _eca_from_tra,
    _mea_from_tra,
    _mnm_from_sma,
    _orp_from_sma,
    _sv_from_coe,
    c_apg_from_sma_ecc,
    c_ecc_from_pge_apg,
    c_ecc_from_sma_apg,
    c_ecc_from_sma_pge,
    c_pge_from_sma_ecc,
    c_sma_from_ecc_apg,
    c_sma_from_ecc_pge,
    c_sma_from_mnm,
    c_sma_from_orp,
    c_sma_from_pge_apg,
    c_tra_from_eca,
    c_tra_from_mea,
)
from astrovelkin.bodies.bodies import Earth
from astrovelkin.datamodel import COE_dt
from astrovelkin.utils._arrays import fresh_outputs

__all__ = [
    "_2pi",
    "coe_from_sv",
    "sv_from_coe",
    "orp_from_sma",
    "mnm_from_sma",
    "mea_from_tra",
    "eca_from_tra",
    "c_sma_from_orp",
    "c_sma_from_mnm",
    "c_ecc_from_sma_pge",
    "c_ecc_from_sma_apg",
    "c_sma_from_ecc_pge",
    "c_sma_from_ecc_apg",
    "c_ecc_from_pge_apg",
    "c_sma_from_pge_apg",
    "c_tra_from_mea",
    "c_tra_from_eca",
    "c_pge_from_sma_ecc",
    "c_apg_from_sma_ecc",
]

#: 2 pi, one full revolution [rad].
_2pi = 2.0 * math.pi


def _float_array(value, name: str, order="C") -> np.ndarray:
    """`value` as a float64 array, C-contiguous unless `order` is "K" (no
    copy when it is one)."""
    arr = np.asarray(value)
    if arr.dtype.kind != "f":
        raise TypeError(f"{name} must hold floating-point values, got dtype {arr.dtype}")
    return np.asarray(arr, dtype=np.float64, order=order)


def _flat(arr: np.ndarray) -> np.ndarray:
    """`arr` as a 1-D array; a 1-D array keeps its stride (the kernels read
    a strided input over the threads), others are copied only if needed."""
    return arr if arr.ndim == 1 else arr.reshape(-1)


def _gm(GM) -> float:
    """The gravitational parameter as a float (its value is checked natively:
    positive and finite, or NaN for NaN results)."""
    if isinstance(GM, bool) or not isinstance(GM, numbers.Real):
        raise TypeError(f"GM must be a real number, got {type(GM).__name__}")
    return float(GM)


def _vectors(value, name: str) -> np.ndarray:
    """`value` as an (N, 3) float64 array of any strides (the kernel reads it
    in place); a single (3,) vector is N = 1 and an empty 1-D array N = 0."""
    arr = _float_array(value, name, order="K")
    if arr.ndim == 1 and arr.shape in ((3,), (0,)):
        arr = arr.reshape(-1, 3)
    if arr.ndim != 2 or arr.shape[1] != 3:
        raise ValueError(f"{name} must have shape (N, 3), got {arr.shape}")
    return arr


def _scalar_or_array(out: np.ndarray):
    """NumPy's convention: a 0-d result is returned as a scalar."""
    return out[()] if out.ndim == 0 else out


def coe_from_sv(r, v, GM=Earth.GM) -> np.ndarray:
    """Classical orbital elements of Cartesian states.

    Parameters
    ----------
    r, v : array_like, shape (N, 3) (or (3,) for one state)
        Positions [m] and velocities [m/s].
    GM : float
        Gravitational parameter [m^3/s^2], positive.

    Returns
    -------
    ndarray of COE_dt, shape (N,)
        ``ecc``, ``sma`` [m] (slr / (1 - ecc^2): positive for ellipses,
        negative for hyperbolas, +inf when ecc is exactly 1), ``inc``,
        ``raa``, ``arp``, ``tra`` [rad] and ``slr`` = ``|r x v|^2 / GM`` [m].
        An eccentricity or sin(inc) below 4e-15 (rounding noise) is taken as
        exactly circular or equatorial (see the module conventions).

    Raises ValueError for a non-finite value, a position at the centre or a
    velocity parallel to the position (a rectilinear orbit); a sample with a
    NaN gives NaN elements.

    Examples
    --------
    >>> elements = coe_from_sv([7e6, 0, 0], [0, math.sqrt(Earth.GM / 7e6), 0])
    >>> elements["ecc"], elements["sma"], elements["tra"]
    (array([0.]), array([7000000.]), array([0.]))
    """
    r = _vectors(r, "r")
    v = _vectors(v, "v")
    if r.shape != v.shape:
        raise ValueError(f"r and v must have the same shape, got {r.shape} and {v.shape}")
    (coe,) = fresh_outputs((r.shape[0], COE_dt))
    _coe_from_sv(r, v, _gm(GM), coe.view(np.float64))
    return coe


def _coe_rows(value) -> np.ndarray:
    """`value` as a C-contiguous 1-D COE_dt array (copied only if needed)."""
    arr = np.asarray(value)
    names = arr.dtype.names
    if names is None:
        raise TypeError(
            f"coe must be a structured array with the fields of COE_dt {COE_dt.names}, got dtype {arr.dtype}"
        )
    for name in COE_dt.names:
        if name not in names:
            raise TypeError(f"coe lacks the field {name!r} of COE_dt")
        if arr.dtype[name].kind != "f":
            raise TypeError(f"coe field {name!r} must hold floating-point values, got dtype {arr.dtype[name]}")
    if arr.ndim == 0:
        arr = arr.reshape(1)
    if arr.ndim != 1:
        raise ValueError(f"coe must be one-dimensional, got shape {arr.shape}")
    if arr.dtype != COE_dt:
        converted = np.empty(arr.shape, dtype=COE_dt)
        for name in COE_dt.names:
            converted[name] = arr[name]
        return converted
    return np.asarray(arr, order="C")


def sv_from_coe(coe, GM=Earth.GM):
    """Cartesian states of classical orbital elements.

    Parameters
    ----------
    coe : ndarray of COE_dt, shape (N,)
        Elements; ``ecc``, ``inc``, ``raa``, ``arp``, ``tra`` [rad] and
        ``slr`` [m] are used, ``sma`` is not read (it carries no size for a
        parabola). Any structured array with these float fields is accepted;
        a single record counts as N = 1.
    GM : float
        Gravitational parameter [m^3/s^2], positive.

    Returns
    -------
    (r, v) : pair of ndarray, shape (N, 3)
        Positions [m] and velocities [m/s].

    Raises ValueError for a negative eccentricity, a non-positive ``slr``, a
    non-finite angle, or for ecc >= 1 a ``tra`` on or beyond the asymptotes;
    a sample with a NaN gives NaN vectors.
    """
    rows = _coe_rows(coe)
    n = rows.shape[0]
    r, v = fresh_outputs(((n, 3), np.float64), ((n, 3), np.float64))
    _sv_from_coe(rows.view(np.float64), _gm(GM), r.reshape(-1), v.reshape(-1))
    return r, v


def _per_sma(kernel, sma, GM):
    sma = _float_array(sma, "sma", order="K")
    (out,) = fresh_outputs((sma.shape, np.float64))
    kernel(_flat(sma), _gm(GM), out.reshape(-1))
    return _scalar_or_array(out)


def orp_from_sma(sma, GM=Earth.GM):
    """Orbital period 2 pi sqrt(sma^3 / GM) [s] of each semimajor axis [m].

    Same shape as `sma` (a scalar for a scalar). Parabolas (sma = +inf) and
    hyperbolas (sma < 0) give +inf: they never return. ``sma == 0`` raises
    ValueError.
    """
    return _per_sma(_orp_from_sma, sma, GM)


def mnm_from_sma(sma, GM=Earth.GM):
    """Mean motion ``sqrt(GM / |sma|^3)`` [rad/s] of each semimajor axis [m].

    For a hyperbola it is the rate of its mean anomaly ecc sinh H - H; 0 for
    sma = +-inf, > 0 otherwise. Same shape as `sma` (a scalar for a scalar),
    NaN where `sma` is. ``sma == 0``, and a `GM` [m^3/s^2] that is not
    finite and > 0, raise ValueError.
    """
    return _per_sma(_mnm_from_sma, sma, GM)


def _per_anomaly(kernel, tra, ecc):
    tra = _float_array(tra, "tra", order="K")
    ecc = _float_array(ecc, "ecc", order="K")
    try:
        shape = np.broadcast_shapes(tra.shape, ecc.shape)
    except ValueError:
        raise ValueError(f"tra and ecc must have broadcastable shapes, got {tra.shape} and {ecc.shape}") from None
    if tra.shape != shape:
        tra = np.array(np.broadcast_to(tra, shape))
    if ecc.size != 1 and ecc.shape != shape:
        ecc = np.array(np.broadcast_to(ecc, shape))
    (out,) = fresh_outputs((shape, np.float64))
    kernel(_flat(tra), _flat(ecc), out.reshape(-1))
    return _scalar_or_array(out)


def mea_from_tra(tra, ecc):
    """Mean anomaly [rad] from the true anomaly [rad] and the eccentricity.

    E - ecc sin E (ellipse, revolutions kept), ecc sinh H - H (hyperbola),
    D + D^3/3 with D = tan(tra/2) (parabola). `tra` and `ecc` broadcast
    against each other; the result has their shape, NaN where either is.
    A `tra` that is not finite, an `ecc` that is not finite and >= 0
    (unitless), and for a hyperbola a tra (modulo 2 pi) beyond the
    asymptotes raise ValueError.
    """
    return _per_anomaly(_mea_from_tra, tra, ecc)


def eca_from_tra(tra, ecc):
    """Eccentric anomaly [rad] from the true anomaly [rad] and the eccentricity.

    E (ellipse, revolutions kept), H (hyperbola), D = tan(tra/2)
    (parabola). `tra` and `ecc` broadcast against each other; the result
    has their shape, NaN where either is. A `tra` that is not finite, an
    `ecc` that is not finite and >= 0 (unitless), and for a hyperbola a tra
    (modulo 2 pi) beyond the asymptotes raise ValueError.
    """
    return _per_anomaly(_eca_from_tra, tra, ecc)
