/*
 * Evaluates elementary functions over whole arrays, by one of two builds of the same interface.
 * With SLEEF, an entry function first asks has_avx2() and hands the complete array to the
 * four-lane form if it can; otherwise pairs() loads two values at a time, a lambda applies the
 * SLEEF function and store() writes the lanes back. Without SLEEF the same entry functions are
 * plain loops over the C library. The only state kept between calls is the cached processor test.
 */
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
void atan_n_avx2(const double *x, double *out, std::size_t n);
void tan_n_avx2(const double *x, double *out, std::size_t n);
void sin_n_avx2(const double *x, double *out, std::size_t n);
void sincos_n_avx2(const double *x, double *s, double *c, std::size_t n);
void cbrt_u35_n_avx2(const double *x, double *out, std::size_t n);

namespace {

// The static is initialised once, on the first call and safely across threads, so later calls only
// read the flag. Both features are required because the AVX2 forms are compiled to use both.
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

// Pairs of lanes; the last value of an odd count through a padded pair, by
// the same function. `f(a, b)` takes and returns the lanes.
template <class F>
void pairs(std::size_t n, const double *a, const double *b, double pad_a, double pad_b, F f) {
    std::size_t i = 0;
    // A null b marks a function of one argument: its lanes are zeros, which the lambda ignores.
    for (; i + 2 <= n; i += 2) f(i, _mm_loadu_pd(a + i), b ? _mm_loadu_pd(b + i) : _mm_setzero_pd());
    // With n = 5 the loop handles i = 0 and 2 and leaves i = 4. That value goes in lane 0 with the
    // pad beside it, since loading two values from a + 4 would read past the end.
    if (i < n) {
        const double aa[2] = {a[i], pad_a}, bb[2] = {b ? b[i] : 0.0, pad_b};
        f(i, _mm_loadu_pd(aa), _mm_loadu_pd(bb));
    }
}

// Stores the lanes of v at out + i, at most n - i of them.
void store(double *out, std::size_t i, std::size_t n, __m128d v) {
    if (i + 2 <= n) {
        _mm_storeu_pd(out + i, v);
    } else {
        // Reached for the last value of an odd count: lane 1 holds the result for the padding, and
        // storing it would write past out[n - 1].
        double r[2];
        _mm_storeu_pd(r, v);
        out[i] = r[0];
    }
}

}  // namespace

void atan2_n(const double *y, const double *x, double *out, std::size_t n) {
    if (has_avx2()) return atan2_n_avx2(y, x, out, n);
    // The pads make the spare lane compute atan2(0, 1), an ordinary argument pair, and store()
    // drops the result.
    pairs(n, y, x, 0.0, 1.0, [&](std::size_t i, __m128d a, __m128d b) { store(out, i, n, Sleef_atan2d2_u10(a, b)); });
}

void atan_n(const double *x, double *out, std::size_t n) {
    if (has_avx2()) return atan_n_avx2(x, out, n);
    pairs(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m128d a, __m128d) { store(out, i, n, Sleef_atand2_u10(a)); });
}

void tan_n(const double *x, double *out, std::size_t n) {
    if (has_avx2()) return tan_n_avx2(x, out, n);
    pairs(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m128d a, __m128d) { store(out, i, n, Sleef_tand2_u10(a)); });
}

void sin_n(const double *x, double *out, std::size_t n) {
    if (has_avx2()) return sin_n_avx2(x, out, n);
    pairs(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m128d a, __m128d) { store(out, i, n, Sleef_sind2_u10(a)); });
}

void cbrt_u35_n(const double *x, double *out, std::size_t n) {
    if (has_avx2()) return cbrt_u35_n_avx2(x, out, n);
    pairs(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m128d a, __m128d) { store(out, i, n, Sleef_cbrtd2_u35(a)); });
}

void sincos_n(const double *x, double *s, double *c, std::size_t n) {
    if (has_avx2()) return sincos_n_avx2(x, s, c, n);
    pairs(n, x, nullptr, 0.0, 0.0, [&](std::size_t i, __m128d a, __m128d) {
        // One call gives both results for the pair, sine in x and cosine in y.
        const Sleef___m128d_2 sc = Sleef_sincosd2_u10(a);
        store(s, i, n, sc.x);
        store(c, i, n, sc.y);
    });
}

// Uses the same cached test as the entry functions, so the name agrees with the path they take.
const char *vector_math_kind() { return has_avx2() ? "sleef-avx2" : "sleef-sse2"; }

#else

void atan2_n(const double *y, const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::atan2(y[i], x[i]);
}
void atan_n(const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::atan(x[i]);
}
void tan_n(const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::tan(x[i]);
}
void sin_n(const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(x[i]);
}
void cbrt_u35_n(const double *x, double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::cbrt(x[i]);
}
void sincos_n(const double *x, double *s, double *c, std::size_t n) {
    // s must not be the same array as x here: s[i] is written before x[i] is read again for the
    // cosine.
    for (std::size_t i = 0; i < n; ++i) s[i] = std::sin(x[i]), c[i] = std::cos(x[i]);
}

const char *vector_math_kind() { return "libm"; }

#endif

}  // namespace astrovelkin::core
