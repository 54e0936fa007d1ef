// The typed buffer object: a one-dimensional float64 view over a stored
// series, handed out by the `_lon` ... attributes and the pickled mass.
#pragma once
#include "framework/series.hpp"
#include "support/nb.hpp"

namespace astrovelkin::ephemeris {

// A one-dimensional float64 buffer object over a Series: shares its memory and keeps its owner alive;
// supports len(), indexing (int -> float, negative from the end, IndexError out of range; slice -> a new
// buffer object over the same memory), item assignment of floats, iteration, and the buffer protocol
// (format 'd', one dimension, strided, writable unless the owner is read-only) so numpy.asarray wraps it
// without copying. Its own __reduce__/__reduce_ex__ raise TypeError
// "no default __reduce__ due to non-trivial __cinit__".
// A null series (None) gives None; an unset one AttributeError "Memoryview is not initialized".
nb::object double_buffer(const Series &series);
void register_buffer(
    nb::module_ &m);  // registers the type; call it from framework/module.cpp before the concrete classes

}  // namespace astrovelkin::ephemeris
