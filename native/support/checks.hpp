// One helper for each recurring interface rule, with the module's exact
// messages. No call site writes one of these messages itself.
#pragma once
#include "support/nb.hpp"

#include <string>
#include <vector>

namespace astrovelkin::support {

// Name of an element type as C spells it ('double', 'long', 'float', ...),
// for the "Buffer dtype mismatch" message.
std::string c_type_name(nb::handle dtype);

// Checks that `array` (a NumPy ndarray) has `ndim` dimensions and element
// type float64 in native byte order. Dimensions are checked first:
//   ValueError "Buffer has wrong number of dimensions (expected 2, got 1)"
//   ValueError "Buffer dtype mismatch, expected 'double' but got 'long'"
void check_double_array(nb::handle array, int ndim);

// TypeError "Argument 'name' has incorrect type (expected T, got U)" unless
// `value` is an instance of `type` (exactly `type` when `exact`; None is
// refused unless `none_ok`).
void check_arg_type(nb::handle value, nb::handle type, const char *name, bool exact = false, bool none_ok = false);
[[noreturn]] void raise_incorrect_type(nb::handle value, const char *expected, const char *name);

// TypeError "Cannot convert U to T" unless `value` is None or an instance of `type`.
void check_convertible(nb::handle value, nb::handle type);

// Full dotted name of a class ("astrovelkin.frames.frames.Frame"); builtins
// are shown by their plain name ("slice", "str").
std::string full_name(nb::handle type);
// The name Python shows for the type of `value` ("NoneType", "str").
const char *type_name_of(nb::handle value);

// The items of `value` when it yields exactly `n` of them (a tuple or list of
// length n, or any iterable of n items); else ValueError in the unpacking
// wording: "too many values to unpack (expected 2)" or
// "need more than 1 value to unpack". A non-iterable gives iter()'s TypeError.
std::vector<nb::object> unpack_exactly(nb::handle value, size_t n);

// -- numeric inputs ------------------------------------------------------

// A user's numeric input as an ndarray: a quantity with units (astropy,
// pint) converted to `unit` (the stored SI unit: "m", "m/s", "rad", "kg",
// ...; "" for plain numbers) or refused with a TypeError that says how to
// pass it (astrovelkin.units._quantities); then numpy.asarray. Not yet
// checked or copied.
nb::object input_array(nb::handle value, const char *name, const char *unit);

// A quantity converted as above; any other object unchanged (for scalar
// arguments such as GM and Re, converted with float() afterwards).
nb::object plain_si(nb::handle value, const char *name, const char *unit);

// `array` (from input_array) as a fresh C-contiguous native float64 array
// owned by the caller, after checking its dimensions and element type:
//   ValueError "Buffer has wrong number of dimensions (expected 2, got 1)"
//     (ndim < 0 skips this check);
//   TypeError "r must hold real numbers, got an array of dtype complex128
//     (Buffer dtype mismatch, expected 'double' but got 'complex double')"
//     for complex, boolean, object, text, date-time and other non-real dtypes.
// Every integer and floating-point dtype, any byte order and layout, is
// converted once; the input is never written to. With fresh = false, for an
// input that is only read (converted into another array, not kept), a
// C-contiguous native float64 array is returned as it is, without a copy.
nb::object float64_array(nb::handle array, int ndim, const char *name, bool fresh = true);

// "(3, 4)", "(5,)": the shape of an ndarray as Python shows it.
std::string shape_text(nb::handle array);

// A value in a message, to ten significant digits ("%.10g").
std::string number_text(double x);

// -- domain checks ---------------------------------------------------------

// ValueError unless every value of `values` (n doubles, contiguous) lies in
// [lo, hi]; NaN is accepted as a missing value. The message names the
// argument, the range and the first position outside it, with a hint when
// the value would fit in degrees:
//   "inc must be in [0, pi] (radians), got 51.64 at position 0: radians
//    expected; 51.64 looks like degrees (51.64 deg = 0.9013 rad)"
void check_angle_range(const double *values, Py_ssize_t n, const char *name, double lo, double hi,
                       const char *range_text);

// ValueError unless every mass is finite and >= 0 kg (NaN: unknown).
void check_masses(const double *values, Py_ssize_t n);

// -- consistency checks ----------------------------------------------------

// AssertionError carrying `message`. The consistency checks of the module
// (shapes, lengths, conic signs) run always, also under `python -O`: a
// skipped length check would let a loop run past an array. Callers may
// catch AssertionError; the message names the argument, what was expected
// and what was given.
[[noreturn]] void raise_assertion(const std::string &message);
inline void check_consistent(bool ok, const char *message) {
    if (!ok) raise_assertion(message);
}
// "r must have shape (N, 3) with N = 4 epochs, got (3, 4)" unless `array`
// has n rows (and `cols` columns when cols >= 0; a one-dimensional array
// when cols < 0).
void check_rows(nb::handle array, const char *name, Py_ssize_t n, Py_ssize_t cols);

}  // namespace astrovelkin::support
