// Element kernels and conversions: reference values from 60-digit mpmath
// evaluations of the same double inputs, seeded round trips, the parabolic
// and near-parabolic limits, and the error contract.
#include "core/elements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include "orbit_test_support.hpp"

namespace astrovelkin::core {
namespace {

using test::err;
using test::rel_err;
using test::ulps;
constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double GM = 3.986004418e14;
constexpr double Re = 6378137.0;

struct Reference {
    const char *label;
    double got, expected;
};

TEST(ElementKernels, MatchHighPrecisionReference) {
    const Reference cases[] = {
        {"sma_from_orp LEO", sma_from_orp(5400.0, GM), 6.652555701327533686e+6},
        {"sma_from_orp GEO", sma_from_orp(86164.0905, GM), 4.2164169624086131555e+7},
        {"sma_from_mnm", sma_from_mnm(0.001, GM), 7.3594595945078459986e+6},
        {"ecc_from_sma_pge LEO", ecc_from_sma_pge(7e6, 500e3, Re), 1.7409e-2},
        // Near-circular: 1 - (Re + pge) / sma would keep 6 digits of these.
        {"ecc_from_sma_pge near-circular", ecc_from_sma_pge(7000000.0, 621862.9999, Re), 1.4285706648869173867e-11},
        {"ecc_from_sma_pge hyperbola", ecc_from_sma_pge(-2e7, 300e3, Re), 1.33390685},
        {"ecc_from_sma_apg GTO", ecc_from_sma_apg(2.4e7, 35786e3, Re), 7.5683904166666666667e-1},
        {"ecc_from_sma_apg near-circular", ecc_from_sma_apg(7000000.0, 621863.0001, Re), 1.4285706648869173867e-11},
        {"sma_from_ecc_pge ellipse", sma_from_ecc_pge(0.7, 250e3, Re), 2.2093789999999996729e+7},
        {"sma_from_ecc_pge hyperbola", sma_from_ecc_pge(1.3, 250e3, Re), -2.2093789999999996729e+7},
        {"sma_from_ecc_apg", sma_from_ecc_apg(0.73, 35786e3, Re), 2.4372333526011560944e+7},
        {"ecc_from_pge_apg GTO", ecc_from_pge_apg(250e3, 35786e3, Re), 7.2831202743286775279e-1},
        {"ecc_from_pge_apg near-circular", ecc_from_pge_apg(400e3, 400000.001, Re), 7.3766581378926378394e-11},
        {"sma_from_pge_apg GTO", sma_from_pge_apg(250e3, 35786e3, Re), 2.4396137e+7},
        {"pge_from_sma_ecc LEO", pge_from_sma_ecc(6878137.0, 0.001, Re), 4.9312186299999999986e+5},
        // Perigee 1.5 km up: sma (1 - ecc) - Re cancels 4 digits when rounded twice.
        {"pge_from_sma_ecc low perigee", pge_from_sma_ecc(24396137.0, 0.7385, Re), 1.4528254999988949258e+3},
        {"pge_from_sma_ecc hyperbola", pge_from_sma_ecc(-2e7, 1.5, Re), 3.621863e+6},
        {"apg_from_sma_ecc GTO", apg_from_sma_ecc(24396137.0, 0.7282, Re), 3.5783266963399998986e+7},
        {"tra_from_eca ellipse", tra_from_eca(1.0, 0.5), 1.5155481528799730758},
        {"tra_from_eca hyperbola", tra_from_eca(1.0, 2.0), 1.3499822664876796985},
        {"tra_from_eca parabola", tra_from_eca(0.5, 1.0), 9.2729521800161223243e-1},
        {"tra_from_mea ellipse", tra_from_mea(1.0, 0.5), 2.0308062148491559927},
        {"tra_from_mea near-parabolic", tra_from_mea(1e-9, 0.999999999), 3.0923505655207002738},
        {"tra_from_mea near-parabolic hyperbola", tra_from_mea(1e-9, 1.000000001), 3.092350530313838533},
        {"tra_from_mea hyperbola", tra_from_mea(3.0, 1.5), 2.0539725051757987692},
        {"tra_from_mea parabola", tra_from_mea(2.0, 1.0), 1.8211595993289128051},
        {"eca_from_tra ellipse", eca_from_tra(2.0, 0.5), 1.4647124425195964034},
        {"eca_from_tra hyperbola", eca_from_tra(1.5, 3.0), 1.5811624558628815707},
        {"eca_from_tra parabola", eca_from_tra(3.0, 1.0), 1.4101419947171719388e+1},
        {"mea_from_tra ellipse", mea_from_tra(2.0, 0.5), 9.6752325263905308039e-1},
        {"mea_from_tra near-parabolic", mea_from_tra(0.01, 0.99999999), 7.0711857360319847742e-15},
        {"mea_from_tra hyperbola", mea_from_tra(1.5, 3.0), 5.4011379905233161246},
        {"mea_from_tra parabola", mea_from_tra(3.0, 1.0), 9.4879074807446015734e+2},
        {"orp_from_sma", orp_from_sma(7e6, GM), 5.8285166376860155839e+3},
        {"mnm_from_sma hyperbola", mnm_from_sma(-2e7, GM), 2.2321526655898785096e-4},
    };
    for (const auto &c : cases)
        EXPECT_LE(rel_err(c.got, c.expected), ulps(3))
            << c.label << ": " << std::setprecision(20) << c.got << ", expected " << c.expected;
}

TEST(ElementKernels, ConicLimits) {
    // Parabola: sma = +inf carries no size.
    EXPECT_EQ(sma_from_ecc_pge(1.0, 300e3, Re), inf);
    EXPECT_EQ(ecc_from_sma_pge(inf, 300e3, Re), 1.0);
    EXPECT_TRUE(std::isnan(pge_from_sma_ecc(inf, 1.0, Re)));
    EXPECT_EQ(orp_from_sma(inf, GM), inf);
    EXPECT_EQ(orp_from_sma(-2e7, GM), inf);  // a hyperbola never returns
    EXPECT_EQ(mnm_from_sma(inf, GM), 0.0);
    // Circle: perigee and apogee coincide.
    EXPECT_EQ(ecc_from_pge_apg(400e3, 400e3, Re), 0.0);
    EXPECT_EQ(ecc_from_sma_pge(Re + 400e3, 400e3, Re), 0.0);
    EXPECT_EQ(ecc_from_sma_apg(Re + 400e3, 400e3, Re), 0.0);
    EXPECT_EQ(pge_from_sma_ecc(Re + 400e3, 0.0, Re), 400e3);
    EXPECT_EQ(apg_from_sma_ecc(Re + 400e3, 0.0, Re), 400e3);
    // Anomalies of a circle are all equal; the apse line maps onto itself.
    EXPECT_EQ(tra_from_mea(0.75, 0.0), 0.75);
    EXPECT_EQ(tra_from_eca(pi, 0.4), pi);
    EXPECT_EQ(tra_from_mea(0.0, 5.0), 0.0);
    // Asymptotes: infinite anomalies of open orbits.
    EXPECT_LE(err(tra_from_eca(inf, 2.0), std::acos(-0.5)), ulps(2));
    EXPECT_LE(err(tra_from_mea(-inf, 1.0), -pi), ulps(2));
}

TEST(ElementKernels, RevolutionsAreKeptForEllipses) {
    const double k = 3 * 2 * pi;
    EXPECT_NEAR(tra_from_mea(1.0 + k, 0.5), tra_from_mea(1.0, 0.5) + k, 8 * test::ulp(k));
    EXPECT_NEAR(mea_from_tra(-2.0 - k, 0.5), mea_from_tra(-2.0, 0.5) - k, 8 * test::ulp(k));
    EXPECT_NEAR(eca_from_tra(2.5 + k, 0.9), eca_from_tra(2.5, 0.9) + k, 8 * test::ulp(k));
    // Open orbits take tra modulo 2 pi.
    EXPECT_NEAR(mea_from_tra(1.0 + 2 * pi, 2.0), mea_from_tra(1.0, 2.0), 1e-14);
}

// Time since periapsis on orbits of the same periapsis radius and true
// anomaly approaching the parabola from both sides: the elliptic and
// hyperbolic mean anomalies must go over smoothly into Barker's equation,
// (t - t_parabola) / t_parabola = -0.14331688 (e - 1) + O((e - 1)^2)
// (coefficient from mpmath). E - e sin E evaluated directly loses all digits
// of M at |e - 1| = 1e-12.
TEST(ElementKernels, NearParabolicTimeOfFlightIsContinuous) {
    const double q = 7e6, tra = 1.0;
    const double d = std::tan(tra / 2), p = 2 * q;
    const double t_parabola = 0.5 * std::sqrt(p * p * p / GM) * (d + d * d * d / 3);
    ASSERT_LE(rel_err(std::sqrt(p * p * p / GM) / 2 * mea_from_tra(tra, 1.0), t_parabola), ulps(4));
    for (int k = 6; k <= 15; ++k) {
        for (double sign : {-1.0, 1.0}) {
            const double ecc = 1 + sign * std::pow(10.0, -k);
            const double sma = q / (1 - ecc);
            const double t = mea_from_tra(tra, ecc) / mnm_from_sma(sma, GM);
            const double deviation = (t - t_parabola) / t_parabola;
            EXPECT_NEAR(deviation, -0.14331688 * (ecc - 1), 0.3 * (ecc - 1) * (ecc - 1) + 1e-14)
                << "ecc = 1 " << (sign < 0 ? "- " : "+ ") << "1e-" << k;
        }
    }
}

TEST(ElementKernels, SeededRoundTrips) {
    std::mt19937_64 rng(122012203u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        const double ecc = i % 3 == 0 ? 1 + 9 * u(rng) : 0.999 * u(rng);
        const double rp = Re + 200e3 + 1e8 * u(rng) * u(rng);
        const double sma = rp / (1 - ecc);
        const double pge = pge_from_sma_ecc(sma, ecc, Re);
        ASSERT_LE(err(ecc_from_sma_pge(sma, pge, Re), ecc), 1e-15) << sma << " " << ecc;
        ASSERT_LE(rel_err(sma_from_ecc_pge(ecc, pge, Re), sma), 1e-12) << sma << " " << ecc;
        const double tra = (2 * u(rng) - 1) * (ecc < 1 ? pi : 0.999 * std::acos(-1 / ecc));
        ASSERT_LE(err(tra_from_mea(mea_from_tra(tra, ecc), ecc), tra), 1e-12) << tra << " " << ecc;
        ASSERT_LE(err(tra_from_eca(eca_from_tra(tra, ecc), ecc), tra), 1e-12) << tra << " " << ecc;
        if (ecc < 1) {
            const double apg = apg_from_sma_ecc(sma, ecc, Re);
            ASSERT_LE(err(ecc_from_sma_apg(sma, apg, Re), ecc), 1e-15);
            ASSERT_LE(rel_err(sma_from_ecc_apg(ecc, apg, Re), sma), 1e-15);
            ASSERT_LE(err(ecc_from_pge_apg(pge, apg, Re), ecc), 1e-15);
            ASSERT_LE(rel_err(sma_from_pge_apg(pge, apg, Re), sma), 1e-15);
            const double orp = orp_from_sma(sma, GM);
            ASSERT_LE(rel_err(sma_from_orp(orp, GM), sma), ulps(4));
            ASSERT_LE(rel_err(sma_from_mnm(mnm_from_sma(sma, GM), GM), sma), ulps(4));
        }
    }
}

TEST(ElementKernels, NanPropagates) {
    const double results[] = {
        sma_from_orp(nan, GM),           sma_from_mnm(1e-3, nan),
        ecc_from_sma_pge(nan, 0.0, Re),  ecc_from_sma_pge(7e6, nan, Re),
        ecc_from_sma_apg(7e6, 0.0, nan), sma_from_ecc_pge(nan, 0.0, Re),
        sma_from_ecc_apg(0.1, nan, Re),  ecc_from_pge_apg(nan, 1e6, Re),
        sma_from_pge_apg(0.0, nan, Re),  tra_from_mea(nan, 0.1),
        tra_from_mea(1.0, nan),          tra_from_eca(nan, 2.0),
        pge_from_sma_ecc(7e6, nan, Re),  apg_from_sma_ecc(nan, 0.1, Re),
        eca_from_tra(nan, 0.5),          mea_from_tra(1.0, nan),
        orp_from_sma(nan, GM),           mnm_from_sma(7e6, nan),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_TRUE(std::isnan(results[i])) << "case " << i;
}

struct DomainCase {
    const char *label;
    std::function<double()> call;
    const char *message;
};

TEST(ElementKernels, RefuseWhatHasNoMeaning) {
    const DomainCase cases[] = {
        {"zero period", [] { return sma_from_orp(0.0, GM); },
         "orp must be a positive, finite orbital period [s] (got 0)"},
        {"infinite period", [] { return sma_from_orp(inf, GM); },
         "orp must be a positive, finite orbital period [s] (got inf)"},
        {"negative mean motion", [] { return sma_from_mnm(-1e-3, GM); },
         "mnm must be a positive, finite mean motion [rad/s] (got -0.001)"},
        {"negative GM", [] { return sma_from_orp(5400.0, -1.0); },
         "GM must be a positive, finite gravitational parameter [m^3/s^2] (got -1)"},
        {"perigee below the centre", [] { return ecc_from_sma_pge(7e6, -Re, Re); },
         "pge must be finite and above -Re (perigee radius Re + pge > 0) (got -6378137)"},
        {"perigee above sma", [] { return ecc_from_sma_pge(7e6, 700e3, Re); },
         "pge must be at most sma - Re for an ellipse (sma > 0) (got 700000)"},
        {"zero sma", [] { return ecc_from_sma_pge(0.0, 700e3, Re); }, "sma must be non-zero (got 0)"},
        {"negative Re", [] { return ecc_from_sma_pge(7e6, 300e3, -1.0); },
         "Re must be a non-negative, finite reference radius [m] (got -1)"},
        {"apogee of a hyperbola", [] { return ecc_from_sma_apg(-7e6, 300e3, Re); },
         "sma must be positive and finite: only an ellipse has an apogee (got -7000000)"},
        {"apogee below sma", [] { return ecc_from_sma_apg(7e6, 300e3, Re); },
         "apg must be in [sma - Re, 2 sma - Re) (apogee radius between sma and 2 sma) (got 300000)"},
        {"negative ecc", [] { return sma_from_ecc_pge(-0.1, 300e3, Re); },
         "ecc must be a non-negative, finite eccentricity (got -0.10000000000000001)"},
        {"apogee for ecc >= 1", [] { return sma_from_ecc_apg(1.0, 300e3, Re); },
         "ecc must be in [0, 1): only an ellipse has an apogee (got 1)"},
        {"apogee below perigee", [] { return ecc_from_pge_apg(500e3, 400e3, Re); },
         "apg must be at least pge (got 400000)"},
        {"apogee below perigee (sma)", [] { return sma_from_pge_apg(500e3, 400e3, Re); },
         "apg must be at least pge (got 400000)"},
        {"infinite apogee", [] { return sma_from_pge_apg(500e3, inf, Re); },
         "apg must be finite and above -Re (apogee radius Re + apg > 0) (got inf)"},
        {"ellipse with negative sma", [] { return pge_from_sma_ecc(-7e6, 0.1, Re); },
         "sma must be positive and finite for ecc < 1 (got -7000000)"},
        {"hyperbola with positive sma", [] { return pge_from_sma_ecc(7e6, 1.5, Re); },
         "sma must be negative and finite for ecc > 1 (got 7000000)"},
        {"parabola with finite sma", [] { return pge_from_sma_ecc(7e6, 1.0, Re); },
         "sma must be +inf for ecc = 1 (got 7000000)"},
        {"apogee of a parabola", [] { return apg_from_sma_ecc(inf, 1.0, Re); },
         "ecc must be in [0, 1): only an ellipse has an apogee (got 1)"},
        {"infinite mean anomaly of an ellipse", [] { return tra_from_mea(inf, 0.5); },
         "mea must be finite for an ellipse (got inf)"},
        {"infinite eccentric anomaly of an ellipse", [] { return tra_from_eca(-inf, 0.5); },
         "eca must be finite for an ellipse (got -inf)"},
        {"true anomaly beyond the asymptote", [] { return mea_from_tra(2.2, 2.0); },
         "tra must be between the asymptotes of the hyperbola, |tra| < acos(-1/ecc) (modulo 2 pi) (got 2.2000000000000002)"},
        {"zero sma period", [] { return orp_from_sma(0.0, GM); }, "sma must be non-zero (got 0)"},
    };
    for (const auto &c : cases) {
        try {
            const double result = c.call();
            ADD_FAILURE() << c.label << ": no exception, returned " << result;
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
}

}  // namespace
}  // namespace astrovelkin::core
