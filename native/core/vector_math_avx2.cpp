// The AVX2 forms of vector_math.cpp. This file is compiled with -mavx2
// -mfma and runs only where the processor has both, so it holds nothing but
// these loops (no inline code shared with other files, which the linker
// could otherwise take from here for every caller).
#ifdef ASTROVELKIN_HAVE_SLEEF
#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace astrovelkin::core {

namespace {

// Quadruples of lanes; the last values through a padded quadruple, by the
// same function. `f(i, a, b, m)` gets the lanes and how many are real.
template <class F>
inline void quads(std::size_t n, const double *a, const double *b, double pad_a, double pad_b, F f) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) f(i, _mm256_loadu_pd(a + i), b ? _mm256_loadu_pd(b + i) : _mm256_setzero_pd(), 4);
    if (i < n) {
        double aa[4] = {pad_a, pad_a, pad_a, pad_a}, bb[4] = {pad_b, pad_b, pad_b, pad_b};
        for (std::size_t k = 0; i + k < n; ++k) aa[k] = a[i + k], bb[k] = b ? b[i + k] : 0.0;
        f(i, _mm256_loadu_pd(aa), _mm256_loadu_pd(bb), n - i);
    }
}

inline void store(double *out, std::size_t i, __m256d v, std::size_t m) {
    if (m == 4) {
        _mm256_storeu_pd(out + i, v);
    } else {
        double r[4];
        _mm256_storeu_pd(r, v);
        for (std::size_t k = 0; k < m; ++k) out[i + k] = r[k];
    }
}

}  // namespace

void atan2_n_avx2(const double *y, const double *x, double *out, std::size_t n) {
    quads(n, y, x, 0.0, 1.0,
          [&](std::size_t i, __m256d a, __m256d b, std::size_t m) { store(out, i, Sleef_atan2d4_u10avx2(a, b), m); });
}

void atan_n_avx2(const double *x, double *out, std::size_t n) {
    quads(n, x, nullptr, 0.0, 0.0,
          [&](std::size_t i, __m256d a, __m256d, std::size_t m) { store(out, i, Sleef_atand4_u10avx2(a), m); });
}

void tan_n_avx2(const double *x, double *out, std::size_t n) {
    quads(n, x, nullptr, 0.0, 0.0,
          [&](std::size_t i, __m256d a, __m256d, std::size_t m) { store(out, i, Sleef_tand4_u10avx2(a), m); });
}

void sin_n_avx2(const double *x, double *out, std::size_t n) {
    quads(n, x, nullptr, 0.0, 0.0,
          [&](std::size_t i, __m256d a, __m256d, std::size_t m) { store(out, i, Sleef_sind4_u10avx2(a), m); });
}

void cbrt_u35_n_avx2(const double *x, double *out, std::size_t n) {
    quads(n, x, nullptr, 0.0, 0.0,
          [&](std::size_t i, __m256d a, __m256d, std::size_t m) { store(out, i, Sleef_cbrtd4_u35avx2(a), m); });
}

void sincos_n_avx2(const double *x, double *s, double *c, std::size_t n) {
    quads(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m256d a, __m256d, std::size_t m) {
        const Sleef___m256d_2 sc = Sleef_sincosd4_u10avx2(a);
        store(s, i, sc.x, m);
        store(c, i, sc.y, m);
    });
}

}  // namespace astrovelkin::core
#endif
