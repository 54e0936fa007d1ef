// astrovelkin.state.ephemeris: the module entry. The import runs in this
// order (each step must succeed for the import to succeed):
//   1. NumPy's native array interface;
//   2. Representable, and the Ephemeris class object on it;
//   3. the outside items of the sibling modules (kept privately);
//   4. the Python-level imports bound in the module namespace;
//   5. the methods of Ephemeris, then of each concrete class, with the
//      import-time defaults;
//   6. the module functions;
//   7. the methods written in Python (astrovelkin.state._interpolation).
#include "binding/register.hpp"
#include "framework/buffer.hpp"
#include "interfaces/sibling.hpp"

using namespace astrovelkin::ephemeris;

namespace {

void bind_imports(nb::module_ &m) {
    struct Item { const char *module, *name, *as; };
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
        if (!it.name) {
            m.attr(it.as) = nb::module_::import_(it.module);
            continue;
        }
        nb::object mod = nb::module_::import_(it.module);
        // `from matplotlib import pyplot` imports the submodule.
        if (!nb::hasattr(mod, it.name))
            nb::module_::import_((std::string(it.module) + "." + it.name).c_str());
        m.attr(it.as) = mod.attr(it.name);
    }
}

}  // namespace

// The module body. Its init function is wrapped below (PyInit_ephemeris).
NB_MODULE(ephemeris_body, m) {
    m.doc() = "Ephemerides: time series of orbital states as state vectors, classical\n"
              "orbital elements or geodetic coordinates.";
    // 1.
    nb::module_::import_("numpy");
    // 2.
    nb::module_::import_("astrovelkin.utils.representable");
    auto ephemeris_class = create_ephemeris_class(m);
    // 3.
    load_siblings(m);
    // 4.
    bind_imports(m);
    load_defaults();
    // 5.
    register_buffer(m);  // the typed buffer object, used by pickling and the geodetic series
    register_framework(m, ephemeris_class);
    register_statevector(m);
    register_elements(m);
    register_geodetic(m);
    register_conversions(m);
    register_plots(m);
    register_pickling(m, ephemeris_class);
    // 6.
    register_functions(m);
    // 7.
    nb::module_::import_("astrovelkin.state._interpolation").attr("install")(m);
}

// nanobind reports any error of a module's initialisation as an ImportError
// "Encountered an error while initializing the extension." whose cause is the
// real error. The import of this module fails with the real error instead (the
// AttributeError of a missing Earth.GM, the ModuleNotFoundError of a missing
// sibling module, ...): the init function is wrapped to hand that one on,
// for nanobind's multi-phase initialisation (the exec slot) and its older
// single-phase one alike.
namespace {

const char kWrapped[] = "Encountered an error while initializing the extension.";
int (*g_body_exec)(PyObject *) = nullptr;

// Replaces a pending nanobind ImportError by its cause.
void unwrap_init_error() {
    PyObject *exc = PyErr_GetRaisedException();
    if (exc && PyErr_GivenExceptionMatches(exc, PyExc_ImportError)) {
        PyObject *msg = PyObject_Str(exc);
        const bool wrapped = msg && PyUnicode_CompareWithASCIIString(msg, kWrapped) == 0;
        Py_XDECREF(msg);
        PyErr_Clear();
        PyObject *cause = wrapped ? PyException_GetCause(exc) : nullptr;
        if (cause) {
            Py_DECREF(exc);
            exc = cause;
        }
    }
    PyErr_SetRaisedException(exc);
}

int exec_unwrapped(PyObject *m) {
    const int r = g_body_exec(m);
    if (r != 0) unwrap_init_error();
    return r;
}

}  // namespace

extern "C" NB_EXPORT PyObject *PyInit_ephemeris(void) {
    PyObject *def = PyInit_ephemeris_body();
    if (!def) {
        unwrap_init_error();
        return nullptr;
    }
    if (PyModule_Check(def)) return def;  // single-phase: already initialised
    auto *d = (PyModuleDef *) def;
    d->m_name = "ephemeris";
    for (PyModuleDef_Slot *slot = d->m_slots; slot && slot->slot; ++slot)
        if (slot->slot == Py_mod_exec && slot->value != (void *) exec_unwrapped) {
            g_body_exec = (int (*)(PyObject *)) slot->value;
            slot->value = (void *) exec_unwrapped;
        }
    return def;
}
