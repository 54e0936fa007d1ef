// The Ephemeris base: epochs, frame, masses and the iteration cursor, shared
// by every representation; item-access dispatch and iteration.
#pragma once
#include "support/nb.hpp"
#include "framework/series.hpp"
#include "siblings/representable.hpp"

#include <new>
#include <utility>

namespace astrovelkin::ephemeris {

struct Ephemeris : siblings::Representable {
    nb::object frame = nb::none();  // a Frame, or None
    nb::object epoch = nb::none();  // a Time, or None
    Series mass;                    // kg, one per epoch; unset until built
    Py_ssize_t index = 0;           // iteration cursor

    // Number of epochs held by the Time (epoch.size); AttributeError while
    // epoch is None, as Python raises it for None.size.
    Py_ssize_t size() const;

    int traverse(visitproc visit, void *arg) const {
        Py_VISIT(frame.ptr());
        Py_VISIT(epoch.ptr());
        return mass.traverse(visit, arg);
    }
    void clear() {
        frame = nb::none();
        epoch = nb::none();
    }
};

// -- instance creation --------------------------------------------------

// Checks that `cls` is a type and a subtype of `own` (the class whose
// __new__ runs); raises TypeError in Python's wording otherwise.
void check_new_type(nb::handle cls, nb::handle own);

// Allocates an instance of `cls` holding `value`, fully built: all
// validation has happened before, so a failure leaves nothing behind.
template <class T>
nb::object make_instance(nb::handle cls, T &&value) {
    nb::object obj = nb::inst_alloc(cls);
    new (nb::inst_ptr<std::remove_cvref_t<T>>(obj)) std::remove_cvref_t<T>(std::forward<T>(value));
    nb::inst_mark_ready(obj);
    return obj;
}

// -- garbage collection -------------------------------------------------

// tp_traverse / tp_clear for a native ephemeris type T (T::traverse and
// T::clear name every Python object it holds). Every concrete type installs
// its own pair, since a derived type would otherwise get nanobind's
// dict-only routines.
template <class T>
int gc_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    if (PyObject **dict = _PyObject_GetDictPtr(self)) Py_VISIT(*dict);
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<T>(self)->traverse(visit, arg);
}

template <class T>
int gc_clear(PyObject *self) {
    if (PyObject **dict = _PyObject_GetDictPtr(self)) Py_CLEAR(*dict);
    if (nb::inst_ready(self)) nb::inst_ptr<T>(self)->clear();
    return 0;
}

template <class T>
PyType_Slot *gc_slots() {
    static PyType_Slot slots[] = {{Py_tp_traverse, (void *) gc_traverse<T>},
                                  {Py_tp_clear, (void *) gc_clear<T>},
                                  {0, nullptr}};
    return slots;
}

// -- construction helpers shared by the concrete classes -----------------

// A Frame as given, or the result of Frame[value] (a Frame or None; else
// TypeError "Cannot convert ..."). Errors of the lookup propagate.
nb::object resolve_frame(nb::handle frame);

// Time(epoch), with the argument exactly as given. A scalar input (one
// epoch as a text, date-time, ...) gives a scalar Time; the epochs of an
// ephemeris are a series, so such a Time is made one-dimensional (one
// epoch), which its indexing then accepts.
nb::object make_time(nb::handle epoch);

// The mass at position i, which must be a position of the epochs
// (0 <= i < size). IndexError when the stored masses do not reach i (their
// length no longer matches the epochs, e.g. after a restore of the base
// state), so that no read goes past the array.
double mass_at(const Ephemeris &e, Py_ssize_t i);

// bool(value), Python's truth of any object; its errors propagate.
bool truth(nb::handle value);

// isinstance(value, numbers.Real), numbers looked up in the module namespace.
bool is_real(nb::handle value);
// isinstance(value, numbers.Integral), likewise.
bool is_integral(nb::handle value);

// The mass series: numpy.full(n, mass) for a real scalar; otherwise a
// checked one-dimensional float64 copy whose length must be `n`
// (AssertionError otherwise).
Series make_mass(nb::handle mass, Py_ssize_t n);

// A one-dimensional float64 series from a scalar (numpy.full(n, value)) or
// an array-like reshaped to (n,) (NumPy's reshape error for another element
// count), checked for element type double.
nb::object full_or_reshaped(nb::handle value, Py_ssize_t n);

// Integer position normalised like a Python sequence index: i + n for a
// negative i. A position below -n raises IndexError
// "index -4 is out of range for an ephemeris of 3 states" instead of
// wrapping round a second time.
Py_ssize_t normalise_position(nb::handle item, Py_ssize_t n);

// epoch[i] of the ephemeris' Time (a one-epoch Time); the Time's IndexError
// for a position past the end.
nb::object epoch_at(const Ephemeris &e, Py_ssize_t i);

// The native part of `self` after checking that it is an instance of `type`:
// a method reached through the class (Class.method(x)) may be handed any
// object, and reading it as T would read another object's memory.
// TypeError "Argument 'self' has incorrect type (...)" otherwise.
void check_self(nb::handle self, nb::handle type);
template <class T>
T &native_self(nb::handle self, nb::handle type) {
    check_self(self, type);
    return *nb::inst_ptr<T>(self);
}

// Python's obj[key]; errors of the subscript propagate.
nb::object subscript(nb::handle obj, nb::handle key);

// The text body of every representation, in two steps so that the form is
// read before the table columns: body_form gives the form mapping (the
// frame's name, the size); join_body hands the form and the class's table
// (column title -> column, epochs first) to the formatting methods on self
// and joins their texts around a line "{fence}".
nb::dict body_form(nb::handle self, nb::handle frame);
nb::object join_body(nb::handle self, nb::handle form, nb::handle table);

// True when `self` is exactly an instance of `type` (not of a Python
// subclass), so that native fast paths may skip attribute lookups.
inline bool is_exact(nb::handle self, nb::handle type) { return Py_TYPE(self.ptr()) == (PyTypeObject *) type.ptr(); }

// -- native fast paths of item access -----------------------------------

// The item hooks of a concrete class as C++ functions (self, item) -> result.
using ItemHook = nb::object (*)(nb::handle self, nb::handle item);

// TypeError "Argument 'item' has incorrect type (expected slice, got ...)"
// unless `item` is exactly a slice.
void check_slice(nb::handle item);

// _getitem_integral_slice of a class whose selection hook is `Select`: the
// slice check, then the same selection by the slice object.
template <ItemHook Select>
nb::object slice_hook(nb::handle self, nb::handle item) {
    check_slice(item);
    return Select(self, item);
}
struct ItemHooks {
    ItemHook integral = nullptr;        // _getitem_integral
    ItemHook integral_slice = nullptr;  // _getitem_integral_slice
    ItemHook selection = nullptr;       // _getitem_selection
};
enum class Hook { integral, integral_slice, selection };

// Registers the native hooks of `type`, once its methods are defined (the
// Python-visible hooks found on `type` now are remembered).
void register_item_hooks(nb::handle type, const ItemHooks &hooks);

// The native hook that `self.<hook>(...)` would reach, or nullptr: it is
// returned only when `self` is exactly an instance of a registered class and
// neither the class (nor a base) nor the instance dictionary has replaced the
// hook since. Otherwise the caller goes through attribute lookup, so that
// overrides are honoured.
ItemHook native_hook(nb::handle self, Hook which);

// For __next__: the native integral hook when, besides, `size` and
// `__getitem__` are the class's own (so that reading the size natively and
// calling the hook directly is what self.size and self[i] would do).
ItemHook native_next_hook(nb::handle self);

// Runs Python source in a private namespace (holding `extra`) and returns
// that namespace: for the few members that must be Python functions
// (generators, abstract-method markers, annotated module functions).
nb::dict run_private_source(const char *source, nb::dict extra);

// The bound class of the base, on the native Representable of the sibling modules.
using EphemerisClass = nb::class_<Ephemeris, siblings::Representable>;

// The bound Python types of the four classes (valid after registration).
struct Types {
    nb::handle Ephemeris, StateVectorEphemeris, COEEphemeris, GeoStateEphemeris;
};
Types &types();

}  // namespace astrovelkin::ephemeris
