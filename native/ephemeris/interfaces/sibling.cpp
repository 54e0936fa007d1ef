/*
 * Collects the Python classes, constants and functions that the native code uses into one
 * process-wide object. load_siblings creates it and must run first, because sibling(), ns() and
 * load_defaults dereference the pointer it sets. load_defaults then adds the NumPy functions and
 * the default values, reading the Earth object stored by the first step. A failing import or
 * attribute lookup leaves as a C++ exception, which ends the loading at that point.
 */
#include "interfaces/sibling.hpp"

#include <limits>

namespace astrovelkin::ephemeris {

namespace {
// Allocated once and never freed: the objects must outlive every ephemeris,
// and destroying them after the interpreter has shut down would crash.
Sibling *g_sibling = nullptr;

// Goes through Python's float() first, so a unit defined as the int 60, or as another object with
// __float__, arrives as a plain double, here 60.0.
double unit(nb::handle mod, const char *name) { return nb::cast<double>(nb::float_(mod.attr(name))); }
}  // namespace

Sibling &sibling() { return *g_sibling; }

void load_siblings(nb::module_ &m) {
    g_sibling = new Sibling();
    Sibling &s = *g_sibling;
    s.module = m;

    nb::module_ time = nb::module_::import_("astrovelkin.time.time");
    s.Time = time.attr("Time");

    nb::module_ ell = nb::module_::import_("astrovelkin.mathtools.ellipsoid.ellipsoid");
    s.Ellipsoid = ell.attr("Ellipsoid");

    nb::module_ frames = nb::module_::import_("astrovelkin.frames.frames");
    s.Frame = frames.attr("Frame");
    s._GCRF = frames.attr("_GCRF");
    s._ITRF = frames.attr("_ITRF");
    s._TEME = frames.attr("_TEME");
    s.ENU = frames.attr("ENU");

    nb::module_ bodies = nb::module_::import_("astrovelkin.bodies.bodies");
    s.CelestialBody = bodies.attr("CelestialBody");
    s.Earth = bodies.attr("Earth");
    s.Sun = bodies.attr("Sun");
    s.Moon = bodies.attr("Moon");

    nb::module_ state = nb::module_::import_("astrovelkin.state.state");
    s.State = state.attr("State");
    s.StateVector = state.attr("StateVector");
    s.COE = state.attr("COE");
    s.GeoState = state.attr("GeoState");

    s.WGS84 = ell.attr("WGS84");
    s.WGS72 = ell.attr("WGS72");
    s.GRS80 = ell.attr("GRS80");
    s.GCRF = frames.attr("GCRF");
    s.ITRF = frames.attr("ITRF");
    s.TEME = frames.attr("TEME");

    nb::module_ coe = nb::module_::import_("astrovelkin.state.coe");
    s._2pi = coe.attr("_2pi");

    nb::module_ units = nb::module_::import_("astrovelkin.units.units");
    // The units are read out as doubles, so rebinding one in the Python module later has no effect
    // here.
    s.s = unit(units, "s");
    s.sec = unit(units, "sec");
    s.second = unit(units, "second");
    s.minute = unit(units, "minute");
    s.hour = unit(units, "hour");
    s.day = unit(units, "day");
    s.sday = unit(units, "sday");
    s.m = unit(units, "m");
    s.km = unit(units, "km");
    s.rad = unit(units, "rad");
    s.deg = unit(units, "deg");
    s.rev = unit(units, "rev");
    s.kg = unit(units, "kg");

    // The element kernels: all must exist (the loops call the C++ ones).
    for (const char *name : {"c_sma_from_orp", "c_sma_from_mnm", "c_ecc_from_sma_pge", "c_ecc_from_sma_apg",
                             "c_sma_from_ecc_pge", "c_sma_from_ecc_apg", "c_ecc_from_pge_apg",
                             "c_sma_from_pge_apg", "c_tra_from_mea", "c_tra_from_eca", "c_pge_from_sma_ecc",
                             "c_apg_from_sma_ecc"})
        (void) nb::getattr(coe, name);  // AttributeError when missing
    // Reached only when every name above was found, since a failed getattr throws.
    s.coe_module = coe;
}

void load_defaults() {
    Sibling &s = *g_sibling;
    nb::module_ np = nb::module_::import_("numpy");
    s.np_array = np.attr("array");
    s.np_asarray = np.attr("asarray");
    s.np_full = np.attr("full");
    s.np_zeros = np.attr("zeros");
    s.np_hstack = np.attr("hstack");
    s.np_sqrt = np.attr("sqrt");
    s.np_float64 = np.attr("float64");
    s.np_timedelta64 = np.attr("timedelta64");

    // Read once: later changes to Earth.GM / Earth.Re do not reach the defaults.
    s.Earth_GM = s.Earth.attr("GM");
    s.Earth_Re = s.Earth.attr("Re");
    // Earth_GM keeps the Python object as it was read, while GM_default holds its float() value,
    // so an int GM gives a double too.
    s.GM_default = nb::cast<double>(nb::float_(s.Earth_GM));
    s.Re_default = nb::cast<double>(nb::float_(s.Earth_Re));
    s.nan = nb::float_(std::numeric_limits<double>::quiet_NaN());
}

// Looks the name up on each call, so a rebinding in the module namespace is seen by the next call;
// a missing name raises AttributeError.
nb::object ns(const char *name) { return g_sibling->module.attr(name); }

}  // namespace astrovelkin::ephemeris
