// Kepler's equation: method and accuracy in kepler.hpp.
#include "core/kepler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "core/domain.hpp"
#include "core/vector_math.hpp"

namespace astrovelkin::core {

// The kernels below evaluate their series and Newton steps by std::fma,
// which is a call into the C library unless the processor's instruction may
// be used: they are compiled twice, with and without that instruction, and
// the loader picks the one the processor runs (the results are the same:
// fma rounds once either way; av_core is compiled with -ffp-contract=off, so
// no other expression is fused).
#define AV_FMA_CLONES __attribute__((target_clones("fma", "default")))

namespace {

constexpr double pi = std::numbers::pi;
// Below this |x| the multiple k of 2 pi is an exact integer and k * two_pi_1
// cancels exactly against x in the fused multiply-add.
constexpr double exact_reduction_limit = 0x1p50;
constexpr int max_newton_steps = 50;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Taylor coefficients 1 / (2k + 3)!, k = 0..12, of x - sin x and sinh x - x.
constexpr std::array<double, 13> odd_taylor = [] {
    std::array<double, 13> c{};
    c[0] = 1.0 / 6;
    for (std::size_t k = 1; k < c.size(); ++k) c[k] = c[k - 1] / double((2 * k + 2) * (2 * k + 3));
    return c;
}();

// x - sin x (sign = -1) or sinh x - x (sign = +1) for |x| < 2, by the Taylor
// series in Horner form (truncation below 1e-20 relative, about 1 ulp in
// total); the direct differences lose up to 3 digits there.
inline double series(double x, double sign) {
    const double z = sign * x * x;
    double p = odd_taylor.back();
#pragma GCC unroll 16
    for (std::size_t k = odd_taylor.size() - 1; k-- > 0;) p = std::fma(p, z, odd_taylor[k]);
    return x * x * x * p;
}
double x_minus_sin(double x) { return series(x, -1); }
double sinh_minus_x(double x) { return series(x, +1); }

// Whether E - e sin E needs the rewritten form: only where e sin E is close
// to E (e >= 0.5 and E < 2); elsewhere E - e sin E >= E / 2 or > 1 and the
// direct form has no cancellation. Both forms are accurate where they meet.
bool elliptic_rewritten(double x, double e) { return x < 2 && e >= 0.5; }

// E - e sin E - m for E in [0, pi], 1 - e given as om, s = sin E (only read
// for the direct form). The rewritten form (1 - e) E + e (E - sin E) has two
// non-negative terms, so nothing cancels near e = 1; the fused multiply-add
// makes (1 - e) E - m exact near the root, so f keeps its digits.
double elliptic_minus(double x, double e, double om, double s, double m) {
    return elliptic_rewritten(x, e) ? std::fma(om, x, -m) + e * x_minus_sin(x) : std::fma(-e, s, x) - m;
}

// The same for e sinh H - H, H >= 0: (e - 1) H + e (sinh H - H) below H = 2
// (the direct form would lose up to 2 ulp also for e >= 2); above,
// e sinh H - H > 1.6 directly.
bool hyperbolic_rewritten(double x) { return x < 2; }
double hyperbolic_minus(double x, double e, double em1, double s, double m) {
    return hyperbolic_rewritten(x) ? std::fma(em1, x, -m) + e * sinh_minus_x(x) : std::fma(e, s, -x) - m;
}

// The root of eps x + x^3 / 6 = m (m >= 0, eps >= 0), Cardano's formula
// written without cancellation: x = 6 m w^2 / (w^4 + 2 eps w^2 + 4 eps^2)
// with w^3 = 3 m + sqrt(9 m^2 + 8 eps^3). It is the near-parabolic limit of
// both Kepler equations. Needs 9 m^2 and eps^3 finite.
double cubic_root(double m, double eps) {
    const double w = std::cbrt(3 * m + std::sqrt(9 * m * m + 8 * eps * eps * eps));
    const double w2 = w * w;
    return 6 * m * w2 / (w2 * w2 + 2 * eps * w2 + 4 * eps * eps);
}

// Newton's method on an increasing function f, convex on [0, cap], from x
// (0 < x <= cap): iterates above the root decrease monotonically to it; one
// below the root jumps above it (not beyond cap, a bound of the root with
// room for rounding). Stops when the iterate no longer moves, when it falls
// below the root after having been above (it is then within rounding of the
// root), or after a relative step below 1e-9 from above (see below).
// `eval(x, f, df)` gives f and f' at x.
template <class Eval>
double newton_convex(double x, double cap, Eval eval) {
    bool above = false;
    for (int step = 0; step < max_newton_steps; ++step) {
        double f, df;
        eval(x, f, df);
        if (f == 0) return x;
        if (f > 0) {
            above = true;
        } else if (above) {
            return x;
        }
        double next = x - f / df;
        if (next > cap) next = cap;
        if (!(next > 0)) next = 0.5 * x;  // guards rounding only: the root is > 0
        if (next == x) return x;
        // Descending and converging quadratically with a constant
        // x f'' / (2 f') below 8 for both equations: after a relative step
        // of 1e-9 the error is below 1e-17 relative, no need to evaluate.
        if (above && x - next <= 1e-9 * x) return next;
        x = next;
    }
    return x;
}

// E in [0, pi] with E - e sin E = m, for m in [0, pi], 0 < e < 1.
double elliptic_root(double m, double e) {
    if (m == 0) return 0;
    const double om = 1 - e;  // exact for e >= 0.5, where it matters
    auto eval = [m, e, om](double x, double &f, double &df) {
        const double s = std::sin(x), c = std::cos(x);
        f = elliptic_minus(x, e, om, s, m);
        // f' = (1 - e) + e (1 - cos x), with 1 - cos x = sin^2 x / (1 + cos x)
        // where cos x > 0 (accurate for small x).
        df = om + e * (c > 0 ? s * s / (1 + c) : 1 - c);
    };
    // The root lies in [lo, hi]: E >= m (E - m = e sin E >= 0) and E >= the
    // cubic root (E - e sin E <= (1 - e) E + E^3/6); E <= m / (1 - e)
    // (E - e sin E >= (1 - e) E), E <= m + e and E <= pi.
    const double lo = std::max(m, cubic_root(m, om));
    const double hi = std::min({pi, m + e, m / om});
    // Start at lo, or for moderate e at the second-order start
    // m + e sin m / (1 - e cos m), kept inside the bracket (one step fewer).
    // (min/max rather than clamp: rounding may put lo a hair above hi.)
    const double guess = e < 0.6 ? m + e * std::sin(m) / (1 - e * std::cos(m)) : lo;
    const double start = std::min(std::max(guess, lo), hi);
    return newton_convex(start, pi, eval);
}

// H >= 0 with e sinh H - H = m, for m >= 0 finite, e > 1.
double hyperbolic_root(double m, double e) {
    if (m == 0) return 0;
    if (m > 1e6 * e) {
        // Far out: H = asinh((m + H) / e) contracts by 1 / (e cosh H) < 1e-6
        // per step; asinh never overflows.
        double x = std::asinh(m / e);
        for (int step = 0; step < 8; ++step) {
            const double next = std::asinh((m + x) / e);
            if (next == x) break;
            x = next;
        }
        return x;
    }
    const double em1 = e - 1;  // exact for e <= 2, where it matters
    auto eval = [m, e, em1](double x, double &f, double &df) {
        const double s = std::sinh(x), c = std::cosh(x);
        f = hyperbolic_minus(x, e, em1, s, m);
        // f' = (e - 1) + e (cosh x - 1), cosh x - 1 = sinh^2 x / (cosh x + 1).
        df = em1 + e * (s * s / (c + 1));
    };
    // Upper bounds of the root: m / (e - 1) (e sinh H - H >= (e - 1) H); the
    // cubic root (e sinh H - H >= (e - 1) H + H^3/6); and asinh(m / (e -
    // 0.851)) when the root is >= 1 (H <= 0.851 sinh H there), so max(1, .)
    // always. The start is the least of them; Newton then only descends.
    double hi = std::max(1.0, std::asinh(m / (e - 0.851)));
    if (em1 > 0) hi = std::min(hi, m / em1);
    if (e < 2) hi = std::min(hi, cubic_root(m, em1));
    return newton_convex(hi, 2 * hi, eval);
}

// D with D + D^3/3 = m (Barker's equation), for any finite m.
double parabolic_root(double m) {
    const double a = std::fabs(m);
    double d;
    if (a < 1) {
        // Cardano without cancellation (cubic_root with eps = 1/2, m / 2).
        d = cubic_root(0.5 * a, 0.5);
    } else {
        // D = w - 1/w, w^3 = 1.5 a + sqrt(2.25 a^2 + 1), written so that no
        // intermediate overflows for any finite a.
        const double t = 1 / (1.5 * a);
        const double w = std::cbrt(a) * std::cbrt(1.5 * (1 + std::sqrt(1 + t * t)));
        d = w - 1 / w;
    }
    // One Newton step removes the few ulp of the closed form; D (D^2 / 3)
    // cannot overflow where D^3 would.
    d -= (d + d * (d * d / 3) - a) / (1 + d * d);
    return std::copysign(d, m);
}

}  // namespace

double reduce_angle_beyond_pi(double x) {
    if (std::fabs(x) <= pi) return x;
    if (std::fabs(x) < exact_reduction_limit) return reduce_angle_below_2_50(x);
    return std::atan2(std::sin(x), std::cos(x));
}

namespace {
// elliptic_minus(a, ecc, 1 - ecc, sin a, 0) with sin a, or a - sin a by the
// series, given as `value`; inlined into the clones below.
inline double finish_one(double eca, double ecc, const EllipticMean &em, double value) {
    const double a = em.a;
    const double m = em.needs_sine ? std::fma(-ecc, value, a) - 0.0 : std::fma(1 - ecc, a, -0.0) + ecc * value;
    return keep_revolutions(eca, em.x, std::copysign(m, em.x));
}
}  // namespace

AV_FMA_CLONES double elliptic_mean_finish(double eca, double ecc, const EllipticMean &em, double value) {
    return finish_one(eca, ecc, em, value);
}

AV_FMA_CLONES void elliptic_mean_finish_n(const double *eca, const double *ecc, const EllipticMean *em,
                                          const double *sine, const double *series, const bool *take, double *out,
                                          std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (take[i]) out[i] = finish_one(eca[i], ecc[i], em[i], em[i].needs_sine ? sine[i] : series[i]);
}

AV_FMA_CLONES void x_minus_sin_n(const double *x, double *out, std::size_t n) {
    // series(x, -1) for chunks of values, each Horner step over the whole
    // chunk: loops the compiler vectorises (the same operations per value).
    constexpr std::size_t chunk = 64;
    for (std::size_t first = 0; first < n; first += chunk) {
        const std::size_t m = std::min(chunk, n - first);
        const double *xc = x + first;
        double z[chunk], p[chunk];
        for (std::size_t i = 0; i < m; ++i) z[i] = -(xc[i] * xc[i]), p[i] = odd_taylor.back();
        for (std::size_t k = odd_taylor.size() - 1; k-- > 0;)
            for (std::size_t i = 0; i < m; ++i) p[i] = std::fma(p[i], z[i], odd_taylor[k]);
        for (std::size_t i = 0; i < m; ++i) out[first + i] = xc[i] * xc[i] * xc[i] * p[i];
    }
}

namespace {

// The block solver (kepler.hpp: elliptic_eca_from_mea_n). Lanes per pass:
// the block buffers live on the stack, every step is one loop over them.
constexpr std::size_t lanes = 64;
// Its domain: 0 < ecc <= block_ecc_max and |mea| < block_mea_max; below tiny_ecc the
// start is mea itself (the cubic's coefficients would overflow).
constexpr double block_ecc_max = 0.99;
// 2^49: the eccentric anomaly (within 1 of mea) stays below 2^50, where
// the reduction of the true anomaly's formula is exact too.
constexpr double block_mea_max = 0.5 * exact_reduction_limit;
constexpr double tiny_ecc = 0x1p-30;
// A lane is solved when the last correction moved it by at most this
// fraction of the anomaly (see kepler.hpp for why that suffices).
constexpr double accepted_step = 0x1p-16;

// The correction of fourth order at a point x (Danby's quartic step) for
// E - e sin E = m, from s = sin x, c = cos x and the residual
// f = x - e s - m.
inline double quartic_correction(double e, double s, double c, double f) {
    // f' = 1 - e cos x directly: it is at least 1 - block_ecc_max, so its
    // rounding (1e-14 relative at most) moves a correction of at most
    // accepted_step x by less than 1e-18 x.
    const double f1 = std::fma(-e, c, 1.0), f2 = e * s, f3 = e * c;
    // d1 = -f / f1, d2 = -f / (f1 + d1 f2 / 2), d = -f / (f1 + d2 f2 / 2 +
    // d2^2 f3 / 6), brought onto one division (divisions are the slow
    // operation of the vector units): with q = 2 f1^2 - f f2, d2 = -2 f f1 / q
    // and d = -f q^2 / (f1 (q^2 - f f2 q + 2/3 f^2 f1 f3)). Near the root f
    // is small and the terms after q^2 are corrections: nothing cancels.
    const double q = std::fma(2 * f1, f1, -f * f2);
    const double q2 = q * q;
    return -(f * q2) / (f1 * (q2 - f * f2 * q + (2.0 / 3.0) * f * f * f1 * f3));
}

// Taylor coefficients (-1)^k / (2k+1)! and (-1)^k / (2k)!, k = 0..11, of
// sin and cos.
constexpr std::array<double, 12> sin_taylor = [] {
    std::array<double, 12> c{};
    c[0] = 1;
    for (std::size_t k = 1; k < c.size(); ++k) c[k] = -c[k - 1] / double((2 * k) * (2 * k + 1));
    return c;
}();
constexpr std::array<double, 12> cos_taylor = [] {
    std::array<double, 12> c{};
    c[0] = 1;
    for (std::size_t k = 1; k < c.size(); ++k) c[k] = -c[k - 1] / double((2 * k - 1) * (2 * k));
    return c;
}();

// sin x and cos x for x in [0, pi] by their Taylor series to degree 23 and
// 22 (truncation below 2e-12, rounding below 1e-15): a few fused
// multiply-adds, for the first correction only, which needs no more.
inline void rough_sincos(double x, double &s, double &c) {
    const double z = x * x;
    double ps = sin_taylor.back(), pc = cos_taylor.back();
#pragma GCC unroll 16
    for (std::size_t k = sin_taylor.size() - 1; k-- > 0;) {
        ps = std::fma(ps, z, sin_taylor[k]);
        pc = std::fma(pc, z, cos_taylor[k]);
    }
    s = x * ps;
    c = pc;
}

}  // namespace

AV_FMA_CLONES void elliptic_eca_from_mea_n(const double *mea, const double *ecc, double *eca, bool *solved,
                                           std::size_t n) {
    for (std::size_t first = 0; first < n; first += lanes) {
        const std::size_t count = std::min(lanes, n - first);
        const double *M = mea + first, *ec = ecc + first;
        double fast[lanes];  // 1 or 0: a double, like the other lanes, for the vectoriser
        double x[lanes], m[lanes], e[lanes], hi[lanes], mp[lanes], eps[lanes], u[lanes], w[lanes];
        double E[lanes], s[lanes], c[lanes], last[lanes], prev[lanes];
        // 1. Reduced anomaly and the start: the root of the cubic
        //    (1 - e) E + e E^3 / 6 = m (from below the root), inside the
        //    bracket [m, min(pi, m + e, m / (1 - e))]. Lanes outside the
        //    domain compute a dummy lane (m = 1, e = 1/2).
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            const bool ok = (ec[j] > 0) & (ec[j] <= block_ecc_max) & (std::fabs(M[j]) < block_mea_max);
            fast[j] = ok ? 1.0 : 0.0;
            const double mj = ok ? M[j] : 1.0, ej = ok ? ec[j] : 0.5;
            x[j] = reduce_angle_below_2_50(mj);
            m[j] = std::fabs(x[j]);
            e[j] = ej;
            hi[j] = std::min(std::min(pi, m[j] + ej), m[j] / (1 - ej));
            const double es = std::max(ej, tiny_ecc), inv = 1 / es;
            mp[j] = m[j] * inv;
            eps[j] = (1 - es) * inv;
            u[j] = 3 * mp[j] + std::sqrt(9 * mp[j] * mp[j] + 8 * eps[j] * eps[j] * eps[j]);
        }
        cbrt_u35_n(u, w, count);
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            const double w2 = w[j] * w[j];
            const double cubic = 6 * mp[j] * w2 / (w2 * w2 + 2 * eps[j] * w2 + 4 * eps[j] * eps[j]);
            const double start = e[j] < tiny_ecc ? m[j] : cubic;
            E[j] = std::max(std::min(start, hi[j]), m[j]);
        }
        // 2. Two quartic corrections: the first with sines and cosines from
        //    their series, the second with those of vector_math (1 ulp).
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            // The direct residual: its cancellation near e = 1 (below
            // 1e-14 E) is far below what this correction leaves.
            double sj, cj;
            rough_sincos(E[j], sj, cj);
            const double f = std::fma(-e[j], sj, E[j]) - m[j];
            const double d = quartic_correction(e[j], sj, cj, f);
            E[j] = std::max(std::min(E[j] + d, hi[j]), m[j]);
        }
        sincos_n(E, s, c, count);
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            // The residual in the form of elliptic_minus (rewritten where
            // e sin E is close to E), both forms computed and one selected,
            // so that every lane runs the same operations.
            const double x = E[j], ej = e[j];
            const double rewritten = std::fma(1 - ej, x, -m[j]) + ej * x_minus_sin(x);
            const double direct = std::fma(-ej, s[j], x) - m[j];
            const double f = elliptic_rewritten(x, ej) ? rewritten : direct;
            const double d = quartic_correction(ej, s[j], c[j], f);
            last[j] = d;
            prev[j] = E[j];
            E[j] = std::max(std::min(E[j] + d, pi), m[j]);
        }
        // 3. Accepted lanes, with their revolutions.
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            solved[first + j] = (fast[j] != 0) & (std::fabs(last[j]) <= accepted_step * prev[j]);
            eca[first + j] = keep_revolutions(M[j], x[j], std::copysign(E[j], x[j]));
        }
    }
}

AV_FMA_CLONES double mea_from_eca(double eca, double ecc) {
    if (std::isnan(eca) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (ecc < 1) {
        if (std::isinf(eca)) throw_domain("eca", "finite for an ellipse", eca);
        const EllipticMean m = elliptic_mean_start(eca, ecc);
        return elliptic_mean_finish(eca, ecc, m, m.needs_sine ? std::sin(m.a) : x_minus_sin(m.a));
    }
    if (std::isinf(eca)) return eca;
    const double a = std::fabs(eca);
    double m;
    if (ecc == 1) {
        m = a + a * (a * a / 3);
    } else {
        m = hyperbolic_minus(a, ecc, ecc - 1, hyperbolic_rewritten(a) ? 0 : std::sinh(a), 0);
    }
    return std::copysign(m, eca);
}

AV_FMA_CLONES double eca_from_mea(double mea, double ecc) {
    if (std::isnan(mea) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (ecc < 1) {
        if (std::isinf(mea)) throw_domain("mea", "finite for an ellipse", mea);
        if (ecc == 0) return mea;
        const double x = reduce_angle(mea);
        return keep_revolutions(mea, x, std::copysign(elliptic_root(std::fabs(x), ecc), x));
    }
    if (std::isinf(mea)) return mea;
    if (ecc == 1) return parabolic_root(mea);
    return std::copysign(hyperbolic_root(std::fabs(mea), ecc), mea);
}

}  // namespace astrovelkin::core
