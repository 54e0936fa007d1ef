// The AVX2 forms of vector_math.cpp. This file is compiled with -mavx2
// -mfma and runs only where the processor has both, so it holds nothing but
// these loops (no inline code shared with other files, which the linker
// could otherwise take from here for every caller).
#ifdef ASTROVELKIN_HAVE_SLEEF
#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace astrovelkin::core {

void atan2_n_avx2(const double *y, const double *x, double *out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, Sleef_atan2d4_u10avx2(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
    if (i < n) {  // the last values through a padded quadruple, by the same function
        double yy[4] = {0, 0, 0, 0}, xx[4] = {1, 1, 1, 1}, r[4];
        for (std::size_t k = 0; i + k < n; ++k) yy[k] = y[i + k], xx[k] = x[i + k];
        _mm256_storeu_pd(r, Sleef_atan2d4_u10avx2(_mm256_loadu_pd(yy), _mm256_loadu_pd(xx)));
        for (std::size_t k = 0; i + k < n; ++k) out[i + k] = r[k];
    }
}

}  // namespace astrovelkin::core
#endif
