// plot() of the three ephemeris classes: stacked Matplotlib subplots sharing
// the time axis, markers only, in operational (km, deg, hour) or SI units.
// Glue only: every series is read through its property and divided by a unit
// constant into a new array, so the stored arrays are never touched.
#include "support/args.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"

#include <initializer_list>
#include <memory>
#include <vector>
#include <string>

namespace astrovelkin::ephemeris {

namespace {

enum class Unit { none, length, angle, time };

// The display units: divisors (unit constants, the size of the unit in SI)
// and their texts. "op" gives km, deg and hour; any other text SI.
struct Units {
    double length, angle, time;
    const char *length_str, *angle_str, *time_str;

    explicit Units(bool op) {
        const Outside &o = outside();
        if (op) {
            length = o.unit.km, angle = o.unit.deg, time = o.unit.hour;
            length_str = "km", angle_str = "deg", time_str = "hour";
        } else {
            length = o.unit.m, angle = o.unit.rad, time = o.unit.s;
            length_str = "m", angle_str = "rad", time_str = "sec";
        }
    }
    double divisor(Unit u) const { return u == Unit::length ? length : u == Unit::angle ? angle : time; }
    const char *text(Unit u) const {
        return u == Unit::length ? length_str : u == Unit::angle ? angle_str : time_str;
    }
};

// A figure being drawn: the epochs as x data, the figure and its axes as
// pyplot.subplots returned them.
struct Plot {
    nb::object pyplot, x, figure, axes;
    bool op;  // operational units
    Units units;
    Py_ssize_t n_axes;

    nb::object ax(Py_ssize_t i) const { return axes[nb::int_(i)]; }
};

void points(nb::handle ax, nb::handle x, nb::handle y, const char *label = nullptr, const char *color = nullptr) {
    nb::dict kw;
    if (label) kw["label"] = label;
    if (color) kw["color"] = color;
    ax.attr("plot")(x, y, ".", **kw);
}

void titles(nb::handle ax, const char *title, const std::string &ylabel) {
    ax.attr("set_title")(title);
    ax.attr("set_ylabel")(ylabel);
}

std::string values_label(const std::string &unit_text) { return "Values [" + unit_text + "]"; }

// Steps shared by the three plots, in their order: `self` (an instance of
// `cls`: a method reached through the class may be handed any object) and
// `units` checked before anything is drawn; the x data (the epochs as
// datetime64); n_series subplots (plus one for the mass when `plot_mass` is
// true) sharing x; the mass subplot, last, drawn first (kilograms, never
// converted).
Plot begin_plot(nb::handle self, nb::handle cls, nb::handle units, nb::handle plot_mass, Py_ssize_t n_series) {
    check_stack(" while plotting");  // the properties read may be overridden
    check_self(self, cls);
    check_arg_type(units, (PyObject *) &PyUnicode_Type, "units", true);
    const bool op = units.equal(nb::str("op"));
    nb::object x = self.attr("epoch").attr("datetime64");
    nb::object pyplot = module_attr("pyplot");
    const bool with_mass = truth(plot_mass);
    const Py_ssize_t n_axes = n_series + (with_mass ? 1 : 0);
    std::vector<nb::object> fa = unpack_exactly(pyplot.attr("subplots")(n_axes, "sharex"_a = true), 2);
    Plot p{pyplot, x, fa[0], fa[1], op, Units(op), n_axes};
    if (with_mass) {
        nb::object ax = p.ax(n_axes - 1);
        points(ax, x, self.attr("mass"));
        titles(ax, "Mass", "Values [kg]");
    }
    return p;
}

// The time axis: x label "Epoch", and the date formats by tick spacing
// (days) of the axis' automatic date formatter: the smallest key not below
// the spacing wins, so spacings up to an hour show date and time, up to 30
// days the date, up to a year the year alone.
void format_time_axis(nb::handle ax) {
    ax.attr("set_xlabel")("Epoch");
    static const struct { double days; const char *format; } table[] = {
        {365.0, "%Y"},
        {30.0, "%d/%b/%Y"},
        {1.0, "%d/%b/%Y"},
        {1.0 / 24.0, "%d/%b/%Y %H:%M:%S"},
        {1.0 / 1440.0, "%d/%b/%Y %H:%M:%S"},
        {1.0 / 86400.0, "%d/%b/%Y %H:%M:%S"},
        {1.1574074074074074e-11, "%d/%b/%Y %H:%M:%S"},  // one microsecond
    };
    nb::dict scaled;
    for (const auto &entry : table) scaled[nb::float_(entry.days)] = entry.format;
    ax.attr("xaxis").attr("get_major_formatter")().attr("scaled") = scaled;
}

nb::object finish_plot(const Plot &p, const char *title, bool figure_legend, nb::handle show) {
    format_time_axis(p.ax(p.n_axes - 1));
    p.figure.attr("autofmt_xdate")();
    if (figure_legend) p.figure.attr("legend")("ncol"_a = 4, "loc"_a = "lower center");
    p.figure.attr("suptitle")(title);
    if (truth(show)) p.pyplot.attr("show")();
    return nb::make_tuple(p.figure, p.axes);
}

// One subplot of series read through properties of the ephemeris, each
// divided by the panel's unit; a legend when the series are labelled.
struct Line {
    const char *property;
    const char *label;
};
struct Panel {
    const char *title;
    Unit unit;
    const char *unit_suffix;  // "" or "/s" (rates)
    std::initializer_list<Line> lines;
};

void draw_panels(nb::handle self, const Plot &p, std::initializer_list<Panel> panels) {
    Py_ssize_t i = 0;
    for (const Panel &panel : panels) {
        nb::object ax = p.ax(i++);
        bool labelled = false;
        for (const Line &line : panel.lines) {
            nb::object y = self.attr(line.property);
            if (panel.unit != Unit::none) y = y / nb::float_(p.units.divisor(panel.unit));
            points(ax, p.x, y, line.label);
            labelled = labelled || line.label;
        }
        titles(ax, panel.title,
               panel.unit == Unit::none ? "Values" : values_label(p.units.text(panel.unit) + std::string(panel.unit_suffix)));
        if (labelled) ax.attr("legend")("loc"_a = "best");
    }
}

nb::object column(nb::handle rows, int j) {
    return rows[nb::make_tuple(nb::slice(nb::none(), nb::none(), nb::none()), j)].attr("copy")();
}

nb::object plot_statevector(nb::handle self, nb::handle units, nb::handle show, nb::handle plot_mass) {
    Plot p = begin_plot(self, types().StateVectorEphemeris, units, plot_mass, 2);
    nb::object r = self.attr("r"), v = self.attr("v");
    nb::object rc[3], vc[3];
    for (int j = 0; j < 3; ++j) rc[j] = column(r, j), vc[j] = column(v, j);
    const Outside &o = outside();
    if (p.op) {
        const nb::float_ km(o.unit.km), km_per_s(o.unit.km / o.unit.s);
        for (int j = 0; j < 3; ++j) rc[j] = rc[j] / km, vc[j] = vc[j] / km_per_s;
    }
    auto norm = [&](nb::object (&c)[3]) { return o.np_sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); };

    nb::object ax = p.ax(0);
    points(ax, p.x, rc[0], "x");
    points(ax, p.x, rc[1], "y");
    points(ax, p.x, rc[2], "z");
    points(ax, p.x, norm(rc), "norm", "k");
    titles(ax, "Position $\\boldsymbol{r}$", values_label(p.units.length_str));

    ax = p.ax(1);
    for (int j = 0; j < 3; ++j) points(ax, p.x, vc[j]);
    points(ax, p.x, norm(vc), nullptr, "k");
    titles(ax, "Velocity $\\boldsymbol{v}$", values_label(p.units.length_str + std::string("/s")));

    return finish_plot(p, "Ephemeris", true, show);
}

nb::object plot_elements(nb::handle self, nb::handle units, nb::handle show, nb::handle plot_mass) {
    Plot p = begin_plot(self, types().COEEphemeris, units, plot_mass, 5);
    draw_panels(self, p,
                {
                    {"Eccentricity --- $e$", Unit::none, "", {{"ecc", nullptr}}},
                    {"Length Quantities", Unit::length, "",
                     {{"sma", "Semimajor axis $a$"}, {"pge", "Perigee Altitude"}, {"apg", "Apogee Altitude"}}},
                    {"Angular Quantities", Unit::angle, "",
                     {{"inc", "Inclination $i$"}, {"raa", "RAAN $\\Omega$"}, {"arp", "Arg. of Perigee $\\omega$"}}},
                    {"Anomalies", Unit::angle, "",
                     {{"tra", "True Anomaly $\\nu$"}, {"mea", "Mean Anomaly $M$"}, {"eca", "Ecc. Anomaly $E$"}}},
                    {"Orbital Period", Unit::time, "", {{"orp", nullptr}}},
                });
    return finish_plot(p, "Osculating Classical Orbital Elements", false, show);
}

nb::object plot_geodetic(nb::handle self, nb::handle units, nb::handle show, nb::handle plot_mass) {
    Plot p = begin_plot(self, types().GeoStateEphemeris, units, plot_mass, 6);
    draw_panels(self, p,
                {
                    {"Longitude --- $\\lambda$", Unit::angle, "", {{"lon", nullptr}}},
                    {"Latitude --- $\\phi$", Unit::angle, "", {{"lat", nullptr}}},
                    {"Altitude --- $h$", Unit::length, "", {{"alt", nullptr}}},
                    {"Longitude rate --- $\\dot{\\lambda}$", Unit::angle, "/s", {{"lon_dot", nullptr}}},
                    {"Latitude rate --- $\\dot{\\phi}$", Unit::angle, "/s", {{"lat_dot", nullptr}}},
                    {"Altitude rate --- $\\dot{h}$", Unit::length, "/s", {{"alt_dot", nullptr}}},
                });
    return finish_plot(p, "Instantaneous Geodetic States", false, show);
}

template <class F>
void def_plot(nb::handle cls, const char *display, F f, const char *doc) {
    auto sig = std::make_shared<const Signature>(
        display, std::vector<Param>{required("self"), optional("units", nb::str("op")),
                                    optional("show", nb::bool_(false)), optional("plot_mass", nb::bool_(true))});
    def_method(cls, "plot", sig, f, nb::scope(cls),
                 nb::sig("def plot(self, units: str = 'op', show: bool = False, plot_mass: bool = True) "
                         "-> tuple[Figure, Iterator[Axes]]"),
                 doc);
}

}  // namespace

void register_plots(nb::module_ &) {
    def_plot(types().StateVectorEphemeris, "StateVectorEphemeris.plot", &plot_statevector,
             "Positions, velocities (with their norms) and masses against the epochs,\n"
             "in km and km/s for units='op', in m and m/s for any other text. Returns\n"
             "Matplotlib's figure and axes; show=True calls pyplot.show().");
    def_plot(types().COEEphemeris, "COEEphemeris.plot", &plot_elements,
             "Eccentricity, lengths (sma, perigee and apogee altitudes), angles, anomalies,\n"
             "orbital period and masses against the epochs, in km, deg and hours for\n"
             "units='op', in m, rad and s for any other text. Returns Matplotlib's figure\n"
             "and axes; show=True calls pyplot.show().");
    def_plot(types().GeoStateEphemeris, "GeoStateEphemeris.plot", &plot_geodetic,
             "Longitude, latitude, altitude, their rates (per second) and masses against\n"
             "the epochs, in deg and km for units='op', in rad and m for any other text.\n"
             "Returns Matplotlib's figure and axes; show=True calls pyplot.show().");
}

}  // namespace astrovelkin::ephemeris
