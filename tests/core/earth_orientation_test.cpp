// Interpolation of daily series and the tidal corrections of Earth orientation.
#include "core/earth_orientation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

// A cubic and a line in two columns, tabulated on days 0 ... 9 from MJD 50000.
std::vector<double> polynomial_table() {
    // Rows are stored one after another, two values per day: column c of day d is at index 2 * d +
    // c, so day 9 fills 18 and 19.
    std::vector<double> t;
    for (int d = 0; d < 10; ++d) {
        const double x = d;
        t.push_back(0.5 - 0.25 * x + 0.125 * x * x - 0.01 * x * x * x);
        t.push_back(3.0 + 2.0 * x);
    }
    return t;
}

std::vector<double> interpolate(const std::vector<double> &table, int points, const std::vector<double> &mjd,
                                std::size_t *outside = nullptr) {
    // The output has the same row layout, two values per argument, and must be sized before the
    // call.
    std::vector<double> out(2 * mjd.size());
    const std::size_t n = core::interpolate_daily(table, 2, 50000.0, points, mjd, out);
    if (outside) *outside = n;
    return out;
}

}  // namespace

TEST(InterpolateDaily, FourPointsReproduceACubicEverywhereAndTwoALine) {
    const auto table = polynomial_table();
    // Inside, in the first and the last interval (shifted stencils) and on nodes.
    const std::vector<double> mjd = {50000.0, 50000.3, 50004.5, 50004.999, 50008.75, 50009.0};
    // Four points determine a cubic, so the first column must agree to rounding. Two points
    // reproduce only the line, which is why the first column of the linear result is not compared
    // in the loop.
    const auto cubic = interpolate(table, 4, mjd);
    const auto linear = interpolate(table, 2, mjd);
    for (std::size_t k = 0; k < mjd.size(); ++k) {
        const double x = mjd[k] - 50000.0;
        EXPECT_NEAR(cubic[2 * k], 0.5 - 0.25 * x + 0.125 * x * x - 0.01 * x * x * x, 1e-14) << x;
        EXPECT_NEAR(cubic[2 * k + 1], 3.0 + 2.0 * x, 1e-13) << x;
        EXPECT_NEAR(linear[2 * k + 1], 3.0 + 2.0 * x, 1e-13) << x;
    }
    // Linear between the two nodes around the argument.
    const double a = table[2 * 4], b = table[2 * 5];
    // Argument 2 is day 4.5, halfway between rows 4 and 5: the mean of 0.86 and 1.125 is 0.9925,
    // while the cubic itself gives 0.995, so this tells the two methods apart.
    EXPECT_NEAR(linear[2 * 2], 0.5 * (a + b), 1e-15);
}

TEST(InterpolateDaily, ArgumentsOutsideHoldTheNearestRowAndAreCounted) {
    const auto table = polynomial_table();
    std::size_t outside = 0;
    // The table ends at MJD 50009, so the first and third arguments lie outside and must return
    // rows 0 and 9 exactly, without extrapolation.
    const auto out = interpolate(table, 4, {49990.0, 50003.0, 50020.5}, &outside);
    EXPECT_EQ(outside, 2u);
    EXPECT_EQ(out[0], table[0]);
    EXPECT_EQ(out[1], table[1]);
    EXPECT_EQ(out[4], table[18]);
    EXPECT_EQ(out[5], table[19]);
}

TEST(InterpolateDaily, ShortTablesUseTheRowsThereAre) {
    const std::vector<double> one = {7.0, 8.0}, two = {1.0, 2.0, 3.0, 6.0};
    EXPECT_EQ(interpolate(one, 4, {50000.0})[0], 7.0);
    // Four points are requested but two rows exist, so the result is the line through them:
    // halfway between (1, 2) and (3, 6) is (2, 4).
    const auto out = interpolate(two, 4, {50000.5});
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 4.0);
}

TEST(InterpolateDaily, RefusesBadArguments) {
    const auto table = polynomial_table();
    std::vector<double> out(2);
    const std::vector<double> nan = {std::nan("")}, ok = {50001.0};
    EXPECT_THROW(core::interpolate_daily(table, 2, 50000.0, 3, ok, out), std::invalid_argument);
    EXPECT_THROW(core::interpolate_daily(table, 2, 50000.0, 4, nan, out), std::invalid_argument);
    // The table's 20 values cannot be split into rows of 3 columns.
    EXPECT_THROW(core::interpolate_daily(table, 3, 50000.0, 4, ok, out), std::invalid_argument);
    EXPECT_THROW(core::interpolate_daily({}, 2, 50000.0, 4, ok, out), std::invalid_argument);
    // One argument with two columns needs room for two values.
    std::vector<double> small(1);
    EXPECT_THROW(core::interpolate_daily(table, 2, 50000.0, 4, ok, small), std::invalid_argument);
}

TEST(TidalCorrections, SizesAndSwitches) {
    // A day sampled every 10 minutes, GMST advancing at the sidereal rate.
    const int n = 145;
    std::vector<double> t(n), gmst(n);
    for (int i = 0; i < n; ++i) {
        // 145 samples span 144 steps of 10 minutes, so both ends of the day are included.
        const double days = 8000.0 + i / 144.0;
        t[i] = days / 36525.0;
        gmst[i] = std::fmod(4.894961212823756 + 6.300388098984891 * days, 2 * std::numbers::pi);
    }
    auto run = [&](unsigned terms) {
        // Starting from zero leaves the corrections alone in the arrays, and with no terms
        // selected they must remain exactly zero.
        std::vector<double> x(n, 0.0), y(n, 0.0), u(n, 0.0);
        core::add_tidal_corrections(t, gmst, terms, x, y, u);
        return std::vector<std::vector<double>>{x, y, u};
    };
    // One microarcsecond in radians: pi / 648000 is one arcsecond.
    const double uas = std::numbers::pi / 648000.0 * 1e-6;
    const auto none = run(0), ocean = run(core::kOceanTides), libration = run(core::kLibration);
    const auto both = run(core::kOceanTides | core::kLibration);
    double max_ocean = 0, max_lib = 0, max_ocean_ut1 = 0, max_lib_ut1 = 0;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(none[c][i], 0.0);
            EXPECT_NEAR(both[c][i], ocean[c][i] + libration[c][i], 1e-17);
        }
        // The length of the (x, y) offset is used because either component alone can pass through
        // zero while the other is large.
        max_ocean = std::max(max_ocean, std::hypot(ocean[0][i], ocean[1][i]));
        max_lib = std::max(max_lib, std::hypot(libration[0][i], libration[1][i]));
        max_ocean_ut1 = std::max(max_ocean_ut1, std::abs(ocean[2][i]));
        max_lib_ut1 = std::max(max_lib_ut1, std::abs(libration[2][i]));
    }
    // Sizes of the sums: the ocean tides reach several hundred uas in polar
    // motion and tens of us in UT1, the libration tens of uas and a few us.
    EXPECT_GT(max_ocean, 200 * uas);
    // The bounds on both sides are wide: they catch a wrong unit or scale, not a small error in a
    // coefficient.
    EXPECT_LT(max_ocean, 1200 * uas);
    EXPECT_GT(max_ocean_ut1, 20e-6);
    EXPECT_LT(max_ocean_ut1, 120e-6);
    EXPECT_GT(max_lib, 5 * uas);
    EXPECT_LT(max_lib, 60 * uas);
    EXPECT_GT(max_lib_ut1, 0.5e-6);
    EXPECT_LT(max_lib_ut1, 8e-6);
    std::vector<double> bad(n - 1);
    std::vector<double> ok(n);
    // Only the x array is one element short; y and u share a vector of the right length, so the
    // refusal must come from the length of x.
    EXPECT_THROW(core::add_tidal_corrections(t, gmst, 3, bad, ok, ok), std::invalid_argument);
}
