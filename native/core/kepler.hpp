// Kepler's equation for every conic, in both directions, to machine precision.
//
//   ellipse    (0 <= e < 1):  M = E - e sin E        E: eccentric anomaly
//   hyperbola  (e > 1):       M = e sinh H - H       H: hyperbolic anomaly
//   parabola   (e = 1):       M = D + D^3/3          D = tan(nu/2) (Barker)
//
// The "eccentric anomaly" of these functions is E, H or D according to the
// eccentricity, and the mean anomaly is the left-hand side above (for the
// parabola it is normalised by the semilatus rectum, not by a semimajor axis,
// which is infinite there).
//
// Method. Near e = 1 and small anomalies E - e sin E is a difference of two
// almost equal numbers and loses every digit. Both directions evaluate, where
// e sin E is close to E (e >= 0.5 and E < 2; for the hyperbola H < 2), the
// rewritten form
//     E - e sin E   = (1 - e) E + e (E - sin E)
//     e sinh H - H  = (e - 1) H + e (sinh H - H)
// where 1 - e (e - 1) is exact for e in [0.5, 2] and E - sin E, sinh H - H
// come from their Taylor series: both terms are non-negative, so nothing
// cancels. The form is continuous in e through the whole near-parabolic
// range (no switch to Barker's equation on a threshold: both forms are
// accurate where they meet); e == 1 exactly uses Barker's equation, solved
// in closed form without cancellation and polished by one Newton step.
//
// The elliptic and hyperbolic equations are solved by Newton's method on
// the reduced anomaly (|M| <= pi for the ellipse; M >= 0 by symmetry). The
// function is increasing and convex there, so from any start above the root
// the iterates decrease monotonically to it, and a start below it jumps
// above it in one step: the iteration cannot diverge. It stops when the
// iterate stops moving or its relative step falls below 1e-9 (the quadratic
// convergence then leaves less than 1e-17), with 50 steps as a backstop;
// measured on 4 million seeded samples (generic, near-parabolic and
// hyperbolic): at most 5 evaluations for the ellipse and 7 for the
// hyperbola, 2.7 and 2.2 on average. Starts: the root of the
// cubic (1 - e) x + x^3/6 = M (exact in the near-parabolic limit) within
// simple bounds of the root, or for e < 0.6 the second-order start
// M + e sin M / (1 - e cos M). For |M| > 1e6 e the hyperbolic root is the
// fixed point of H = asinh((M + H) / e), which converges in two or three
// steps and never overflows (H <= 711 for every finite M).
//
// Accuracy, measured on 60 000 seeded samples in 12 regimes (e in [0, 1),
// 1 - e down to 1e-16, revolutions up to 1e15 rad, apoapsis; hyperbolas
// with e - 1 down to 1e-16 and e up to 1e300, M up to 1e300; parabolas)
// against 50-digit mpmath roots of the same double inputs (two seeds):
// eca_from_mea within 1.6 ulp of the exact root, its residual within 1.1
// ulp of M plus what one ulp of the root moves the equation (the best a
// double root can do); mea_from_eca within 3 ulp.
// tests/core/kepler_test.cpp pins reference roots (2 ulp) and long-double
// residuals; tests/test_coe.py checks a seeded subset through the true
// anomaly.
//
// Block method (elliptic_eca_from_mea_n, for the array loops). Newton's
// iteration above takes a data-dependent number of steps, each with a call
// of the C library's sine and cosine: fine for one sample, slow for 10^6.
// The array loops take ellipses with 0 < e <= 0.99 and |M| < 2^49 by a
// method whose lanes all run the same operations, in blocks of 64 samples
// whose sines and cosines come from vector_math (SLEEF, 1 ulp):
//   1. the start E0 = the root of the cubic (1 - e) E + e E^3 / 6 = m
//      (Cardano as above, with a cube root of 3.5 ulp: a start needs no
//      more; E0 = m for e < 2^-30, where the cubic's coefficients would
//      overflow), inside the bracket [m, min(pi, m + e, m / (1 - e))] of
//      the root; relative error at most 0.14 (measured over the domain);
//   2. one correction of fourth order (Danby's quartic step, brought onto
//      one division), with sin and cos of E0 from their Taylor series
//      (truncation below 2e-12, which this step does not feel): relative
//      error then below 1e-4 (measured: 7e-6);
//   3. a second quartic correction with the 1 ulp sine and cosine and the
//      residual in the form Newton's method above uses (rewritten near
//      e = 1), so the last correction carries the same rounding as a last
//      Newton step.
// Why two steps suffice: a quartic step leaves about C eps^4 of an error
// eps, with C from f''/f', f'''/f' and f''''/f' (f = E - e sin E - m; the
// error expansion of the step); C is large only for e near 0.99 and small
// E, where E^3 is small: C reaches 45, C E^3 stays below 1.2 over the
// domain (evaluated on a grid of e and E). The last correction d is about
// eps, and a lane is taken only if |d| <= 2^-16 E, so what it leaves is
// below 1.2 * 2^-64 E, under 1e-19 of the anomaly. A lane that fails the
// test (none in 4 million seeded samples over the domain, e up to 0.99, M
// down to 1e-14) and every sample outside the domain (e = 0, e > 0.99,
// open orbits, NaN, huge M) go to eca_from_mea. Accuracy, measured on the
// domain's edges against eca_from_mea (4 million seeded samples) and
// 50-digit mpmath roots: within 2 ulp of eca_from_mea, 3 ulp of the exact
// true anomaly through tra_from_mea_n (eca_from_mea: the same 3 ulp). The result of a sample
// does not depend on its place in the array, the block size or the thread
// count (tests/core/kepler_test.cpp: KeplerBlock).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace astrovelkin::core {

// x reduced to [-pi, pi]: r with x - r a multiple of 2 pi (for |x| < 2^50
// accurate to 1 ulp of r by a three-part 2 pi; beyond, through the exact
// argument reduction of the C library's sin and cos). NaN and inf give NaN.
double reduce_angle_beyond_pi(double x);  // reduce_angle for |x| > pi (or NaN)
inline double reduce_angle(double x) { return std::fabs(x) <= std::numbers::pi ? x : reduce_angle_beyond_pi(x); }

// reduce_angle(x) for |x| < 2^50, written without a branch for loops the
// compiler vectorises (for |x| <= pi, k = 0 leaves x unchanged).
// 2 pi is the sum of three doubles (2 pi - two_pi_1 - two_pi_2 - two_pi_3 is
// below 1e-48): two_pi_1 = double(2 pi), two_pi_2 and two_pi_3 the
// remainders; the first product cancels exactly (|r| < 8, both multiples of
// ulp(x)).
inline double reduce_angle_below_2_50(double x) {
    constexpr double two_pi_1 = 6.283185307179586, two_pi_2 = 2.4492935982947064e-16, two_pi_3 = -5.989539619436679e-33,
                     pi = std::numbers::pi;
    const double k = std::nearbyint(x / two_pi_1);
    double r = std::fma(-k, two_pi_1, x);
    r = std::fma(-k, two_pi_2, r);
    r = std::fma(-k, two_pi_3, r);
    return std::min(std::max(r, -pi), pi);
}

// An angle y_reduced computed from x_reduced = reduce_angle(x), moved by the
// same multiple of 2 pi that separates x from x_reduced (exact when no
// reduction was made): anomaly conversions keep the revolutions.
inline double keep_revolutions(double x, double x_reduced, double y_reduced) {
    // y = y_reduced + (x - x_reduced): the multiple of 2 pi taken from x.
    return x == x_reduced ? y_reduced : x + (y_reduced - x_reduced);
}

// Mean anomaly [rad] from the eccentric anomaly eca [rad] (E, H or D as
// above) and the eccentricity ecc >= 0. Elliptic anomalies keep their
// revolutions (E = 2 pi k + E0 gives M = 2 pi k + M(E0)). NaN in, NaN out;
// throws std::invalid_argument for a negative or infinite ecc, and for an
// infinite eca of an ellipse (a hyperbola or parabola gives +-inf).
double mea_from_eca(double eca, double ecc);

// mea_from_eca of an ellipse (0 <= ecc < 1, eca finite, both checked) in
// two steps around the one sine it may need, for array loops that take the
// sines of many samples at once: `start` gives the reduced anomaly x and the
// argument of that sine (|x|; `needs_sine` false where the rewritten form
// needs none), `finish` the mean anomaly from sin(|x|), or where no sine is
// needed from |x| - sin |x| by its series (x_minus_sin_n). start + finish
// with std::sin or the series is mea_from_eca.
struct EllipticMean {
    double x, a;
    bool needs_sine;
};
inline EllipticMean elliptic_mean_start(double eca, double ecc) {
    // The rewritten form (no sine) where ecc >= 0.5 and |x| < 2, as in
    // kepler.cpp's elliptic_rewritten.
    const double x = reduce_angle(eca), a = std::fabs(x);
    return {x, a, !(a < 2 && ecc >= 0.5)};
}
double elliptic_mean_finish(double eca, double ecc, const EllipticMean &m, double value);
// out[i] = elliptic_mean_finish(eca[i], ecc[i], em[i], em[i].needs_sine ?
// sine[i] : series[i]) for every i with take[i].
void elliptic_mean_finish_n(const double *eca, const double *ecc, const EllipticMean *em, const double *sine,
                            const double *series, const bool *take, double *out, std::size_t n);
// out[i] = x[i] - sin(x[i]) by the series mea_from_eca uses (|x| < 2).
void x_minus_sin_n(const double *x, double *out, std::size_t n);

// eca[i] = eca_from_mea(mea[i], ecc[i]) for the ellipses of an array loop,
// by a block method (below); solved[i] says whether sample i was solved (eca[i]
// is unspecified where not: the caller takes eca_from_mea there). Never throws.
void elliptic_eca_from_mea_n(const double *mea, const double *ecc, double *eca, bool *solved, std::size_t n);

// Eccentric anomaly [rad] (E, H or D as above) solving Kepler's equation for
// the mean anomaly mea [rad] and the eccentricity ecc >= 0. Elliptic
// anomalies keep their revolutions (E - M is in [-ecc, ecc]); any finite mea
// is accepted, also for hyperbolas (|H| <= 711). NaN in, NaN out; throws
// std::invalid_argument for a negative or infinite ecc, and for an infinite
// mea of an ellipse (a hyperbola or parabola gives +-inf).
double eca_from_mea(double mea, double ecc);

}  // namespace astrovelkin::core
