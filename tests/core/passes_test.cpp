// The pass search on a straight flyover, whose elevation is known in closed
// form (and interpolated exactly: the motion is linear): rise, set and
// culmination between samples, a grazing pass between samples below the
// mask, a pass cut by the data; the periodic mask; the errors.
#include "core/passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

// A station at the origin with east, north, up along x, y, z, and a
// satellite at (speed t, offset, height) [m], t [s].
constexpr double kSpeed = 7.0e3, kOffset = 3.0e5, kHeight = 5.0e5;
const core::Station kStation{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct Flyover {
    std::vector<std::int64_t> time;
    std::vector<double> r, v;
    core::Track track() const { return {time, r, v}; }
};

// Samples every `step` s from `first` s (the culmination at t = 0).
Flyover flyover(double first, double step, int n) {
    Flyover f;
    for (int i = 0; i < n; ++i) {
        const double t = first + step * i;
        f.time.push_back(static_cast<std::int64_t>(std::llround(t * 1e9)));
        f.r.insert(f.r.end(), {kSpeed * t, kOffset, kHeight});
        f.v.insert(f.v.end(), {kSpeed, 0.0, 0.0});
    }
    return f;
}

std::vector<core::Pass> search(const Flyover &f, double mask) {
    const core::Track track = f.track();
    return core::find_passes({&track, 1}, {&kStation, 1}, {mask}, {}, {}, 1000);
}

// |t| [s] where the elevation crosses `mask`.
double crossing(double mask) {
    const double ground = kHeight / std::tan(mask);
    return std::sqrt(ground * ground - kOffset * kOffset) / kSpeed;
}

}  // namespace

TEST(Passes, FlyoverBetweenSamples) {
    const double max_el = std::atan2(kHeight, kOffset);
    // 10 deg from 60 s samples; a mask 1e-4 rad under the culmination from
    // 300 s samples, all below it (a grazing pass of a few seconds).
    for (const auto &[mask, step] : {std::pair{10.0 * std::numbers::pi / 180, 60.0}, {max_el - 1e-4, 300.0}}) {
        const auto found = search(flyover(-1210.0, step, static_cast<int>(2420 / step) + 1), mask);
        ASSERT_EQ(found.size(), 1u) << mask;
        const core::Pass &p = found[0];
        ASSERT_TRUE(p.has_rise && p.has_set);
        const double t = crossing(mask);
        EXPECT_NEAR(static_cast<double>(p.rise) * 1e-9, -t, 1e-6);
        EXPECT_NEAR(static_cast<double>(p.set) * 1e-9, t, 1e-6);
        EXPECT_NEAR(static_cast<double>(p.culmination) * 1e-9, 0.0, 1e-6);
        EXPECT_NEAR(p.max_elevation, max_el, 1e-12);
    }
}

TEST(Passes, CutByTheData) {
    const auto found = search(flyover(-100.0, 60.0, 20), 10.0 * std::numbers::pi / 180);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].has_rise);
    ASSERT_TRUE(found[0].has_set);
    EXPECT_NEAR(static_cast<double>(found[0].set) * 1e-9, crossing(10.0 * std::numbers::pi / 180), 1e-6);
    EXPECT_TRUE(search(flyover(-1210.0, 60.0, 5), 10.0 * std::numbers::pi / 180).empty());
}

TEST(Passes, MaskIsPeriodicInAzimuth) {
    const double az[] = {1.0, 3.0, 5.0}, el[] = {0.1, 0.2, 0.3};
    const core::ElevationMask mask{0.0, az, el};
    EXPECT_DOUBLE_EQ(core::mask_elevation(mask, 2.0), 0.15);
    EXPECT_DOUBLE_EQ(core::mask_elevation(mask, 5.0), 0.3);
    // Across north: from (5 - 2 pi, 0.3) to (1, 0.1).
    const double x0 = 5.0 - 2 * std::numbers::pi;
    EXPECT_NEAR(core::mask_elevation(mask, 0.0), 0.3 - 0.2 * (0.0 - x0) / (1.0 - x0), 1e-15);
    EXPECT_NEAR(core::mask_elevation(mask, 6.0), 0.3 - 0.2 * (6.0 - 5.0) / (1.0 - x0), 1e-15);
}

TEST(Passes, RefusesBadTracks) {
    Flyover f = flyover(0.0, 60.0, 3);
    f.time[2] = f.time[1];
    EXPECT_THROW(search(f, 0.0), std::invalid_argument);
    EXPECT_THROW(search(flyover(0.0, 60.0, 1), 0.0), std::invalid_argument);
}
