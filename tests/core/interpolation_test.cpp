// Interpolation kernels: polynomials reproduced to rounding far from the
// origin of the time scale, samples returned bit for bit at their own times,
// the window rule at the ends, revolutions of angle columns, and the error
// contract.
#include "core/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace astrovelkin::core {
namespace {

constexpr double pi = std::numbers::pi;
constexpr std::int64_t s_ns = 1'000'000'000;
// About 2050 in ns since 1970: far from 0, so that times relative to the
// target matter (a double of this many seconds keeps only ~0.2 us).
constexpr std::int64_t t0 = 2'524'608'000 * s_ns;

// Irregular, strictly increasing sample times around t0 (steps 40 s to 80 s
// with odd nanoseconds).
std::vector<std::int64_t> irregular_times(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> step(40 * s_ns + 1, 80 * s_ns - 1);
    std::vector<std::int64_t> x(n);
    x[0] = t0;
    for (std::size_t i = 1; i < n; ++i) x[i] = x[i - 1] + step(rng);
    return x;
}

double seconds_since(std::int64_t t, std::int64_t origin) { return static_cast<double>(t - origin) * 1e-9; }

// A polynomial in seconds since the first sample, and its derivative.
struct Poly {
    std::vector<double> c;
    double operator()(double s) const {
        double v = 0;
        for (std::size_t i = c.size(); i-- > 0;) v = v * s + c[i];
        return v;
    }
    double rate(double s) const {
        double v = 0;
        for (std::size_t i = c.size(); i-- > 1;) v = v * s + static_cast<double>(i) * c[i];
        return v;
    }
};

// Targets between and around the samples (including the first and last
// intervals), none on a sample time.
std::vector<std::int64_t> targets_within(const std::vector<std::int64_t> &x) {
    std::vector<std::int64_t> t;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        for (std::int64_t f : {1, 3, 7}) t.push_back(x[i] + (x[i + 1] - x[i]) * f / 8 + 13);
    return t;
}

// A polynomial of the given degree in u = (s - mid) / half (s: seconds since
// the first sample, u in [-1, 1] over the series) about 7e6, with terms of
// 1e4 and alternating signs: values of a LEO position.
Poly test_poly(std::size_t degree, double sign, std::size_t scale_seed) {
    Poly p{{7e6 * sign}};
    for (std::size_t i = 1; i <= degree; ++i)
        p.c.push_back((i % 2 ? 1e4 : -1e4) * (1.0 + 0.1 * static_cast<double>(scale_seed + i)));
    return p;
}

TEST(Interpolation, LagrangeReproducesPolynomialsOfItsDegree) {
    for (std::size_t degree : {0u, 1u, 4u, 8u}) {
        const auto x = irregular_times(20, 7 + static_cast<unsigned>(degree));
        const double half = 0.5 * seconds_since(x.back(), x[0]);
        auto u = [&](std::int64_t t) { return (seconds_since(t, x[0]) - half) / half; };
        const Poly a = test_poly(degree, 1.0, 0), b = test_poly(degree, -0.5, 3);
        std::vector<double> y;
        for (auto xi : x) {
            y.push_back(a(u(xi)));
            y.push_back(b(u(xi)));
        }
        const auto t = targets_within(x);
        std::vector<double> out(t.size() * 2);
        lagrange({x, y, 2}, t, degree, out);
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(out[2 * i], a(u(t[i])), 8e-9) << "degree " << degree << " target " << i;
            EXPECT_NEAR(out[2 * i + 1], b(u(t[i])), 8e-9) << "degree " << degree << " target " << i;
        }
        // Rates given with the values are interpolated alike, on their own.
        std::vector<double> ya, yb;
        for (std::size_t i = 0; i < x.size(); ++i) {
            ya.push_back(y[2 * i]);
            yb.push_back(y[2 * i + 1]);
        }
        std::vector<double> va(t.size()), vb(t.size());
        lagrange({x, ya, 1, yb}, t, degree, va, vb);
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(va[i], out[2 * i]);
            EXPECT_NEAR(vb[i], out[2 * i + 1], 8e-9);
        }
    }
}

TEST(Interpolation, HermiteReproducesPolynomialsAndTheirRates) {
    for (std::size_t degree : {1u, 3u, 7u}) {
        const auto x = irregular_times(12, 3 + static_cast<unsigned>(degree));
        const double half = 0.5 * seconds_since(x.back(), x[0]);
        auto u = [&](std::int64_t t) { return (seconds_since(t, x[0]) - half) / half; };
        const Poly a = test_poly(degree, 1.0, 1);
        std::vector<double> y, dy;
        for (auto xi : x) {
            y.push_back(a(u(xi)));
            dy.push_back(a.rate(u(xi)) / half);
        }
        const auto t = targets_within(x);
        std::vector<double> out(t.size()), rate(t.size());
        hermite({x, y, 1, dy}, t, degree, out, rate);
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(out[i], a(u(t[i])), 8e-9) << "degree " << degree << " target " << i;
            // rounding of the values (1e-9 m) over a step of a minute
            EXPECT_NEAR(rate[i], a.rate(u(t[i])) / half, 5e-11) << "degree " << degree << " target " << i;
        }
    }
}

TEST(Interpolation, SampleTimesGiveTheSamplesBitForBit) {
    const auto x = irregular_times(15, 11);
    std::vector<double> y, dy;
    for (std::size_t i = 0; i < x.size(); ++i) {
        y.push_back(7e6 * std::cos(0.1 * static_cast<double>(i)) + 0.1);
        y.push_back(std::nextafter(1.0 / 3.0, 1.0) * static_cast<double>(i));
        dy.push_back(std::sin(static_cast<double>(i)) / 3.0);
        dy.push_back(1.0 / 7.0);
    }
    std::vector<double> out(x.size() * 2), rate(x.size() * 2);
    lagrange({x, y, 2, dy}, x, 8, out, rate);
    EXPECT_EQ(out, y);
    EXPECT_EQ(rate, dy);
    hermite({x, y, 2, dy}, x, 7, out, rate);
    EXPECT_EQ(out, y);
    EXPECT_EQ(rate, dy);
}

struct WindowCase {
    std::int64_t t;  // seconds from t0 on a 60 s grid of 10 samples (0 ... 540)
    std::size_t count, start;
};

TEST(Interpolation, WindowIsCentredAndMovesInwardAtTheEnds) {
    std::vector<std::int64_t> x;
    for (int i = 0; i < 10; ++i) x.push_back(t0 + i * 60 * s_ns);
    const WindowCase cases[] = {
        {250, 4, 3},   // between samples 4 and 5: 3, 4 | 5, 6
        {250, 3, 3},   // odd window: the nearer neighbour (4) in the middle
        {280, 3, 4},   // nearer to 5
        {240, 3, 3},   // on sample 4
        {10, 4, 0},    // first interval: moved inward
        {-500, 4, 0},  // before the series
        {530, 9, 1},   // last interval
        {9000, 9, 1},  // after the series
        {100, 10, 0},  // the whole series
        {100, 1, 2},   // one sample: the nearest
    };
    for (const auto &c : cases)
        EXPECT_EQ(window_start(x, t0 + c.t * s_ns, c.count), c.start) << "t " << c.t << " count " << c.count;
}

TEST(Interpolation, OneSampleAndEndsReadNothingOutside) {
    // A single sample serves every target with degree 0 (Lagrange) or 1
    // (Hermite: the tangent line); the ends extrapolate from their window.
    const std::vector<std::int64_t> x{t0};
    const std::vector<double> y{5.0}, dy{2.0};
    const std::vector<std::int64_t> t{t0 - 3 * s_ns, t0, t0 + 4 * s_ns};
    std::vector<double> out(3), rate(3);
    lagrange({x, y, 1}, t, 0, out);
    EXPECT_EQ(out, (std::vector<double>{5.0, 5.0, 5.0}));
    hermite({x, y, 1, dy}, t, 1, out, rate);
    EXPECT_DOUBLE_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], 5.0);
    EXPECT_DOUBLE_EQ(out[2], 13.0);
    EXPECT_EQ(rate, (std::vector<double>{2.0, 2.0, 2.0}));
    // Empty targets: nothing to do.
    lagrange({x, y, 1}, {}, 0, {});
}

TEST(Interpolation, AngleColumnsKeepRevolutionsAndAreReduced) {
    // theta(t) = w t over a thousand revolutions, stored reduced; with the
    // turns from the rates, interpolation sees the smooth angle.
    const double w = 2 * pi / 5400.0;  // one revolution per 90 min
    std::vector<std::int64_t> x;
    for (int i = 0; i < 40; ++i) x.push_back(t0 + static_cast<std::int64_t>(i) * 1800 * s_ns);  // 3 samples / rev
    std::vector<double> theta, rate, turns(x.size());
    const double phase = 1000 * 2 * pi;
    for (auto xi : x) {
        theta.push_back(std::remainder(phase + w * seconds_since(xi, t0), 2 * pi));
        rate.push_back(w);
    }
    unwrap_turns(x, theta, rate, turns);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(theta[i] + 2 * pi * turns[i], w * seconds_since(x[i], t0), 1e-9) << i;
    const std::uint8_t angle[] = {1};
    const std::vector<std::int64_t> t{x[3] + 123 * s_ns, x[30] + 1700 * s_ns};
    std::vector<double> out(2), out_rate(2);
    hermite({x, theta, 1, rate, turns, angle}, t, 3, out, out_rate);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double expected = std::remainder(w * seconds_since(t[i], t0), 2 * pi);
        EXPECT_NEAR(out[i], expected, 1e-12) << i;
        EXPECT_LE(std::abs(out[i]), pi);
        EXPECT_NEAR(out_rate[i], w, 1e-15);
    }
}

TEST(Interpolation, UnwrapTurnsWithoutRatesAndAcrossNaN) {
    std::vector<std::int64_t> x{0, 1, 2, 3, 4};
    const std::vector<double> a{3.0, -3.0, std::nan(""), 3.1, -3.1};
    std::vector<double> turns(5);
    unwrap_turns(x, a, {}, turns);
    EXPECT_EQ(turns[0], 0.0);
    EXPECT_EQ(turns[1], 1.0);  // -3 + 2 pi is next to 3
    EXPECT_TRUE(std::isnan(turns[2]));
    EXPECT_EQ(turns[3], 0.0);  // measured from the last finite sample
    EXPECT_EQ(turns[4], 1.0);
}

TEST(Interpolation, RefusalsWriteNothing) {
    const std::vector<std::int64_t> x{0, 10, 10, 30};
    const std::vector<double> y{1, 2, 3, 4};
    std::vector<double> out{-1.0}, rate{-1.0};
    const std::vector<std::int64_t> t{5};
    EXPECT_EQ(first_not_increasing(x), 2u);
    EXPECT_THROW(lagrange({x, y, 1}, t, 1, out), std::invalid_argument);  // not increasing
    const std::vector<std::int64_t> ok{0, 10, 20, 30};
    EXPECT_THROW(lagrange({ok, y, 1}, t, 4, out), std::invalid_argument);           // 5 samples needed
    EXPECT_THROW(hermite({ok, y, 1, y}, t, 4, out, rate), std::invalid_argument);   // even degree
    EXPECT_THROW(hermite({ok, y, 1, y}, t, 9, out, rate), std::invalid_argument);   // 5 samples needed
    EXPECT_THROW(hermite({ok, y, 1, {}}, t, 3, out, rate), std::invalid_argument);  // no rates
    EXPECT_THROW(lagrange({ok, y, 2}, t, 1, out), std::invalid_argument);           // values not n x k
    std::vector<double> none;
    EXPECT_THROW(lagrange({ok, y, 1}, t, 1, none), std::invalid_argument);  // out too short
    EXPECT_THROW(lagrange({{}, {}, 1}, t, 0, out), std::invalid_argument);  // no samples
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(rate[0], -1.0);
}

}  // namespace
}  // namespace astrovelkin::core
