"""Transformations of positions and velocities between GCRF, EME2000, ITRF
and TEME.

Models
------
GCRF -> ITRF
    The IAU 2006/2000A CIO-based chain evaluated by ERFA,
    ``[ITRF] = W(xp, yp, s') . R3(ERA) . Q(X + dX, Y + dY, s) . [GCRF]``:
    the CIP coordinates X, Y and the CIO locator s from ``erfa.xys06a``
    (TT) with the celestial-pole offsets dX, dY of the Earth-orientation
    model added, Q from ``erfa.c2ixys``, the Earth rotation angle from
    ``erfa.era00`` (UT1) and polar motion from ``erfa.pom00`` with the TIO
    locator ``erfa.sp00``, combined by ``erfa.c2tcio``. With dX = dY = 0
    this is the matrix ``erfa.c2t06a`` returns.
TEME -> ITRF
    ``[ITRF] = W . R3(GMST) . [TEME]`` with GMST by the 1982 model
    (``erfa.gmst82``, UT1 as day at 0h and fraction) and the same
    polar-motion matrix W.
EME2000 <-> GCRF
    The constant IAU 2006 frame bias B (``erfa.bp06``; about 23 mas):
    ``[EME2000] = B . [GCRF]``. EME2000 <-> ITRF and TEME go through GCRF.
TEME <-> GCRF
    Through ITRF at the same epoch.

Velocities
    ``v' = M v + w x r'`` (see ``native/core/rotations.hpp``) where w carries
    the Earth-rotation term ``omega x r``: omega is the rotation vector of
    the Earth-fixed frame, of size dERA/dt = 7.292115146706979e-5 rad/s
    relative to GCRF and dGMST82/dt (about 7.2921158553e-5 rad/s) relative
    to TEME, along the pole axis of the terrestrial intermediate frame. For
    TEME <-> ITRF this is the full derivative of the rotation (with constant
    pole coordinates). Where the chain holds the precession-nutation matrix
    (GCRF <-> ITRF, GCRF <-> TEME) its slow rate, about 5e-12 rad/s, is
    neglected: measured against differences of the position transformation
    that leaves up to about 5e-5 m/s in LEO and 3e-4 m/s at GEO. Both
    directions use the same term, so round trips close to rounding.

Time and Earth orientation
    TAI and TT come from the UTC epochs through ERFA's leap-second-aware
    routines (`Time.tai`), as two-part Julian dates split at 0h. UT1, the
    pole coordinates and dX, dY come per epoch from the Earth-orientation
    model of the call (`astrovelkin.frames.earth_orientation`: by default
    the IERS data, interpolated with its tidal corrections; a constant
    model from `set_earth_orientation(dut1, xp, yp)` gives UT1 = UTC + dut1
    through ``erfa.utcut1``).

Evaluation
    The rotation models are evaluated once per distinct epoch and the rows
    are then rotated in one native loop. The Earth rotation angle, GMST and
    polar motion are exact at every epoch (well under a microsecond each).
    The precession-nutation is not cheap: ERFA's IAU 2006/2000A model costs
    about 28 microseconds per epoch, 2.4 s for a day of one-second epochs.
    So where there are at least 128 distinct epochs and they are close
    enough together that a grid of nodes needs fewer than half as many
    evaluations, the CIP coordinates X, Y and the CIO locator s
    (``erfa.xys06a``) are evaluated only at nodes every 2 hours of TT,
    counted from J2000 (so a node does not depend on the other epochs),
    interpolated to each epoch by six-point (quintic) Lagrange
    interpolation on the nodes around it, and Q is built from them by
    ``erfa.c2ixys``. Measured against the direct evaluation (``c2i06a``)
    over 1980-2080, including spans of years and a leap second, the
    matrix differs by at most 5e-16 per element, the rounding of the direct
    evaluation itself (a cubic on a 1-hour grid would leave 4.4e-15): about
    3e-9 m at LEO and 2e-8 m at GEO. Velocities use the same matrices.
    Fewer or sparser epochs take the direct evaluation, the matrix of
    ``erfa.c2t06a`` to rounding.
"""

from __future__ import annotations

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames import _grid
from astrovelkin.frames import frames as _frames
from astrovelkin.time.time import Time
from astrovelkin.utils._arrays import rows3_pair

__all__ = ["transform", "ERA_RATE"]

#: Rate of the Earth rotation angle [rad per second of UT1].
ERA_RATE = 2 * np.pi * 1.00273781191135448 / 86400


def _gmst82_rate(ut1_1, ut1_2) -> np.ndarray:
    """d(GMST 1982)/dt [rad per second of UT1] at the UT1 dates given."""
    t = ((ut1_1 - 2451545.0) + ut1_2) / 36525.0
    # GMST [s] = 24110.54841 + 8640184.812866 T + 0.093104 T^2 - 6.2e-6 T^3
    # + the seconds of the UT1 day; T in Julian centuries of 3155760000 s.
    return 2 * np.pi / 86400 * (1 + (8640184.812866 + 0.186208 * t - 1.86e-5 * t * t) / 3155760000.0)


# Interpolation of the CIP coordinates X, Y and the CIO locator s: nodes every
# 2 hours of TT counted from J2000 (node k at JD(TT) 2451545 + k/12), and each
# epoch in [k, k + 1) takes the six nodes k - 2 ... k + 3 (quintic Lagrange).
_NODES_PER_DAY = 12
# Fewer distinct epochs than this are evaluated directly: at 128 the
# interpolation is about 10 times faster, but the direct evaluation costs
# only 3.5 ms. So is any set that would need more than half as many nodes as
# it has epochs (epochs sparse in time).
_MIN_INTERPOLATED = 128
# Rows of ascending distinct epochs transformed together (see transform).
_PART = 1 << 16


def _celestial_to_intermediate(tt1, tt2, dx, dy):
    """Q(X + dX, Y + dY, s) of GCRF -> CIRS at the TT dates (arrays of K),
    with the celestial-pole offsets dX, dY [rad] of the Earth-orientation
    model added to the IAU 2006/2000A CIP coordinates (``erfa.xys06a``),
    which are evaluated directly, or interpolated from the grid of nodes
    where that takes far fewer evaluations of the model (see the module
    documentation)."""
    xys = None
    if tt1.size >= _MIN_INTERPOLATED:
        xys = _grid.on_grid(tt1, tt2, _NODES_PER_DAY, erfa.xys06a)
    if xys is None:
        xys = erfa.xys06a(tt1, tt2)
    x, y, s = xys
    return erfa.c2ixys(x + dx, y + dy, s)


def _to_itrf(frame, tt, ut1, eop):
    """(M, w) of frame -> ITRF at the epochs (arrays of K); eop holds the
    pole coordinates and celestial-pole offsets (xp, yp, dX, dY) [rad]."""
    xp, yp, dx, dy = eop
    if frame is _frames.TEME:
        # W R3(GMST) with W = R1(-yp) R2(-xp) R3(s') (erfa.pom00) is
        # R1(-yp) R2(-xp) R3(s' + GMST): the two turns about z are one, and
        # the matrix follows from its angle's cosine and sine by NumPy
        # (erfa.pom00, rz and rxr per epoch cost three times as much).
        angle = erfa.gmst82(*ut1) + erfa.sp00(*tt)
        c, s = np.cos(angle), np.sin(angle)
        m = np.zeros(c.shape + (3, 3))  # R3(angle)
        m[:, 0, 0], m[:, 0, 1], m[:, 1, 0], m[:, 1, 1], m[:, 2, 2] = c, s, -s, c, 1.0
        tilt = erfa.pom00(xp, yp, 0.0)
        if not (tilt.ndim == 2 and (tilt == np.eye(3)).all()):  # no pole offsets: the identity
            m = np.matmul(tilt, m)
        rate = _gmst82_rate(*ut1)
        pole = np.broadcast_to(tilt[..., :, 2], c.shape + (3,))
    else:  # GCRF, or EME2000 through it
        w_pm = erfa.pom00(xp, yp, erfa.sp00(*tt))
        m = erfa.c2tcio(_celestial_to_intermediate(*tt, dx, dy), erfa.era00(*ut1), w_pm)
        rate = np.full(m.shape[0], ERA_RATE)
        pole = w_pm[:, :, 2]
        if frame is _frames.EME2000:
            m = np.matmul(m, _FRAME_BIAS.T)
    # The Earth's rotation vector in ITRF: W applied to the intermediate pole.
    return m, -rate[:, None] * pole


def _inverse(m, w):
    mt = np.ascontiguousarray(np.swapaxes(m, 1, 2))
    return mt, -np.einsum("kij,kj->ki", mt, w)


def _then(first, second):
    """(M, w) of `first` followed by `second`."""
    (m1, w1), (m2, w2) = first, second
    return np.matmul(m2, m1), np.einsum("kij,kj->ki", m2, w1) + w2


# The IAU 2006 frame bias: EME2000 = B GCRF (constant; about 23 mas).
_FRAME_BIAS = erfa.bp06(erfa.DJ00, 0.0)[0]
_CELESTIAL = {"GCRF", "EME2000"}


def _transformation(source, target, epochs: Time, model):
    """(M, w) of source -> target at the epochs, through ITRF; `model` is the
    Earth-orientation model of the call (None: the default)."""
    k = epochs.size
    if {source.name, target.name} == _CELESTIAL:  # the frame bias alone
        m = _FRAME_BIAS if source is _frames.GCRF else _FRAME_BIAS.T
        return np.broadcast_to(m, (k, 3, 3)), np.zeros((k, 3))
    tai = epochs.tai()
    tt = erfa.taitt(*tai)
    # The default model is fetched (and read, the first time) only here,
    # where the Earth's orientation is needed.
    model = _frames.get_earth_orientation() if model is None else model
    ut1, *eop = model._evaluate(epochs, tai, tt)
    steps = []
    if source is not _frames.ITRF:
        steps.append(_to_itrf(source, tt, ut1, eop))
    if target is not _frames.ITRF:
        steps.append(_inverse(*_to_itrf(target, tt, ut1, eop)))
    return steps[0] if len(steps) == 1 else _then(*steps)


def transform(source, target, epoch, r, v, earth_orientation=None):
    """Positions `r` [m] and velocities `v` [m/s] (N x 3) given in `source`
    at the epochs `epoch` (a `Time` of N epochs, or one epoch for all rows)
    expressed in `target`; see the module documentation for the models.

    Returns new C-contiguous float64 arrays (r, v); the inputs are not
    written to. The same frame gives copies. Raises TypeError for a `target`
    that is not a `Frame` and for arrays of non-real numbers, ValueError for
    wrong shapes or an epoch count that matches neither 1 nor N, and
    NotImplementedError for frames other than GCRF, EME2000, ITRF and TEME
    (ENU). `earth_orientation` is the model of this call (an
    `EarthOrientation`; default: the module's).
    """
    if not isinstance(target, _frames.Frame):
        raise TypeError(f"target must be a Frame, got {type(target).__name__}")
    if earth_orientation is not None and not isinstance(earth_orientation, _frames.EarthOrientation):
        raise TypeError(f"earth_orientation must be an EarthOrientation, got {type(earth_orientation).__name__}")
    r, v = rows3_pair(r, v)
    n = r.shape[0]
    if not isinstance(epoch, Time):
        epoch = Time(epoch)
    if epoch.size != 1 and epoch.size != n:
        raise ValueError(f"epoch must hold one epoch or one per row: got {epoch.size} epochs for {n} rows")
    if source is target:
        return np.array(r), np.array(v)
    for frame in (source, target):
        if not any(frame is f for f in (_frames.GCRF, _frames.EME2000, _frames.ITRF, _frames.TEME)):
            raise NotImplementedError(
                f"cannot transform from {source!r} to {target!r}: "
                "transformations exist between GCRF, EME2000, ITRF and TEME only"
            )
    r_out, v_out = np.empty((n, 3)), np.empty((n, 3))
    if n == 0:
        return r_out, v_out
    if epoch.size != 1 and (np.diff(epoch.int64) > 0).all():
        # Ascending distinct epochs, as ephemerides mostly are: in parts of
        # about _PART rows, so that the matrices and the intermediate arrays
        # of the models (several 72-byte matrices per epoch) never exist for
        # the whole series at once. The parts depend only on n.
        parts = -(-n // _PART)
        for k in range(parts):
            a, b = n * k // parts, n * (k + 1) // parts
            part = Time(epoch.int64[a:b].view("datetime64[ns]"))
            m, w = _transformation(source, target, part, earth_orientation)
            _platform.rotate_states(
                np.ascontiguousarray(m),
                np.ascontiguousarray(w),
                np.arange(b - a),
                r[a:b],
                v[a:b],
                r_out[a:b],
                v_out[a:b],
            )
        return r_out, v_out
    if epoch.size == 1:  # a scalar Time or a series of one epoch: for every row
        distinct, index = epoch.int64.reshape(1), np.zeros(n, dtype=np.int64)
    else:
        distinct, index = np.unique(epoch.int64, return_inverse=True)
    m, w = _transformation(source, target, Time(distinct.view("datetime64[ns]")), earth_orientation)
    _platform.rotate_states(
        np.ascontiguousarray(m),
        np.ascontiguousarray(w),
        np.ascontiguousarray(index, dtype=np.int64),
        r,
        v,
        r_out,
        v_out,
    )
    return r_out, v_out
