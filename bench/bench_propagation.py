"""propagate(): accuracy and speed against SciPy's solve_ivp(method="DOP853")
with a NumPy force function of the same model, and the geopotential against
a vectorised NumPy evaluation of the same recursion.

Rows:
- two-body over 10 days against exact Kepler (LEO e = 0.001, Molniya
  e = 0.74) at rtol = 1e-13, atol = 1e-9 and at looser tolerances: our
  largest position error [m] against SciPy's on the same case;
- one LEO day with the EIGEN-6S 20x20 field at rtol = 1e-10: our time
  against SciPy's with the NumPy field;
- the 70x70 acceleration of 10^5 positions against NumPy;
- 10^4 satellites for one day (20x20): all threads against one;
- the cost of one evaluation of each force (absolute, on one thread).

    .venv/bin/python bench/bench_propagation.py [--quick]
"""

import math

import _table
import numpy as np
from _table import Row
from scipy.integrate import solve_ivp

from astrovelkin import _platform
from astrovelkin.bodies import Earth
from astrovelkin.propagation import SRP, Drag, ForceModel, kepler, propagate, read_icgem
from astrovelkin.propagation import _tables as tables
from astrovelkin.state import StateVector
from astrovelkin.time import Time

T0 = Time("2024-03-01T00:00:00")


def orbit(sma, ecc, inc_deg):
    rp = sma * (1 - ecc)
    vp = math.sqrt(Earth.GM * (1 + ecc) / rp)
    i = math.radians(inc_deg)
    return StateVector(T0, [rp, 0, 0], [0, vp * math.cos(i), vp * math.sin(i)])


class NumpyField:
    """The normalised Cunningham recursion of native/core/propagation.cpp in
    NumPy, vectorised over positions (K x 3, body-fixed)."""

    def __init__(self, field, degree, order):
        self.f, self.n, self.m = field, degree, order
        idx = lambda n, m: n * (n + 1) // 2 + m  # noqa: E731
        self.idx = idx

    def __call__(self, r):
        f, top, mtop = self.f, self.n + 1, min(self.m + 1, self.n + 1)
        idx = self.idx
        r2 = np.einsum("ki,ki->k", r, r)
        rho = f.radius / r2
        x, y, z, q = r[:, 0] * rho, r[:, 1] * rho, r[:, 2] * rho, f.radius * rho
        size = idx(top + 1, 0)
        v = np.zeros((size, r.shape[0]))
        w = np.zeros((size, r.shape[0]))
        v[0] = f.radius / np.sqrt(r2)
        for m in range(mtop + 1):
            mm = idx(m, m)
            if m > 0:
                c = math.sqrt(3.0) if m == 1 else math.sqrt((2 * m + 1) / (2 * m))
                p = idx(m - 1, m - 1)
                v[mm], w[mm] = c * (x * v[p] - y * w[p]), c * (x * w[p] + y * v[p])
            for n in range(m + 1, top + 1):
                a = math.sqrt((2 * n + 1) * (2 * n - 1) / ((n - m) * (n + m)))
                i = idx(n, m)
                v[i], w[i] = a * z * v[idx(n - 1, m)], a * z * w[idx(n - 1, m)]
                if n >= m + 2:
                    b = math.sqrt((2 * n + 1) * (n + m - 1) * (n - m - 1) / ((2 * n - 3) * (n + m) * (n - m)))
                    v[i] -= b * q * v[idx(n - 2, m)]
                    w[i] -= b * q * w[idx(n - 2, m)]
        ax = np.zeros(r.shape[0])
        ay, az = np.zeros_like(ax), np.zeros_like(ax)
        for n in range(self.n + 1):
            k = (2 * n + 1) / (2 * n + 3)
            for m in range(min(n, self.m) + 1):
                i, j = idx(n, m), idx(n + 1, m)
                c, s = f.c[i], f.s[i]
                up = math.sqrt((0.5 if m == 0 else 1.0) * k * (n + m + 1) * (n + m + 2))
                same = math.sqrt(k * (n + m + 1) * (n - m + 1))
                if m == 0:
                    ax -= up * c * v[j + 1]
                    ay -= up * c * w[j + 1]
                else:
                    down = math.sqrt((2.0 if m == 1 else 1.0) * k * (n - m + 1) * (n - m + 2))
                    ax += 0.5 * (up * (-c * v[j + 1] - s * w[j + 1]) + down * (c * v[j - 1] + s * w[j - 1]))
                    ay += 0.5 * (up * (-c * w[j + 1] + s * v[j + 1]) + down * (-c * w[j - 1] + s * v[j - 1]))
                az += same * (-c * v[j] - s * w[j])
        return (f.gm / f.radius**2) * np.stack([ax, ay, az], axis=1)


def scipy_two_body(initial, dt, rtol, atol):
    def f(t, y):
        r = y[:3]
        return np.concatenate([y[3:], -Earth.GM * r / np.dot(r, r) ** 1.5])

    y0 = np.concatenate([initial.r, initial.v])
    return solve_ivp(f, (0, dt[-1]), y0, method="DOP853", rtol=rtol, atol=atol, t_eval=dt).y[:3].T


def accuracy_rows(quick):
    days = 2 if quick else 10
    epochs = T0 + np.linspace(0.0, days * 86400.0, 241)
    dt = epochs.tai_seconds_since(T0)
    cases = [("LEO e 0.001", orbit(Earth.Re + 600e3, 0.001, 51.6)), ("Molniya e 0.74", orbit(26554e3, 0.74, 63.4))]
    for name, initial in cases:
        exact = kepler(initial, epochs).r
        for rtol, atol in ((1e-13, 1e-9), (1e-11, 1e-7), (1e-9, 1e-5)):
            ours = propagate(initial, epochs, ForceModel.two_body(), rtol=rtol, atol=atol).r
            peer = scipy_two_body(initial, dt, rtol, atol)
            yield Row(
                f"two-body {days} d {name}, rtol {rtol:g}: max error",
                epochs.size,
                float(np.abs(ours - exact).max()),
                float(np.abs(peer - exact).max()),
                1.0,
                "SciPy DOP853",
                unit="m",
            )


def speed_rows(quick):
    initial = orbit(Earth.Re + 500e3, 0.001, 97.4)
    day = 21600.0 if quick else 86400.0
    epochs = T0 + np.arange(0.0, day + 1, 60.0)
    model = ForceModel(gravity=(20, 20), sun=False, moon=False)
    ours = _table.best(lambda: propagate(initial, epochs, model), repeat=5)
    field = read_icgem(degree=20)
    numpy_field = NumpyField(field, 20, 20)
    # The same model for SciPy: the rotation of the same node tables,
    # interpolated linearly per call (cheaper than ours, not dearer).
    offset = float(T0.tai_seconds_since(tables.ORIGIN))
    start, rotation, angle, _, _ = tables.span_tables(offset, offset + day)
    grid = start - offset + tables.NODE_STEP * np.arange(angle.size)  # [s] from T0

    def f(t, y):
        theta = np.interp(t, grid, angle)
        p = np.array([np.interp(t, grid, rotation[:, k]) for k in range(9)]).reshape(3, 3)
        c, s = math.cos(theta), math.sin(theta)
        m = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]]) @ p
        a = m.T @ numpy_field((m @ y[:3])[None, :])[0]
        return np.concatenate([y[3:], a])

    dt = epochs.tai_seconds_since(T0)
    y0 = np.concatenate([initial.r, initial.v])
    peer = _table.best(lambda: solve_ivp(f, (0, day), y0, method="DOP853", rtol=1e-10, atol=1e-4, t_eval=dt), repeat=1)
    yield Row(f"LEO {day / 3600:g} h, 20x20, rtol 1e-10", epochs.size, ours, peer, 0.05, "solve_ivp DOP853 + NumPy")

    n = 10**4 if quick else 10**5
    big = read_icgem(degree=70)
    rng = np.random.default_rng(3)
    d = rng.normal(size=(n, 3))
    r = np.ascontiguousarray(d / np.linalg.norm(d, axis=1)[:, None] * rng.uniform(6.6e6, 4.3e7, (n, 1)))
    out = np.empty_like(r)
    ours = _table.best(lambda: _platform._geopotential_acceleration(big.c, big.s, big.gm, big.radius, 70, 70, r, out))
    peer_field = NumpyField(big, 70, 70)
    peer = _table.best(lambda: peer_field(r), repeat=2)
    yield Row("geopotential 70x70 acceleration", n, ours, peer, 0.1, "NumPy recursion")

    count = 500 if quick else 10**4
    many = [orbit(Earth.Re + 500e3 + 20.0 * k, 0.001, 97.4) for k in range(count)]
    ends = T0 + np.array([0.0, 86400.0])
    yield _table.scaling_rows(f"{count} LEO days, 20x20", count, lambda: propagate(many, ends, model), repeat=1)


def cost_rows(quick):
    """The cost of one evaluation of each force: a LEO day in fixed steps of
    10 s (12 evaluations a step) on one thread, less the same with two-body
    motion alone (whose row is the integrator's whole cost per evaluation)."""
    initial = orbit(Earth.Re + 500e3, 0.001, 51.6)
    initial = StateVector(T0, initial.r, initial.v, mass=100.0)
    day = 21600.0 if quick else 86400.0
    ends = T0 + np.array([0.0, day])
    evaluations = 12 * day / 10.0
    bare = dict(gravity=None, sun=False, moon=False)
    relativity = ForceModel.two_body()
    relativity.relativity = True
    models = [
        ("J2", ForceModel.j2()),
        ("EIGEN-6S 20x20", ForceModel(gravity=(20, 20), sun=False, moon=False)),
        ("EIGEN-6S 70x70", ForceModel(gravity=(70, 70), sun=False, moon=False)),
        ("Sun and Moon", ForceModel(gravity=None)),
        ("drag (Harris-Priester)", ForceModel(**bare, drag=Drag(area=1.0))),
        ("SRP (conical shadow)", ForceModel(**bare, srp=SRP(area=1.0))),
        ("relativity", relativity),
    ]

    def run(model):
        return _table.one_thread(lambda: _table.best(lambda: propagate(initial, ends, model, step=10.0)))

    base = run(ForceModel.two_body())
    yield Row("one evaluation: two-body and the integrator", int(evaluations), base / evaluations, None, None)
    for name, model in models:
        yield Row(f"one evaluation: {name}", int(evaluations), (run(model) - base) / evaluations, None, None)


def rows(quick):
    yield from accuracy_rows(quick)
    yield from speed_rows(quick)
    yield from cost_rows(quick)


if __name__ == "__main__":
    _table.main(rows)
