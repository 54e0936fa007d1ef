// Chebyshev segments against direct evaluation: T_k(s) = cos(k acos s) and
// its derivative k sin(k t) / sin(t) (s = cos t), a record chosen by the
// epoch, and the two-part epochs.
#include "core/chebyshev.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

constexpr std::size_t kCoef = 5;
constexpr double kIntlen = 86400.0 * 8;

// Two records of 8 days from J2000 - 8 days; record j, component c has the
// coefficients (j + 1) * (c + 1) * (k + 1) for T_k.
std::vector<double> records() {
    std::vector<double> out;
    for (int j = 0; j < 2; ++j) {
        out.push_back(-kIntlen + (j + 0.5) * kIntlen);  // mid [s from J2000]
        out.push_back(kIntlen / 2);                     // radius
        for (int c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < kCoef; ++k)
                out.push_back((j + 1.0) * (c + 1.0) * (static_cast<double>(k) + 1.0));
    }
    return out;
}

TEST(Chebyshev, MatchesTheDirectSeries) {
    const std::vector<double> rec = records();
    const core::ChebyshevSegment seg{rec.data(), 2, 2 + 3 * kCoef, -kIntlen, kIntlen, -1.0};
    // Epochs: day 2451541.5 + 0.3 (record 0) and 2451545.0 + 2.25 (record 1).
    const std::vector<double> jd1 = {2451541.5, 2451545.0}, jd2 = {0.3, 2.25};
    std::vector<double> r(6, 1.0), v(6, 0.0);
    core::add_chebyshev_states({&seg, 1}, jd1, jd2, r, v);
    for (int i = 0; i < 2; ++i) {
        const double t = ((jd1[i] - 2451545.0) + jd2[i]) * 86400.0;
        const int j = i;  // the record of each epoch
        const double s = (t - (-kIntlen + (j + 0.5) * kIntlen)) / (kIntlen / 2);
        const double theta = std::acos(s);
        for (int c = 0; c < 3; ++c) {
            double value = 0, slope = 0;
            for (std::size_t k = 0; k < kCoef; ++k) {
                const double a = (j + 1.0) * (c + 1.0) * (static_cast<double>(k) + 1.0);
                value += a * std::cos(static_cast<double>(k) * theta);
                slope += a * static_cast<double>(k) * std::sin(static_cast<double>(k) * theta) / std::sin(theta);
            }
            EXPECT_NEAR(r[3 * i + c], 1.0 - value, 1e-12) << i << c;
            EXPECT_NEAR(v[3 * i + c], -slope / (kIntlen / 2), 1e-17) << i << c;
        }
    }
}

TEST(Chebyshev, RefusesInconsistentInputs) {
    const std::vector<double> rec = records();
    const core::ChebyshevSegment bad{rec.data(), 2, 4, -kIntlen, kIntlen, 1.0};
    std::vector<double> jd = {2451545.0}, r(3), v(3);
    EXPECT_THROW(core::add_chebyshev_states({&bad, 1}, jd, jd, r, v), std::invalid_argument);
    const core::ChebyshevSegment seg{rec.data(), 2, 2 + 3 * kCoef, -kIntlen, kIntlen, 1.0};
    std::vector<double> short_r(2);
    EXPECT_THROW(core::add_chebyshev_states({&seg, 1}, jd, jd, short_r, v), std::invalid_argument);
}

}  // namespace
