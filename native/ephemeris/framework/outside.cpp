/*
 * Resolves at import the Python objects that the native code needs, and later answers lookups in
 * the module's own namespace. load_outside() has to run first: it allocates the one shared record
 * that the other accessors dereference without a null check. load_defaults() comes after the
 * namespace names are bound, because it reads seven of them back to remember their identity. From
 * then on module_attr() fetches the current object under a name, while module_attr_is_own()
 * compares it with the remembered one.
 */
#include "framework/outside.hpp"

#include <limits>
#include <string>

namespace astrovelkin::ephemeris {

namespace {
// Allocated once and never freed: the objects must outlive every ephemeris,
// and destroying them after the interpreter has shut down would crash.
Outside *g_outside = nullptr;
}  // namespace

Outside &outside() { return *g_outside; }

void load_outside(nb::module_ &m) {
    g_outside = new Outside();
    Outside &o = *g_outside;
    // The field is a plain handle, so no reference is taken and this record does not keep the
    // module alive.
    o.module = m;

    // In the order of import; a missing module or name fails the import.
    struct Item {
        const char *module, *name;
        // A pointer to member lets a single loop fill a different field of the record for each
        // row.
        nb::object Outside::*member;
    };
    static const Item items[] = {
        {"astrovelkin.time.time", "Time", &Outside::Time},
        {"astrovelkin.mathtools.ellipsoid.ellipsoid", "Ellipsoid", &Outside::Ellipsoid},
        {"astrovelkin.frames.frames", "Frame", &Outside::Frame},
        {"astrovelkin.bodies.bodies", "Earth", &Outside::Earth},
        {"astrovelkin.state.state", "StateVector", &Outside::StateVector},
        {"astrovelkin.state.state", "COE", &Outside::COE},
        {"astrovelkin.state.state", "GeoState", &Outside::GeoState},
        {"astrovelkin.mathtools.ellipsoid.ellipsoid", "WGS84", &Outside::WGS84},
        {"astrovelkin.frames.frames", "GCRF", &Outside::GCRF},
        {"astrovelkin.frames.frames", "ITRF", &Outside::ITRF},
    };
    // Rows naming the same module get it from Python's import cache. A failure throws and leaves
    // the fields of later rows empty.
    for (const Item &it : items) o.*it.member = nb::module_::import_(it.module).attr(it.name);
    nb::module_ coe = nb::module_::import_("astrovelkin.state.coe");

    // The element kernels: all must exist (the loops call the C++ ones).
    for (const char *name : {"c_sma_from_orp", "c_sma_from_mnm", "c_ecc_from_sma_pge", "c_ecc_from_sma_apg",
                             "c_sma_from_ecc_pge", "c_sma_from_ecc_apg", "c_ecc_from_pge_apg", "c_sma_from_pge_apg",
                             "c_tra_from_mea", "c_tra_from_eca", "c_pge_from_sma_ecc", "c_apg_from_sma_ecc"})
        (void) nb::getattr(coe, name);  // AttributeError when missing
}

void bind_namespace(nb::module_ &m) {
    struct Item {
        const char *module, *name, *as;
    };
    static const Item items[] = {
        {"numbers", nullptr, "numbers"},
        {"numpy", nullptr, "numpy"},
        {"pathlib", "Path", "Path"},
        {"scipy.interpolate", "CubicSpline", "CubicSpline"},
        {"abc", "abstractmethod", "abstractmethod"},
        {"matplotlib", "pyplot", "pyplot"},
        {"matplotlib.axes", "Axes", "Axes"},
        {"matplotlib.figure", "Figure", "Figure"},
        {"astrovelkin.datamodel", "COE_dt", "COE_dt"},
        {"astrovelkin.datamodel", "GeoState_dt", "GeoState_dt"},
        {"astrovelkin.state.coe", "orp_from_sma", "orp_from_sma"},
        {"astrovelkin.state.coe", "mnm_from_sma", "mnm_from_sma"},
        {"astrovelkin.state.coe", "sv_from_coe", "sv_from_coe"},
        {"astrovelkin.state.coe", "coe_from_sv", "coe_from_sv"},
        {"astrovelkin.state.coe", "mea_from_tra", "mea_from_tra"},
        {"astrovelkin.state.coe", "eca_from_tra", "eca_from_tra"},
        {"astrovelkin.typing", "DatetimeLike", "DatetimeLike"},
        {"numpy.typing", "ArrayLike", "ArrayLike"},
        {"typing", "Iterator", "Iterator"},
        {"typing", "Any", "Any"},
    };
    for (const Item &it : items) {
        // A null name binds the module object itself, as `import numpy` does.
        if (!it.name) {
            m.attr(it.as) = nb::module_::import_(it.module);
            continue;
        }
        nb::object mod = nb::module_::import_(it.module);
        // `from matplotlib import pyplot` imports the submodule.
        if (!nb::hasattr(mod, it.name)) nb::module_::import_((std::string(it.module) + "." + it.name).c_str());
        // Importing a submodule also sets it on its parent package, so pyplot is found here even
        // if matplotlib alone did not have it.
        m.attr(it.as) = mod.attr(it.name);
    }
}

void load_defaults() {
    Outside &o = *g_outside;
    // Read once: later changes to Earth.GM / Earth.Re do not reach the defaults.
    o.Earth_GM = o.Earth.attr("GM");
    o.Earth_Re = o.Earth.attr("Re");
    // The conversion follows Python's float(), so an integer value is accepted as well.
    o.GM_default = nb::cast<double>(nb::float_(o.Earth_GM));
    o.Re_default = nb::cast<double>(nb::float_(o.Earth_Re));
    o.nan = nb::float_(std::numeric_limits<double>::quiet_NaN());

    // The dict holds strong references, so a later replacement cannot reuse an original's address
    // and pass the identity test.
    for (const char *name :
         {"orp_from_sma", "mnm_from_sma", "mea_from_tra", "eca_from_tra", "sv_from_coe", "coe_from_sv", "COE_dt"})
        o.own_attrs[name] = o.module.attr(name);
}

nb::object module_attr(const char *name) { return g_outside->module.attr(name); }

// Only identity counts: after a caller rebinds sv_from_coe the answer is false, and putting the
// original back makes it true again. A deleted name reads as None, and a name never recorded, such
// as numpy, has no original; both give false without an error.
bool module_attr_is_own(const char *name) {
    nb::object now = nb::getattr(g_outside->module, name, nb::none());
    PyObject *own = PyDict_GetItemString(g_outside->own_attrs.ptr(), name);  // borrowed
    return own && now.ptr() == own;
}

}  // namespace astrovelkin::ephemeris
