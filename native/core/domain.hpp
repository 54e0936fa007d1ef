// Domain errors of the element and Kepler kernels: one message shape,
// "<name> must be <expected> (got <value>)", raised as std::invalid_argument
// (ValueError in Python), and the checks they share.
#pragma once

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace astrovelkin::core {

[[noreturn]] inline void throw_domain(const char *name, const char *expected, double value) {
    char got[40];
    std::snprintf(got, sizeof got, "%.17g", value);
    throw std::invalid_argument(std::string(name) + " must be " + expected + " (got " + got + ")");
}

// Eccentricity of any conic: >= 0 and finite (NaN is the caller's case).
inline void check_ecc(double ecc) {
    if (!(ecc >= 0 && std::isfinite(ecc))) throw_domain("ecc", "a non-negative, finite eccentricity", ecc);
}

}  // namespace astrovelkin::core
