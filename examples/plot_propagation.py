"""
Propagation with force models
=============================

A satellite at 500 km propagated for a day by ``propagate`` under
force models that add one force at a time, and the change in position that
each force brings over the day: kilometres for the terms of the
geopotential beyond J2 (EIGEN-6S to degree and order 20) and for drag on a
2 m^2, 500 kg cannonball, tens of metres for the Sun and the Moon, metres
for solar radiation pressure and for relativity.
"""

import matplotlib.pyplot as plt
import numpy as np

from astrovelkin.bodies import Earth
from astrovelkin.propagation import SRP, Drag, ForceModel, propagate
from astrovelkin.time import Time

t0 = Time("2024-03-01T00:00:00")
a = Earth.Re + 500e3
speed, inc = np.sqrt(Earth.GM / a), np.radians(51.6)
state = (t0, [a, 0.0, 0.0], [0.0, speed * np.cos(inc), speed * np.sin(inc)])
hours = np.arange(0.0, 24.01, 0.25)
epochs = t0 + hours * 3600.0

drag, srp = Drag(area=2.0, cd=2.2, mass=500.0), SRP(area=2.0, cr=1.3, mass=500.0)
# Each model adds one force to the one before it.
models = {
    "J2 only": ForceModel.j2(),
    "20 x 20 geopotential": ForceModel(gravity=(20, 20), sun=False, moon=False),
    "+ the Sun and the Moon": ForceModel(gravity=(20, 20)),
    "+ drag": ForceModel(gravity=(20, 20), drag=drag),
    "+ radiation pressure": ForceModel(gravity=(20, 20), drag=drag, srp=srp),
    "+ relativity": ForceModel(gravity=(20, 20), drag=drag, srp=srp, relativity=True),
}
results = {label: propagate(state, epochs, model) for label, model in models.items()}

fig, ax = plt.subplots(figsize=(8, 4.5), layout="constrained")
labels = list(results)
for before, label in zip(labels[:-1], labels[1:], strict=True):
    gap = np.linalg.norm(results[label].r - results[before].r, axis=1)
    ax.semilogy(hours[1:], gap[1:], label=label if label[0] == "+" else f"{label} (after J2)")
ax.set_xlabel("Hours after the initial epoch")
ax.set_ylabel("Position change [m]")
ax.set_title("What each force adds over a day at 500 km")
ax.legend()
ax.grid(True, which="both", alpha=0.3)
print({label: eph.status for label, eph in results.items()})
