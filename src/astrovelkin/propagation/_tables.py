"""Node tables of the Earth's orientation and of the Sun and the Moon.

The integrator never calls Python: what the forces need at a time is
interpolated natively (8-point Lagrange) from values computed here once per
call on a uniform grid of nodes, NODE_STEP apart, covering the span of the
propagation with four nodes of margin each side.

The rotation GCRF -> ITRF is that of ``Frame.transform_to`` (IAU 2006/2000A
with the Earth-orientation model), M = W R3(ERA) Q, tabulated as the Earth
rotation angle ERA (unwrapped) and P = R3(-ERA) M, whose elements vary slowly
(precession-nutation, and polar motion turned once a day about the pole).
With one node an hour, the interpolated rotation differs from the directly
computed one by at most 2e-11 rad (measured over 2024 at 2000 midpoints of
nodes, where the error is largest): 0.15 mm at LEO distance, 1 mm at GEO,
set by the rounding of the absolute angle (some 5e4 rad since 2000) rather
than by the interpolation. The Sun's and the Moon's positions (from
`_third_bodies.py`) are interpolated to 5e-16 and 5e-15 of their distance
(measured at the midpoints of 20 days of nodes in 2024).
"""

from __future__ import annotations

import functools
import math

import erfa
import numpy as np

from astrovelkin import _platform
from astrovelkin.frames import frames as _frames
from astrovelkin.propagation._third_bodies import sun_moon_gcrf
from astrovelkin.time import Time

NODE_STEP = 3600.0  # [s]
_MARGIN = 4
# dERA/dt [rad/s], the value of the native frames.
ERA_RATE = _platform.earth_rotation_rate


# Nodes lie at whole multiples of NODE_STEP of TAI from ORIGIN and are
# computed in blocks of BLOCK nodes: a node's values never depend on the
# span of the call (the frames interpolate some models when given many
# epochs), so that any partition of satellites over calls or processes
# gives the same results bit for bit.
ORIGIN = Time("2000-01-01T00:00:00")
BLOCK = 256
_ERA_AT_ORIGIN = float(erfa.era00(*erfa.taitt(*ORIGIN.tai())))  # UT1 ~ TT there, within a minute


def span_tables(first: float, last: float, *, earth_orientation=None, uniform_rotation=False):
    """(start [s from ORIGIN], rotation, angle, sun, moon) of the nodes
    covering [first, last] (TAI seconds from ORIGIN) with a margin of four
    nodes, whole blocks of them."""
    k0 = math.floor(first / NODE_STEP) - _MARGIN
    k1 = math.ceil(last / NODE_STEP) + _MARGIN
    model = _frames.get_earth_orientation() if earth_orientation is None else earth_orientation
    parts = [_block(j, model, uniform_rotation) for j in range(k0 // BLOCK, k1 // BLOCK + 1)]
    start = (k0 // BLOCK) * BLOCK * NODE_STEP
    rotation, angle, sun, moon = (np.ascontiguousarray(np.concatenate(x)) for x in zip(*parts, strict=True))
    return start, rotation, angle, sun, moon


@functools.lru_cache(maxsize=64)
def _block(j, model, uniform_rotation):
    offsets = (j * BLOCK + np.arange(BLOCK)) * NODE_STEP
    epochs = ORIGIN + offsets
    # Time + seconds adds on the UTC encoding; move each node by the leap
    # seconds in between so that the nodes are uniform in TAI.
    epochs = epochs + (offsets - epochs.tai_seconds_since(ORIGIN))
    values = tables(epochs, earth_orientation=model, uniform_rotation=uniform_rotation, offsets=offsets)
    for v in values:
        v.setflags(write=False)
    return values


def tables(epochs: Time, *, earth_orientation=None, uniform_rotation=False, offsets=None):
    """(rotation K x 9, angle K, sun K x 3, moon K x 3) at the node epochs.
    `uniform_rotation` replaces the Earth's orientation by a rotation at
    ERA_RATE about the GCRF pole (P the identity; the angle ERA_RATE times
    `offsets`, the nodes' seconds from ORIGIN), for tests of conserved
    quantities."""
    tai = epochs.tai()
    tt = erfa.taitt(*tai)
    sun, moon = sun_moon_gcrf(epochs)
    k = epochs.size
    if uniform_rotation:
        return np.tile(np.eye(3).reshape(1, 9), (k, 1)), ERA_RATE * offsets, sun, moon
    model = _frames.get_earth_orientation() if earth_orientation is None else earth_orientation
    m, _ = _frames.GCRF.rotation_to(_frames.ITRF, epochs, earth_orientation=model)
    ut1 = model._evaluate(epochs, tai, tt)[0]
    # Unwrapped absolutely: whole turns from those of a uniform rotation
    # since ORIGIN (UT1 drifts from TAI by well under a turn), so that a
    # node's angle does not depend on the span of the call.
    era = erfa.era00(*ut1)
    turns = np.round((ERA_RATE * offsets + _ERA_AT_ORIGIN - era) / (2 * math.pi))
    angle = era + 2 * math.pi * turns
    c, s = np.cos(era), np.sin(era)
    # P = R3(-angle) M: R3(-a) = [[c, -s, 0], [s, c, 0], [0, 0, 1]].
    p = np.empty((k, 3, 3))
    p[:, 0] = c[:, None] * m[:, 0] - s[:, None] * m[:, 1]
    p[:, 1] = s[:, None] * m[:, 0] + c[:, None] * m[:, 1]
    p[:, 2] = m[:, 2]
    return np.ascontiguousarray(p.reshape(k, 9)), np.ascontiguousarray(angle), sun, moon
