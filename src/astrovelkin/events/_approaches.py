"""Close approaches between one ephemeris and one or many others.

The numerics are the native kernels of ``native/core/approaches.hpp``
(the screening of every sample interval of every object on the thread pool,
then the root finding of each candidate); this module checks the
ephemerides, puts every object on the epochs of the primary and builds the
table.

Method. Every object is taken at the epochs of `a` (its own states where its
epochs are those of `a`, else interpolated there within its span). An
interval between two samples is a candidate when the sampled distance has a
local minimum at one of its ends, the range rate changes sign from negative
to non-negative across it and a lower bound of the distance over the
interval (the bounding box of the cubic through the end states, widened by
an estimate of the cubic's departure from the interpolated path) does not
exceed the threshold. Each candidate's time of closest approach is the root
of the range rate ``dr . dv`` of the interpolated relative motion (Lagrange
of degree 8 on positions and on velocities, each object on its own
samples, as ``interpolate`` gives them), found by a bracketing iteration to
one nanosecond.

Only closest approaches within the common span are found, none at its ends;
a minimum and a maximum of the range within one sample interval of `a` show
no sign change and are missed, so `a` must be sampled densely enough to
separate them (in LEO, a minute is ample for objects in different orbits).

Time. Epochs are taken as int64 nanoseconds of UTC, or of TAI where a leap
second lies within the span, so that the iteration sees elapsed time.
"""

from __future__ import annotations

import numbers

import numpy as np

from astrovelkin import _platform
from astrovelkin.frames.local import axes, check_increasing, span_text
from astrovelkin.time.time import Time

__all__ = ["close_approaches"]

_COLUMNS = ("object", "tca", "miss_distance", "relative_speed", "radial", "transverse", "normal")
_DEGREE = 8  # the default degree of interpolate()
_NS_PER_DAY = 86_400_000_000_000


def _threshold(value) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"close_approaches: threshold must be a real number [m], got {type(value).__name__}")
    value = float(value)
    if not value > 0:
        raise ValueError(f"close_approaches: threshold must be a distance above 0 [m], got {value!r}")
    return value


class _Others:
    """The objects that the native screening does not take as they are
    (another class, frame or epochs), prepared: their states at the
    primary's epochs within their span for the screening (rb, vb, from the
    primary's row `offset` on) and their own samples for the refinement
    (own: Time, r, v; None where the epochs are the primary's)."""

    def __init__(self, primary, objects, numbers, name, module):
        self.rb, self.vb, self.offset, self.own = [], [], [], []
        for j in numbers:
            self._add(objects[j], primary, name(j), module)
        self.offset = np.array(self.offset, dtype=np.int64)

    def _add(self, obj, primary, name, module):
        if not isinstance(obj, module.StateVectorEphemeris):
            if not isinstance(obj, module.Ephemeris):
                raise TypeError(f"close_approaches: {name} must be an ephemeris, got {type(obj).__name__}")
            obj = obj.to_sv()
        if obj.frame is not primary.frame:
            obj = _transformed(obj, primary.frame, name)
        ta, tb = primary.epoch.int64.reshape(-1), obj.epoch.int64.reshape(-1)
        if np.array_equal(tb, ta):
            at, lo, own = obj, 0, None
        else:
            if tb.size < 2:
                raise ValueError(f"close_approaches: {name} must hold at least two epochs, got {tb.size}")
            check_increasing(tb, "close_approaches", name)
            lo, hi = int(np.searchsorted(ta, tb[0], side="left")), int(np.searchsorted(ta, tb[-1], side="right"))
            if hi - lo < 2:
                raise ValueError(
                    f"close_approaches: {name} ({span_text(obj)}) has fewer than two epochs of a "
                    f"({span_text(primary)}) within its span"
                )
            grid = Time._from_datetime64(primary.epoch.datetime64.reshape(-1)[lo:hi])
            at, own = obj.interpolate(grid, degree=min(_DEGREE, tb.size - 1)), (obj.epoch, obj.r, obj.v)
        self.rb.append(at.r)
        self.vb.append(at.v)
        self.offset.append(lo)
        self.own.append(own)


def _transformed(obj, frame, name):
    try:
        return obj.transform_to(frame)
    except (NotImplementedError, TypeError, ValueError) as exc:
        raise ValueError(
            f"close_approaches: {name} is in {obj.frame!r} and a in {frame!r}, and {name} cannot be "
            f"transformed to {frame!r}: {exc}"
        ) from exc


def _scale(primary, own=()):
    """The int64 time scale of the iteration: the primary's times on it, and
    whether it is TAI (UTC where no leap second lies within the span of the
    primary and of the samples in `own`, (Time, r, v) or None)."""
    ta = primary.epoch.int64.reshape(-1)
    lo, hi = int(ta[0]), int(ta[-1])
    for item in own:
        if item is not None:
            ns = item[0].int64.reshape(-1)
            lo, hi = min(lo, int(ns[0])), max(hi, int(ns[-1]))
    if Time._same_tai_minus_utc(lo, hi):
        return ta, False
    return primary.epoch._tai_ns(), True


def _ns(t, tai: bool):
    return t._tai_ns() if tai else t.int64.reshape(-1)


def _utc(tca, interval, utc, tai):
    """UTC int64 of TAI times `tca` within the intervals of the primary's
    samples (utc, tai): where a leap second falls inside the interval, the
    side of the day boundary it lies on decides the offset, and a time
    within the leap second itself is given as the boundary."""
    off_lo = tai[interval] - utc[interval]
    off_hi = tai[interval + 1] - utc[interval + 1]
    before, after = tca - off_lo, tca - off_hi
    boundary = utc[interval + 1] - utc[interval + 1] % _NS_PER_DAY
    return np.where(off_lo == off_hi, before, np.where(before < boundary, before, np.maximum(after, boundary)))


def close_approaches(a, b, threshold):
    """Closest approaches of `b` to `a` below the distance `threshold` [m].

    `a`: an ephemeris (a `COEEphemeris` or `GeoStateEphemeris` is taken
    through ``to_sv()``) with strictly increasing epochs, at least two.
    `b`: one ephemeris, or a sequence of them (a catalogue); objects in
    another frame than `a` are transformed to it (``transform_to``; the
    times and distances of closest approach do not depend on the frame,
    the relative speed is that in the frame of `a`).

    Returns a `pandas.DataFrame` with one row per closest approach, in
    order of time: ``object`` (the position of the object in `b`, 0 for a
    single ephemeris), ``tca`` (datetime64[ns], UTC), ``miss_distance``
    [m], ``relative_speed`` [m/s] and the components of the miss vector
    (b - a) in the RTN frame of `a` at that time, ``radial``,
    ``transverse``, ``normal`` [m]. See :mod:`astrovelkin.events._approaches`
    for the method: the times are those of the interpolated motion to one
    nanosecond.

    Raises TypeError for a `b` that is neither an ephemeris nor a sequence
    of them, or a `threshold` that is not a real number; ValueError for a
    threshold that is not above 0, an `a` with fewer than two epochs or
    epochs that do not increase, an object of `b` with fewer than two epochs
    of `a` within its span (no overlap), or one that cannot be transformed
    to the frame of `a`.
    """
    import pandas as pd

    from astrovelkin.state import ephemeris as module

    threshold = _threshold(threshold)
    if not isinstance(a, module.Ephemeris):
        raise TypeError(f"close_approaches: a must be an ephemeris, got {type(a).__name__}")
    primary = a if isinstance(a, module.StateVectorEphemeris) else a.to_sv()
    if isinstance(b, module.Ephemeris):
        objects, name = (b,), lambda j: "b"
    else:
        try:
            objects = tuple(b)
        except TypeError:
            raise TypeError(
                f"close_approaches: b must be an ephemeris or a sequence of ephemerides, got {type(b).__name__}"
            ) from None
        name = "b[{}]".format
    ta_utc = primary.epoch.int64.reshape(-1)
    if ta_utc.size < 2:
        raise ValueError(f"close_approaches: a must hold at least two epochs, got {ta_utc.size}")
    check_increasing(ta_utc, "close_approaches", "a")
    ra, va = primary.r, primary.v

    # The objects on the primary's epochs and frame are screened as they
    # are; the others are put on the primary's epochs first.
    ta, _ = _scale(primary)
    found, numbers = _platform._screen_catalogue(
        ta, ra, va, objects, module.StateVectorEphemeris, primary.frame, primary.epoch, threshold
    )
    others = _Others(primary, objects, numbers, name, module)
    if numbers:
        more = _platform._screen_approaches(ta, ra, va, others.rb, others.vb, others.offset, threshold)
        more[:, 0] = np.asarray(numbers, dtype=np.int64)[more[:, 0]]
        found = np.concatenate([found, more])
    ta, tai = _scale(primary, others.own)
    samples = dict(zip(numbers, zip(others.own, others.rb, others.vb, strict=True), strict=True))

    # The refinement gets the samples of the objects with candidates only.
    used, obj = np.unique(found[:, 0], return_inverse=True)
    interval = np.ascontiguousarray(found[:, 1])
    times, rs, vs = [], [], []
    for j in used.tolist():
        own, rb, vb = samples.get(j, (None, None, None))
        if own is not None:
            times.append(_ns(own[0], tai))
            rs.append(own[1])
            vs.append(own[2])
        else:
            # On the primary's epochs: the states screened, or the object's own.
            times.append(ta)
            rs.append(objects[j].r if rb is None else rb)
            vs.append(objects[j].v if vb is None else vb)
    k = interval.size
    tca = np.empty(k, dtype=np.int64)
    dr, dv, r, v = (np.empty((k, 3)) for _ in range(4))
    ok = np.empty(k, dtype=bool)
    _platform._refine_approaches(
        ta, ra, va, times, rs, vs, obj.astype(np.int64), ta[interval], ta[interval + 1], tca, dr, dv, r, v, ok
    )
    obj = used[obj]
    miss = np.linalg.norm(dr, axis=1)
    keep = ok & (miss < threshold)
    obj, interval, tca, dr, dv, r, v, miss = (x[keep] for x in (obj, interval, tca, dr, dv, r, v, miss))
    if tai:
        tca = _utc(tca, interval, ta_utc, ta)
    rtn = np.einsum("nji,nj->ni", axes("RTN", r, v), dr)
    order = np.lexsort((obj, tca))
    table = pd.DataFrame(
        {
            "object": obj[order],
            "tca": tca[order].view("datetime64[ns]"),
            "miss_distance": miss[order],
            "relative_speed": np.linalg.norm(dv, axis=1)[order],
            "radial": rtn[order, 0],
            "transverse": rtn[order, 1],
            "normal": rtn[order, 2],
        },
        columns=list(_COLUMNS),
    )
    return table


close_approaches.__module__ = "astrovelkin.events"
