"""The ground track: geodetic latitude against longitude, in degrees, over an
equirectangular grid of the whole Earth.

The track is broken where it crosses the antimeridian: the crossing point is
interpolated on both edges of the map, so no line is drawn across it.
Coastlines are drawn when cartopy happens to be installed and its Natural
Earth coastline file can be had; cartopy is never required.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from astrovelkin.mathtools.ellipsoid.ellipsoid import Ellipsoid

__all__ = ["ground_track", "track_lines"]


# The ephemeris module (given as _members.RECEIVED says): the pyplot of its
# namespace is used.
_module = None


def track_lines(lon_deg, lat_deg) -> tuple[np.ndarray, np.ndarray]:
    """Longitudes wrapped to [-180, 180) and latitudes [deg], with each
    antimeridian crossing replaced by a point on the edge, a NaN break and a
    point on the opposite edge (the latitude interpolated linearly in the
    unwrapped longitude). New arrays; NaN samples stay breaks."""
    lon = np.mod(np.asarray(lon_deg, dtype=np.float64) + 180.0, 360.0) - 180.0
    lat = np.asarray(lat_deg, dtype=np.float64)
    step = np.diff(lon)
    jumps = np.flatnonzero(np.abs(step) > 180.0)
    if jumps.size == 0:
        return lon, lat.copy()
    # Eastward across +180 the wrapped longitude drops by about 360.
    east = step[jumps] < 0
    travelled = np.where(east, step[jumps] + 360.0, step[jumps] - 360.0)
    edge = np.where(east, 180.0, -180.0)
    fraction = (edge - lon[jumps]) / travelled
    crossing = lat[jumps] + fraction * (lat[jumps + 1] - lat[jumps])
    inserts = np.stack([edge, np.full(jumps.size, np.nan), -edge], axis=1).ravel()
    inserts_lat = np.stack([crossing, np.full(jumps.size, np.nan), crossing], axis=1).ravel()
    at = np.repeat(jumps + 1, 3)
    return np.insert(lon, at, inserts), np.insert(lat, at, inserts_lat)


def _coastlines(ax) -> bool:
    """Draws the 1:110m Natural Earth coastlines when cartopy and its file are
    at hand; True when drawn. Without cartopy, or without the file (not
    downloaded and no network), the map has none; any other failure is
    cartopy's or ours and propagates."""
    try:
        from cartopy.io import shapereader
    except ImportError:
        return False
    try:
        path = shapereader.natural_earth(resolution="110m", category="physical", name="coastline")
    except OSError:  # no file and no way to fetch it (URLError is an OSError)
        return False
    for geometry in shapereader.Reader(path).geometries():
        for line in getattr(geometry, "geoms", [geometry]):
            x, y = line.xy
            ax.plot(np.asarray(x), np.asarray(y), color="0.55", linewidth=0.6, zorder=1)
    return True


def ground_track(geo, *, figsize=None, axes=None, show=False):
    """Draws the ground track of `geo` (a GeoStateEphemeris): latitude against
    longitude in degrees on a map of the whole Earth (equirectangular: both
    axes in degrees at one scale, lon in [-180, 180], lat in [-90, 90], a
    30-degree grid), the first state marked. Returns (figure, axes)."""
    from astrovelkin.state._figures import panels

    if _module is not None:
        pyplot = _module.pyplot
    else:
        from matplotlib import pyplot
    # A map is twice as wide as high: the default size fits it.
    if axes is None and figsize is None:
        figsize = (9.0, 5.0)
    figure, axes = panels(1, figsize=figsize, axes=axes, pyplot=pyplot)
    lon, lat = track_lines(np.degrees(geo.lon), np.degrees(geo.lat))
    _coastlines(axes)
    axes.plot(lon, lat, "-", color="C0", linewidth=1.2, zorder=2, label="track")
    if lon.size:
        axes.plot(lon[:1], lat[:1], "o", color="C3", zorder=3, label="start")
    axes.set_xlim(-180.0, 180.0)
    axes.set_ylim(-90.0, 90.0)
    axes.set_xticks(np.arange(-180.0, 181.0, 30.0))
    axes.set_yticks(np.arange(-90.0, 91.0, 30.0))
    axes.set_aspect("equal")
    axes.grid(True, color="0.85", linewidth=0.6)
    axes.set_xlabel("Longitude [deg]")
    axes.set_ylabel("Latitude [deg]")
    axes.set_title("Ground Track")
    axes.legend(loc="lower left", fontsize="small", framealpha=0.9)
    if show:
        pyplot.show()
    return figure, axes


def ground_track_geodetic(
    self, *, figsize: tuple[float, float] | None = None, axes: Axes | None = None, show: bool = False
) -> tuple[Figure, Axes]:
    """The ground track: geodetic latitude against longitude [deg] over an
    equirectangular map of the whole Earth (lon in [-180, 180], lat in
    [-90, 90], a 30-degree grid), broken where it crosses the antimeridian,
    the first state marked; coastlines when cartopy happens to be installed.

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of a new figure, or `axes` (one
    Matplotlib Axes) to draw into; show=True calls pyplot.show(). Returns
    (figure, axes). Raises TypeError for both figsize and axes, or an `axes`
    that is not an Axes."""
    return ground_track(self, figsize=figsize, axes=axes, show=show)


def ground_track_statevector(
    self,
    *,
    ell: Ellipsoid | None = None,
    figsize: tuple[float, float] | None = None,
    axes: Axes | None = None,
    show: bool = False,
) -> tuple[Figure, Axes]:
    """The ground track of the states through ``to_geostate()`` (ITRF, above
    `ell`, WGS84 by default): geodetic latitude against longitude [deg],
    lon in [-180, 180] and lat in [-90, 90]; see
    GeoStateEphemeris.ground_track.

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of a new figure, or `axes` (one Matplotlib Axes) to draw into;
    show=True calls pyplot.show(). Returns (figure, axes). Raises TypeError
    for an `ell` that is not an Ellipsoid, for both figsize and axes, or an
    `axes` that is not an Axes; ValueError for a figsize out of range."""
    geo = self.to_geostate() if ell is None else self.to_geostate(ell=ell)
    return ground_track(geo, figsize=figsize, axes=axes, show=show)
