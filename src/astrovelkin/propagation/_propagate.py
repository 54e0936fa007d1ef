"""Numerical propagation: the force model and `propagate`."""

from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, overload

import numpy as np
from numpy.typing import ArrayLike

from astrovelkin import _platform
from astrovelkin.bodies import Earth, Moon, Sun
from astrovelkin.frames import GCRF, Frame
from astrovelkin.mathtools.ellipsoid.ellipsoid import WGS84
from astrovelkin.propagation import _gravity, _tables
from astrovelkin.time import Time

if TYPE_CHECKING:
    import os

    from astrovelkin.frames.earth_orientation import EarthOrientation
    from astrovelkin.state import StateVector, StateVectorEphemeris
    from astrovelkin.typing import DatetimeLike

    #: One initial state: an ephemeris of one epoch, a record, or (epoch, r
    #: [m], v [m/s]) in GCRF.
    InitialState = StateVectorEphemeris | StateVector | tuple[DatetimeLike, ArrayLike, ArrayLike]
    #: One impulse: (epoch, dv [m/s], "GCRF" or "RTN").
    Impulse = tuple[DatetimeLike, ArrayLike, Frame | str]

__all__ = ["ForceModel", "Drag", "SRP", "propagate"]

# WGS 84, for the test of a state inside the Earth.
_A, _B = WGS84.a, WGS84.b
# Harris-Priester's range [m].
_ATMOSPHERE_BOTTOM = 100e3

_STATUS = {
    1: "re-entry",
    2: "failed step (step size below the resolution of the time)",
    3: "failed step (non-finite state or acceleration)",
    4: "failed: too many steps",
}


def _positive(value, name, what="a finite number > 0"):
    try:
        x = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be {what}, got {value!r}") from None
    if not (math.isfinite(x) and x > 0):
        raise ValueError(f"{name} must be {what}, got {value!r}")
    return x


@dataclass(frozen=True)
class Drag:
    """Atmospheric drag on a cannonball: cross-section `area` [m^2], drag
    coefficient `cd`, `mass` [kg] (None: the initial state's), in the
    Harris-Priester atmosphere (mean solar activity, 100-1000 km, zero
    above) co-rotating with the Earth. `exponent` is that of cos(psi / 2) of
    the diurnal bulge: 2 for low inclinations, 6 for polar orbits.

    `area`, `cd`, `exponent` and a given `mass` must be finite and > 0: a
    value that is not a number raises TypeError, one out of range
    ValueError."""

    area: float
    cd: float = 2.2
    mass: float | None = None
    exponent: float = 4.0

    def __post_init__(self) -> None:
        _positive(self.area, "Drag area")
        _positive(self.cd, "Drag cd")
        _positive(self.exponent, "Drag exponent")
        if self.mass is not None:
            _positive(self.mass, "Drag mass")


@dataclass(frozen=True)
class SRP:
    """Solar radiation pressure on a cannonball: `area` [m^2], reflectivity
    coefficient `cr` (1 absorbing, 2 mirror), `mass` [kg] (None: the initial
    state's); 4.56e-6 N/m^2 at 1 au, scaled by the inverse square of the
    distance, times the visible fraction of the Sun's disc (conical shadow
    of a spherical Earth; the radii are `Sun.Re` and `Earth.Re` of
    `astrovelkin.bodies`).

    `area`, `cr` and a given `mass` must be finite and > 0: a value that is
    not a number raises TypeError, one out of range ValueError."""

    area: float
    cr: float = 1.3
    mass: float | None = None

    def __post_init__(self) -> None:
        _positive(self.area, "SRP area")
        _positive(self.cr, "SRP cr")
        if self.mass is not None:
            _positive(self.mass, "SRP mass")


class ForceModel:
    """The forces of a propagation.

    Parameters
    ----------
    gravity : (degree, order) or None, default (20, 20)
        The geopotential of `gravity_file` truncated there (unitless
        integers, 0 <= order <= degree), evaluated in ITRF;
        None: a point mass with the GM of `astrovelkin.bodies.Earth`.
    sun, moon : bool, default True
        The Sun and the Moon as third bodies (with the indirect term), where
        `astrovelkin.bodies.Sun.state` and `Moon.state` put them (DE421).
    drag : Drag or None
    srp : SRP or None
    relativity : bool, default False
        The Schwarzschild term of the relativistic correction.
    gravity_file : path or None
        An ICGEM file; None: the shipped EIGEN-6S (tide-free; its
        time-variable terms evaluated at the first output epoch).

    Raises
    ------
    TypeError
        For a `gravity` that is not a pair of integers or None, a `drag`
        that is not a Drag, an `srp` that is not an SRP.
    ValueError
        For a `gravity` without 0 <= order <= degree, or a degree beyond that
        of the file, and for a file that is not an ICGEM file (read here, so
        that a propagation does not fail on it later).
    OSError
        When `gravity_file` cannot be read.
    """

    def __init__(
        self,
        gravity: tuple[int, int] | None = (20, 20),
        sun: bool = True,
        moon: bool = True,
        drag: Drag | None = None,
        srp: SRP | None = None,
        relativity: bool = False,
        *,
        gravity_file: str | os.PathLike[str] | None = None,
    ) -> None:
        if isinstance(gravity, str):
            raise TypeError(f"gravity must be (degree, order) or None, got {gravity!r}")
        if gravity is not None:
            try:
                degree, order = (int(x) for x in gravity)
            except (TypeError, ValueError):
                raise TypeError(f"gravity must be (degree, order) or None, got {gravity!r}") from None
            if not (0 <= order <= degree) or any(int(x) != x for x in gravity):
                raise ValueError(f"gravity must be (degree, order) with 0 <= order <= degree, got {gravity!r}")
            gravity = (degree, order)
        if drag is not None and not isinstance(drag, Drag):
            raise TypeError(f"drag must be a Drag or None, got {type(drag).__name__}")
        if srp is not None and not isinstance(srp, SRP):
            raise TypeError(f"srp must be an SRP or None, got {type(srp).__name__}")
        self.gravity = gravity
        self.sun = bool(sun)
        self.moon = bool(moon)
        self.drag = drag
        self.srp = srp
        self.relativity = bool(relativity)
        self.gravity_file = gravity_file
        self._j2 = False
        # Tests of conserved quantities: the Earth turning uniformly about the GCRF pole.
        self._uniform_rotation = False
        if gravity is not None:  # fail now for a bad file or degree, not at the first propagation
            _gravity.read_icgem(gravity_file, gravity[0])

    @classmethod
    def two_body(cls) -> ForceModel:
        """A point mass with the GM of `astrovelkin.bodies.Earth`, nothing else."""
        return cls(gravity=None, sun=False, moon=False)

    @classmethod
    def j2(cls) -> ForceModel:
        """The Earth's GM and J2 (1.0826261738522e-3, with `Earth.Re`) only."""
        model = cls(gravity=None, sun=False, moon=False)
        model.gravity = (2, 0)
        model._j2 = True
        return model

    def __repr__(self) -> str:
        gravity = "J2" if self._j2 else self.gravity
        return (
            f"ForceModel(gravity={gravity!r}, sun={self.sun}, moon={self.moon}, drag={self.drag!r}, "
            f"srp={self.srp!r}, relativity={self.relativity})"
        )

    def _field(self, mjd):
        """(c, s, gm, radius, degree, order) of the geopotential, or Nones."""
        if self.gravity is None:
            return None, None, Earth.GM, Earth.Re, 0, 0
        if self._j2:
            c = np.zeros(_gravity.index(3, 0))
            c[0] = 1.0
            c[_gravity.index(2, 0)] = -_gravity.J2 / math.sqrt(5.0)
            return c, np.zeros_like(c), Earth.GM, Earth.Re, 2, 0
        degree, order = self.gravity
        g = _gravity.read_icgem(self.gravity_file, degree, mjd)
        return g.c, g.s, g.gm, g.radius, degree, order

    def _needs_tables(self):
        return self.gravity is not None or self.sun or self.moon or self.drag is not None or self.srp is not None


# -- inputs ----------------------------------------------------------------


def _one_state(value, name):
    """(epoch Time of one, r, v in GCRF, mass) of one initial state."""
    from astrovelkin.state import StateVector, StateVectorEphemeris

    if isinstance(value, StateVectorEphemeris):
        if value.size != 1:
            raise ValueError(f"{name} must be an ephemeris of one epoch, got {value.size} epochs")
        if value.frame is not GCRF:
            value = value.transform_to(GCRF)
        epoch, r, v, mass = value.epoch, value.r[0], value.v[0], float(value.mass[0])
    elif isinstance(value, StateVector):
        epoch, mass = Time(value.epoch), float(value.mass)
        r, v = value.r, value.v
        if value.frame is not GCRF:
            r, v = value.frame.transform_to(GCRF, epoch, r.reshape(1, 3), v.reshape(1, 3))
            r, v = r[0], v[0]
    elif isinstance(value, tuple) and len(value) == 3:
        rec = StateVector(*value)
        return _one_state(rec, name)
    else:
        raise TypeError(
            f"{name} must be a StateVectorEphemeris of one epoch, a StateVector or (epoch, r, v), "
            f"got {type(value).__name__}"
        )
    r, v = np.array(r, dtype=np.float64), np.array(v, dtype=np.float64)
    if not (np.isfinite(r).all() and np.isfinite(v).all()):
        raise ValueError(f"{name} holds NaN or infinite values")
    if (r[0] ** 2 + r[1] ** 2) / _A**2 + r[2] ** 2 / _B**2 < 1.0:
        hint = " (given in km? positions are in metres)" if np.linalg.norm(r) < 1e5 else ""
        raise ValueError(f"{name}: the position {r.tolist()} m is inside the Earth{hint}")
    epoch = Time(epoch.int64.reshape(1).view("datetime64[ns]"))
    return epoch, r, v, mass


def _impulses(value, name):
    """Rows (epoch Time, dv, rtn flag) of an impulse sequence."""
    if not isinstance(value, Sequence) or isinstance(value, str):
        raise TypeError(f"{name} must be a sequence of (epoch, dv, frame), got {type(value).__name__}")
    rows = []
    for k, item in enumerate(value):
        try:
            epoch, dv, frame = item
        except (TypeError, ValueError):
            raise TypeError(f"{name}[{k}] must be (epoch, dv, frame), got {item!r}") from None
        frame_name = frame.name if isinstance(frame, Frame) else str(frame).strip().upper()
        if frame_name not in ("GCRF", "RTN"):
            raise ValueError(f"{name}[{k}]: the frame must be 'GCRF' or 'RTN', got {frame!r}")
        dv = np.asarray(dv, dtype=np.float64).reshape(-1)
        if dv.shape != (3,) or not np.isfinite(dv).all():
            raise ValueError(f"{name}[{k}]: dv must be 3 finite numbers [m/s], got {item[1]!r}")
        epoch = Time(epoch)
        if epoch.size != 1:
            raise ValueError(f"{name}[{k}]: the epoch must be one epoch")
        rows.append((epoch, dv, frame_name == "RTN"))
    return rows


def _seconds(ns):
    """Differences of int64 nanoseconds in seconds, whole seconds and the
    rest converted apart (exact to the nanosecond at any length)."""
    ns = np.asarray(ns, dtype=np.int64)
    whole = ns // 1_000_000_000
    return whole.astype(np.float64) + (ns - whole * 1_000_000_000) / 1e9


def _status(code, stop_epoch, min_altitude):
    if code == 0:
        return "complete"
    when = np.ravel(stop_epoch.isot())[0]
    if code == 1:
        return f"re-entry: below {min_altitude / 1e3:g} km at {when}"
    return f"{_STATUS[code]} at {when}"


# -- propagate ---------------------------------------------------------------


@overload
def propagate(
    initial: InitialState,
    epochs: DatetimeLike,
    model: ForceModel | None = None,
    *,
    rtol: float = 1e-10,
    atol: float = 1e-4,
    impulses: Sequence[Impulse] = (),
    step: float | None = None,
    min_altitude: float | None = None,
    frame: Frame | str = GCRF,
    earth_orientation: EarthOrientation | None = None,
) -> StateVectorEphemeris: ...
@overload
def propagate(
    initial: list[InitialState],
    epochs: DatetimeLike,
    model: ForceModel | None = None,
    *,
    rtol: float = 1e-10,
    atol: float = 1e-4,
    impulses: Sequence[Sequence[Impulse]] = (),
    step: float | None = None,
    min_altitude: float | None = None,
    frame: Frame | str = GCRF,
    earth_orientation: EarthOrientation | None = None,
) -> list[StateVectorEphemeris]: ...
def propagate(
    initial: InitialState | list[InitialState],
    epochs: DatetimeLike,
    model: ForceModel | None = None,
    *,
    rtol: float = 1e-10,
    atol: float = 1e-4,
    impulses: Sequence[Impulse] | Sequence[Sequence[Impulse]] = (),
    step: float | None = None,
    min_altitude: float | None = None,
    frame: Frame | str = GCRF,
    earth_orientation: EarthOrientation | None = None,
) -> StateVectorEphemeris | list[StateVectorEphemeris]:
    """Propagates states to `epochs` by numerical integration.

    Parameters
    ----------
    initial : StateVectorEphemeris of one epoch, StateVector, (epoch, r, v), or a list of these
        The initial state (any frame; GCRF [m, m/s] for the tuple). A list
        gives a list of results, one per state, propagated in parallel on
        the package's threads (`astrovelkin.set_num_threads`), identical bit
        for bit for any thread count.
    epochs : Time or anything `Time` reads
        Output epochs, ascending, before or after the initial epoch (the
        integration runs from the initial epoch both ways); output states come
        from the integrator's dense output and never shorten its steps.
    model : ForceModel, default ForceModel() (EIGEN-6S 20x20, the Sun and the Moon)
    rtol, atol : float > 0
        Tolerances of the adaptive steps, relative and absolute (m and m/s
        alike) per component.
    impulses : sequence of (epoch, dv, frame)
        Impulsive manoeuvres: dv [m/s] in "GCRF" or in "RTN" (radial,
        along-track, normal of the state at the epoch). The integration stops
        and restarts at each; an output at an impulse's epoch holds the state
        after it. With a list of initial states: a list of such sequences,
        one per state.
    step : float > 0 or None
        A fixed step [s] instead of the adaptive ones (for reproducible
        comparisons; the tolerances are then unused).
    min_altitude : float or None
        Geodetic height [m] below which a satellite has re-entered: its
        propagation stops there (default 100 km with drag, the bottom of
        the atmosphere model, else 0).
    frame : Frame, default GCRF
        Frame of the results.
    earth_orientation : EarthOrientation or None
        The model of the Earth's orientation of this call (default: the
        module's, `astrovelkin.frames.set_earth_orientation`).

    Returns
    -------
    StateVectorEphemeris, or a list of them
        States at the epochs reached, with the initial mass. ``.status`` is
        "complete", or why and when the propagation stopped (re-entry, a
        failed step); such a result ends (or, backwards, begins) with the last
        state reached at its own epoch. The others' results are unaffected.

    Raises
    ------
    TypeError
        For an `initial` state, `model`, `impulses` entry or tolerance of
        the wrong type.
    ValueError
        For an initial state that is not finite, lies inside the Earth or
        holds more than one epoch; `epochs` not in ascending order; `rtol`,
        `atol` or `step` not finite and > 0; a NaN `min_altitude`, or one
        below 100 km with drag; impulses that are not (epoch, 3 finite
        numbers [m/s], "GCRF" or "RTN") or not one sequence per initial
        state; drag or SRP without a known mass; epochs `Time` refuses. A
        propagation that stops (re-entry, a failed step) raises nothing: its
        ``status`` says so.

    The integrator is Dormand-Prince 8(5,3) in native code, on TT; see
    `astrovelkin.propagation` for the force models.
    """
    from astrovelkin.state import StateVectorEphemeris

    model = ForceModel() if model is None else model
    if not isinstance(model, ForceModel):
        raise TypeError(f"model must be a ForceModel or None, got {type(model).__name__}")
    many = isinstance(initial, list)
    states = (
        [_one_state(x, f"initial[{k}]") for k, x in enumerate(initial)] if many else [_one_state(initial, "initial")]
    )
    if many:
        if isinstance(impulses, tuple) and len(impulses) == 0:
            impulses = [()] * len(states)
        if not isinstance(impulses, Sequence) or len(impulses) != len(states):
            raise ValueError(f"impulses must hold one sequence per initial state ({len(states)})")
        plans = [_impulses(x, f"impulses[{k}]") for k, x in enumerate(impulses)]
    else:
        plans = [_impulses(impulses, "impulses")]
    rtol = _positive(rtol, "rtol")
    atol = _positive(atol, "atol")
    fixed = 0.0 if step is None else _positive(step, "step")
    if not isinstance(frame, Frame):
        frame = Frame[frame]
    epochs = Time(epochs)
    if epochs.ndim != 1:
        epochs = Time(epochs.int64.reshape(-1).view("datetime64[ns]"))
    if epochs.size > 1 and (np.diff(epochs.int64) < 0).any():
        raise ValueError("epochs must be in ascending order")
    if min_altitude is None:
        min_altitude = _ATMOSPHERE_BOTTOM if model.drag is not None else 0.0
    min_altitude = float(min_altitude)
    if math.isnan(min_altitude):
        raise ValueError("min_altitude must be a height [m], got NaN")
    if model.drag is not None and min_altitude < _ATMOSPHERE_BOTTOM:
        raise ValueError(
            f"min_altitude {min_altitude:g} m is below the range of the atmosphere model (100 km to 1000 km)"
        )

    # Times [s] from each satellite's epoch (TAI = TT elapsed), from exact
    # differences of TAI nanoseconds; the satellites' epochs and the span of
    # everything in seconds from the tables' ORIGIN.
    n = len(states)
    origin_ns = int(_tables.ORIGIN._tai_ns()[0])
    sat_ns = Time(np.array([int(s[0].int64[0]) for s in states], dtype=np.int64).view("datetime64[ns]"))._tai_ns()
    out_ns = epochs._tai_ns()
    times = _seconds(out_ns[None, :] - sat_ns[:, None])
    sat_rows, y0 = np.zeros((n, 3)), np.zeros((n, 6))
    sat_rows[:, 0] = _seconds(sat_ns - origin_ns)
    impulse_rows = []
    span = [sat_rows[:, 0], *(sat_rows[:, 0] + times[:, k] for k in (0, -1) if epochs.size)]
    for i, ((_, r, v, mass), plan) in enumerate(zip(states, plans, strict=True)):
        if plan:
            moments = _seconds(np.array([int(e._tai_ns()[0]) for e, _, _ in plan], dtype=np.int64) - sat_ns[i])
            impulse_rows += [(t_i, *dv, float(rtn)) for t_i, (_, dv, rtn) in zip(moments, plan, strict=True)]
            span.append(sat_rows[i, 0] + moments)
        y0[i, :3], y0[i, 3:] = r, v
        for col, force, coeff in ((1, model.drag, "cd"), (2, model.srp, "cr")):
            if force is not None:
                m = force.mass if force.mass is not None else mass
                if not (m > 0):
                    which = f"initial[{i}]" if many else "initial"
                    raise ValueError(f"{which}: its mass is unknown; give the mass of the {type(force).__name__}")
                sat_rows[i, col] = getattr(force, coeff) * force.area / m
    everything = np.concatenate(span)
    lo, hi = float(everything.min()), float(everything.max())
    time_offsets = np.arange(n + 1, dtype=np.int64) * epochs.size
    impulse_offsets = np.zeros(n + 1, dtype=np.int64)
    impulse_offsets[1:] = np.cumsum([len(p) for p in plans])
    flat_times = np.ascontiguousarray(times.reshape(-1))
    impulse_array = np.array(impulse_rows, dtype=np.float64).reshape(-1, 5)

    if model._needs_tables():
        start, rotation, angle, sun, moon = _tables.span_tables(
            lo, hi, earth_orientation=earth_orientation, uniform_rotation=model._uniform_rotation
        )
    else:
        start, rotation, angle = 0.0, np.zeros((0, 9)), np.zeros(0)
        sun = moon = np.zeros((0, 3))
    # The field's time-variable terms at the first output epoch (the same for
    # every satellite of the call, and for any partition of them).
    c, s, gm, radius, degree, order = model._field(
        float(np.ravel((epochs if epochs.size else states[0][0]).mjd("tt"))[0])
    )
    flags = dict(
        sun=model.sun,
        moon=model.moon,
        drag=model.drag is not None,
        srp=model.srp is not None,
        relativity=model.relativity,
        gm_sun=Sun.GM,
        gm_moon=Moon.GM,
        sun_radius=Sun.Re,
        earth_radius=Earth.Re,
        ellipsoid_a=WGS84.a,
        ellipsoid_f=WGS84.f,
        bulge_exponent=model.drag.exponent if model.drag is not None else 4.0,
    )
    total = flat_times.size
    out = np.empty((total, 6))
    filled = np.zeros(total, dtype=np.uint8)
    status = np.zeros(n, dtype=np.int32)
    stop = np.zeros((n, 7))
    _platform._propagate(
        c,
        s,
        gm,
        radius,
        degree,
        order,
        Earth.GM,
        flags,
        np.array([start, _tables.NODE_STEP, _tables.ERA_RATE]),
        rotation,
        angle,
        sun,
        moon,
        y0,
        sat_rows,
        flat_times,
        time_offsets,
        impulse_array,
        impulse_offsets,
        np.array([rtol, atol, fixed, min_altitude, 1e8]),
        out,
        filled,
        status,
        stop,
    )

    results = []
    for i, (epoch, _, _, mass) in enumerate(states):
        a, b = time_offsets[i], time_offsets[i + 1]
        keep = filled[a:b].astype(bool)
        ns = epochs.int64[keep]
        rows = out[a:b][keep]
        stop_epoch = None
        if status[i] != 0:
            stop_epoch = epoch + float(stop[i, 0])
            # The last state reached, at its own epoch, in its place in time.
            at = np.searchsorted(ns, stop_epoch.int64[0])
            ns = np.insert(ns, at, stop_epoch.int64[0])
            rows = np.insert(rows, at, stop[i, 1:], axis=0)
        result = StateVectorEphemeris(
            Time(ns.view("datetime64[ns]")), rows[:, :3], rows[:, 3:], frame="GCRF", mass=mass
        )
        if frame is not GCRF:
            result = result.transform_to(frame)
        result.status = _status(int(status[i]), stop_epoch, min_altitude)
        results.append(result)
    return results if many else results[0]
