#include "framework/ephemeris.hpp"

#include "binding/checks.hpp"
#include "binding/reentry.hpp"
#include "interfaces/sibling.hpp"

#include <iterator>
#include <stdexcept>
#include <string>

namespace astrovelkin::ephemeris {

Types &types() {
    static Types t;
    return t;
}

Py_ssize_t Ephemeris::size() const {
    // Any integer the Time hands back (a NumPy integer too), in Python's
    // wording for anything else ("'str' object cannot be interpreted as an
    // integer"), never a failed cast.
    nb::object n = epoch.attr("size");
    const Py_ssize_t value = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    return value;
}

void check_new_type(nb::handle cls, nb::handle own) {
    const std::string own_name = nb::cast<std::string>(own.attr("__name__"));
    if (!PyType_Check(cls.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%s)", own_name.c_str(),
                     type_name_of(cls));
        throw nb::python_error();
    }
    const char *cls_name = ((PyTypeObject *) cls.ptr())->tp_name;
    if (!PyType_IsSubtype((PyTypeObject *) cls.ptr(), (PyTypeObject *) own.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", own_name.c_str(), cls_name,
                     cls_name, own_name.c_str());
        throw nb::python_error();
    }
}

void check_self(nb::handle self, nb::handle type) { check_arg_type(self, type, "self"); }

void check_slice(nb::handle item) { check_arg_type(item, (PyObject *) &PySlice_Type, "item", true); }

nb::object subscript(nb::handle obj, nb::handle key) {
    PyObject *r = PyObject_GetItem(obj.ptr(), key.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

nb::dict body_form(nb::handle self, nb::handle frame) {
    nb::dict form;
    form["frame"] = frame.attr("name");
    form["size"] = self.attr("size");
    return form;
}

nb::object join_body(nb::handle self, nb::handle form, nb::handle table) {
    const Reentry reentry;  // the formatters may be overridden in Python
    // A formatter result that is not text is shown with str().
    nb::str form_text = nb::str(self.attr("_create_formatted_form")(form));
    nb::str frame_text = nb::str(self.attr("_create_formatted_frame")(table));
    return nb::str("{}\n{{fence}}\n{}").format(form_text, frame_text);
}

nb::object resolve_frame(nb::handle frame) {
    const Reentry reentry;  // Frame[...] runs Python code
    const Sibling &s = sibling();
    const int is_frame = PyObject_IsInstance(frame.ptr(), s.Frame.ptr());
    if (is_frame < 0) throw nb::python_error();
    if (is_frame) return nb::borrow(frame);
    nb::object found = s.Frame[frame];
    check_convertible(found, s.Frame);
    return found;
}

nb::object make_time(nb::handle epoch) {
    nb::object t = sibling().Time(epoch);
    nb::object ndim = nb::getattr(t, "ndim", nb::none());
    if (!ndim.is_none() && !truth(ndim))
        t = sibling().Time(t.attr("datetime64").attr("reshape")(1));
    return t;
}

double mass_at(const Ephemeris &e, Py_ssize_t i) {
    if (!e.mass.is_set() || i < 0 || i >= e.mass.size()) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for the %zd stored masses", i,
                     e.mass.is_set() ? e.mass.size() : (Py_ssize_t) 0);
        throw nb::python_error();
    }
    return e.mass[i];
}

bool truth(nb::handle value) {
    const int r = PyObject_IsTrue(value.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

static bool is_instance_of_ns(nb::handle value, const char *abc) {
    const int r = PyObject_IsInstance(value.ptr(), ns("numbers").attr(abc).ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

bool is_real(nb::handle value) {
    if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr())) return true;
    return is_instance_of_ns(value, "Real");
}

bool is_integral(nb::handle value) {
    if (PyLong_Check(value.ptr())) return true;  // int and bool are always Integral
    return is_instance_of_ns(value, "Integral");
}

Series make_mass(nb::handle mass, Py_ssize_t n) {
    const Sibling &s = sibling();
    if (is_real(mass)) return Series::of(s.np_full(n, mass, "dtype"_a = s.np_float64));
    Series out = Series::of(copy_double_array(mass, 1));
    check_consistent(out.size() == n);
    return out;
}

nb::object full_or_reshaped(nb::handle value, Py_ssize_t n) {
    const Sibling &s = sibling();
    if (is_real(value)) return s.np_full(n, value, "dtype"_a = s.np_float64);
    nb::object arr = s.np_array(value).attr("reshape")(nb::make_tuple(n));
    check_double_array(arr, 1);
    // A reshaped copy of a C-ordered array is C-contiguous; ensure it for
    // inputs NumPy laid out otherwise, so the loops see plain strides.
    if (!nb::cast<bool>(arr.attr("flags").attr("c_contiguous")))
        arr = s.np_array(arr, "order"_a = "C");
    return arr;
}

Py_ssize_t normalise_position(nb::handle item, Py_ssize_t n) {
    const Py_ssize_t i = PyNumber_AsSsize_t(item.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    if (i >= 0) return i;
    if (i + n < 0) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for an ephemeris of %zd state%s", i, n,
                     n == 1 ? "" : "s");
        throw nb::python_error();
    }
    return i + n;
}

nb::object epoch_at(const Ephemeris &e, Py_ssize_t i) { return e.epoch[nb::int_(i)]; }

// -- native fast paths of item access -----------------------------------

namespace {

// The class attributes a fast path depends on: the three item hooks, then
// `size` and `__getitem__` (read by __next__).
constexpr int kHooks = 3, kWatched = 5;
const char *const kWatchedNames[kWatched] = {"_getitem_integral", "_getitem_integral_slice",
                                              "_getitem_selection", "size", "__getitem__"};

// One registered concrete class: its native hooks, and the attributes found
// on it at registration (strong references, never released, so that a
// replaced attribute can never be mistaken for the original by a reused
// address).
struct HookEntry {
    PyTypeObject *type;
    ItemHook hooks[kHooks];
    PyObject *original[kWatched];
};
HookEntry g_hook_entries[4];
int g_n_hook_entries = 0;
PyObject *g_names[kWatched];  // interned

const HookEntry *entry_of(PyTypeObject *tp) {
    for (int j = 0; j < g_n_hook_entries; ++j)
        if (g_hook_entries[j].type == tp) return &g_hook_entries[j];
    return nullptr;
}

bool unchanged(const HookEntry &entry, int k) {
    return _PyType_Lookup(entry.type, g_names[k]) == entry.original[k];
}

}  // namespace

void register_item_hooks(nb::handle type, const ItemHooks &hooks) {
    if (!g_names[0])
        for (int k = 0; k < kWatched; ++k) g_names[k] = PyUnicode_InternFromString(kWatchedNames[k]);
    if (g_n_hook_entries == (int) std::size(g_hook_entries)) throw std::logic_error("too many hook entries");
    HookEntry &entry = g_hook_entries[g_n_hook_entries++];
    entry.type = (PyTypeObject *) type.ptr();
    entry.hooks[0] = hooks.integral;
    entry.hooks[1] = hooks.integral_slice;
    entry.hooks[2] = hooks.selection;
    for (int k = 0; k < kWatched; ++k) {
        entry.original[k] = _PyType_Lookup(entry.type, g_names[k]);
        Py_XINCREF(entry.original[k]);
    }
}

ItemHook native_hook(nb::handle self, Hook which) {
    const int k = (int) which;
    const HookEntry *entry = entry_of(Py_TYPE(self.ptr()));
    if (!entry || !entry->hooks[k] || !unchanged(*entry, k)) return nullptr;
    // An instance attribute of the hook's name shadows the method.
    PyObject **dict = _PyObject_GetDictPtr(self.ptr());
    if (dict && *dict && PyDict_GET_SIZE(*dict) > 0) {
        const int shadowed = PyDict_Contains(*dict, g_names[k]);
        if (shadowed < 0) throw nb::python_error();
        if (shadowed) return nullptr;
    }
    return entry->hooks[k];
}

ItemHook native_next_hook(nb::handle self) {
    const HookEntry *entry = entry_of(Py_TYPE(self.ptr()));
    // `size` is a property and __getitem__ a special method: neither can be
    // shadowed by the instance dictionary, only replaced on the class.
    if (!entry || !unchanged(*entry, 3) || !unchanged(*entry, 4)) return nullptr;
    return native_hook(self, Hook::integral);
}

}  // namespace astrovelkin::ephemeris
