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
    1976/1980 and 2006/2000A models: measured 1980-2060 with the IERS data,
    up to about 0.1 arcsecond (a few metres at LEO).

Rates
    Every step carries the exact angular velocity of its rotation, from the
    rates of its angles: the precession-nutation (about 5e-12 rad/s), the
    Earth rotation angle with dUT1/dt, GMST 1982, and the rates of the
    interpolated pole coordinates and celestial-pole offsets, tidal terms
    included. So a transformed velocity is the time derivative of the
    transformed position (at an interpolation node, where the interpolant's
    derivative jumps, the rate of one side).

Evaluation
    TAI and TT come from the UTC epochs (`Time.tai`), as two-part Julian
    dates; UT1, the pole, dX, dY and their rates come once per call from the
    Earth-orientation model of the call. The series of the IAU 2006/2000A
    precession-nutation and of IAU 1976/1980 are evaluated only at nodes every
    2 hours of TT counted from J2000 (so that a row does not depend on the
    other epochs) and interpolated to each epoch by six-point (quintic)
    Lagrange interpolation, which also gives their rates; measured against
    the direct evaluation over 1980-2080 the matrices differ by at most
    5e-16 per element. The models are evaluated once per distinct epoch, and
    the rows are then rotated in one native loop.
"""

from __future__ import annotations

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames import _grid
from astrovelkin.frames import frames as _frames
from astrovelkin.frames.earth_orientation import ARCSEC
from astrovelkin.time.time import Time
from astrovelkin.utils._arrays import rows3_pair

__all__ = ["transform", "rotation", "builtin_to_parent", "ERA_RATE"]

#: Rate of the Earth rotation angle [rad per second of UT1].
ERA_RATE = 2 * np.pi * 1.00273781191135448 / 86400

# The precession-nutation series on nodes every 2 hours of TT.
_NODES_PER_DAY = 12
# The IAU 2006 frame bias: EME2000 = B GCRF (constant; about 23 mas).
_FRAME_BIAS = erfa.bp06(erfa.DJ00, 0.0)[0]
# Tolerance of a user frame's matrices: |M M^T - I| per element.
_ORTHONORMAL = 1e-9


def _gmst82_rate(ut1_1, ut1_2) -> np.ndarray:
    """d(GMST 1982)/dt [rad per second of UT1] at the UT1 dates given."""
    t = ((ut1_1 - 2451545.0) + ut1_2) / 36525.0
    # GMST [s] = 24110.54841 + 8640184.812866 T + 0.093104 T^2 - 6.2e-6 T^3
    # + the seconds of the UT1 day; T in Julian centuries of 3155760000 s.
    return 2 * np.pi / 86400 * (1 + (8640184.812866 + 0.186208 * t - 1.86e-5 * t * t) / 3155760000.0)


# -- (M, w) algebra -------------------------------------------------------------


def _turn(axis, angle, rate, k):
    """(M, w) of r' = R_axis(angle) r (ERFA's rotation of the axes) with the
    angle changing at `rate` [rad/s]; numbers or arrays of k."""
    c = np.broadcast_to(np.cos(angle), (k,))
    s = np.broadcast_to(np.sin(angle), (k,))
    i, j = [a for a in range(3) if a != axis]
    if axis == 1:  # R2 keeps the cyclic order z, x
        i, j = j, i
    m = np.zeros((k, 3, 3))
    m[:, axis, axis] = 1.0
    m[:, i, i], m[:, i, j], m[:, j, i], m[:, j, j] = c, s, -s, c
    w = np.zeros((k, 3))
    w[:, axis] = -np.broadcast_to(rate, (k,))
    return m, w


def _then(first, second):
    """(M, w) of `first` followed by `second`."""
    (m1, w1), (m2, w2) = first, second
    return np.matmul(m2, m1), np.einsum("kij,kj->ki", m2, w1) + w2


def _chain(*steps):
    out = steps[0]
    for step in steps[1:]:
        out = _then(out, step)
    return out


def _inverse(step):
    m, w = step
    mt = np.swapaxes(m, 1, 2)
    return mt, -np.einsum("kij,kj->ki", mt, w)


# -- the models -----------------------------------------------------------------


def _iau2006_at_nodes(tt1, tt2):
    return erfa.xys06a(tt1, tt2)


def _iau1976_1980_at_nodes(tt1, tt2):
    zeta, z, theta = erfa.prec76(erfa.DJ00, 0.0, tt1, tt2)
    dpsi, deps = erfa.nut80(tt1, tt2)
    return zeta, z, theta, dpsi, deps, erfa.obl80(tt1, tt2)


class _Epochs:
    """The quantities the built-in steps of one call share, each computed
    once: TT, the Earth-orientation values and rates (the model read once),
    the gridded series."""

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
        return self._get("tt", lambda: erfa.taitt(*self.tai))

    @property
    def model(self):
        # The default model is fetched (and read, the first time) only
        # where the Earth's orientation is needed, and once per call.
        if self._model is None:
            self._model = _frames.get_earth_orientation()
        return self._model

    @property
    def eop(self):
        """((UT1, x_p, y_p, dX, dY), (d(UT1 - TAI)/dt, their rates))."""
        return self._get("eop", lambda: self.model._evaluate(self.epochs, self.tai, self.tt, rates=True))

    def grid(self, name, evaluate):
        return self._get(name, lambda: _grid.on_grid(*self.tt, _NODES_PER_DAY, evaluate))


def _bias(e: _Epochs):
    k = e.k
    return np.broadcast_to(_FRAME_BIAS, (k, 3, 3)), np.zeros((k, 3))


def _precession(e: _Epochs):
    (zeta, z, theta, *_), (dzeta, dz, dtheta, *_) = e.grid("1976/1980", _iau1976_1980_at_nodes)
    k = e.k
    return _chain(_turn(2, -zeta, -dzeta, k), _turn(1, theta, dtheta, k), _turn(2, -z, -dz, k))


def _tod_corrections(e: _Epochs):
    """dPsi, dEps [rad] of TOD and their rates (see the module documentation)."""
    (_, _, _, dx, dy), (_, _, _, ddx, ddy) = e.eop
    t = ((e.tt[0] - erfa.DJ00) + e.tt[1]) / 36525
    eps0 = 84381.406 * ARCSEC
    psi_a = (5038.481507 * t - 1.0790069 * t * t) * ARCSEC
    chi_a = (10.556403 * t - 2.3814292 * t * t) * ARCSEC
    eps_a = erfa.obl06(*e.tt)
    c = psi_a * np.cos(eps0) - chi_a
    # The inverse of the relation, to first order in the corrections.
    scale = 1 / (1 + c * c)
    dpsi = (dx - c * dy) * scale / np.sin(eps_a)
    deps = (dy + c * dx) * scale
    dpsi_rate = (ddx - c * ddy) * scale / np.sin(eps_a)
    deps_rate = (ddy + c * ddx) * scale
    return (dpsi, deps), (dpsi_rate, deps_rate)


def _nutation(e: _Epochs):
    (*_, dpsi, deps, eps), (*_, dpsi_r, deps_r, eps_r) = e.grid("1976/1980", _iau1976_1980_at_nodes)
    (cpsi, ceps), (cpsi_r, ceps_r) = _tod_corrections(e)
    dpsi, deps, dpsi_r, deps_r = dpsi + cpsi, deps + ceps, dpsi_r + cpsi_r, deps_r + ceps_r
    k = e.k
    return _chain(_turn(0, eps, eps_r, k), _turn(2, -dpsi, -dpsi_r, k), _turn(0, -(eps + deps), -(eps_r + deps_r), k))


def _celestial_to_intermediate(e: _Epochs):
    (x, y, s), (dx_n, dy_n, ds) = e.grid("2006/2000A", _iau2006_at_nodes)
    (_, _, _, dx, dy), (_, _, _, ddx, ddy) = e.eop
    x, y, xr, yr = x + dx, y + dy, dx_n + ddx, dy_n + ddy
    # Q = R3(-(E + s)) R2(d) R3(E), E and d the CIP's azimuth and distance
    # from the GCRF pole.
    r2 = x * x + y * y
    big_e = np.arctan2(y, x)
    d = np.arctan(np.sqrt(r2 / (1 - r2)))
    e_rate = (x * yr - y * xr) / r2
    d_rate = (x * xr + y * yr) / np.sqrt(r2 * (1 - r2))
    k = e.k
    return _chain(_turn(2, big_e, e_rate, k), _turn(1, d, d_rate, k), _turn(2, -(big_e + s), -(e_rate + ds), k))


def _earth_rotation(e: _Epochs):
    (ut1, *_), (ut1_rate, *_) = e.eop
    return _turn(2, erfa.era00(*ut1), ERA_RATE * (1 + np.asarray(ut1_rate)), e.k)


def _polar_motion(e: _Epochs, with_tio_locator):
    (_, xp, yp, _, _), (_, xp_r, yp_r, _, _) = e.eop
    k = e.k
    steps = [_turn(1, -np.asarray(xp), -np.asarray(xp_r), k), _turn(0, -np.asarray(yp), -np.asarray(yp_r), k)]
    if with_tio_locator:
        # s' = -47 microarcseconds per century of TT.
        steps.insert(0, _turn(2, erfa.sp00(*e.tt), -47e-6 * ARCSEC / 3155760000.0, k))
    return _chain(*steps)


def _sidereal_time(e: _Epochs):
    (ut1, *_), (ut1_rate, *_) = e.eop
    return _turn(2, erfa.gmst82(*ut1), _gmst82_rate(*ut1) * (1 + np.asarray(ut1_rate)), e.k)


# Each built-in frame's step, written from its parent to it.
_FROM_PARENT = {
    "EME2000": _bias,
    "MOD": _precession,
    "TOD": _nutation,
    "CIRS": _celestial_to_intermediate,
    "TIRS": _earth_rotation,
    "ITRF": lambda e: _polar_motion(e, True),
    "PEF": lambda e: _inverse(_polar_motion(e, False)),
    "TEME": lambda e: _inverse(_sidereal_time(e)),
}


def _is_builtin(frame):
    return isinstance(frame, _frames._Builtin) and _frames.Frame._registry.get(frame.name) is frame


def builtin_to_parent(frame, epoch):
    """(M, w) of a built-in frame to its parent at the epochs, with the
    module's Earth-orientation model."""
    epoch = epoch if isinstance(epoch, Time) else Time(epoch)
    e = _Epochs(_flat(epoch), None)
    return _to_parent(frame, e)


def _to_parent(frame, e: _Epochs):
    if _is_builtin(frame):
        m, w = _inverse(_FROM_PARENT[frame.name](e))
        return np.ascontiguousarray(m), w
    return _checked(frame, frame.rotation_to_parent(e.epochs), e.k)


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


def _ancestors(frame):
    """The frames from `frame` up to its root (a list), or NotImplementedError
    for a frame outside the tree."""
    path = [frame]
    while path[-1] is not _frames.GCRF:
        parent = getattr(path[-1], "parent", None)
        if parent is None or not isinstance(parent, _frames.Frame):
            return None
        if any(parent is f for f in path):
            raise ValueError(f"the parents of {frame!r} form a cycle")
        path.append(parent)
    return path


def _identity(k):
    return np.broadcast_to(np.eye(3), (k, 3, 3)), np.zeros((k, 3))


def _rotation(source, target, e: _Epochs):
    """(M, w) of source -> target at the epochs of `e`."""
    up, down = _ancestors(source), _ancestors(target)
    if up is None or down is None:
        raise NotImplementedError(
            f"cannot transform from {source!r} to {target!r}: "
            f"{source if up is None else target!r} has no parent frame leading to GCRF"
        )
    # Drop the common part of the two paths, keeping the lowest shared frame.
    while len(up) > 1 and len(down) > 1 and up[-2] is down[-2]:
        up.pop()
        down.pop()
    steps = [_to_parent(f, e) for f in up[:-1]]
    steps += [_inverse(_to_parent(f, e)) for f in reversed(down[:-1])]
    return _chain(*steps) if steps else _identity(e.k)


def _flat(epoch: Time) -> Time:
    return Time(epoch.int64.reshape(-1).view("datetime64[ns]"))


def _check_model(earth_orientation):
    if earth_orientation is not None and not isinstance(earth_orientation, _frames.EarthOrientation):
        raise TypeError(f"earth_orientation must be an EarthOrientation, got {type(earth_orientation).__name__}")


def rotation(source, target, epoch, earth_orientation=None):
    """(M, w) of source -> target at the epochs (see `Frame.rotation_to`)."""
    if not isinstance(target, _frames.Frame):
        raise TypeError(f"target must be a Frame, got {type(target).__name__}")
    _check_model(earth_orientation)
    epoch = _flat(epoch if isinstance(epoch, Time) else Time(epoch))
    m, w = _rotation(source, target, _Epochs(epoch, earth_orientation))
    return np.array(m, dtype=np.float64), np.array(w, dtype=np.float64)


def transform(source, target, epoch, r, v, earth_orientation=None):
    """Positions `r` [m] and velocities `v` [m/s] (N x 3) given in `source`
    at the epochs `epoch` (a `Time` of N epochs, or one epoch for all rows)
    expressed in `target`; see the module documentation for the models.

    Returns new C-contiguous float64 arrays (r, v); the inputs are not
    written to. The same frame gives copies. Raises TypeError for a `target`
    that is not a `Frame` and for arrays of non-real numbers, ValueError for
    wrong shapes or an epoch count that matches neither 1 nor N, and
    NotImplementedError for frames outside the tree (ENU).
    `earth_orientation` is the model of this call (an `EarthOrientation`;
    default: the module's, read once).
    """
    if not isinstance(target, _frames.Frame):
        raise TypeError(f"target must be a Frame, got {type(target).__name__}")
    _check_model(earth_orientation)
    r, v = rows3_pair(r, v)
    n = r.shape[0]
    if not isinstance(epoch, Time):
        epoch = Time(epoch)
    if epoch.size != 1 and epoch.size != n:
        raise ValueError(f"epoch must hold one epoch or one per row: got {epoch.size} epochs for {n} rows")
    if source is target:
        return np.array(r), np.array(v)
    for frame in (source, target):
        if _ancestors(frame) is None:
            raise NotImplementedError(
                f"cannot transform from {source!r} to {target!r}: {frame!r} has no parent frame leading to GCRF"
            )
    r_out, v_out = np.empty((n, 3)), np.empty((n, 3))
    if n == 0:
        return r_out, v_out
    ns = epoch.int64.reshape(-1)
    if ns.size == 1:  # a scalar Time or a series of one epoch: for every row
        distinct, index = ns, np.zeros(n, dtype=np.int64)
    elif (np.diff(ns) > 0).all():  # ascending distinct epochs, as ephemerides mostly are
        distinct, index = ns, np.arange(n, dtype=np.int64)
    else:
        distinct, index = np.unique(ns, return_inverse=True)
    m, w = _rotation(source, target, _Epochs(Time(distinct.view("datetime64[ns]")), earth_orientation))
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
