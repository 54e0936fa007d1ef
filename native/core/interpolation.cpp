#include "core/interpolation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/kepler.hpp"

namespace astrovelkin::core {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// a - b [ns] as a double: exact in integers, one rounding to double (the
// difference of two int64 times may not fit in an int64: then in 128 bits).
double minus(std::int64_t a, std::int64_t b) {
    std::int64_t d;
    if (!__builtin_sub_overflow(a, b, &d)) return static_cast<double>(d);
    return static_cast<double>(static_cast<__int128>(a) - static_cast<__int128>(b));
}

[[noreturn]] void fail(const std::string &what) { throw std::invalid_argument(what); }

void check_samples(const Samples &s, std::size_t window, bool with_rates) {
    const std::size_t n = s.time.size(), k = s.columns;
    if (k == 0) fail("interpolation needs at least one column");
    if (s.values.size() != n * k) fail("interpolation: values must hold n x k numbers");
    if (with_rates && s.rates.size() != n * k) fail("interpolation: rates must hold n x k numbers");
    if (!s.turns.empty() && s.turns.size() != n * k) fail("interpolation: turns must hold n x k numbers or none");
    if (!s.angle.empty() && s.angle.size() != k) fail("interpolation: angle flags must be one per column or none");
    if (window > n)
        fail("interpolation needs " + std::to_string(window) + " samples for its degree, the series has " +
             std::to_string(n));
    const std::size_t bad = first_not_increasing(s.time);
    if (bad != n) fail("interpolation: sample times must increase strictly (not at " + std::to_string(bad) + ")");
}

// Index of the first sample later than t (upper bound), trying the bracket
// of the previous target and the one after it before searching.
std::size_t bracket(std::span<const std::int64_t> x, std::int64_t t, std::size_t hint) {
    const std::size_t n = x.size();
    for (std::size_t b = hint; b <= std::min(hint + 1, n); ++b)
        if ((b == 0 || x[b - 1] <= t) && (b == n || t < x[b])) return b;
    return static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin());
}

// First sample of the window of p samples for target t with bracket b.
std::size_t start_of(std::span<const std::int64_t> x, std::int64_t t, std::size_t b, std::size_t p) {
    const std::size_t n = x.size();
    std::ptrdiff_t s;
    const auto sb = static_cast<std::ptrdiff_t>(b), sp = static_cast<std::ptrdiff_t>(p);
    if (p % 2 == 0 || b == 0 || b == n) {
        s = sb - sp / 2;
    } else {
        // Odd window: its middle sample is the nearer neighbour of t.
        const bool left_nearer = minus(t, x[b - 1]) < minus(x[b], t);
        s = left_nearer ? sb - (sp + 1) / 2 : sb - (sp - 1) / 2;
    }
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(s, 0, static_cast<std::ptrdiff_t>(n - p)));
}

// One window of p samples starting at `start`: times scaled by the
// half-width h of the window (h = 1 s for a single sample), the barycentric
// weights, the Hermite sums c_j, and every column relative to the window's
// first sample (angle columns with their revolutions), and the rates (for
// Hermite times h: per unit of scaled time). Loaded once for all the
// targets it serves.
struct Window {
    const Samples &s;
    std::size_t start = std::numeric_limits<std::size_t>::max(), p, k;
    double inv_h = 1.0, h_seconds = 1.0;
    std::vector<double> w, c, rel, rates, base, offset;  // offset: t_j - t_first [ns]
    std::vector<std::uint8_t> angle;
    bool any_angle = false;

    bool scale_rates;  // Hermite: rates per unit of scaled time

    Window(const Samples &s_, std::size_t p_, bool scale_rates_)
        : s(s_), p(p_), k(s_.columns), w(p_), c(p_), rel(p_ * k), rates(s_.rates.empty() ? 0 : p_ * k), base(k),
          offset(p_), angle(k, 0), scale_rates(scale_rates_) {
        if (!s.angle.empty()) std::copy_n(s.angle.begin(), k, angle.begin());
        any_angle = std::any_of(angle.begin(), angle.end(), [](std::uint8_t a) { return a != 0; });
    }

    void load(std::size_t first) {
        if (first == start) return;
        start = first;
        const auto x = s.time.subspan(first, p);
        const double h = p > 1 ? 0.5 * minus(x[p - 1], x[0]) : 1e9;
        inv_h = 1.0 / h;
        h_seconds = h * 1e-9;
        for (std::size_t j = 0; j < p; ++j) offset[j] = minus(x[j], x[0]);
        for (std::size_t j = 0; j < p; ++j) {
            double prod = 1.0, sum = 0.0;
            for (std::size_t l = 0; l < p; ++l) {
                if (l == j) continue;
                const double u = minus(x[j], x[l]) * inv_h;
                prod *= u;
                sum += 1.0 / u;
            }
            w[j] = 1.0 / prod;
            c[j] = sum;
        }
        const double *y0 = s.values.data() + first * k;
        std::copy_n(y0, k, base.begin());
        for (std::size_t j = 0; j < p; ++j) {
            for (std::size_t col = 0; col < k; ++col) {
                double d = y0[j * k + col] - y0[col];
                if (angle[col] && !s.turns.empty())
                    d += two_pi * (s.turns[(first + j) * k + col] - s.turns[first * k + col]);
                rel[j * k + col] = d;
            }
            if (!rates.empty())
                for (std::size_t col = 0; col < k; ++col)
                    rates[j * k + col] = s.rates[(first + j) * k + col] * (scale_rates ? h_seconds : 1.0);
        }
    }

    // The value of column col from its interpolated change since the first sample.
    double finish(std::size_t col, double delta) const {
        const double v = base[col] + delta;
        return angle[col] ? reduce_angle(v) : v;
    }
};

}  // namespace

std::size_t first_not_increasing(std::span<const std::int64_t> times) {
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(times[i - 1] < times[i])) return i;
    return times.size();
}

std::size_t window_start(std::span<const std::int64_t> times, std::int64_t t, std::size_t count) {
    if (count == 0 || count > times.size()) fail("window_start: count must be between 1 and the number of samples");
    const auto b = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    return start_of(times, t, b, count);
}

namespace {

// The loops over targets, with the number of columns K known at compile
// time for the common cases (1, 3: masses, positions, velocities, geodetic
// coordinates) so that the sums stay in registers; K = 0: any number.

// Both loops take the targets in blocks of up to B consecutive ones served
// by the same window (the common case of dense targets): their products and
// sums are independent, so computing them side by side hides the latency of
// the chains of multiplications. Short blocks repeat their last target in the
// unused slots, which are computed but not written. The arrays are read
// through local restrict pointers: the stores into the results could
// otherwise alias them and force reloads on every target.
constexpr std::size_t B = 8;

// A target at a sample time takes the sample itself (and its rates, when the
// samples have them): true when target t, bracketed by b, is sample b - 1.
bool copy_sample(const Samples &s, std::int64_t t, std::size_t b, std::size_t k, double *row, double *rate_row) {
    if (b == 0 || s.time[b - 1] != t) return false;
    std::copy_n(s.values.data() + (b - 1) * k, k, row);
    if (!s.rates.empty()) std::copy_n(s.rates.data() + (b - 1) * k, k, rate_row);
    return true;
}

// The block of targets from position i that share one window: target i and
// the next ones while they stay strictly inside the same bracket b and, for
// an odd window of p samples, on the same side of its middle (the nearer
// side: t - x[b-1] < x[b] - t, that is 2 t < x[b-1] + x[b]). Written to
// block[0..B), unused slots repeating the last target; returns their count.
std::size_t gather_block(std::span<const std::int64_t> x, std::span<const std::int64_t> targets, std::size_t i,
                         std::size_t b, std::size_t p, std::int64_t (&block)[B]) {
    const std::size_t n = x.size(), m = targets.size();
    const std::int64_t lo = b > 0 ? x[b - 1] : std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = b < n ? x[b] : std::numeric_limits<std::int64_t>::max();
    const bool sided = p % 2 == 1 && b > 0 && b < n;
    const __int128 twice_mid = static_cast<__int128>(lo) + hi;
    const bool left = 2 * static_cast<__int128>(targets[i]) < twice_mid;
    std::size_t nb = 1;
    block[0] = targets[i];
    for (; nb < B && i + nb < m; ++nb) {
        const std::int64_t t = targets[i + nb];
        if (!(lo < t && t < hi) || (sided && (2 * static_cast<__int128>(t) < twice_mid) != left)) break;
        block[nb] = t;
    }
    for (std::size_t q = nb; q < B; ++q) block[q] = block[nb - 1];
    return nb;
}

// acc[q][c] = sum_{1 <= j < p} l[j][q] rows[j k + c] for the B slots q.
template <std::size_t K>
inline void weighted_sums(const double *__restrict l, const double *__restrict rows, std::size_t j0, std::size_t p,
                          std::size_t k, double *__restrict acc) {
    if constexpr (K > 0) {
        double a[K][B] = {};  // slots innermost: one vector operation per column
        for (std::size_t j = j0; j < p; ++j)
            for (std::size_t c = 0; c < K; ++c)
                for (std::size_t q = 0; q < B; ++q) a[c][q] += l[j * B + q] * rows[j * K + c];
        for (std::size_t q = 0; q < B; ++q)
            for (std::size_t c = 0; c < K; ++c) acc[q * K + c] = a[c][q];
    } else {
        std::fill_n(acc, B * k, 0.0);
        for (std::size_t j = j0; j < p; ++j)
            for (std::size_t q = 0; q < B; ++q)
                for (std::size_t c = 0; c < k; ++c) acc[q * k + c] += l[j * B + q] * rows[j * k + c];
    }
}

template <std::size_t K>
void lagrange_loop(const Samples &s, std::span<const std::int64_t> targets, std::size_t p, std::span<double> out,
                   std::span<double> out_rates) {
    const std::size_t k = K ? K : s.columns, m = targets.size();
    const bool rates = !s.rates.empty();
    Window win(s, p, false);
    // d and l per node j and slot q at [j * B + q]; sums per slot and column.
    std::vector<double> d_(p * B), l_(p * B), acc_(B * k), racc_(B * k);
    double *__restrict d = d_.data(), *__restrict l = l_.data(), *__restrict acc = acc_.data(),
                       *__restrict racc = racc_.data();
    const double *__restrict w = win.w.data();
    const std::int64_t *__restrict x = s.time.data(), *__restrict tt = targets.data();
    double *__restrict o = out.data(), *__restrict orate = out_rates.data();
    std::size_t b = 0;
    for (std::size_t i = 0; i < m;) {
        b = bracket(s.time, tt[i], b);
        if (copy_sample(s, tt[i], b, k, o + i * k, rates ? orate + i * k : nullptr)) {
            ++i;
            continue;
        }
        const std::size_t first = start_of(s.time, tt[i], b, p);
        std::int64_t block[B];
        const std::size_t nb = gather_block(s.time, targets, i, b, p, block);
        win.load(first);
        const double inv_h = win.inv_h;
        // l_j = w_j prod_{q != j} d_q (= L w_j / d_j), from prefix and
        // suffix products: no division per target.
        // t - t_j = (t - t_first) - (t_j - t_first): both terms and the
        // result are integers below 2^53 ns (104 days) in any practical
        // window, so the difference of the doubles is exact; otherwise each
        // difference is taken in integers.
        const double *off = win.offset.data();
        double lead[B];
        bool exact = off[p - 1] < 0x1p53;
        for (std::size_t q = 0; q < B; ++q) {
            lead[q] = minus(block[q], x[first]);
            exact = exact && std::abs(lead[q]) < 0x1p53;
        }
        if (exact) {
            for (std::size_t j = 0; j < p; ++j)
                for (std::size_t q = 0; q < B; ++q) d[j * B + q] = (lead[q] - off[j]) * inv_h;
        } else {
            for (std::size_t j = 0; j < p; ++j)
                for (std::size_t q = 0; q < B; ++q) d[j * B + q] = minus(block[q], x[first + j]) * inv_h;
        }
        double prefix[B], suffix[B];
        std::fill_n(prefix, B, 1.0);
        std::fill_n(suffix, B, 1.0);
        for (std::size_t j = 0; j < p; ++j)
            for (std::size_t q = 0; q < B; ++q) {
                l[j * B + q] = w[j] * prefix[q];
                prefix[q] *= d[j * B + q];
            }
        for (std::size_t j = p; j-- > 0;)
            for (std::size_t q = 0; q < B; ++q) {
                l[j * B + q] *= suffix[q];
                suffix[q] *= d[j * B + q];
            }
        // The first sample's relative values are zero.
        weighted_sums<K>(l, win.rel.data(), 1, p, k, acc);
        if (rates) weighted_sums<K>(l, win.rates.data(), 0, p, k, racc);
        const double *base = win.base.data();
        for (std::size_t q = 0; q < nb; ++q) {
            double *row = o + (i + q) * k;
            if (win.any_angle) {
                for (std::size_t c = 0; c < k; ++c) row[c] = win.finish(c, acc[q * k + c]);
            } else {
                for (std::size_t c = 0; c < k; ++c) row[c] = base[c] + acc[q * k + c];
            }
            if (rates) std::copy_n(racc + q * k, k, orate + (i + q) * k);
        }
        i += nb;
    }
}

template <std::size_t K>
void hermite_loop(const Samples &s, std::span<const std::int64_t> targets, std::size_t p, std::span<double> out,
                  std::span<double> out_rates) {
    const std::size_t k = K ? K : s.columns, m = targets.size();
    Window win(s, p, true);
    // Per node j and slot q at [j * B + q], as for Lagrange.
    std::vector<double> d_(p * B), inv_(p * B), A_(p * B), dA_(p * B), B_(p * B), dB_(p * B), part_(B * k),
        part2_(B * k);
    double *__restrict d = d_.data(), *__restrict inv = inv_.data(), *__restrict A = A_.data(),
                       *__restrict dA = dA_.data(), *__restrict Bc = B_.data(), *__restrict dB = dB_.data(),
                       *__restrict part = part_.data(), *__restrict part2 = part2_.data();
    const std::int64_t *__restrict x = s.time.data(), *__restrict tt = targets.data();
    double *__restrict o = out.data(), *__restrict orate = out_rates.data();
    std::size_t b = 0;
    for (std::size_t i = 0; i < m;) {
        b = bracket(s.time, tt[i], b);
        if (copy_sample(s, tt[i], b, k, o + i * k, orate + i * k)) {
            ++i;
            continue;
        }
        const std::size_t first = start_of(s.time, tt[i], b, p);
        std::int64_t block[B];
        const std::size_t nb = gather_block(s.time, targets, i, b, p, block);
        win.load(first);
        for (std::size_t j = 0; j < p; ++j)
            for (std::size_t q = 0; q < B; ++q) {
                d[j * B + q] = minus(block[q], x[first + j]) * win.inv_h;
                inv[j * B + q] = 1.0 / d[j * B + q];
            }
        for (std::size_t j = 0; j < p; ++j) {
            // l_j(t), and l_j'(t) / l_j(t) as the sum without the term of t_j
            double l[B], sum[B];
            for (std::size_t q = 0; q < B; ++q) {
                l[q] = win.w[j];
                sum[q] = 0.0;
            }
            for (std::size_t r = 0; r < p; ++r) {
                if (r == j) continue;
                for (std::size_t q = 0; q < B; ++q) {
                    l[q] *= d[r * B + q];
                    sum[q] += inv[r * B + q];
                }
            }
            const double cj = win.c[j];
            for (std::size_t q = 0; q < B; ++q) {
                const double dj = d[j * B + q], dl = l[q] * sum[q], l2 = l[q] * l[q], lin = 1.0 - 2.0 * cj * dj;
                A[j * B + q] = lin * l2;
                dA[j * B + q] = -2.0 * cj * l2 + 2.0 * lin * l[q] * dl;
                Bc[j * B + q] = dj * l2;
                dB[j * B + q] = l2 + 2.0 * dj * l[q] * dl;
            }
        }
        const double *y = win.rel.data(), *dy = win.rates.data();
        weighted_sums<K>(A, y, 0, p, k, part);
        weighted_sums<K>(Bc, dy, 0, p, k, part2);
        for (std::size_t q = 0; q < nb; ++q) {
            double *row = o + (i + q) * k;
            for (std::size_t c = 0; c < k; ++c) row[c] = win.finish(c, part[q * k + c] + part2[q * k + c]);
        }
        // Rates per unit of scaled time back to per second.
        weighted_sums<K>(dA, y, 0, p, k, part);
        weighted_sums<K>(dB, dy, 0, p, k, part2);
        const double per_second = 1.0 / win.h_seconds;
        for (std::size_t q = 0; q < nb; ++q) {
            double *rrow = orate + (i + q) * k;
            for (std::size_t c = 0; c < k; ++c) rrow[c] = (part[q * k + c] + part2[q * k + c]) * per_second;
        }
        i += nb;
    }
}

}  // namespace

void lagrange(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out,
              std::span<double> out_rates) {
    const std::size_t p = degree + 1, k = s.columns, m = targets.size();
    const bool rates = !s.rates.empty();
    check_samples(s, p, rates);
    if (out.size() != m * k || out_rates.size() != (rates ? m * k : 0))
        fail("interpolation: out (and out_rates with rates) must hold m x k numbers");
    switch (k) {
        case 1: return lagrange_loop<1>(s, targets, p, out, out_rates);
        case 3: return lagrange_loop<3>(s, targets, p, out, out_rates);
        default: return lagrange_loop<0>(s, targets, p, out, out_rates);
    }
}

void hermite(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out,
             std::span<double> out_rates) {
    if (degree % 2 == 0)
        fail("Hermite interpolation needs an odd degree (2 x samples - 1), got " + std::to_string(degree));
    const std::size_t p = (degree + 1) / 2, k = s.columns, m = targets.size();
    check_samples(s, p, true);
    if (out.size() != m * k || out_rates.size() != m * k)
        fail("interpolation: out and out_rates must hold m x k numbers");
    switch (k) {
        case 1: return hermite_loop<1>(s, targets, p, out, out_rates);
        case 3: return hermite_loop<3>(s, targets, p, out, out_rates);
        default: return hermite_loop<0>(s, targets, p, out, out_rates);
    }
}

void unwrap_turns(std::span<const std::int64_t> time, std::span<const double> angle, std::span<const double> rate,
                  std::span<double> turns) {
    const std::size_t n = time.size();
    if (angle.size() != n || turns.size() != n || (!rate.empty() && rate.size() != n))
        fail("unwrap_turns: time, angle, turns (and rate, if given) must have the same length");
    std::size_t last = n;  // last sample with known revolutions
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(angle[i])) {
            turns[i] = nan;
            continue;
        }
        if (last == n) {
            turns[i] = 0.0;
            last = i;
            continue;
        }
        const double predicted =
            rate.empty() ? 0.0 : 0.5 * (rate[last] + rate[i]) * (minus(time[i], time[last]) * 1e-9);
        const double q = std::nearbyint((predicted - (angle[i] - angle[last])) / two_pi);
        if (!std::isfinite(q)) {
            turns[i] = nan;
            continue;
        }
        turns[i] = turns[last] + q;
        last = i;
    }
}

}  // namespace astrovelkin::core
