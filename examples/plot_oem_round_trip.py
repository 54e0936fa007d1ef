"""
OEM round trip
==============

An ephemeris written to a CCSDS Orbit Ephemeris Message (KVN) and read
back. OEM files hold km and km/s with a fixed number of digits; the plot
shows what the round trip changes in the positions.
"""

import pathlib
import tempfile

import matplotlib.pyplot as plt
import numpy as np

from astrovelkin import COEEphemeris, load, save

minutes = np.arange(0, 200, 1.0)
epochs = np.datetime64("2024-03-01T00:00", "ns") + (minutes * 60e9).astype("timedelta64[ns]")
sv = COEEphemeris(epochs, sma=7.0e6, ecc=0.01, inc=1.0, raa=0.5, arp=0.2, mea=np.radians(minutes * 3.6)).to_sv()

path = pathlib.Path(tempfile.mkdtemp()) / "orbit.oem"
save(sv, path)
print("\n".join(path.read_text().splitlines()[:14]))
back = load(path)

fig, ax = plt.subplots(figsize=(8, 4), layout="constrained")
ax.plot(minutes, np.linalg.norm(back.r - sv.r, axis=1) * 1e3)
ax.set_xlabel("Time since the first epoch [min]")
ax.set_ylabel("|r(read) - r(written)| [mm]")
ax.set_title("Position change of a KVN round trip")
ax.grid(True, alpha=0.3)
