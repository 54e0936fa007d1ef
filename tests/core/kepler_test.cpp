// Kepler's equation: reference roots from 60-digit mpmath evaluations of the
// same double inputs, residuals in long double, the singular and limiting
// cases, and the error contract.
#include "core/kepler.hpp"

#include "core/elements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

// The block solver of the array loops: the reference roots where it takes
// them, agreement with the scalar solver across the edges of its domain
// (eccentricity near its bound and near 0, anomalies near +-pi and 2^49),
// results that do not depend on a sample's place in the array, and the
// scalar solver (with its exceptions) for every other sample.
TEST(KeplerBlock, ReferenceRootsAndScalarAgreementAcrossItsDomainEdges) {
    for (const auto &c : kepler_cases) {
        if (!(c.ecc < 1)) continue;
        double eca = nan;
        bool solved = false;
        elliptic_eca_from_mea_n(&c.mea, &c.ecc, &eca, &solved, 1);
        if (solved) {
            EXPECT_LE(rel_err(eca, c.eca), ulps(2)) << "mea=" << c.mea << " ecc=" << c.ecc;
        }
    }
    std::mt19937_64 rng(20261218u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> mea, ecc;
    for (int i = 0; i < 40000; ++i) {
        const double eccs[] = {0.98 + 0.02 * u(rng), 0x1p-30 * std::pow(2.0, 4 * u(rng) - 2), 0.99 * u(rng),
                               1 - std::pow(10.0, -6 * u(rng))};
        const double meas[] = {pi * (2 * u(rng) - 1), std::copysign(std::pow(10.0, -12 * u(rng)), u(rng) - 0.5),
                               pi + 1e-9 * (u(rng) - 0.5), 0x1p49 * (1 + 1e-6 * (u(rng) - 0.5)), 1e4 * u(rng)};
        ecc.push_back(eccs[i % 4]);
        mea.push_back(meas[(i / 4) % 5]);
    }
    const std::size_t n = mea.size();
    std::vector<double> eca(n), tra(n);
    std::unique_ptr<bool[]> solved(new bool[n]);
    elliptic_eca_from_mea_n(mea.data(), ecc.data(), eca.data(), solved.get(), n);
    tra_from_mea_n(mea.data(), ecc.data(), tra.data(), n);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ref = eca_from_mea(mea[i], ecc[i]), tra_ref = tra_from_mea(mea[i], ecc[i]);
        if (!solved[i]) {
            EXPECT_EQ(tra[i], tra_ref) << "mea=" << mea[i] << " ecc=" << ecc[i];
            continue;
        }
        ++taken;
        // The scalar root is within 1.6 ulp of the exact one; the reduced
        // anomaly carries the error of the revolutions' subtraction.
        const double x = reduce_angle(ref);
        ASSERT_LE(std::fabs(eca[i] - ref), 4 * test::ulp(std::fabs(x)) + test::ulp(std::fabs(ref)))
            << "mea=" << mea[i] << " ecc=" << ecc[i];
        ASSERT_LE(std::fabs(tra[i] - tra_ref),
                  8 * test::ulp(std::fabs(reduce_angle(tra_ref))) + test::ulp(std::fabs(tra_ref)))
            << "mea=" << mea[i] << " ecc=" << ecc[i];
    }
    EXPECT_GT(taken, n / 2);
    // The same samples at other places of the array, and one by one.
    for (std::size_t shift : {1, 3, 61}) {
        std::vector<double> m2(shift, 0.25), e2(shift, 0.5);
        m2.insert(m2.end(), mea.begin(), mea.end());
        e2.insert(e2.end(), ecc.begin(), ecc.end());
        std::vector<double> t2(m2.size());
        tra_from_mea_n(m2.data(), e2.data(), t2.data(), m2.size());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(t2[shift + i], tra[i]) << "shift " << shift << ", sample " << i;
    }
    for (std::size_t i = 0; i < n; i += 97) {
        double one = nan;
        tra_from_mea_n(&mea[i], &ecc[i], &one, 1);
        ASSERT_EQ(one, tra[i]) << "sample " << i;
    }
}

TEST(KeplerBlock, OtherConicsNanAndErrorsGoThroughTheScalarKernel) {
    const double mea[] = {0.5, nan, 0.5, 0.5, 0.5, 2.0, 1e300, 0.5, -inf, 0.5};
    const double ecc[] = {0.0, 0.3, nan, 1.0, 3.0, 0.999999, 0.5, 0.5, 0.5, -1.0};
    double tra[10];
    // A refused sample (infinite mea of an ellipse at 8, negative ecc at 9):
    // the exception of the first, as the scalar kernel words it.
    try {
        tra_from_mea_n(mea, ecc, tra, 10);
        FAIL() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_EQ(std::string(e.what()).rfind("mea must be finite for an ellipse", 0), 0u) << e.what();
    }
    tra_from_mea_n(mea, ecc, tra, 8);
    for (int i = 0; i < 8; ++i) {
        const double ref = tra_from_mea(mea[i], ecc[i]);
        if (std::isnan(ref))
            EXPECT_TRUE(std::isnan(tra[i])) << i;
        else if (i == 7)
            EXPECT_LE(std::fabs(tra[i] - ref), 8 * test::ulp(std::fabs(ref))) << i;
        else
            EXPECT_EQ(tra[i], ref) << i;
    }
}

}  // namespace
}  // namespace astrovelkin::core
