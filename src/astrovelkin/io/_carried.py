"""What an ephemeris read from a file keeps of it, and how that travels.

A reader stores the file's data as the instance attribute ``oem``, a
JSON-ready dictionary (so that the native format and pickles keep it):
``header`` and ``metadata`` (keyword -> text, ``COMMENT`` a list),
``comments`` (of the data section) and ``covariance``, a list of blocks
``{"epoch": UTC text to the nanosecond, "frame": COV_REF_FRAME or None
(the states' frame), "matrix": 6 x 6 nested lists in m and m/s}``.

`carry(source, result)` gives a new ephemeris made from `source` (a copy, a
subset, a transformation, an interpolation; the native methods call it) a
copy of that dictionary:

- the covariance blocks kept are those at the result's epochs, and those
  given at other epochs than the source's states that lie within the
  result's span, or beyond an end of the source's states that the result
  keeps (so a copy keeps every block, a slice the blocks of its stretch,
  and an interpolation those at the file's epochs only);
- when the frame changed, each block given in a frame of the package (the
  states' frame, or another named frame) is rotated to the new frame with
  the Jacobian of the transformation, C' = J C J^T,
  J = [[M, 0], [W M, M]] (r' = M r, v' = M v + w x r', W the cross-product
  matrix of w); a block in a local orbital frame (RTN, TNW, ...) is tied to
  the states: it turns from that frame of the source's states to the same
  frame of the result's (`LocalOrbitalFrame`), which differ when the rate
  of the frame changes the velocities (GCRF to ITRF);
- REF_FRAME in the metadata names the new frame.

`metadata(eph)`, `covariance(eph)` and `covariance_in(eph, frame)` are the
public views (``eph.metadata``, ``eph.covariance``, ``eph.covariance_in``).
"""

from __future__ import annotations

import copy as _copy
import math
import types
from typing import NamedTuple

import numpy as np

__all__ = ["carry", "merge", "metadata", "covariance", "Covariance"]


class Covariance(NamedTuple):
    """The covariance blocks of an ephemeris, as the readers of files hold
    them.

    Parameters
    ----------
    epoch : Time
        The epoch of each of the K blocks.
    frame : tuple of str or None
        The frame each block is given in (the COV_REF_FRAME text, None for
        the states' frame).
    matrix : numpy.ndarray, shape (K, 6, 6)
        The matrices of position and velocity, in [m^2], [m^2/s] and
        [m^2/s^2], as the file gives them (read-only).

    Raises
    ------
    TypeError
        When not given exactly the three fields (as any named tuple).
    """

    epoch: object
    frame: tuple
    matrix: np.ndarray


def _stored(eph):
    stored = getattr(eph, "__dict__", {}).get("oem")
    return stored if isinstance(stored, dict) else None


def metadata(eph):
    """The metadata read from the file (keyword -> text, ``COMMENT`` a
    tuple) as a read-only mapping; empty when the ephemeris was not read from
    a file."""
    stored = _stored(eph)
    meta = stored.get("metadata", {}) if stored else {}
    return types.MappingProxyType({k: tuple(v) if isinstance(v, list) else v for k, v in meta.items()})


def covariance(eph):
    """The covariance blocks read from the file (`Covariance`), or None."""
    stored = _stored(eph)
    return _view(stored.get("covariance") if stored else None)


def _view(blocks):
    from astrovelkin.time.time import Time

    if not blocks:
        return None
    epochs = np.array([b["epoch"] for b in blocks], dtype="datetime64[ns]")
    matrix = np.array([b["matrix"] for b in blocks], dtype=np.float64).reshape(-1, 6, 6)
    matrix.flags.writeable = False
    return Covariance(Time(epochs), tuple(b.get("frame") for b in blocks), matrix)


def _block_ns(blocks) -> np.ndarray:
    return np.array([b["epoch"] for b in blocks], dtype="datetime64[ns]").view(np.int64)


def _kept(blocks, source_ns, result_ns):
    if not blocks:
        return []
    at = _block_ns(blocks)
    keep = np.isin(at, result_ns)
    if result_ns.size:
        # A block between the states stays with the stretch it lies in; one
        # before the first (after the last) state with a result that keeps
        # that end.
        lo, hi = result_ns.min(), result_ns.max()
        within = (at >= lo) & (at <= hi)
        if source_ns.size:
            within |= ((at < source_ns.min()) & (lo <= source_ns.min())) | (
                (at > source_ns.max()) & (hi >= source_ns.max())
            )
        keep |= ~np.isin(at, source_ns) & within
    return [b for b, k in zip(blocks, keep.tolist(), strict=True) if k]


def jacobian(source, target, ns: np.ndarray) -> np.ndarray:
    """The K x 6 x 6 Jacobians of the state transformation from frame
    `source` to `target` at the epochs `ns` (int64 UTC ns)."""
    from astrovelkin.io._centred import CentredFrame
    from astrovelkin.time.time import Time

    if isinstance(source, CentredFrame) and isinstance(target, CentredFrame) and source.center == target.center:
        # About one body, as `CentredFrame.transform_to`: the rotation of the axes.
        source, target = source.axes, target.axes
    k = ns.size
    m, w = source.rotation_to(target, Time(ns.view("datetime64[ns]")))
    m, w = np.asarray(m).reshape(k, 3, 3), np.asarray(w).reshape(k, 3)
    cross = np.zeros((k, 3, 3))
    cross[:, 0, 1], cross[:, 0, 2], cross[:, 1, 2] = -w[:, 2], w[:, 1], -w[:, 0]
    cross -= cross.transpose(0, 2, 1)
    j = np.zeros((k, 6, 6))
    j[:, :3, :3] = j[:, 3:, 3:] = m
    j[:, 3:, :3] = cross @ m
    return j


def _local_kind(name):
    """The local orbital frame kind that a COV_REF_FRAME names (RTN, RSW,
    TNW, ...), or None."""
    from astrovelkin.frames.local import KINDS

    return KINDS.get(name.strip().upper()) if isinstance(name, str) else None


def _local_frame(eph, kind):
    """The local orbital frame `kind` of the states of `eph` (a repeated or
    unordered epoch, which a leniently read file may hold, left out)."""
    from astrovelkin.frames.local import LocalOrbitalFrame

    ns = np.asarray(eph.epoch.int64).reshape(-1)
    if ns.size > 1 and not (np.diff(ns) > 0).all():
        eph = eph[np.unique(ns, return_index=True)[1]]
    return LocalOrbitalFrame(eph, kind)


class _Frames:
    """The frame each covariance block is given in: a package frame, or the
    local orbital frame of the states of `eph` (one object per kind)."""

    def __init__(self, eph, states_frame, center):
        self.eph, self.states_frame, self.center = eph, states_frame, center
        self.local = {}

    def of(self, name):
        """The frame of a block's COV_REF_FRAME `name` (None: the states'
        frame), or None when the package does not know it."""
        from astrovelkin.io.oem import _frame

        if name is None:
            return self.states_frame
        kind = _local_kind(name)
        if kind is not None:
            if self.eph is None:
                return None
            if kind not in self.local:
                self.local[kind] = _local_frame(self.eph, kind)
            return self.local[kind]
        try:
            return _frame(name, None, self.center)
        except ValueError:
            return None


def _apply(blocks, moves):
    """`blocks` with block i turned by C' = J C J^T from frame a to frame b
    for each (i, a, b) of `moves` (grouped by frame pair); the matrices as
    nested lists."""
    out = list(blocks)
    for pair in dict.fromkeys((a, b) for _, a, b in moves):
        which = [i for i, a, b in moves if (a, b) == pair]
        j = jacobian(*pair, _block_ns([blocks[i] for i in which]))
        c = np.array([blocks[i]["matrix"] for i in which], dtype=np.float64).reshape(-1, 6, 6)
        turned = j @ c @ j.transpose(0, 2, 1)
        turned = 0.5 * (turned + turned.transpose(0, 2, 1))
        for i, matrix in zip(which, turned, strict=True):
            out[i] = dict(blocks[i], matrix=matrix.tolist())
    return out


def _rotated(blocks, source_frame, target_frame, center, source=None, result=None):
    """The blocks of an ephemeris moved from `source_frame` to `target_frame`:
    a block in a package frame is turned into the target frame; one in a
    local orbital frame of the states (RTN, TNW, ...) is turned from that
    frame of the `source` states to the same frame of the `result` states,
    so that it stays tied to the states (where both have states about its
    epoch: a block beyond either's span stays as it is, as do blocks in
    frames the package does not know)."""
    from astrovelkin.io.oem import _frame_keyword

    before = _Frames(source, source_frame, center)
    after = _Frames(result, target_frame, center)
    at = _block_ns(blocks) if blocks else np.zeros(0, np.int64)
    moves = []
    for i, block in enumerate(blocks):
        name = block.get("frame")
        a = before.of(name)
        if _local_kind(name) is None:
            b = target_frame
        else:
            inside = all(_spans(e, at[i]) for e in (source, result) if e is not None)
            b = after.of(name) if inside else None
        if a is not None and b is not None and a != b:
            moves.append((i, a, b))
    out = _apply(blocks, moves)
    for i, _, _ in moves:
        if out[i].get("frame") is not None and _local_kind(out[i]["frame"]) is None:
            out[i]["frame"] = _frame_keyword(getattr(target_frame, "axes", target_frame))
    return out


def _spans(eph, ns) -> bool:
    """Whether the epoch `ns` lies within the span of the states of `eph`."""
    epochs = np.asarray(eph.epoch.int64).reshape(-1)
    return bool(epochs.size and epochs.min() <= ns <= epochs.max())


def covariance_in(eph, frame):
    """The covariance blocks of `eph` (`covariance`) turned into `frame`: a
    `Frame`, a frame's name ("EME2000", "ITRF", ...) or the kind of a local
    orbital frame of the ephemeris' own states ("RTN", "RSW", "TNW", "LVLH",
    ...), each block by C' = J C J^T with the Jacobian of the state
    transformation at its epoch (rotation and rate: velocities are those
    seen in the rotating axes, as `relative_to` gives them). None when the
    ephemeris holds no covariance."""
    from astrovelkin.frames.frames import Frame
    from astrovelkin.io.oem import _frame_keyword

    if isinstance(frame, str) and _local_kind(frame) is None:
        try:
            frame = Frame[frame]
        except KeyError:
            raise ValueError(
                f"covariance_in: frame {frame!r} is neither a frame's name nor a local orbital frame "
                "(RTN, RSW, TNW, LVLH, ...)"
            ) from None
    elif not isinstance(frame, (str, Frame)):
        raise TypeError(f"covariance_in: frame must be a Frame or a frame's name, got {type(frame).__name__}")
    stored = _stored(eph)
    blocks = list(stored.get("covariance") or []) if stored else []
    if not blocks:
        return None
    meta = stored.get("metadata") if isinstance(stored.get("metadata"), dict) else {}
    frames = _Frames(eph, eph.frame, meta.get("CENTER_NAME", "EARTH"))
    if isinstance(frame, str):
        target, label = frames.of(frame), frame.strip().upper()
    else:
        target, label = frame, None
        if frame != eph.frame:
            try:
                label = _frame_keyword(getattr(frame, "axes", frame))
            except ValueError:
                label = getattr(frame, "name", None) or repr(frame)
    moves = []
    for i, block in enumerate(blocks):
        source = frames.of(block.get("frame"))
        if source is None:
            raise ValueError(
                f"covariance_in: the block at {block['epoch']} is given in COV_REF_FRAME {block.get('frame')!r}, "
                f"which the package cannot convert from (about CENTER_NAME {frames.center!r})"
            )
        if source != target:
            moves.append((i, source, target))
    turned = _apply(blocks, moves)
    return _view([dict(b, frame=label) for b in turned])


def carried(stored, source_frame, source_ns, target_frame, result_ns, source=None, result=None):
    """A copy of the stored dictionary for a result in `target_frame` at the
    epochs `result_ns` (see the module docstring); `source` and `result`, the
    ephemerides, tie blocks in local orbital frames to their states."""
    from astrovelkin.io.oem import _frame_keyword

    new = {k: _copy.deepcopy(v) for k, v in stored.items() if k not in ("covariance", "series")}
    if isinstance(stored.get("series"), dict):
        new["series"] = _matched(stored["series"], source_ns, result_ns)
    meta = new.get("metadata")
    blocks = _kept(list(stored.get("covariance") or []), source_ns, result_ns)
    if target_frame != source_frame:
        center = meta.get("CENTER_NAME", "EARTH") if isinstance(meta, dict) else "EARTH"
        blocks = _rotated(blocks, source_frame, target_frame, center, source, result)
        # Elements given in the old frame no longer describe the states.
        if isinstance(new.get("parameters"), dict):
            new["parameters"].pop("keplerian", None)
        if isinstance(meta, dict):
            try:
                meta["REF_FRAME"] = _frame_keyword(getattr(target_frame, "axes", target_frame))
            except ValueError:
                meta.pop("REF_FRAME", None)
    new["covariance"] = [dict(b, matrix=_copy.deepcopy(b["matrix"])) for b in blocks]
    return new


def _matched(series, source_ns, result_ns) -> dict:
    """The per-epoch values of `series` (name -> list, one per source epoch)
    at the result's epochs: the value of the same epoch, NaN elsewhere."""
    out = {}
    if source_ns.size == 0:
        return {name: [math.nan] * result_ns.size for name in series}
    order = np.argsort(source_ns, kind="stable")
    at = order[np.minimum(np.searchsorted(source_ns, result_ns, sorter=order), source_ns.size - 1)]
    hit = source_ns[at] == result_ns
    for name, values in series.items():
        values = np.asarray(values, dtype=np.float64)
        if values.shape != source_ns.shape:
            continue
        out[name] = np.where(hit, values[at], np.nan).tolist()
    return out


def carry(source, result):
    """`result` with the file data of `source` carried over (see the module
    docstring); returns `result`."""
    stored = _stored(source)
    if stored is None or not hasattr(result, "__dict__"):
        return result
    result.__dict__["oem"] = carried(
        stored,
        source.frame,
        np.asarray(source.epoch.int64),
        result.frame,
        np.asarray(result.epoch.int64),
        source,
        result,
    )
    return result


def _moved(eph, stored, frame):
    """`eph` in `frame` when its blocks in local orbital frames need its
    states there, else None."""
    if eph.frame == frame or not any(_local_kind(b.get("frame")) for b in stored.get("covariance") or []):
        return None
    return eph.transform_to(frame)


def merge(result, sources):
    """`result` (joined from `sources` by concatenate) with the file data of
    the first source that has any, and the covariance blocks of all sources
    in the result's frame (the first block of a repeated epoch)."""
    pieces = [
        carried(
            s,
            e.frame,
            np.asarray(e.epoch.int64),
            result.frame,
            np.asarray(e.epoch.int64),
            e,
            _moved(e, s, result.frame),
        )
        for e in sources
        if (s := _stored(e)) is not None
    ]
    if not pieces:
        return result
    joined = pieces[0]
    named = [(e, _stored(e)) for e in sources if _stored(e) is not None]
    if isinstance(joined.get("series"), dict):
        # The per-epoch values of all sources, matched to the joined epochs.
        source_ns = np.concatenate([np.asarray(e.epoch.int64) for e, _ in named])
        series = {
            name: [x for e, s in named for x in (s.get("series", {}).get(name) or [math.nan] * e.size)]
            for name in joined["series"]
        }
        joined["series"] = _matched(series, source_ns, np.asarray(result.epoch.int64))
    blocks = [b for piece in pieces for b in piece["covariance"]]
    if blocks:
        _, first = np.unique(_block_ns(blocks), return_index=True)
        blocks = [blocks[i] for i in np.sort(first)]
    joined["covariance"] = _kept(blocks, np.zeros(0, np.int64), np.asarray(result.epoch.int64)) if blocks else []
    result.__dict__["oem"] = joined
    return result


def interpolation(eph, method, degree):
    """`method` and `degree`, or where None the file's INTERPOLATION and
    INTERPOLATION_DEGREE (LINEAR is Lagrange of degree 1), else Lagrange of
    degree 8 (Hermite, which needs an odd degree, of degree 7)."""
    stored = _stored(eph)
    meta = stored.get("metadata", {}) if stored else {}
    if method is None:
        named = str(meta.get("INTERPOLATION", "")).strip().upper()
        method = {"HERMITE": "hermite", "LAGRANGE": "lagrange", "LINEAR": "lagrange"}.get(named, "lagrange")
        if degree is None and named == "LINEAR":
            degree = 1
    if degree is None:
        text = str(meta.get("INTERPOLATION_DEGREE", "")).strip()
        degree = int(text) if text.isdigit() else (7 if method == "hermite" else 8)
    return method, degree


def check_useable(eph, epochs, extrapolate, name):
    """Refuses target epochs outside the file's useable span (USEABLE_START_TIME
    to USEABLE_STOP_TIME) unless `extrapolate`."""
    stored = _stored(eph)
    meta = stored.get("metadata", {}) if stored else {}
    if extrapolate or not ("USEABLE_START_TIME" in meta or "USEABLE_STOP_TIME" in meta):
        return
    from astrovelkin.io import oem

    system = oem._time_system(meta.get("TIME_SYSTEM", "UTC"))
    bounds = []
    for key in ("USEABLE_START_TIME", "USEABLE_STOP_TIME"):
        ns = oem._span_epoch(meta, key)
        bounds.append(None if ns is None else int(oem._to_utc(np.array([ns], dtype=np.int64), system)[0]))
    from astrovelkin.time.time import Time

    target = np.asarray(Time(epochs).int64).reshape(-1)
    outside = np.zeros(target.shape, dtype=bool)
    if bounds[0] is not None:
        outside |= target < bounds[0]
    if bounds[1] is not None:
        outside |= target > bounds[1]
    if outside.any():
        i = int(np.argmax(outside))
        span = " to ".join("..." if b is None else oem._json_epoch(b) for b in bounds)
        raise ValueError(
            f"{name}.interpolate: epoch {oem._json_epoch(target[i])} lies outside the useable span of the "
            f"file, {span} (pass extrapolate=True to interpolate there)"
        )
