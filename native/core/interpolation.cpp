#include "core/interpolation.hpp"

#include <algorithm>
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

// a - b [ns] as a double: exact in 128 bits, one rounding to double (the
// difference of two int64 times may not fit in an int64).
double minus(std::int64_t a, std::int64_t b) {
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

// Weights of one window of p samples starting at `start`, on times scaled by
// the half-width h of the window (h = 1 s for a single sample).
struct Window {
    std::size_t start = std::numeric_limits<std::size_t>::max(), p;
    double inv_h = 1.0, h_seconds = 1.0;
    std::vector<double> w, c;  // barycentric weights; Hermite sums c_j

    explicit Window(std::size_t p_) : p(p_), w(p_), c(p_) {}

    void load(std::span<const std::int64_t> x, std::size_t s) {
        if (s == start) return;
        start = s;
        const double h = p > 1 ? 0.5 * minus(x[s + p - 1], x[s]) : 1e9;
        inv_h = 1.0 / h;
        h_seconds = h * 1e-9;
        for (std::size_t j = 0; j < p; ++j) {
            double prod = 1.0, sum = 0.0;
            for (std::size_t l = 0; l < p; ++l) {
                if (l == j) continue;
                const double u = minus(x[s + j], x[s + l]) * inv_h;
                prod *= u;
                sum += 1.0 / u;
            }
            w[j] = 1.0 / prod;
            c[j] = sum;
        }
    }
};

// Value of column c at sample j relative to the window's first sample s,
// with the revolutions of an angle column.
struct Relative {
    const Samples &s;
    bool angle(std::size_t c) const { return !s.angle.empty() && s.angle[c]; }
    double operator()(std::size_t j, std::size_t first, std::size_t c) const {
        const std::size_t k = s.columns;
        double d = s.values[j * k + c] - s.values[first * k + c];
        if (angle(c) && !s.turns.empty()) d += two_pi * (s.turns[j * k + c] - s.turns[first * k + c]);
        return d;
    }
    double finish(std::size_t first, std::size_t c, double delta) const {
        const double v = s.values[first * s.columns + c] + delta;
        return angle(c) ? reduce_angle(v) : v;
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

void lagrange(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out) {
    const std::size_t p = degree + 1, k = s.columns, m = targets.size();
    check_samples(s, p, false);
    if (out.size() != m * k) fail("interpolation: out must hold m x k numbers");
    const Relative rel{s};
    Window win(p);
    std::vector<double> a(p);
    std::size_t b = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::int64_t t = targets[i];
        b = bracket(s.time, t, b);
        double *row = out.data() + i * k;
        if (b > 0 && s.time[b - 1] == t) {  // a sample time: the sample itself
            std::copy_n(s.values.data() + (b - 1) * k, k, row);
            continue;
        }
        const std::size_t first = start_of(s.time, t, b, p);
        win.load(s.time, first);
        double L = 1.0;
        for (std::size_t j = 0; j < p; ++j) {
            const double d = minus(t, s.time[first + j]) * win.inv_h;
            L *= d;
            a[j] = win.w[j] / d;
        }
        for (std::size_t c = 0; c < k; ++c) {
            double acc = 0.0;
            for (std::size_t j = 1; j < p; ++j) acc += a[j] * rel(first + j, first, c);
            row[c] = rel.finish(first, c, L * acc);
        }
    }
}

void hermite(const Samples &s, std::span<const std::int64_t> targets, std::size_t degree, std::span<double> out,
             std::span<double> out_rates) {
    if (degree % 2 == 0) fail("Hermite interpolation needs an odd degree (2 x samples - 1), got " + std::to_string(degree));
    const std::size_t p = (degree + 1) / 2, k = s.columns, m = targets.size();
    check_samples(s, p, true);
    if (out.size() != m * k || out_rates.size() != m * k) fail("interpolation: out and out_rates must hold m x k numbers");
    const Relative rel{s};
    Window win(p);
    std::vector<double> d(p), A(p), dA(p), B(p), dB(p);
    std::size_t b = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::int64_t t = targets[i];
        b = bracket(s.time, t, b);
        double *row = out.data() + i * k, *rrow = out_rates.data() + i * k;
        if (b > 0 && s.time[b - 1] == t) {
            std::copy_n(s.values.data() + (b - 1) * k, k, row);
            std::copy_n(s.rates.data() + (b - 1) * k, k, rrow);
            continue;
        }
        const std::size_t first = start_of(s.time, t, b, p);
        win.load(s.time, first);
        for (std::size_t j = 0; j < p; ++j) d[j] = minus(t, s.time[first + j]) * win.inv_h;
        for (std::size_t j = 0; j < p; ++j) {
            // l_j(t) and l_j'(t) / l_j(t), each without the term of t_j
            double l = win.w[j], sum = 0.0;
            for (std::size_t q = 0; q < p; ++q) {
                if (q == j) continue;
                l *= d[q];
                sum += 1.0 / d[q];
            }
            const double dl = l * sum, l2 = l * l, lin = 1.0 - 2.0 * win.c[j] * d[j];
            A[j] = lin * l2;
            dA[j] = -2.0 * win.c[j] * l2 + 2.0 * lin * l * dl;
            B[j] = d[j] * l2;
            dB[j] = l2 + 2.0 * d[j] * l * dl;
        }
        // Rates per second become rates per unit of scaled time (x h), and back.
        const double h = win.h_seconds;
        for (std::size_t c = 0; c < k; ++c) {
            double val = 0.0, rate = 0.0;
            for (std::size_t j = 0; j < p; ++j) {
                const double y = rel(first + j, first, c), dy = s.rates[(first + j) * k + c] * h;
                val += A[j] * y + B[j] * dy;
                rate += dA[j] * y + dB[j] * dy;
            }
            row[c] = rel.finish(first, c, val);
            rrow[c] = rate / h;
        }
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
