#include "core/constants.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace core = astrovelkin::core;

// The rate is written as a literal: it must be the double nearest the
// defining product, which long double resolves (the product evaluated in
// double lands one unit in the last place higher).
TEST(Constants, EarthRotationRateIsTheNearestDouble) {
    if (std::numeric_limits<long double>::digits <= std::numeric_limits<double>::digits)
        GTEST_SKIP() << "long double is no wider than double here";
    const long double exact = 2 * std::numbers::pi_v<long double> * 1.00273781191135448L / 86400;
    EXPECT_EQ(core::earth_rotation_rate, static_cast<double>(exact));
}
