"""Rotations between the frames of the tree and transformations of
positions and velocities along it.

The tree
--------
Each frame gives (M, w) to its parent, ``r_parent = M r`` and
``v_parent = M v + w x r_parent`` (see ``native/core/rotations.hpp``); a
transformation composes the steps up from the source to the lowest frame the
two paths share and down to the target. The built-in steps, written here from
the parent to the child (the child's rotation to its parent is the inverse):

EME2000 = B GCRF
    The constant IAU 2006 frame bias B (``erfa.bp06`` at J2000; about 23 mas).
MOD = P EME2000
    The IAU 1976 precession, P = R3(-z) R2(theta) R3(-zeta) of the angles of
    ``erfa.prec76`` from J2000 (the matrix of ``erfa.pmat76``).
TOD = N MOD
    The IAU 1980 nutation, N = R1(-(eps + dEps)) R3(-dPsi) R1(eps) with the
    mean obliquity ``erfa.obl80`` and the nutation of ``erfa.nut80`` plus
    corrections: the dPsi, dEps of an IAU 1980 ``finals`` file where the
    Earth-orientation model holds them, else dPsi, dEps converted from its
    dX, dY by the first-order relation of the IERS Conventions (2010, eq.
    5.25: dX = dPsi sin(eps) + (psi_A cos(eps_0) - chi_A) dEps and
    dY = dEps - (psi_A cos(eps_0) - chi_A) dPsi sin(eps)), else none.
CIRS = Q GCRF
    Q(X + dX, Y + dY, s) = R3(-(E + s)) R2(d) R3(E), the matrix of
    ``erfa.c2ixys``, with the IAU 2006/2000A CIP coordinates X, Y and CIO
    locator s of ``erfa.xys06a`` and the celestial-pole offsets dX, dY of the
    Earth-orientation model.
TIRS = R3(ERA) CIRS
    The Earth rotation angle of UT1 (``erfa.era00``).
ITRF = W TIRS
    Polar motion W = R1(-y_p) R2(-x_p) R3(s') with the TIO locator s'
    (``erfa.pom00``, ``erfa.sp00``). GCRF -> ITRF is the matrix of
    ``erfa.c2t06a`` where dX = dY = 0.
PEF = W' ITRF, W' = (R1(-y_p) R2(-x_p))^T
    TEME's Earth-fixed frame: ITRF -> PEF is polar motion without s', the
    convention of Vallado et al. (2006) that SGP4 users and the tools they
    compare with expect.
TEME = R3(-GMST) PEF
    GMST by the 1982 model (``erfa.gmst82``) of UT1. TEME -> ITRF is thus
    ``R1(-y_p) R2(-x_p) R3(GMST)``. TEME <-> TOD goes through the tree, and
    differs from the classical R3(-EqEq 1982) by the gap between the IAU
    1976/1980 and 2006/2000A models: measured 1980-2027, up to 1.8e-7 rad
    (0.04 arcsecond, 1.3 m at 7000 km).

Rates
    Every step carries the exact angular velocity of its rotation, from the
    rates of its angles: the precession-nutation (about 5e-12 rad/s), the
    Earth rotation angle with dUT1/dt, GMST 1982, and the rates of the
    interpolated pole coordinates and celestial-pole offsets, tidal terms
    included. So a transformed velocity is the time derivative of the
    transformed position (at an interpolation node, where the interpolant's
    derivative jumps, the rate of one side).

Evaluation
    TAI and TT come from the UTC epochs, as two-part Julian dates; UT1, the
    pole, dX, dY and their rates from the Earth-orientation model of the
    call, read once. For a path of built-in frames with an epoch per row
    this is done per epoch in the native pass that applies the chain (from
    the UTC nanoseconds, the leap-second entries and the model's tables);
    otherwise (chains through TOD, epochs before 1972 or on a day ending
    with a leap second, epochs too spread in time) by `Time.tai` and the
    model's `_evaluate` over arrays, with the same values. The series of
    the IAU 2006/2000A precession-nutation and of IAU 1976/1980 are
    evaluated by ERFA's C library only at nodes every 2 hours of TT counted
    from J2000 (so that a row does not depend on the other epochs) and
    interpolated to each epoch by six-point (quintic) Lagrange
    interpolation, which also gives their rates; against ERFA's direct
    evaluation (``c2t06a``, ``c2i06a``, ``pmat76``, ``nutm80``) over
    1980-2080 the matrices differ by under 1e-15 per element. A path of
    built-in frames is one native chain of steps (``native/core/frames.cpp``),
    evaluated per epoch on the thread pool and, for an epoch per row, applied
    to the rows in the same loop; a user frame's rotation is composed with it
    in NumPy.
"""

from __future__ import annotations

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames import _grid
from astrovelkin.frames.earth_orientation import ARCSEC, EarthOrientation, get_earth_orientation
from astrovelkin.time import time as _time
from astrovelkin.time.time import Time
from astrovelkin.utils._arrays import rows3_pair

__all__ = ["transform", "rotation", "builtin_to_parent"]

# The precession-nutation series on nodes every 2 hours of TT.
_NODES_PER_DAY = 12.0
_NS_PER_DAY = 86_400_000_000_000
# Tolerance of a user frame's matrices: |M M^T - I| per element.
_ORTHONORMAL = 1e-9


# -- (M, w) algebra, for chains that hold user frames ---------------------------


def _then(first, second):
    """(M, w) of `first` followed by `second`."""
    (m1, w1), (m2, w2) = first, second
    return np.matmul(m2, m1), np.einsum("kij,kj->ki", m2, w1) + w2


def _inverse(step):
    m, w = step
    mt = np.ascontiguousarray(np.swapaxes(m, 1, 2))
    return mt, -np.einsum("kij,kj->ki", mt, w)


# -- the built-in steps, evaluated natively ---------------------------------------

# Native step numbers (FrameStep of native/core/frames.hpp; each built-in
# frame's `_step`): a step code is 2 * step + 1 for the rotation from the
# frame to its parent, 2 * step for the inverse.
_PRECESSION, _NUTATION, _CELESTIAL = 1, 2, 3
_EARTH_STEPS = {2, 3, 4, 5, 6, 7}  # those that need the Earth-orientation model
_IAU2006, _IAU1980 = 0, 1

# The series' values at the nodes, kept across calls.
_SERIES_ROWS = {_IAU2006: _grid.NodeRows(), _IAU1980: _grid.NodeRows()}


def _series_rows(series, nodes):
    """The table of the precession-nutation `series` at the sorted nodes."""
    return _SERIES_ROWS[series].table(nodes, lambda some: _platform.frame_series(series, some, _NODES_PER_DAY))


def _one(x):
    return np.ascontiguousarray(np.atleast_1d(np.asarray(x, dtype=np.float64)))


class _Epochs:
    """What the built-in steps of one call share, each computed once: TT,
    the Earth-orientation values and rates (the model read once), the
    series at the nodes of their grids."""

    def __init__(self, epochs: Time, model):
        self.epochs, self.k, self._model, self._cache = epochs, epochs.size, model, {}

    def _get(self, name, make):
        if name not in self._cache:
            self._cache[name] = make()
        return self._cache[name]

    @property
    def tai(self):
        return self._get("tai", self.epochs.tai)

    @property
    def tt(self):
        return self._get("tt", lambda: tuple(_one(a) for a in erfa.taitt(*self.tai)))

    @property
    def model(self):
        # The default model is fetched (and read, the first time) only
        # where the Earth's orientation is needed, and once per call.
        if self._model is None:
            self._model = get_earth_orientation()
        return self._model

    def grid(self, series):
        return self._get(("grid", series), lambda: _platform.frame_grid(series, *self.tt, _NODES_PER_DAY))

    def _earth(self):
        """UT1, d(UT1 - TAI)/dt, x_p, y_p, dX, dY and the rates of the last
        four, as the native inputs."""
        (ut1, xp, yp, dx, dy), (ut1_rate, xp_r, yp_r, dx_r, dy_r) = self.model._evaluate(
            self.epochs, self.tai, self.tt, rates=True
        )
        return [_one(ut1[0]), _one(ut1[1]), _one(ut1_rate)] + [
            _one(a) for a in (xp, yp, dx, dy, xp_r, yp_r, dx_r, dy_r)
        ]

    def _tod_corrections(self, earth):
        """dPsi, dEps [rad] of TOD and their rates: the model's, or from its
        dX, dY (see the module documentation)."""
        own = self.model._nutation_1980(self.epochs)
        if own is not None:
            return [_one(a) for a in (*own[0], *own[1])]
        dx, dy, ddx, ddy = earth[5], earth[6], earth[9], earth[10]
        tt1, tt2 = self.tt
        t = ((tt1 - erfa.DJ00) + tt2) / 36525
        psi_a = (5038.481507 * t - 1.0790069 * t * t) * ARCSEC
        chi_a = (10.556403 * t - 2.3814292 * t * t) * ARCSEC
        c = psi_a * np.cos(84381.406 * ARCSEC) - chi_a
        # The inverse of the relation, to first order in the corrections.
        scale = 1 / (1 + c * c)
        sin_eps = np.sin(erfa.obl06(tt1, tt2))
        return [
            _one((dx - c * dy) * scale / sin_eps),
            _one((dy + c * dx) * scale),
            _one((ddx - c * ddy) * scale / sin_eps),
            _one((ddy + c * ddx) * scale),
        ]

    def inputs(self, codes):
        """The native inputs of a chain of step codes: the arrays and the two
        grids (None where the chain does not need them)."""
        steps = {code // 2 for code in codes}
        zero = _one(0.0)
        earth = self._get("earth", self._earth) if steps & _EARTH_STEPS else [zero, zero, zero] + [zero] * 8
        corrections = self._get("tod", lambda: self._tod_corrections(earth)) if _NUTATION in steps else [zero] * 4
        arrays = [*self.tt, *earth, *corrections]
        g2006 = self.grid(_IAU2006) if _CELESTIAL in steps else None
        g1980 = self.grid(_IAU1980) if steps & {_PRECESSION, _NUTATION} else None
        return arrays, g2006, g1980

    def utc_inputs(self, codes):
        """The inputs of the native pass from the UTC epochs, which computes
        TAI, TT, the Earth orientation and the chain per epoch in one loop.
        None where that pass does not apply (the arrays of `inputs` serve
        then): chains through TOD (whose corrections come from NumPy),
        epochs before 1972 or on a day that ends with a leap second (TAI
        from ERFA's UTC routines), and epochs so spread in time that a
        grid's nodes from the first to the last outnumber the six per epoch
        that the per-array path evaluates at most."""
        steps = {code // 2 for code in codes}
        if _NUTATION in steps or self.k == 0:
            return None
        ns = self.epochs.int64.reshape(-1)
        ends = np.array([ns.min(), ns.max()])
        starts, tai_utc, whole = _time._leap_second_entries()
        first_day, last_day = ends // _NS_PER_DAY
        if first_day < whole or ((starts > first_day) & (starts <= last_day + 1)).any():
            return None
        tt_ends = tuple(_one(a) for a in Time(ends.view("datetime64[ns]")).tt())
        limit = 6 * self.k + 64
        model = (0.0, 0.0, 0.0)
        if steps & _EARTH_STEPS:
            model = self.model._native(tt_ends, limit)
            if model is None:
                return None
        grids = []
        for series, needed in ((_IAU2006, _CELESTIAL in steps), (_IAU1980, _PRECESSION in steps)):
            nodes = _grid.node_range(*tt_ends, _NODES_PER_DAY, limit) if needed else None
            if needed and nodes is None:
                return None
            grids.append(None if nodes is None else (nodes, _series_rows(series, nodes)))
        keep = starts >= whole
        return ns, starts[keep], np.ascontiguousarray(tai_utc[keep]), model, *grids

    def outside(self, count):
        """Warns (or raises, for a strict model) for epochs outside the
        Earth-orientation data."""
        if count:
            self.model._outside(count, self.k)

    def rotations(self, codes):
        """(M, w) of a chain of built-in step codes at the epochs."""
        m, w = np.empty((self.k, 3, 3)), np.empty((self.k, 3))
        native = self.utc_inputs(codes)
        if native is not None:
            self.outside(_platform.frame_chain_rotations_utc(codes, *native, _NODES_PER_DAY, m, w))
        else:
            _platform.frame_chain_rotations(codes, *self.inputs(codes), _NODES_PER_DAY, m, w)
        return m, w


def builtin_to_parent(step, epoch):
    """(M, w) of the built-in frame of native step number `step` to its
    parent at the epochs, with the module's Earth-orientation model."""
    epoch = _flat(epoch if isinstance(epoch, Time) else Time(epoch))
    return _Epochs(epoch, None).rotations([2 * step + 1])


def _checked(frame, result, k):
    """The (M, w) a user frame returned, as float64 arrays, or a ValueError
    naming the frame."""
    try:
        m, w = result
        m, w = np.asarray(m, dtype=np.float64), np.asarray(w, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{frame!r}.rotation_to_parent must return a pair (M, w) of arrays of real numbers") from None
    if m.shape != (k, 3, 3) or w.shape != (k, 3):
        raise ValueError(
            f"{frame!r}.rotation_to_parent must return M of shape ({k}, 3, 3) and w of shape ({k}, 3), "
            f"got {m.shape} and {w.shape}"
        )
    if not (np.isfinite(m).all() and np.isfinite(w).all()):
        raise ValueError(f"{frame!r}.rotation_to_parent returned values that are not finite")
    gram = np.matmul(m, np.swapaxes(m, 1, 2)) - np.eye(3)
    if k and (np.abs(gram).max() > _ORTHONORMAL or (np.linalg.det(m) <= 0).any()):
        raise ValueError(f"{frame!r}.rotation_to_parent returned a matrix that is not a rotation")
    return m, w


def _codes(path):
    """The native step codes of a path of built-in frames, or None."""
    codes = [code for _, _, code in path]
    return None if None in codes else codes


def _rotation(path, e: _Epochs):
    """(M, w) along the path at the epochs of `e`: runs of built-in steps in
    one native chain each, user frames' rotations checked and composed."""
    out, run = None, []

    def push(step):
        nonlocal out
        out = step if out is None else _then(out, step)

    for frame, up, code in path:
        if code is not None:
            run.append(code)
            continue
        if run:
            push(e.rotations(run))
            run = []
        step = _checked(frame, frame.rotation_to_parent(e.epochs), e.k)
        push(step if up else _inverse(step))
    if run or out is None:
        push(e.rotations(run))
    return out


def _flat(epoch: Time) -> Time:
    return Time(epoch.int64.reshape(-1).view("datetime64[ns]"))


def _check_model(earth_orientation):
    if earth_orientation is not None and not isinstance(earth_orientation, EarthOrientation):
        raise TypeError(f"earth_orientation must be an EarthOrientation, got {type(earth_orientation).__name__}")


def rotation(source, target, epoch, earth_orientation=None):
    """(M, w) of source -> target (a Frame) at the epochs (see
    `Frame.rotation_to`)."""
    _check_model(earth_orientation)
    epoch = _flat(epoch if isinstance(epoch, Time) else Time(epoch))
    m, w = _rotation(source._path_to(target), _Epochs(epoch, earth_orientation))
    return np.array(m, dtype=np.float64), np.array(w, dtype=np.float64)


def transform(source, target, epoch, r, v, earth_orientation=None):
    """Positions `r` [m] and velocities `v` [m/s] (N x 3) given in `source`
    at the epochs `epoch` (a `Time` of N epochs, or one epoch for all rows)
    expressed in `target`; see the module documentation for the models.

    Returns new C-contiguous float64 arrays (r, v); the inputs are not
    written to. The same frame gives copies. `target` is a `Frame` (the
    caller checks). Raises TypeError for arrays of non-real numbers, ValueError for
    wrong shapes or an epoch count that matches neither 1 nor N, and
    NotImplementedError for frames outside the tree (ENU).
    `earth_orientation` is the model of this call (an `EarthOrientation`;
    default: the module's, read once).
    """
    _check_model(earth_orientation)
    r, v = rows3_pair(r, v)
    n = r.shape[0]
    if not isinstance(epoch, Time):
        epoch = Time(epoch)
    if epoch.size != 1 and epoch.size != n:
        raise ValueError(f"epoch must hold one epoch or one per row: got {epoch.size} epochs for {n} rows")
    if source is target:
        return np.array(r), np.array(v)
    path = source._path_to(target)
    r_out, v_out = np.empty((n, 3)), np.empty((n, 3))
    if n == 0:
        return r_out, v_out
    ns = epoch.int64.reshape(-1)
    codes = _codes(path)
    model = earth_orientation
    if ns.size == n and codes is not None:
        # One epoch per row along built-in frames: each row's rotation is
        # evaluated and applied in one native pass, from the UTC epochs
        # where it can.
        e = _Epochs(Time(ns.view("datetime64[ns]")), earth_orientation)
        native = e.utc_inputs(codes)
        if native is not None:
            e.outside(_platform.frame_chain_transform_utc(codes, *native, _NODES_PER_DAY, r, v, r_out, v_out))
            return r_out, v_out
        if n > 1 and (np.diff(ns) > 0).all():  # ascending distinct epochs
            _platform.frame_chain_transform(codes, *e.inputs(codes), _NODES_PER_DAY, r, v, r_out, v_out)
            return r_out, v_out
        model = e._model  # the model this call has read, if any
    if ns.size == 1:  # a scalar Time or a series of one epoch: for every row
        distinct, index = ns, np.zeros(n, dtype=np.int64)
    else:
        distinct, index = np.unique(ns, return_inverse=True)
    m, w = _rotation(path, _Epochs(Time(distinct.view("datetime64[ns]")), model))
    _platform.rotate_states(
        np.ascontiguousarray(m, dtype=np.float64),
        np.ascontiguousarray(w, dtype=np.float64),
        np.ascontiguousarray(index, dtype=np.int64),
        r,
        v,
        r_out,
        v_out,
    )
    return r_out, v_out
