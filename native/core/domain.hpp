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

// How far below 0 rounding may put an eccentricity computed from other
// elements: 1 - rp / sma carries the relative error of sma, a few ulp when
// sma comes from a period or a mean motion (cube root and divisions). A
// circular orbit given that way lands up to this much below 0.
inline constexpr double ecc_rounding = 8 * 2.220446049250313e-16;

// `ecc` itself when >= 0 (or NaN); 0 when rounding put it at most
// ecc_rounding below 0; a real violation throws, naming `name` (the input
// the eccentricity was computed from) and `expected`.
inline double ecc_rounded(double ecc, double input, const char *name, const char *expected) {
    if (ecc >= 0 || std::isnan(ecc)) return ecc;
    if (ecc >= -ecc_rounding) return 0.0;
    throw_domain(name, expected, input);
}

// Eccentricity of any conic: >= 0 and finite (NaN is the caller's case).
inline void check_ecc(double ecc) {
    if (!(ecc >= 0 && std::isfinite(ecc))) throw_domain("ecc", "a non-negative, finite eccentricity", ecc);
}

}  // namespace astrovelkin::core
