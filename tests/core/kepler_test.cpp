// Kepler's equation: reference roots from 60-digit mpmath evaluations of the
// same double inputs, residuals in long double, the singular and limiting
// cases, and the error contract.
#include "core/kepler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "orbit_test_support.hpp"

namespace astrovelkin::core {
namespace {

using test::rel_err;
using test::ulps;
constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct KeplerCase {
    double mea, ecc;
    double eca;         // the exact root, to 20 digits
    double mea_of_eca;  // the exact mean anomaly of double(eca), to 20 digits
};

// Roots of E - e sin E = M, e sinh H - H = M and D + D^3/3 = M (mpmath,
// 60 digits, Newton to 50 digits on the exact double inputs).
constexpr KeplerCase kepler_cases[] = {
    {1.0, 0.5, 1.4987011335178483141, 1.000000000000000077},
    {3.0, 0.9, 3.0670374966306885589, 3.0000000000000000527},
    {0.001, 0.99, 8.8548596330181957925e-2, 1.0000000000000000276e-3},
    {1e-12, 0.999999999999, 1.8170105320258181377e-4, 9.9999999999999996425e-13},  // near-parabolic
    {1e-06, 0.9999999999, 1.8171294923674887752e-2, 9.999999999999999307e-7},      // near-parabolic
    {0.5, 0.999999, 1.4972993127598781518, 5.0000000000000000178e-1},
    {3.141592652589793, 0.7, 3.1415926530015578236, 3.1415926525897931252},  // near apoapsis
    {-2.0, 0.3, -2.2360314951724364939, -1.9999999999999999949},
    {1000.0, 0.5, 1.000497514775673146e+3, 1.0000000000000000067e+3},  // 159 revolutions
    {1e-300, 0.999, 9.9999999999999913688e-298, 1.000000000000000079e-300},
    {1.0, 2.0, 8.1409679630213316924e-1, 9.9999999999999998984e-1},
    {1e-10, 1.000000000001, 8.4343028382857127977e-4, 9.9999999999999997395e-11},  // near-parabolic hyperbola
    {1000000.0, 1.5, 1.4103206733523901755e+1, 9.9999999999999955163e+5},
    {1e+300, 1.1, 6.9137336489896932563e+2, 9.9999999999994547889e+299},  // no overflow
    {1e-05, 100000.0, 1.0000100001000010818e-10, 1.0000000000000000884e-5},
    {5.0, 1.0000001, 2.7442389924305180632, 4.9999999999999991797},
    {-40.0, 3.0, -3.3653908821448932966, -3.9999999999999997446e+1},
    {1e-08, 1.0, 9.9999999999999998759e-9, 1.0000000000000000543e-8},  // Barker
    {2.0, 1.0, 1.2879097507041272359, 2.0000000000000001074},
    {1000000000000.0, 1.0, 1.4422495633737956388e+4, 1.0000000000000001643e+12},
    {1e+300, 1.0, 1.4422495703074084076e+100, 1.0000000000000001667e+300},
    {-3.0, 1.0, -1.6096954940166687563, -3.0000000000000000923},
};

TEST(Kepler, RootsMatchHighPrecisionReference) {
    for (const auto &c : kepler_cases) {
        const double eca = eca_from_mea(c.mea, c.ecc);
        EXPECT_LE(rel_err(eca, c.eca), ulps(2)) << "eca_from_mea(" << c.mea << ", " << c.ecc
                                                << ") = " << std::setprecision(20) << eca << ", expected " << c.eca;
    }
}

TEST(Kepler, MeanAnomalyMatchesHighPrecisionReference) {
    // The forward direction on the rounded reference roots.
    for (const auto &c : kepler_cases) {
        const double mea = mea_from_eca(c.eca, c.ecc);
        EXPECT_LE(rel_err(mea, c.mea_of_eca), ulps(4))
            << "mea_from_eca(" << c.eca << ", " << c.ecc << ") = " << std::setprecision(20) << mea << ", expected "
            << c.mea_of_eca;
    }
}

// Residual of the returned root in long double (11 more bits), bounded by a
// few ulp of M plus what one ulp of the root itself moves the equation:
// the best a double root can do. Moderate eccentricities only, where the
// long double equation has no cancellation of its own.
TEST(Kepler, ResidualWithinFewUlpOnSeededSamples) {
    std::mt19937_64 rng(20240611u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const bool elliptic = i % 2 == 0;
        const double ecc = elliptic ? 0.9 * u(rng) : 1.1 + std::pow(10.0, 4 * u(rng));
        const double mea = elliptic ? pi * (2 * u(rng) - 1) : std::pow(10.0, 12 * u(rng) - 4);
        const double eca = eca_from_mea(mea, ecc);
        const long double E = eca, e = ecc;
        const long double f = elliptic ? E - e * std::sin(E) : e * std::sinh(E) - E;
        const long double df = elliptic ? 1 - e * std::cos(E) : e * std::cosh(E) - 1;
        const double bound = 4 * test::ulp(std::fabs(mea)) + double(df) * test::ulp(std::fabs(eca));
        ASSERT_LE(double(std::fabs(f - mea)), bound) << "mea=" << mea << " ecc=" << ecc << " eca=" << eca;
    }
}

TEST(Kepler, SingularAndLimitingCases) {
    EXPECT_EQ(eca_from_mea(0.0, 0.0), 0.0);
    EXPECT_EQ(eca_from_mea(0.0, 0.9999), 0.0);
    EXPECT_EQ(eca_from_mea(0.0, 1.0), 0.0);
    EXPECT_EQ(eca_from_mea(0.0, 3.0), 0.0);
    EXPECT_EQ(eca_from_mea(1.2345, 0.0), 1.2345);  // circle: E = M exactly
    EXPECT_EQ(eca_from_mea(pi, 0.5), pi);          // apoapsis
    EXPECT_EQ(eca_from_mea(-pi, 0.5), -pi);
    // Odd in M for every conic.
    for (double ecc : {0.3, 0.999999, 1.0, 1.5}) EXPECT_EQ(eca_from_mea(-0.7, ecc), -eca_from_mea(0.7, ecc)) << ecc;
    // Revolutions are kept: E(M + 2 pi k) = E(M) + 2 pi k, to rounding of the sum.
    const double k = 1e6 * 2 * pi;
    EXPECT_NEAR(eca_from_mea(0.4 + k, 0.6), eca_from_mea(0.4, 0.6) + k, 4 * test::ulp(k));
    EXPECT_NEAR(mea_from_eca(0.4 + k, 0.6), mea_from_eca(0.4, 0.6) + k, 4 * test::ulp(k));
    // Infinite mean anomalies of open orbits go to infinity.
    EXPECT_EQ(eca_from_mea(inf, 2.0), inf);
    EXPECT_EQ(eca_from_mea(-inf, 1.0), -inf);
    EXPECT_EQ(mea_from_eca(inf, 1.0), inf);
    // Largest finite mean anomaly: finite hyperbolic anomaly, no overflow.
    EXPECT_TRUE(std::isfinite(eca_from_mea(std::numeric_limits<double>::max(), 1.0000001)));
}

TEST(Kepler, NanPropagatesAndDomainErrorsThrow) {
    EXPECT_TRUE(std::isnan(eca_from_mea(nan, 0.5)));
    EXPECT_TRUE(std::isnan(eca_from_mea(1.0, nan)));
    EXPECT_TRUE(std::isnan(mea_from_eca(nan, 2.0)));
    EXPECT_TRUE(std::isnan(mea_from_eca(1.0, nan)));
    EXPECT_THROW(eca_from_mea(1.0, -0.1), std::invalid_argument);
    EXPECT_THROW(eca_from_mea(1.0, inf), std::invalid_argument);
    EXPECT_THROW(eca_from_mea(inf, 0.5), std::invalid_argument);
    EXPECT_THROW(mea_from_eca(-inf, 0.5), std::invalid_argument);
    try {
        eca_from_mea(1.0, -0.5);
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "ecc must be a non-negative, finite eccentricity (got -0.5)");
    }
}

TEST(ReduceAngle, MatchesHighPrecisionReference) {
    struct {
        double x, r;
    } cases[] = {
        {10.0, -2.5663706143591729539},
        {-7.0, -0.71681469282041352307},
        {1e10, -0.50923107216573478283},
        {1e15, 2.1096981170701125979},
        {123456789012345.6, -0.048073780852091504629},
        {1e20, -0.70135215771534538219},  // beyond the three-part reduction
        {1e300, -2.1838724841522326117},  // (400-digit reference)
        {-1e16, -2.2474252491623665483},
    };
    for (const auto &c : cases) EXPECT_LE(test::err(reduce_angle(c.x), c.r), ulps(2)) << "reduce_angle(" << c.x << ")";
    EXPECT_EQ(reduce_angle(1.0), 1.0);
    EXPECT_EQ(reduce_angle(-pi), -pi);
    EXPECT_LE(std::fabs(reduce_angle(3 * pi)), pi);
    EXPECT_TRUE(std::isnan(reduce_angle(inf)));
}

}  // namespace
}  // namespace astrovelkin::core
