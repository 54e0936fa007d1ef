// Close-approach kernels: straight-line relative motion (which the
// interpolation reproduces exactly) gives the analytic time and distance of
// closest approach; the screening keeps exactly the intervals below the
// threshold, in the same order for any thread count; sizes are checked.
#include "core/approaches.hpp"

#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace astrovelkin::core {
namespace {

constexpr std::int64_t s_ns = 1'000'000'000;
constexpr std::int64_t t0 = 2'524'608'000 * s_ns;  // about 2050

// n samples every `step` seconds of uniform motion r0 + v (t - t0).
struct Line {
    std::vector<std::int64_t> time;
    std::vector<double> r, v;
    Line(std::size_t n, double step, std::array<double, 3> r0, std::array<double, 3> v0) {
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) * step;
            time.push_back(t0 + static_cast<std::int64_t>(std::llround(t * 1e9)));
            for (int c = 0; c < 3; ++c) {
                r.push_back(r0[c] + v0[c] * t);
                v.push_back(v0[c]);
            }
        }
    }
    Trajectory trajectory() const { return {time, r, v}; }
};

TEST(RefineApproach, StraightLinesMeetWhereTheAlgebraSays) {
    // b passes a at 1 km, at 10 km/s, 1234.567891 s after t0.
    const double tca = 1234.567891, speed = 1e4;
    const Line a(100, 60.0, {7e6, 0, 0}, {0, 7.5e3, 0});
    const Line b(100, 60.0, {7e6 + 1e3, -speed * tca, 0}, {0, 7.5e3 + speed, 0});
    const std::int64_t lo = a.time[20], hi = a.time[21];
    const Approach got = refine_approach(a.trajectory(), b.trajectory(), lo, hi);
    ASSERT_TRUE(got.found);
    EXPECT_NEAR(static_cast<double>(got.tca - t0) * 1e-9, tca, 2e-9);
    EXPECT_NEAR(std::hypot(got.dr[0], got.dr[1], got.dr[2]), 1e3, 1e-6);
    EXPECT_NEAR(got.dv[1], speed, 1e-9);
    // No sign change of the range rate over an interval: nothing found.
    EXPECT_FALSE(refine_approach(a.trajectory(), b.trajectory(), a.time[0], a.time[1]).found);
}

TEST(ScreenApproaches, KeepsTheIntervalsBelowTheThresholdForAnyThreadCount) {
    const Line a(200, 30.0, {7e6, 0, 0}, {0, 7.5e3, 0});
    std::vector<Line> lines;
    std::vector<GridStates> others;
    for (int j = 0; j < 64; ++j) {
        // Object j passes at 100 j m, at sample interval 3 j + 1 (mid-interval).
        const double miss = 100.0 * j, when = (3.0 * j + 1.5) * 30.0, speed = 2e3 + 10.0 * j;
        lines.emplace_back(200, 30.0, std::array<double, 3>{7e6 + miss, -speed * when, 0},
                           std::array<double, 3>{0, 7.5e3 + speed, 0});
    }
    for (const Line &l : lines) others.push_back({0, l.r, l.v});
    const int saved = num_threads();
    set_num_threads(1);
    const auto one = screen_approaches(a.trajectory(), others, 3050.0);
    set_num_threads(4);
    const auto many = screen_approaches(a.trajectory(), others, 3050.0);
    set_num_threads(saved);
    ASSERT_EQ(one.size(), 31u);  // misses 0 .. 3000 m
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t c = 0; c < one.size(); ++c) {
        EXPECT_EQ(one[c].object, c);
        EXPECT_EQ(one[c].interval, 3 * c + 1);
        EXPECT_EQ(many[c].object, one[c].object);
        EXPECT_EQ(many[c].interval, one[c].interval);
    }
}

TEST(ScreenApproaches, RefusesRowsOutsideThePrimary) {
    const Line a(10, 30.0, {7e6, 0, 0}, {0, 7.5e3, 0});
    const GridStates past{5, a.r, a.v};  // 10 rows from row 5 of 10
    EXPECT_THROW(screen_approaches(a.trajectory(), {&past, 1}, 1e3), std::invalid_argument);
    EXPECT_THROW(refine_approach(a.trajectory(), a.trajectory(), a.time[1], a.time[1]), std::invalid_argument);
}

}  // namespace
}  // namespace astrovelkin::core
