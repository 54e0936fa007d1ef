#include "framework/overrides.hpp"

#include "framework/ephemeris.hpp"

#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

// Interned name objects, keyed by the address of the literal.
PyObject *name_object(const char *name) {
    static std::unordered_map<const char *, PyObject *> names;
    auto [it, added] = names.try_emplace(name, nullptr);
    if (added) it->second = PyUnicode_InternFromString(name);  // kept for good
    if (!it->second) throw nb::python_error();
    return it->second;
}

// The remembered members of one native class: name -> value (a dict, kept
// for good, so that a replaced member can never be mistaken for the original
// by a reused address).
struct Remembered {
    PyTypeObject *type;
    PyObject *members;
};
std::vector<Remembered> &remembered() {
    static std::vector<Remembered> all;
    return all;
}

PyObject *members_of(nb::handle own) {
    for (const Remembered &r : remembered())
        if ((PyObject *) r.type == own.ptr()) return r.members;
    throw std::logic_error("remember_members() was not called for this class");
}

}  // namespace

void remember_members(nb::handle type) {
    nb::dict members;
    for (nb::handle name : nb::steal(PyObject_Dir(type.ptr())))
        members[name] = nb::steal(PyObject_GetAttr(type.ptr(), name.ptr()));
    if (PyErr_Occurred()) throw nb::python_error();
    remembered().push_back({(PyTypeObject *) type.ptr(), members.release().ptr()});
}

bool class_replaces(nb::handle cls, nb::handle own, const char *name) {
    PyObject *key = name_object(name);
    PyObject *original = PyDict_GetItemWithError(members_of(own), key);  // borrowed
    if (!original && PyErr_Occurred()) throw nb::python_error();
    PyObject *now = PyObject_GetAttr(cls.ptr(), key);
    if (!now) {
        PyErr_Clear();
        return true;  // deleted: whatever the call does, it is not the native member
    }
    Py_DECREF(now);  // only its identity is compared
    return now != original;
}

bool is_own_member(nb::handle self, nb::handle own, const char *name) {
    if (class_replaces((PyObject *) Py_TYPE(self.ptr()), own, name)) return false;
    PyObject **slot = instance_dict_slot(self.ptr());
    PyObject *dict = slot ? *slot : nullptr;
    if (!dict || PyDict_GET_SIZE(dict) == 0) return true;
    const int shadowed = PyDict_Contains(dict, name_object(name));
    if (shadowed < 0) throw nb::python_error();
    return !shadowed;
}

bool are_own_members(nb::handle self, nb::handle own, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (!is_own_member(self, own, name)) return false;
    return true;
}

// -- native item hooks ---------------------------------------------------

namespace {

const char *const kHookNames[] = {"_getitem_integral", "_getitem_integral_slice", "_getitem_selection"};

struct HookEntry {
    PyTypeObject *type;
    ItemHook hooks[3];
};
HookEntry g_hook_entries[4];
int g_n_hook_entries = 0;

// The registered class that `self` is an instance of (the class or a subclass).
const HookEntry *entry_of(nb::handle self) {
    PyTypeObject *tp = Py_TYPE(self.ptr());
    for (int j = 0; j < g_n_hook_entries; ++j)
        if (PyType_IsSubtype(tp, g_hook_entries[j].type)) return &g_hook_entries[j];
    return nullptr;
}

}  // namespace

void register_item_hooks(nb::handle type, const ItemHooks &hooks) {
    if (g_n_hook_entries == (int) std::size(g_hook_entries)) throw std::logic_error("too many hook entries");
    g_hook_entries[g_n_hook_entries++] = {(PyTypeObject *) type.ptr(),
                                          {hooks.integral, hooks.integral_slice, hooks.selection}};
}

ItemHook native_hook(nb::handle self, Hook which) {
    const int k = (int) which;
    const HookEntry *entry = entry_of(self);
    if (!entry || !entry->hooks[k] || !is_own_member(self, (PyObject *) entry->type, kHookNames[k])) return nullptr;
    return entry->hooks[k];
}

ItemHook native_next_hook(nb::handle self) {
    const HookEntry *entry = entry_of(self);
    if (!entry || !are_own_members(self, (PyObject *) entry->type, {"size", "__getitem__"})) return nullptr;
    return native_hook(self, Hook::integral);
}

}  // namespace astrovelkin::ephemeris
