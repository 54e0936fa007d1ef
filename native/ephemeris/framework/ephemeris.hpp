// The Ephemeris base: epochs, frame, masses and the iteration cursor, shared
// by every representation, and the helpers that construction, item access
// and pickling of all classes share. The subscript dispatch itself is in
// item_access.cpp, the override policy in overrides.hpp.
#pragma once
#include "framework/series.hpp"
#include "siblings/representable.hpp"
#include "support/nb.hpp"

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

// Where the instance dictionary of `self` lives (the slot holds nullptr
// while there is none), or nullptr for a type without one. The native
// classes keep it at tp_dictoffset, a field of the type object; reading it
// there neither creates a dictionary (as the public PyObject_GenericGetDict
// would) nor needs the private _PyObject_GetDictPtr. The one place that
// knows where the dictionary lives.
inline PyObject **instance_dict_slot(PyObject *self) {
    const Py_ssize_t offset = Py_TYPE(self)->tp_dictoffset;
    return offset > 0 ? (PyObject **) ((char *) self + offset) : nullptr;
}

// tp_traverse / tp_clear for a native ephemeris type T (T::traverse and
// T::clear name every Python object it holds). Every concrete type installs
// its own pair, since a derived type would otherwise get nanobind's
// dict-only routines.
template <class T>
int gc_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    if (PyObject **dict = instance_dict_slot(self)) Py_VISIT(*dict);
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<T>(self)->traverse(visit, arg);
}

template <class T>
int gc_clear(PyObject *self) {
    if (PyObject **dict = instance_dict_slot(self)) Py_CLEAR(*dict);
    if (nb::inst_ready(self)) nb::inst_ptr<T>(self)->clear();
    return 0;
}

template <class T>
PyType_Slot *gc_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_traverse, (void *) gc_traverse<T>}, {Py_tp_clear, (void *) gc_clear<T>}, {0, nullptr}};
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

// The mass series [kg]: numpy.full(n, mass) for a real scalar; otherwise a
// one-dimensional float64 copy of any real array (see float64_array) whose
// length must be `n` (AssertionError "mass must have shape (N,) with N = 3
// epochs, got (2,)" otherwise). Negative and infinite masses raise
// ValueError; NaN means unknown.
Series make_mass(nb::handle mass, Py_ssize_t n);

// A one-dimensional float64 series from a scalar (numpy.full(n, value)) or
// an array-like of any real dtype reshaped to (n,) (NumPy's reshape error
// for another element count), a fresh C-contiguous copy; `name` and `unit`
// for the messages and quantities with units.
nb::object full_or_reshaped(nb::handle value, Py_ssize_t n, const char *name, const char *unit);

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

// TypeError "Argument 'item' has incorrect type (expected slice, got ...)"
// unless `item` is exactly a slice.
void check_slice(nb::handle item);

// The bound class of the base, on the native Representable of the sibling modules.
using EphemerisClass = nb::class_<Ephemeris, siblings::Representable>;

// -- registration of the base's parts (called by framework/base.cpp and the
// module entry) -----------------------------------------------------------

// Item access (__getitem__ with the epoch range) and iteration of Ephemeris.
void register_item_access(EphemerisClass &cls);
// The type slots of subscription and of next() on the four classes: the
// native bodies of __getitem__ and __next__ directly, in place of the slots
// that look the methods up and call them. Called once every member is
// defined; a later assignment to __getitem__ or __next__ on a class, and a
// subclass defining them, get Python's own slots again.
void install_item_slots();

// Attaches the Python glue (astrovelkin.state._members.attach): hands the
// glue modules the native functions they call, by name, and attaches the
// members its table lists to the classes and the namespace of the module.
void attach_glue(nb::module_ &m);
// The native functions that glue modules call (private names, set on the
// glue module only): framework/base.cpp, pickling.cpp, functions.cpp,
// plots.cpp.
nb::dict base_natives();
nb::dict pickling_natives();
nb::dict functions_natives();
nb::dict plots_natives();

// The bound Python types of the four classes (valid after registration).
struct Types {
    nb::handle Ephemeris, StateVectorEphemeris, COEEphemeris, GeoStateEphemeris;
};
Types &types();

// The checked native part of `self` as an Ephemeris (see native_self).
inline Ephemeris &as_ephemeris(nb::handle self) { return native_self<Ephemeris>(self, types().Ephemeris); }

// `result` (a new ephemeris made from `self`: a copy, a subset, a
// transformation) with what `self` kept from the file it was read from (the
// instance attribute `oem`: metadata, covariance), carried over by
// astrovelkin.io._carried; `result` unchanged when `self` has none.
nb::object carry_file_data(nb::handle self, nb::object result);

}  // namespace astrovelkin::ephemeris
