// The one override policy of the module. A native fast path (item access,
// text, export, conversions) stands for a member of a native class: reading
// the stored arrays instead of calling the `sma` property, calling the C++
// hook instead of `self._getitem_integral`. It is taken only when the class
// of `self` does not replace that member -- the class is the native class or
// a Python subclass that leaves the member alone, nobody has assigned a new
// member to the class since its registration, and the instance dictionary
// does not shadow it. Otherwise the caller goes through attribute lookup, so
// that every override is honoured the same way.
#pragma once
#include "framework/series.hpp"

#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace astrovelkin::ephemeris {

// Remembers the members of the native class `type` as they are once the
// module is fully registered (every name of dir(type) with its value).
void remember_members(nb::handle type);

// True when the class `cls` (the native class `own` or a subclass of it)
// replaces the member `name` of `own`, or `own` itself was changed since
// remember_members. `name` must be a string literal (its address keys a cache).
bool class_replaces(nb::handle cls, nb::handle own, const char *name);

// True when the native fast path for member `name` of `own` may be taken for
// `self` (an instance of `own`): its class does not replace the member and
// the instance dictionary does not shadow it.
bool is_own_member(nb::handle self, nb::handle own, const char *name);
// Likewise for every one of `names`.
bool are_own_members(nb::handle self, nb::handle own, std::span<const char *const> names);
inline bool are_own_members(nb::handle self, nb::handle own, std::initializer_list<const char *> names) {
    return are_own_members(self, own, std::span<const char *const>(names.begin(), names.size()));
}

// A fixed set of member names of the native class `own` checked together on
// a hot path (item access): are_own_members for exactly these names, with
// the class's answer kept for the class last seen while its version tags
// show it unchanged. The names must be string literals.
class MemberSet {
public:
    MemberSet(std::initializer_list<const char *> names) : names_(names) {}
    explicit MemberSet(std::vector<const char *> names) : names_(std::move(names)) {}
    bool all_own(nb::handle self, nb::handle own);

private:
    std::vector<const char *> names_;
    PyTypeObject *cls_ = nullptr, *own_ = nullptr;
    unsigned int tag_ = 0, meta_tag_ = 0;
    bool class_answer_ = false;
};

// The member `name` of `self`: `native()` (the fast path, e.g. a view of the
// stored array) when the policy allows it, else self.<name>.
template <class F>
nb::object native_or_attr(nb::handle self, nb::handle own, const char *name, F native) {
    if (is_own_member(self, own, name)) return nb::object(native());
    return self.attr(name);
}

// -- native item hooks ---------------------------------------------------

// The item hooks of a concrete class as C++ functions (self, item) -> result.
using ItemHook = nb::object (*)(nb::handle self, nb::handle item);
// The state at a normalised position 0 <= i (the body of the integral hook).
using StateAt = nb::object (*)(nb::handle self, Py_ssize_t i);

struct ItemHooks {
    ItemHook integral = nullptr;        // _getitem_integral
    ItemHook integral_slice = nullptr;  // _getitem_integral_slice
    ItemHook selection = nullptr;       // _getitem_selection
    StateAt at = nullptr;               // _getitem_integral past the normalisation
};
enum class Hook { integral, integral_slice, selection };

// Registers the native hooks of the native class `type`.
void register_item_hooks(nb::handle type, const ItemHooks &hooks);

// The native hook that `self.<hook>(...)` would reach, or nullptr when the
// override policy above sends the call through attribute lookup.
ItemHook native_hook(nb::handle self, Hook which);

// For __next__: the native integral hook when, besides, `size` and
// `__getitem__` are the class's own (so that reading the size natively and
// calling the hook directly is what self.size and self[i] would do).
StateAt native_next_hook(nb::handle self);

}  // namespace astrovelkin::ephemeris
