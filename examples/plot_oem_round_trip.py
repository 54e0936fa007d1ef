"""
OEM round trip
==============

An ephemeris written to a CCSDS Orbit Ephemeris Message (KVN) and read
back. The file holds km and km/s as text, with the digits that bring each
float64 back: the positions return within a unit in the last place (a few
tenths of a nanometre at 7000 km), as the plot shows.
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
lines = path.read_text().splitlines()
print("\n".join(line for line in lines if not line.startswith("COMMENT"))[:1200])
back = load(path)

fig, ax = plt.subplots(figsize=(8, 4), layout="constrained")
ax.plot(minutes, np.linalg.norm(back.r - sv.r, axis=1) * 1e9)
ax.set_xlabel("Time since the first epoch [min]")
ax.set_ylabel("|r(read) - r(written)| [nm]")
ax.set_title("Position change of a KVN round trip")
ax.grid(True, alpha=0.3)
