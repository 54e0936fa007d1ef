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

namespace {

// The answers of class_replaces, per (class, native class, name). A type's
// version tag changes whenever the class or one of its bases is assigned to
// (and a new class never gets a tag an old one had), so an answer holds while
// the tags of the class and of its metaclass are the ones it was found with.
struct MemoKey {
    PyTypeObject *cls, *own;
    const char *name;
    bool operator==(const MemoKey &) const = default;
};
struct MemoHash {
    size_t operator()(const MemoKey &k) const {
        const std::hash<const void *> h;
        return h(k.cls) ^ (h(k.own) * 31) ^ (h(k.name) * 131);
    }
};
struct Memo {
    unsigned int tag, meta_tag;
    bool replaces;
};
std::unordered_map<MemoKey, Memo, MemoHash> &memos() {
    static std::unordered_map<MemoKey, Memo, MemoHash> all;
    return all;
}

unsigned int version_tag(PyTypeObject *type) {
    return PyUnstable_Type_AssignVersionTag(type) ? type->tp_version_tag : 0;
}

bool compare_member(nb::handle cls, nb::handle own, const char *name) {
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

}  // namespace

bool class_replaces(nb::handle cls, nb::handle own, const char *name) {
    PyTypeObject *type = (PyTypeObject *) cls.ptr();
    const unsigned int tag = version_tag(type), meta_tag = version_tag(Py_TYPE(cls.ptr()));
    const MemoKey key{type, (PyTypeObject *) own.ptr(), name};
    if (tag != 0 && meta_tag != 0) {
        auto it = memos().find(key);
        if (it != memos().end() && it->second.tag == tag && it->second.meta_tag == meta_tag) return it->second.replaces;
    }
    const bool replaces = compare_member(cls, own, name);
    // The lookup may have run Python code (a descriptor on the metaclass)
    // that changed a class: the answer is kept only for the tags it saw.
    if (tag != 0 && meta_tag != 0 && version_tag(type) == tag && version_tag(Py_TYPE(cls.ptr())) == meta_tag) {
        // Entries of classes that are gone are never read again (a new class
        // at the same address has new tags); a bound keeps them from piling up.
        if (memos().size() >= 4096) memos().clear();
        memos()[key] = {tag, meta_tag, replaces};
    }
    return replaces;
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

bool are_own_members(nb::handle self, nb::handle own, std::span<const char *const> names) {
    for (const char *name : names)
        if (!is_own_member(self, own, name)) return false;
    return true;
}

namespace {
// The version tag of `type` while it is valid, without assigning one.
unsigned int valid_tag(PyTypeObject *type) {
    return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
}
}  // namespace

bool MemberSet::all_own(nb::handle self, nb::handle own) {
    PyTypeObject *type = Py_TYPE(self.ptr());
    const unsigned int tag = valid_tag(type), meta_tag = valid_tag(Py_TYPE((PyObject *) type));
    if (type != cls_ || (PyTypeObject *) own.ptr() != own_ || tag == 0 || tag != tag_ || meta_tag == 0 ||
        meta_tag != meta_tag_) {
        const unsigned int before = version_tag(type), meta_before = version_tag(Py_TYPE((PyObject *) type));
        bool answer = true;
        for (const char *name : names_)
            if (class_replaces((PyObject *) type, own, name)) {
                answer = false;
                break;
            }
        // Kept only for the tags the answer was found with (a lookup may run
        // Python code that changes a class; tag 0 is never taken as valid).
        const bool stable = version_tag(type) == before && version_tag(Py_TYPE((PyObject *) type)) == meta_before;
        cls_ = type;
        own_ = (PyTypeObject *) own.ptr();
        class_answer_ = answer;
        tag_ = stable ? before : 0;
        meta_tag_ = stable ? meta_before : 0;
    }
    if (!class_answer_) return false;
    PyObject **slot = instance_dict_slot(self.ptr());
    PyObject *dict = slot ? *slot : nullptr;
    if (!dict || PyDict_GET_SIZE(dict) == 0) return true;
    for (const char *name : names_) {
        const int shadowed = PyDict_Contains(dict, name_object(name));
        if (shadowed < 0) throw nb::python_error();
        if (shadowed) return false;
    }
    return true;
}

// -- native item hooks ---------------------------------------------------

namespace {

const char *const kHookNames[] = {"_getitem_integral", "_getitem_integral_slice", "_getitem_selection"};

struct HookEntry {
    PyTypeObject *type;
    ItemHook hooks[3];
    StateAt at;
    // The hooks, and what __next__ reads besides, as the policy checks them.
    MemberSet own_hooks[3] = {{kHookNames[0]}, {kHookNames[1]}, {kHookNames[2]}};
    MemberSet own_next{"size", "__getitem__", kHookNames[0]};
};
HookEntry g_hook_entries[4];
int g_n_hook_entries = 0;

// The registered class that `self` is an instance of (the class or a subclass).
HookEntry *entry_of(nb::handle self) {
    PyTypeObject *tp = Py_TYPE(self.ptr());
    for (int j = 0; j < g_n_hook_entries; ++j)
        if (PyType_IsSubtype(tp, g_hook_entries[j].type)) return &g_hook_entries[j];
    return nullptr;
}

}  // namespace

void register_item_hooks(nb::handle type, const ItemHooks &hooks) {
    if (g_n_hook_entries == (int) std::size(g_hook_entries)) throw std::logic_error("too many hook entries");
    HookEntry &entry = g_hook_entries[g_n_hook_entries++];
    entry.type = (PyTypeObject *) type.ptr();
    entry.hooks[0] = hooks.integral;
    entry.hooks[1] = hooks.integral_slice;
    entry.hooks[2] = hooks.selection;
    entry.at = hooks.at;
}

ItemHook native_hook(nb::handle self, Hook which) {
    const int k = (int) which;
    HookEntry *entry = entry_of(self);
    if (!entry || !entry->hooks[k] || !entry->own_hooks[k].all_own(self, (PyObject *) entry->type)) return nullptr;
    return entry->hooks[k];
}

StateAt native_next_hook(nb::handle self) {
    HookEntry *entry = entry_of(self);
    if (!entry || !entry->at || !entry->own_next.all_own(self, (PyObject *) entry->type)) return nullptr;
    return entry->at;
}

}  // namespace astrovelkin::ephemeris
