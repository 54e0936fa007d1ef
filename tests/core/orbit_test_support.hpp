// Shared by the Kepler and element tests: the one error measure (absolute
// near zero, relative elsewhere) and a bound in units of the last place.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace astrovelkin::test {

inline double err(double a, double b) { return std::abs(a - b) / std::max({1.0, std::abs(a), std::abs(b)}); }

// The error measure of a against a reference ref scaled to 1, so that tiny
// values are compared relatively: err(a / ref, 1).
inline double rel_err(double a, double ref) { return err(a / ref, 1.0); }

// n units of the last place, relative (1 ulp <= 2^-52 relative).
inline double ulps(double n) { return n * std::numeric_limits<double>::epsilon(); }

// The spacing of doubles at |x| (the unit in the last place of x).
inline double ulp(double x) {
    const double a = std::abs(x);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

}  // namespace astrovelkin::test
