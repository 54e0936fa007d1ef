// The NumPy functions the native code calls, looked up once. Every layer
// above support takes them from here, so there is one cache of them.
#pragma once
#include "support/nb.hpp"

namespace astrovelkin::support {

struct NumPy {
    nb::object array, asarray, full, zeros, empty, hstack, float64, timedelta64;
};

// The handles, bound at the first call and kept for the life of the
// interpreter (never released: NumPy cannot be replaced under a running
// interpreter and outlives every caller).
const NumPy &numpy();

}  // namespace astrovelkin::support
