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

// NumPy's `array(value)` (a copy, element type inferred) in C order, checked
// as above. Returns the new array.
nb::object copy_double_array(nb::handle value, int ndim);

// TypeError "Argument 'name' has incorrect type (expected T, got U)" unless
// `value` is an instance of `type` (exactly `type` when `exact`; None is
// refused unless `none_ok`).
void check_arg_type(nb::handle value, nb::handle type, const char *name,
                    bool exact = false, bool none_ok = false);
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

// AssertionError without a message. The consistency checks of the module
// run always, also under `python -O`: a skipped length check would let a
// loop run past an array.
[[noreturn]] void raise_assertion();
inline void check_consistent(bool ok) {
    if (!ok) raise_assertion();
}

}  // namespace astrovelkin::support
