"""Analytic propagators: exact Kepler motion, and Kepler motion with the
secular J2 rates of the node, the perigee and the mean anomaly."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

import numpy as np

from astrovelkin import _platform
from astrovelkin.bodies import Earth
from astrovelkin.propagation import _gravity
from astrovelkin.state.coe import coe_from_sv, mea_from_tra, sv_from_coe
from astrovelkin.time import Time

if TYPE_CHECKING:
    from astrovelkin.propagation._propagate import InitialState
    from astrovelkin.state import StateVectorEphemeris
    from astrovelkin.typing import DatetimeLike

__all__ = ["kepler", "j2_secular"]


def _elements(initial):
    from astrovelkin.propagation._propagate import _one_state

    epoch, r, v, mass = _one_state(initial, "initial")
    coe = coe_from_sv(r, v, Earth.GM)
    if not coe["ecc"][0] < 1.0:
        raise ValueError(f"initial must be an elliptic orbit, its eccentricity is {coe['ecc'][0]:.6g}")
    return epoch, coe, mass


def _states(coe, epoch, epochs, mass, rates):
    from astrovelkin.state import StateVectorEphemeris

    epochs = Time(epochs)
    dt = epochs.tai_seconds_since(epoch).reshape(-1)
    ecc, sma = coe["ecc"][0], coe["sma"][0]
    n = math.sqrt(Earth.GM / sma**3)
    node, perigee, anomaly = rates(n, coe)
    rows = np.repeat(coe, dt.size)
    mea = np.remainder(mea_from_tra(coe["tra"][0], ecc) + (n + anomaly) * dt, 2 * math.pi)
    tra = np.empty(dt.size)
    _platform.tra_from_mea(np.ascontiguousarray(mea), np.full(dt.size, ecc), tra)
    rows["tra"] = tra
    rows["raa"] = coe["raa"][0] + node * dt
    rows["arp"] = coe["arp"][0] + perigee * dt
    r, v = sv_from_coe(rows, Earth.GM)
    return StateVectorEphemeris(Time(epochs.int64.reshape(-1).view("datetime64[ns]")), r, v, mass=mass)


def kepler(initial: InitialState, epochs: DatetimeLike) -> StateVectorEphemeris:
    """Two-body states at `epochs` from an elliptic `initial` state (as
    `propagate` takes one), with the GM of `astrovelkin.bodies.Earth`; GCRF.

    Raises ValueError for an orbit that is not elliptic (ecc >= 1) and for
    the initial states `propagate` refuses (not finite, inside the Earth,
    more than one epoch), TypeError for one of another type."""
    epoch, coe, mass = _elements(initial)
    return _states(coe, epoch, epochs, mass, lambda n, coe: (0.0, 0.0, 0.0))


def j2_secular(initial: InitialState, epochs: DatetimeLike, J2: float = _gravity.J2) -> StateVectorEphemeris:
    """As `kepler`, with the node, the argument of perigee and the mean
    anomaly drifting at the first-order secular rates of J2 (with `Earth.Re`;
    the initial osculating elements taken as mean elements):
    dΩ/dt = -k cos i, dω/dt = k (2 - 5/2 sin² i),
    dM/dt = n + k sqrt(1 - e²) (1 - 3/2 sin² i), k = 3/2 n J2 (Re / p)².

    `J2` is unitless, any finite real value (the Earth's by default, 0 gives
    `kepler`'s states). Raises as `kepler`."""
    epoch, coe, mass = _elements(initial)

    def rates(n, coe):
        p = coe["slr"][0]
        k = 1.5 * n * J2 * (Earth.Re / p) ** 2
        ci, si2 = math.cos(coe["inc"][0]), math.sin(coe["inc"][0]) ** 2
        return -k * ci, k * (2 - 2.5 * si2), k * math.sqrt(1 - coe["ecc"][0] ** 2) * (1 - 1.5 * si2)

    return _states(coe, epoch, epochs, mass, rates)
