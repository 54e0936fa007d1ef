#include "core/shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

// Cases with closed forms: apart, touching, inside either way, and two equal
// discs through each other's centre, whose lens is 2 pi / 3 - sqrt(3) / 2.
TEST(Shadow, HiddenFractionClosedForms) {
    constexpr double pi = std::numbers::pi;
    EXPECT_EQ(core::hidden_fraction(1.0, 0.5, 2.0), 0.0);
    EXPECT_EQ(core::hidden_fraction(1.0, 0.5, 1.5), 0.0);
    EXPECT_EQ(core::hidden_fraction(0.2, 1.0, 0.5), 1.0);
    EXPECT_EQ(core::hidden_fraction(1.0, 1.0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(core::hidden_fraction(1.0, 0.5, 0.25), 0.25);
    EXPECT_NEAR(core::hidden_fraction(1.0, 1.0, 1.0), (2 * pi / 3 - std::sqrt(3.0) / 2) / pi, 1e-15);
    // Moving the body across the Sun's disc hides more and more of it.
    double last = 0;
    for (double c = 1.49; c > 0.5; c -= 0.01) {
        const double h = core::hidden_fraction(1.0, 0.5, c);
        EXPECT_GE(h, last);
        last = h;
    }
}

TEST(Shadow, HiddenFractionsChecksSizes) {
    std::vector<double> a{1.0, 1.0}, b{0.5, 0.5}, c{2.0, 0.25}, out(2);
    core::hidden_fractions(a, b, c, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0.25);
    std::vector<double> short_out(1);
    EXPECT_THROW(core::hidden_fractions(a, b, c, short_out), std::invalid_argument);
}
