// hypot(x, y) by the plain square root where the squares are safe: within
// one unit in the last place and several times faster than std::hypot.
#pragma once

#include <algorithm>
#include <cmath>

namespace astrovelkin::core {

// Where squares neither overflow nor lose digits to underflow.
inline bool squares_safe(double h) { return h > 1e-140 && h < 1e140; }

// hypot(x, y) for x, y >= 0 (std::hypot where the squares are not safe).
inline double hypotenuse(double x, double y) {
    const double m = std::max(x, y);
    return squares_safe(m) ? std::sqrt(x * x + y * y) : std::hypot(x, y);
}

}  // namespace astrovelkin::core
