// Interpolation of sampled time series at arbitrary target times: Lagrange
// on values, Hermite on values with their rates, windows of samples chosen
// per target, and whole revolutions of angle columns.
//
// Times are int64 nanoseconds on one uniform scale (the callers use TAI, so
// that a leap second counts). Every difference of two times is taken in
// integers first and only then turned into seconds, so the weights of a
// target see its own distances to the samples with full precision however
// far the series is from the origin of the scale ("times relative to each
// target"). Rates are per second.
//
// Samples: n rows of k columns, row-major (n x k). Targets: m times; the
// results are m x k. Each target is served by a window of p consecutive
// samples, centred on it (with an odd p the extra sample is taken on the
// side of the nearer neighbour) and moved inward at the ends of the series,
// found by binary search (the previous target's bracket is tried first, so
// sorted targets cost O(1) each). A target equal to a sample time returns
// that sample (its values and rates) bit for bit. A target outside the span
// of the samples is extrapolated from the end window; whether that is
// allowed is the caller's decision.
//
// Lagrange (degree d, p = d + 1 samples) uses the first barycentric form
//     P(t) = L(t) sum_j w_j y_j / (t - t_j),  L(t) = prod_j (t - t_j),
//     w_j = 1 / prod_{l != j} (t_j - t_l),
// which is backward stable inside the window and when extrapolating, with
// L(t) / (t - t_j) formed as a product of prefix and suffix (no division per
// target); the weights are computed once per window (consecutive targets in
// the same window reuse them). Times are scaled by the half-width of the window, so
// the products neither overflow nor underflow for any practical spacing.
//
// Hermite (degree d odd, p = (d + 1) / 2 samples with their rates) uses the
// Lagrange form of the osculating polynomial,
//     H(t) = sum_j [(1 - 2 c_j (t - t_j)) y_j + (t - t_j) y'_j] l_j(t)^2,
//     c_j = sum_{l != j} 1 / (t_j - t_l),
// and returns H'(t) as the rate, from l_j'(t) = l_j(t) sum_{l != j} 1 / (t - t_l)
// (the sum is formed without its own term, so no cancellation near t_j).
//
// Angle columns. A column marked as an angle holds angles [rad] in any range
// together with whole revolutions `turns` (the unwrapped value is
// y + 2 pi turns, see unwrap_turns; no turns: all zero). Every column is interpolated relative
// to the first sample of its window (exact for a polynomial: the weights sum
// to one), so the unwrapped value, which may be millions of radians after
// many revolutions, is never formed: only revolutions within one window
// enter the arithmetic, and the result of an angle column is reduced to
// [-pi, pi] again.
//
// Errors: sizes that do not match, times that are not strictly increasing,
// a window larger than the series, or an even Hermite degree throw
// std::invalid_argument (ValueError in Python); nothing is written then.
// NaN samples give NaN results for the targets whose window holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace astrovelkin::core {

// Samples of an interpolation: times (n), values (n x k), and optionally
// rates (n x k, Hermite), turns (n x k, read in angle columns only) and the
// angle flags (k; empty: no angle column).
struct Samples {
    std::span<const std::int64_t> time;
    std::span<const double> values;
    std::size_t columns = 1;
    std::span<const double> rates = {};
    std::span<const double> turns = {};
    std::span<const std::uint8_t> angle = {};
};

// Position of the first time that is not greater than its predecessor, or
// times.size() when they increase strictly throughout.
std::size_t first_not_increasing(std::span<const std::int64_t> times);

// First sample of the window of `count` (1 <= count <= n) samples serving
// target t, as described above.
std::size_t window_start(std::span<const std::int64_t> times, std::int64_t t, std::size_t count);

// Lagrange interpolation of degree `degree` (0 <= degree < n) at the targets:
// out (m x k); rates given in the samples are interpolated the same way,
// separately (not as derivatives), into out_rates (m x k; else empty).
void lagrange(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out,
              std::span<double> out_rates = {});

// Hermite interpolation of odd degree `degree` ((degree + 1) / 2 <= n) at the
// targets: values out (m x k) and rates out_rates (m x k) [per second].
void hermite(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out,
             std::span<double> out_rates);

// Whole revolutions of a sampled angle (n values, any range): turns[0] = 0
// and turns[i + 1] - turns[i] is the integer q for which the step
// angle[i + 1] + 2 pi q - angle[i] is nearest to the step predicted from the
// rates, (rate[i] + rate[i + 1]) / 2 * (time[i + 1] - time[i]) (zero when
// `rate` is empty). The prediction lets samples be far apart (many
// revolutions between them) as long as the rate is known to better than
// half a revolution per step. Unwrapped angle: angle + 2 pi turns.
// A NaN angle or rate gives NaN turns from there on.
void unwrap_turns(std::span<const std::int64_t> time, std::span<const double> angle, std::span<const double> rate,
                  std::span<double> turns);

}  // namespace astrovelkin::core
