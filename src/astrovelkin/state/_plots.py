"""plot() of the three ephemeris classes: stacked Matplotlib subplots sharing
the time axis, markers only, in operational (km, deg, hour) or SI units.

The functions are attached to the classes of `astrovelkin.state.ephemeris`
as `_members` lists them, at the end of its import. Every series
is read through its property and divided by a unit constant into a new array,
so the stored arrays are never touched. `pyplot` is looked up in the
ephemeris module's namespace at each call, so a replacement made there is
honoured.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy

from astrovelkin.state._figures import panels
from astrovelkin.units import units as _units

if TYPE_CHECKING:
    from collections.abc import Iterator, Sequence

    from matplotlib.axes import Axes
    from matplotlib.figure import Figure


# The ephemeris module (given as _members.RECEIVED says).
_module = None

# Tick spacing (days) -> date format of the time axis. The automatic date
# formatter uses the smallest key not below the spacing: spacings up to an
# hour show date and time, up to 30 days the date, up to a year the year alone.
_DATE_TIME = "%d/%b/%Y %H:%M:%S"
_SCALED = (
    (365.0, "%Y"),
    (30.0, "%d/%b/%Y"),
    (1.0, "%d/%b/%Y"),
    (1.0 / 24.0, _DATE_TIME),
    (1.0 / 1440.0, _DATE_TIME),
    (1.0 / 86400.0, _DATE_TIME),
    (1.1574074074074074e-11, _DATE_TIME),  # one microsecond
)

# Given by the native module (see _members.RECEIVED): the "Argument '...' has
# incorrect type" check, worded as the native checks word it.
_check_arg_type = None


class _Units:
    """Display units: divisors (the size of the unit in SI) and their texts.
    "op" gives km, deg and hour; any other text SI."""

    def __init__(self, op: bool):
        if op:
            self.length, self.angle, self.time = _units.km, _units.deg, _units.hour
            self.length_str, self.angle_str, self.time_str = "km", "deg", "hour"
        else:
            self.length, self.angle, self.time = _units.m, _units.rad, _units.s
            self.length_str, self.angle_str, self.time_str = "m", "rad", "sec"
        self.length, self.angle, self.time = float(self.length), float(self.angle), float(self.time)


# Series longer than this are drawn with pixel markers: every point still
# drawn, each as one pixel, which Agg stamps about five times faster than the
# small circles of "." (measured: 0.17 s against 0.85 s per series of 10^6
# points). That many points merge into curves at any screen resolution,
# where "." would only thicken them. Such series are also rasterised: a
# vector file (PDF, SVG) gets one image of them at the figure's resolution
# instead of a million marker operators; raster output is the same pixels.
_DENSE = 20_000


def _points(ax, x, y, label=None, color=None):
    """One artist for the series y against the epochs x."""
    kwargs = {}
    if label is not None:
        kwargs["label"] = label
    if color is not None:
        kwargs["color"] = color
    if len(y) > _DENSE:
        ax.plot(x, y, ",", rasterized=True, **kwargs)
    else:
        ax.plot(x, y, ".", **kwargs)


def _titles(ax, title: str, ylabel: str) -> None:
    ax.set_title(title)
    ax.set_ylabel(ylabel)


def _values_label(unit_text: str) -> str:
    return f"Values [{unit_text}]"


# Default height per panel and for the figure title and time axis [inches]:
# room for a panel's title, tick labels and a few lines at the default DPI.
_PANEL_HEIGHT = 1.45
_FIGURE_MARGIN = 1.2


def _rc_figsize():
    width, height = _module.pyplot.rcParams["figure.figsize"]
    return float(width), float(height)


class _Plot:
    """A figure being drawn: the steps shared by the three plots, in their
    order. `self` (an instance of `cls`: a method reached through the class
    may be handed any object) and `units` are checked before anything is
    drawn; then the x data (the epochs as datetime64, the same array for
    every series); n_series subplots (plus one for the mass when `plot_mass`
    is true) sharing x; the mass subplot, last, drawn first (kilograms, never
    converted).

    The subplots are a new figure with constrained layout, `figsize` inches
    (by default Matplotlib's width and a height that gives every panel room
    for its title and tick labels), or the caller's `axes`, checked before
    anything is drawn."""

    def __init__(self, eph, cls, units, plot_mass, n_series: int, figsize=None, axes=None):
        _check_arg_type(eph, cls, "self")
        _check_arg_type(units, str, "units", True)
        self.op = units == "op"
        self.units = _Units(self.op)
        self.x = eph.epoch.datetime64
        self.pyplot = _module.pyplot
        with_mass = bool(plot_mass)
        self.n_axes = n_series + (1 if with_mass else 0)
        self.own_figure = axes is None
        if axes is None and figsize is None:
            width, height = _rc_figsize()
            figsize = (width, max(height, _PANEL_HEIGHT * self.n_axes + _FIGURE_MARGIN))
        self.figure, self.axes = panels(self.n_axes, figsize=figsize, axes=axes, pyplot=self.pyplot)
        if with_mass:
            ax = self.axes[self.n_axes - 1]
            _points(ax, self.x, eph.mass)
            _titles(ax, "Mass", "Values [kg]")

    def finish(self, title: str, figure_legend: bool, show):
        # The time axis, on the last subplot.
        ax = self.axes[self.n_axes - 1]
        ax.set_xlabel("Epoch")
        ax.xaxis.get_major_formatter().scaled = dict(_SCALED)
        if self.own_figure:
            self.figure.autofmt_xdate()
        else:
            # Only the axes drawn into: autofmt_xdate would hide the tick
            # labels of every other axes of the caller's figure.
            for label in ax.get_xticklabels():
                label.set_rotation(30)
                label.set_horizontalalignment("right")
        if figure_legend:
            # Under constrained layout a legend "outside" gets room of its own
            # below the panels instead of covering the last one.
            constrained = type(self.figure.get_layout_engine()).__name__ == "ConstrainedLayoutEngine"
            self.figure.legend(ncol=4, loc="outside lower center" if constrained else "lower center")
        self.figure.suptitle(title)
        if show:
            self.pyplot.show()
        return self.figure, self.axes

    def panels(self, eph, panels) -> None:
        """One subplot per panel (title, unit, unit suffix, lines): series read
        through properties of the ephemeris, each divided by the panel's unit;
        a legend when the series are labelled."""
        for i, (title, unit, suffix, lines) in enumerate(panels):
            ax = self.axes[i]
            labelled = False
            for prop, label in lines:
                y = getattr(eph, prop)
                if unit is not None:
                    y = y / getattr(self.units, unit)
                _points(ax, self.x, y, label)
                labelled = labelled or label is not None
            ylabel = "Values" if unit is None else _values_label(getattr(self.units, unit + "_str") + suffix)
            _titles(ax, title, ylabel)
            if labelled:
                # "best" tests every candidate place against every point:
                # seconds for a dense series; there the upper right corner.
                ax.legend(loc="upper right" if len(self.x) > _DENSE else "best")


def _norm(c):
    return numpy.sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])


def plot_statevector(
    self,
    units: str = "op",
    show: bool = False,
    plot_mass: bool = True,
    *,
    figsize: tuple[float, float] | None = None,
    axes: Sequence[Axes] | None = None,
) -> tuple[Figure, Iterator[Axes]]:
    """Positions, velocities (with their norms) and masses against the epochs,
    in km and km/s for units='op', in m and m/s for any other text. Returns
    Matplotlib's figure and axes; show=True calls pyplot.show().

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of the new figure (by default Matplotlib's width and a height with room
    for every panel), or `axes`, a sequence of Axes of one figure (one per
    panel, the mass last) to draw into. Raises TypeError for units that are
    not a str, for both figsize and axes, or axes that are not Axes;
    ValueError for another number of axes or a figsize out of range."""
    p = _Plot(self, _module.StateVectorEphemeris, units, plot_mass, 2, figsize, axes)
    r, v = self.r, self.v
    # New arrays, never views of the stored ones: the quotients in operational
    # units, otherwise copies.
    if p.op:
        km = float(_units.km)
        km_per_s = km / float(_units.s)
        rc = [r[:, j] / km for j in range(3)]
        vc = [v[:, j] / km_per_s for j in range(3)]
    else:
        rc = [r[:, j].copy() for j in range(3)]
        vc = [v[:, j].copy() for j in range(3)]

    ax = p.axes[0]
    for c, label in zip(rc, ("x", "y", "z"), strict=True):
        _points(ax, p.x, c, label)
    _points(ax, p.x, _norm(rc), "norm", "k")
    _titles(ax, "Position $\\boldsymbol{r}$", _values_label(p.units.length_str))

    ax = p.axes[1]
    for c in vc:
        _points(ax, p.x, c)
    _points(ax, p.x, _norm(vc), None, "k")
    _titles(ax, "Velocity $\\boldsymbol{v}$", _values_label(p.units.length_str + "/s"))

    return p.finish("Ephemeris", True, show)


_ELEMENT_PANELS = (
    ("Eccentricity --- $e$", None, "", (("ecc", None),)),
    (
        "Length Quantities",
        "length",
        "",
        (("sma", "Semimajor axis $a$"), ("pge", "Perigee Altitude"), ("apg", "Apogee Altitude")),
    ),
    (
        "Angular Quantities",
        "angle",
        "",
        (("inc", "Inclination $i$"), ("raa", "RAAN $\\Omega$"), ("arp", "Arg. of Perigee $\\omega$")),
    ),
    (
        "Anomalies",
        "angle",
        "",
        (("tra", "True Anomaly $\\nu$"), ("mea", "Mean Anomaly $M$"), ("eca", "Ecc. Anomaly $E$")),
    ),
    ("Orbital Period", "time", "", (("orp", None),)),
)


def plot_elements(
    self,
    units: str = "op",
    show: bool = False,
    plot_mass: bool = True,
    *,
    figsize: tuple[float, float] | None = None,
    axes: Sequence[Axes] | None = None,
) -> tuple[Figure, Iterator[Axes]]:
    """Eccentricity, lengths (sma, perigee and apogee altitudes), angles, anomalies,
    orbital period and masses against the epochs, in km, deg and hours for
    units='op', in m, rad and s for any other text. Returns Matplotlib's figure
    and axes; show=True calls pyplot.show().

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of the new figure (by default Matplotlib's width and a height with room
    for every panel), or `axes`, a sequence of Axes of one figure (one per
    panel, the mass last) to draw into. Raises TypeError for units that are
    not a str, for both figsize and axes, or axes that are not Axes;
    ValueError for another number of axes or a figsize out of range."""
    p = _Plot(self, _module.COEEphemeris, units, plot_mass, len(_ELEMENT_PANELS), figsize, axes)
    p.panels(self, _ELEMENT_PANELS)
    return p.finish("Osculating Classical Orbital Elements", False, show)


_GEODETIC_PANELS = (
    ("Longitude --- $\\lambda$", "angle", "", (("lon", None),)),
    ("Latitude --- $\\phi$", "angle", "", (("lat", None),)),
    ("Altitude --- $h$", "length", "", (("alt", None),)),
    ("Longitude rate --- $\\dot{\\lambda}$", "angle", "/s", (("lon_dot", None),)),
    ("Latitude rate --- $\\dot{\\phi}$", "angle", "/s", (("lat_dot", None),)),
    ("Altitude rate --- $\\dot{h}$", "length", "/s", (("alt_dot", None),)),
)


def plot_geodetic(
    self,
    units: str = "op",
    show: bool = False,
    plot_mass: bool = True,
    *,
    figsize: tuple[float, float] | None = None,
    axes: Sequence[Axes] | None = None,
) -> tuple[Figure, Iterator[Axes]]:
    """Longitude, latitude, altitude, their rates (per second) and masses against
    the epochs, in deg and km for units='op', in rad and m for any other text.
    Returns Matplotlib's figure and axes; show=True calls pyplot.show().

    Keyword-only: `figsize` (width, height) [inches], both finite and > 0,
    of the new figure (by default Matplotlib's width and a height with room
    for every panel), or `axes`, a sequence of Axes of one figure (one per
    panel, the mass last) to draw into. Raises TypeError for units that are
    not a str, for both figsize and axes, or axes that are not Axes;
    ValueError for another number of axes or a figsize out of range."""
    p = _Plot(self, _module.GeoStateEphemeris, units, plot_mass, len(_GEODETIC_PANELS), figsize, axes)
    p.panels(self, _GEODETIC_PANELS)
    return p.finish("Instantaneous Geodetic States", False, show)


_PLOTS = {
    "StateVectorEphemeris": plot_statevector,
    "COEEphemeris": plot_elements,
    "GeoStateEphemeris": plot_geodetic,
}
