// Transcendental functions over arrays, for the array loops: SLEEF's
// vectorised functions of at most 1.0 ulp error (its u10 family), four lanes
// with AVX2 and FMA where the processor has them (chosen at run time), two
// lanes with SSE2 otherwise; the C library's functions where the build has
// no SLEEF. Every lane computes the same operations, so a value's result
// does not depend on its position in an array, nor on the block sizes.
#pragma once

#include <cstddef>

namespace astrovelkin::core {

// out[i] = f(x[i]) (or f(y[i], x[i])) for i < n.
void atan2_n(const double *y, const double *x, double *out, std::size_t n);
void atan_n(const double *x, double *out, std::size_t n);
void tan_n(const double *x, double *out, std::size_t n);
void sin_n(const double *x, double *out, std::size_t n);
// The cube root within 3.5 ulp (SLEEF's u35 form, about half the time of
// the 1 ulp form), for starting values of iterations that correct them.
void cbrt_u35_n(const double *x, double *out, std::size_t n);
// s[i] = sin(x[i]), c[i] = cos(x[i]).
void sincos_n(const double *x, double *s, double *c, std::size_t n);

// Which implementation runs: "sleef-avx2", "sleef-sse2" or "libm".
const char *vector_math_kind();

}  // namespace astrovelkin::core
