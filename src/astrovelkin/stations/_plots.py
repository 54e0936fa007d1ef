"""Plots of a station's view: the sky plot of passes (polar azimuth /
elevation, north up, east to the right as seen from below the sky) and the
elevation over a time span with the passes shaded. Both return the
Matplotlib Figure; they draw into `ax` when one is given."""

from __future__ import annotations

import numpy as np
import pandas as pd

from astrovelkin.time.time import Time
from astrovelkin.utils._roots import hermite_degree

__all__ = ["sky_plot", "elevation_plot"]

_STEP = np.timedelta64(10, "s")  # track sampling inside a pass


def _axes(ax, polar):
    if ax is not None:
        return ax.figure, ax
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(7.5, 6.4) if polar else (9.0, 4.0), layout="constrained")
    return fig, fig.add_subplot(projection="polar" if polar else None)


def _station_index(station, name, who):
    if name is None:
        if len(station) != 1:
            raise ValueError(f"{who}: give `station_name` to choose one of {len(station)} stations")
        return 0
    if name not in station.names:
        raise ValueError(f"{who}: unknown station_name {name!r}; the stations are {', '.join(station.names)}")
    return station.names.index(name)


def sky_plot(station, eph, min_elevation=0.0, *, station_name=None, ax=None):
    """The tracks of the passes of `eph` over one station (`station_name`
    for a Station of many) on a polar azimuth/elevation plot, each labelled
    with its rise time (UTC)."""
    who = "Station.sky_plot"
    s = _station_index(station, station_name, who)
    table = station.passes(eph, min_elevation)
    table = table[table.station == station.names[s]]
    fig, ax = _axes(ax, polar=True)
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(-1)
    first, last = eph.epoch[0].datetime64, eph.epoch[-1].datetime64
    for row in table.itertuples():
        start = first if pd.isna(row.rise) else row.rise.to_datetime64()
        end = last if pd.isna(row.set) else row.set.to_datetime64()
        t = np.append(np.arange(start, end, _STEP), end)
        aer = station.aer(eph.interpolate(Time(t), method="hermite", degree=hermite_degree(len(eph))), as_frame=False)
        aer = aer[s] if station.many else aer
        label = "…" if pd.isna(row.rise) else row.rise.strftime("%H:%M")
        ax.plot(aer["az"], 90.0 - np.degrees(aer["el"]), label=label)
    if np.ndim(min_elevation) == 0 and min_elevation > 0:
        ring = np.linspace(0.0, 2 * np.pi, 361)
        ax.plot(ring, np.full(ring.size, 90.0 - np.degrees(min_elevation)), color="0.4", lw=0.8, ls="--")
    ax.set_rlim(0.0, 90.0)
    # Rings of elevation; the horizon is the outer circle.
    ax.set_rticks([30, 60], labels=["el 60°", "el 30°"])
    ax.set_rlabel_position(112.5)
    ax.set_title(f"Passes over {station.names[s]} (azimuth from north, clockwise)")
    if len(table):
        ax.legend(loc="upper left", bbox_to_anchor=(1.05, 1.0), fontsize="small", title="rise (UTC)")
    return fig


def elevation_plot(station, eph, min_elevation=0.0, *, station_name=None, ax=None):
    """The elevation [deg] of `eph` from one station over the span of the
    ephemeris, the mask (a fixed angle) drawn as a line and the passes above
    it shaded."""
    who = "Station.elevation_plot"
    s = _station_index(station, station_name, who)
    table = station.passes(eph, min_elevation)
    table = table[table.station == station.names[s]]
    aer = station.aer(eph, as_frame=False)
    aer = aer[s] if station.many else aer
    fig, ax = _axes(ax, polar=False)
    t = eph.epoch.datetime64
    ax.plot(t, np.degrees(aer["el"]), lw=1.0, color="C0", label="elevation")
    if np.ndim(min_elevation) == 0:
        ax.axhline(np.degrees(min_elevation), color="0.4", lw=0.8, ls="--", label="mask")
    for k, row in enumerate(table.itertuples()):
        start = t[0] if pd.isna(row.rise) else row.rise
        end = t[-1] if pd.isna(row.set) else row.set
        ax.axvspan(start, end, color="C1", alpha=0.3, lw=0, label="passes" if k == 0 else None)
    ax.set_ylim(-90.0, 90.0)
    ax.set_ylabel("Elevation [deg]")
    ax.set_xlabel("UTC")
    ax.set_title(f"Elevation from {station.names[s]}: {len(table)} passes")
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
    fig.autofmt_xdate()
    return fig
