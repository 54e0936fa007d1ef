#include "framework/outside.hpp"

#include <limits>

namespace astrovelkin::ephemeris {

namespace {
// Allocated once and never freed: the objects must outlive every ephemeris,
// and destroying them after the interpreter has shut down would crash.
Outside *g_outside = nullptr;

double unit(nb::handle mod, const char *name) { return nb::cast<double>(nb::float_(mod.attr(name))); }
}  // namespace

Outside &outside() { return *g_outside; }

void load_outside(nb::module_ &m) {
    g_outside = new Outside();
    Outside &o = *g_outside;
    o.module = m;

    nb::module_ time = nb::module_::import_("astrovelkin.time.time");
    o.Time = time.attr("Time");

    nb::module_ ell = nb::module_::import_("astrovelkin.mathtools.ellipsoid.ellipsoid");
    o.Ellipsoid = ell.attr("Ellipsoid");

    nb::module_ frames = nb::module_::import_("astrovelkin.frames.frames");
    o.Frame = frames.attr("Frame");
    o._GCRF = frames.attr("_GCRF");
    o._ITRF = frames.attr("_ITRF");
    o._TEME = frames.attr("_TEME");
    o.ENU = frames.attr("ENU");

    nb::module_ bodies = nb::module_::import_("astrovelkin.bodies.bodies");
    o.CelestialBody = bodies.attr("CelestialBody");
    o.Earth = bodies.attr("Earth");
    o.Sun = bodies.attr("Sun");
    o.Moon = bodies.attr("Moon");

    nb::module_ state = nb::module_::import_("astrovelkin.state.state");
    o.State = state.attr("State");
    o.StateVector = state.attr("StateVector");
    o.COE = state.attr("COE");
    o.GeoState = state.attr("GeoState");

    o.WGS84 = ell.attr("WGS84");
    o.WGS72 = ell.attr("WGS72");
    o.GRS80 = ell.attr("GRS80");
    o.GCRF = frames.attr("GCRF");
    o.ITRF = frames.attr("ITRF");
    o.TEME = frames.attr("TEME");

    nb::module_ coe = nb::module_::import_("astrovelkin.state.coe");
    o._2pi = coe.attr("_2pi");

    nb::module_ units = nb::module_::import_("astrovelkin.units.units");
    o.unit.s = unit(units, "s");
    o.unit.sec = unit(units, "sec");
    o.unit.second = unit(units, "second");
    o.unit.minute = unit(units, "minute");
    o.unit.hour = unit(units, "hour");
    o.unit.day = unit(units, "day");
    o.unit.sday = unit(units, "sday");
    o.unit.m = unit(units, "m");
    o.unit.km = unit(units, "km");
    o.unit.rad = unit(units, "rad");
    o.unit.deg = unit(units, "deg");
    o.unit.rev = unit(units, "rev");
    o.unit.kg = unit(units, "kg");

    // The element kernels: all must exist (the loops call the C++ ones).
    for (const char *name : {"c_sma_from_orp", "c_sma_from_mnm", "c_ecc_from_sma_pge", "c_ecc_from_sma_apg",
                             "c_sma_from_ecc_pge", "c_sma_from_ecc_apg", "c_ecc_from_pge_apg",
                             "c_sma_from_pge_apg", "c_tra_from_mea", "c_tra_from_eca", "c_pge_from_sma_ecc",
                             "c_apg_from_sma_ecc"})
        (void) nb::getattr(coe, name);  // AttributeError when missing
    o.coe_module = coe;
}

void load_defaults() {
    Outside &o = *g_outside;
    nb::module_ np = nb::module_::import_("numpy");
    o.np_array = np.attr("array");
    o.np_asarray = np.attr("asarray");
    o.np_full = np.attr("full");
    o.np_zeros = np.attr("zeros");
    o.np_hstack = np.attr("hstack");
    o.np_sqrt = np.attr("sqrt");
    o.np_float64 = np.attr("float64");
    o.np_timedelta64 = np.attr("timedelta64");

    // Read once: later changes to Earth.GM / Earth.Re do not reach the defaults.
    o.Earth_GM = o.Earth.attr("GM");
    o.Earth_Re = o.Earth.attr("Re");
    o.GM_default = nb::cast<double>(nb::float_(o.Earth_GM));
    o.Re_default = nb::cast<double>(nb::float_(o.Earth_Re));
    o.nan = nb::float_(std::numeric_limits<double>::quiet_NaN());

    for (const char *name : {"orp_from_sma", "mnm_from_sma", "mea_from_tra", "eca_from_tra", "sv_from_coe", "COE_dt"})
        o.own_attrs[name] = o.module.attr(name);
}

nb::object module_attr(const char *name) { return g_outside->module.attr(name); }

bool module_attr_is_own(const char *name) {
    nb::object now = nb::getattr(g_outside->module, name, nb::none());
    PyObject *own = PyDict_GetItemString(g_outside->own_attrs.ptr(), name);  // borrowed
    return own && now.ptr() == own;
}

}  // namespace astrovelkin::ephemeris
