// astrovelkin.state.ephemeris: the module entry. The import runs in this
// order (each step must succeed for the import to succeed):
//   1. NumPy's native array interface;
//   2. Representable, and the Ephemeris class object on it;
//   3. the outside items of the sibling modules (kept privately), and the
//      thread settings of astrovelkin._platform for the core's loops here,
//      which also run the copies and checks of the support layer;
//   4. the Python-level imports bound in the module namespace, and what the
//      trusted construction of the records relies on (framework/records.hpp);
//   5. the methods of Ephemeris, then of each concrete class, with the
//      import-time defaults;
//   6. the Python glue (astrovelkin/state/_*.py): the members and module
//      functions that are plain Python (the plots among them), attached as
//      the table of astrovelkin/state/_members.py lists them, then the
//      signatures for inspect; then the members of every class are
//      remembered for the override policy (framework/overrides.hpp), and
//      the type slots of subscription and iteration installed.
#include "framework/buffer.hpp"
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"
#include "framework/overrides.hpp"
#include "framework/records.hpp"

#include "support/blocks.hpp"

#include "core/parallel.hpp"

// One registration function per area, called in the order below.
namespace astrovelkin::ephemeris {
EphemerisClass create_ephemeris_class(nb::module_ &m);         // framework/base.cpp
void register_framework(nb::module_ &m, EphemerisClass &cls);  // framework/base.cpp
void register_statevector(nb::module_ &m);                     // statevector/register.cpp
void register_elements(nb::module_ &m);                        // elements/register.cpp
void register_geodetic(nb::module_ &m);                        // geodetic/register.cpp
void register_conversions(nb::module_ &m);                     // statevector/conversions.cpp
void register_pickling(nb::module_ &m, EphemerisClass &cls);   // framework/pickling.cpp
}  // namespace astrovelkin::ephemeris

using namespace astrovelkin::ephemeris;

namespace {

// The error that stopped the import, as raised (a strong reference, handed
// on by the wrapped init function below).
PyObject *g_init_error = nullptr;

void init_module(nb::module_ &m);

// The core linked into this module runs its array loops with the thread
// count that astrovelkin.set_num_threads gives astrovelkin._platform.
void share_thread_settings() {
    nb::object capsule = nb::module_::import_("astrovelkin._platform").attr("_thread_settings");
    void *settings = PyCapsule_GetPointer(capsule.ptr(), "astrovelkin.thread_settings");
    if (!settings) throw nb::python_error();
    astrovelkin::core::share_thread_settings(static_cast<astrovelkin::core::ThreadSettings *>(settings));
    astrovelkin::support::set_block_runner(
        [](std::size_t n, double cost_ns, astrovelkin::support::BlockBody body, void *context) {
            astrovelkin::core::for_blocks(n, cost_ns,
                                          [&](std::size_t begin, std::size_t end) { body(context, begin, end); });
        });
}

}  // namespace

// The module body. Its init function is wrapped below (PyInit_ephemeris).
NB_MODULE(ephemeris_body, m) {
    try {
        init_module(m);
    } catch (nb::python_error &e) {
        Py_XDECREF(g_init_error);
        g_init_error = nb::borrow(e.value()).release().ptr();
        throw;
    }
}

namespace {

void init_module(nb::module_ &m) {
    m.doc() =
        "Ephemerides: time series of orbital states as state vectors, classical\n"
        "orbital elements or geodetic coordinates.";
    // 1.
    nb::module_::import_("numpy");
    // 2.
    nb::module_::import_("astrovelkin.utils.representable");
    auto ephemeris_class = create_ephemeris_class(m);
    // 3.
    load_outside(m);
    share_thread_settings();
    // 4.
    bind_namespace(m);
    load_defaults();
    load_records();
    // 5.
    register_buffer(m);  // the typed buffer object, used by pickling and the geodetic series
    register_framework(m, ephemeris_class);
    register_statevector(m);
    register_elements(m);
    register_geodetic(m);
    register_conversions(m);
    register_pickling(m, ephemeris_class);
    // 6.
    attach_glue(m);
    const Types &t = types();
    for (nb::handle type : {t.Ephemeris, t.StateVectorEphemeris, t.COEEphemeris, t.GeoStateEphemeris})
        remember_members(type);
    install_item_slots();
}

}  // namespace

// nanobind reports any error of a module's initialisation as an ImportError
// whose cause is the real error. The import of this module fails with the
// real error instead (the AttributeError of a missing Earth.GM, the
// ModuleNotFoundError of a missing sibling module, ...): the body keeps the
// error it raised, and the init function is wrapped to raise that one in
// place of whatever nanobind made of it, for nanobind's multi-phase
// initialisation (the exec slot) and its older single-phase one alike.
namespace {

int (*g_body_exec)(PyObject *) = nullptr;

// Replaces the pending error by the one the body raised, if it raised one.
void unwrap_init_error() {
    if (!g_init_error) return;
    PyErr_Clear();
    PyErr_SetRaisedException(g_init_error);  // steals the reference
    g_init_error = nullptr;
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
