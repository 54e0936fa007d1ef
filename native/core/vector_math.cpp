#include "core/vector_math.hpp"

#include <cmath>

#ifdef ASTROVELKIN_HAVE_SLEEF
#include <emmintrin.h>
#include <sleef.h>
#endif

namespace astrovelkin::core {

#ifdef ASTROVELKIN_HAVE_SLEEF
// In vector_math_avx2.cpp, compiled for AVX2 and FMA: called only where the
// processor has both.
void atan2_n_avx2(const double *y, const double *x, double *out, std::size_t n);

namespace {

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

void atan2_n_sse2(const double *y, const double *x, double *out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Sleef_atan2d2_u10(_mm_loadu_pd(y + i), _mm_loadu_pd(x + i)));
    if (i < n) {  // the last value through a padded pair, by the same function
        const double yy[2] = {y[i], 0.0}, xx[2] = {x[i], 1.0};
        double r[2];
        _mm_storeu_pd(r, Sleef_atan2d2_u10(_mm_loadu_pd(yy), _mm_loadu_pd(xx)));
        out[i] = r[0];
    }
}

}  // namespace

void atan2_n(const double *y, const double *x, double *out, std::size_t n) {
    if (has_avx2())
        atan2_n_avx2(y, x, out, n);
    else
        atan2_n_sse2(y, x, out, n);
}

const char *vector_math_kind() { return has_avx2() ? "sleef-avx2" : "sleef-sse2"; }

#else

void atan2_n(const double *y, const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::atan2(y[i], x[i]);
}

const char *vector_math_kind() { return "libm"; }

#endif

}  // namespace astrovelkin::core
