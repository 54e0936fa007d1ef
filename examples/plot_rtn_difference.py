"""
RTN difference of two orbits
============================

Two orbits whose semi-major axes differ by 100 m drift apart along the
track. The difference of their positions is expressed in the radial,
transverse and normal directions (RTN) of the first.
"""

import matplotlib.pyplot as plt
import numpy as np

from astrovelkin import COEEphemeris

minutes = np.arange(0, 600, 2.0)
epochs = np.datetime64("2024-03-01T00:00", "ns") + (minutes * 60e9).astype("timedelta64[ns]")
common = dict(ecc=0.001, inc=np.radians(51.6), raa=0.0, arp=0.0, tra=0.0)
chief = COEEphemeris(epochs[:1], sma=7.0e6, **common).to_sv()
deputy = COEEphemeris(epochs[:1], sma=7.0e6 + 100.0, **common).to_sv()


def kepler(sv, epochs):
    """The Keplerian motion of a one-state ephemeris at `epochs`."""
    coe = sv.to_coe()
    seconds = (epochs - epochs[0]) / np.timedelta64(1, "s")
    mean = coe.mea[0] + coe.mnm[0] * seconds
    return COEEphemeris(
        epochs,
        sma=coe.sma[0],
        ecc=coe.ecc[0],
        inc=coe.inc[0],
        raa=coe.raa[0],
        arp=coe.arp[0],
        mea=np.mod(mean, 2 * np.pi),
    ).to_sv()


a, b = kepler(chief, epochs), kepler(deputy, epochs)
radial = a.r / np.linalg.norm(a.r, axis=1, keepdims=True)
normal = np.cross(a.r, a.v)
normal /= np.linalg.norm(normal, axis=1, keepdims=True)
transverse = np.cross(normal, radial)
d = b.r - a.r
rtn = np.column_stack([(d * radial).sum(1), (d * transverse).sum(1), (d * normal).sum(1)])

fig, ax = plt.subplots(figsize=(8, 4), layout="constrained")
for k, label in enumerate(["radial", "transverse", "normal"]):
    ax.plot(minutes, rtn[:, k] / 1e3, label=label)
ax.set_xlabel("Time since the first epoch [min]")
ax.set_ylabel("Difference [km]")
ax.set_title("Deputy minus chief, in the chief's RTN directions")
ax.legend()
ax.grid(True, alpha=0.3)
