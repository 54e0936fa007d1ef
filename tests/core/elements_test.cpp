// Element kernels and conversions: reference values from 60-digit mpmath
// evaluations of the same double inputs, seeded round trips, the parabolic
// and near-parabolic limits, and the error contract.
#include "core/elements.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

#include "orbit_test_support.hpp"

namespace astrovelkin::core {
namespace {

using test::err;
using test::rel_err;
using test::ulps;
// Angles in these tests are in radians, so pi and its multiples mark apoapsis and whole turns.
constexpr double pi = std::numbers::pi;
// Infinity serves as a legitimate argument here, not only as a bad one: it is the sma of a
// parabola and the anomaly at an asymptote, while a period, an apogee or an ellipse's anomaly must
// refuse it.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Units are SI throughout, metres and seconds with GM in m^3/s^2. A kernel fed kilometres would
// still return a number, so the units have to match here and in the tables below.
constexpr double GM = 3.986004418e14;
constexpr double Re = 6378137.0;

// The kernel is called while the table is being built, so `got` already holds a result when the
// loop starts. An exception from one row would therefore end the test before a single comparison
// is made.
struct Reference {
    const char *label;
    double got, expected;
};

// Holds the scalar kernels to a few units in the last place. Several rows sit where the plain
// textbook formula cancels, such as near-circular and near-parabolic orbits, so a rewrite that is
// algebraically equal can still fail here.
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
    // The bound is relative, which works because no expected value in the table is zero. Twenty
    // digits are printed so that a difference in the last bits shows up in the failure text.
    for (const auto &c : cases)
        EXPECT_LE(rel_err(c.got, c.expected), ulps(3))
            << c.label << ": " << std::setprecision(20) << c.got << ", expected " << c.expected;
}

// Mostly exact comparisons at the borders between circle, ellipse, parabola and hyperbola. Callers
// can test such results with ==, so a change that returns 1e-17 instead of 0 breaks the contract.
TEST(ElementKernels, ConicLimits) {
    // Parabola: sma = +inf carries no size.
    EXPECT_EQ(sma_from_ecc_pge(1.0, 300e3, Re), inf);
    // The perigee radius divided by an infinite sma is 0, which leaves ecc at exactly 1 whatever
    // the altitude.
    EXPECT_EQ(ecc_from_sma_pge(inf, 300e3, Re), 1.0);
    // Here sma (1 - ecc) is infinity times zero: the pair fits parabolas of every size, so the
    // perigee altitude is undetermined. The answer is NaN, not an exception.
    EXPECT_TRUE(std::isnan(pge_from_sma_ecc(inf, 1.0, Re)));
    EXPECT_EQ(orp_from_sma(inf, GM), inf);
    EXPECT_EQ(orp_from_sma(-2e7, GM), inf);  // a hyperbola never returns
    // Mean motion goes to zero as the period goes to infinity, so this agrees with the infinite
    // period expected above.
    EXPECT_EQ(mnm_from_sma(inf, GM), 0.0);
    // Circle: perigee and apogee coincide.
    EXPECT_EQ(ecc_from_pge_apg(400e3, 400e3, Re), 0.0);
    // Re + 400e3 is 6778137, a whole number that a double holds exactly. The subtraction inside
    // the kernel has no rounding to hide behind and the result must be a true zero.
    EXPECT_EQ(ecc_from_sma_pge(Re + 400e3, 400e3, Re), 0.0);
    EXPECT_EQ(ecc_from_sma_apg(Re + 400e3, 400e3, Re), 0.0);
    // ... also when rounding of sma puts the radius a few ulp past it; a
    // real violation (a millimetre) still throws.
    const double rp = Re + 400e3;
    // One step below rp makes sma smaller than the perigee radius, which taken literally means a
    // slightly negative eccentricity. The kernel has to return 0 for it.
    EXPECT_EQ(ecc_from_sma_pge(std::nextafter(rp, 0.0), 400e3, Re), 0.0);
    // Four machine epsilons of rp are about 6e-9 m, some six ulps at this size, and still count as
    // rounding. The millimetre below is about a million ulps and does not.
    EXPECT_EQ(ecc_from_sma_pge(rp * (1 - 4 * 2.220446049250313e-16), 400e3, Re), 0.0);
    EXPECT_THROW(ecc_from_sma_pge(rp - 1e-3, 400e3, Re), std::invalid_argument);
    // For the apogee form the tolerated side is the other one: sma may exceed the apogee radius by
    // rounding, since an apogee below sma would again mean a negative eccentricity.
    EXPECT_EQ(ecc_from_sma_apg(std::nextafter(rp, inf), 400e3, Re), 0.0);
    EXPECT_THROW(ecc_from_sma_apg(rp + 1e-3, 400e3, Re), std::invalid_argument);
    // With ecc = 0 both altitudes reduce to sma - Re, and 6778137 - 6378137 is exact, so equality
    // is a fair demand.
    EXPECT_EQ(pge_from_sma_ecc(Re + 400e3, 0.0, Re), 400e3);
    EXPECT_EQ(apg_from_sma_ecc(Re + 400e3, 0.0, Re), 400e3);
    // Open orbits recede without bound.
    EXPECT_EQ(apg_from_sma_ecc(-7e6, 1.5, Re), inf);
    // A parabola differs from the perigee case above: its perigee is unknown from sma alone, but
    // its apogee is infinite for every size, so the result is inf and not NaN.
    EXPECT_EQ(apg_from_sma_ecc(inf, 1.0, Re), inf);
    // Anomalies of a circle are all equal; the apse line maps onto itself.
    EXPECT_EQ(tra_from_mea(0.75, 0.0), 0.75);
    // Half of pi is where the tangent in the half-angle formulas blows up. The returned value must
    // still be the same double that went in.
    EXPECT_EQ(tra_from_eca(pi, 0.4), pi);
    EXPECT_EQ(tra_from_mea(0.0, 5.0), 0.0);
    // Asymptotes: infinite anomalies of open orbits.
    EXPECT_LE(err(tra_from_eca(inf, 2.0), std::acos(-0.5)), ulps(2));
    // The parabola's asymptote lies at pi, and the sign of the infinite anomaly picks the incoming
    // or the outgoing side.
    EXPECT_LE(err(tra_from_mea(-inf, 1.0), -pi), ulps(2));
}

// For an ellipse the anomalies count turns: adding whole revolutions to the input must add the
// same number to the output, not fold the result back into one turn.
TEST(ElementKernels, RevolutionsAreKeptForEllipses) {
    // Three revolutions, about 18.85 rad. Adding this to the argument already rounds it at the
    // size of k, which is why the tolerances below are multiples of ulp(k) and not of the small
    // angle's ulp.
    const double k = 3 * 2 * pi;
    EXPECT_NEAR(tra_from_mea(1.0 + k, 0.5), tra_from_mea(1.0, 0.5) + k, 8 * test::ulp(k));
    // The negative direction is tested as well, since reducing an angle by truncation and by
    // rounding to the nearest turn differ for negative values.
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
    // The periapsis radius q is held fixed instead of sma, because sma runs off to infinity as ecc
    // nears 1 while q and the time of flight stay finite.
    const double q = 7e6, tra = 1.0;
    // For a parabola the semilatus rectum is twice the periapsis radius, p = q (1 + ecc) with ecc
    // = 1.
    const double d = std::tan(tra / 2), p = 2 * q;
    const double t_parabola = 0.5 * std::sqrt(p * p * p / GM) * (d + d * d * d / 3);
    // Fixes the meaning of the parabolic mean anomaly as D + D^3 / 3 with D = tan(tra / 2), time
    // being sqrt(p^3 / GM) / 2 times it. It is an ASSERT because the loop measures deviations from
    // this time.
    ASSERT_LE(rel_err(std::sqrt(p * p * p / GM) / 2 * mea_from_tra(tra, 1.0), t_parabola), ulps(4));
    // The last step, 1e-15, is only a few ulps from 1, so both branches are exercised right up to
    // where ecc can hardly be told from the parabola's.
    for (int k = 6; k <= 15; ++k) {
        for (double sign : {-1.0, 1.0}) {
            const double ecc = 1 + sign * std::pow(10.0, -k);
            // Computed from the rounded ecc and not from 10^-k, so that sma and ecc describe one
            // and the same orbit. The quotient turns negative for ecc above 1, the sign the
            // kernels expect of a hyperbola.
            const double sma = q / (1 - ecc);
            // Mean anomaly and mean motion both shrink towards zero here, and only their ratio,
            // the time since periapsis, stays finite. Digits lost in either one show up in it.
            const double t = mea_from_tra(tra, ecc) / mnm_from_sma(sma, GM);
            const double deviation = (t - t_parabola) / t_parabola;
            // The quadratic term allows for the next order of the series and 1e-14 for rounding.
            // At 1e-6 the expected deviation is 1.4e-7 with 3e-13 of slack, while at 1e-15 the
            // rounding term alone decides.
            EXPECT_NEAR(deviation, -0.14331688 * (ecc - 1), 0.3 * (ecc - 1) * (ecc - 1) + 1e-14)
                << "ecc = 1 " << (sign < 0 ? "- " : "+ ") << "1e-" << k;
        }
    }
}

TEST(ElementKernels, SeededRoundTrips) {
    // The fixed seed makes a failing sample repeatable. Draws are taken in a set order, so adding
    // or removing one changes all the samples after it.
    std::mt19937_64 rng(122012203u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        // One sample in three is a hyperbola with ecc from 1 to 10, the others are ellipses below
        // 0.999. The near-parabolic gap between them is left to the test above.
        const double ecc = i % 3 == 0 ? 1 + 9 * u(rng) : 0.999 * u(rng);
        // The product of two uniform draws favours small values, so low orbits come up more often
        // than distant ones.
        const double rp = Re + 200e3 + 1e8 * u(rng) * u(rng);
        const double sma = rp / (1 - ecc);
        const double pge = pge_from_sma_ecc(sma, ecc, Re);
        ASSERT_LE(err(ecc_from_sma_pge(sma, pge, Re), ecc), 1e-15) << sma << " " << ecc;
        ASSERT_LE(rel_err(sma_from_ecc_pge(ecc, pge, Re), sma), 1e-12) << sma << " " << ecc;
        // Anomalies fall on both sides of periapsis. For a hyperbola they stop at 0.999 of the
        // asymptote angle, since the mean anomaly grows without bound there and the way back would
        // lose its digits.
        const double tra = (2 * u(rng) - 1) * (ecc < 1 ? pi : 0.999 * std::acos(-1 / ecc));
        // This direction runs the exact formula first and then the inversion of Kepler's equation,
        // so an iteration that stops early shows as an error in tra.
        ASSERT_LE(err(tra_from_mea(mea_from_tra(tra, ecc), ecc), tra), 1e-12) << tra << " " << ecc;
        ASSERT_LE(err(tra_from_eca(eca_from_tra(tra, ecc), ecc), tra), 1e-12) << tra << " " << ecc;
        // The kernels below need an ellipse: the apogee ones refuse ecc of 1 or more, and an open
        // orbit has an infinite period, which sma_from_orp refuses.
        if (ecc < 1) {
            const double apg = apg_from_sma_ecc(sma, ecc, Re);
            ASSERT_LE(err(ecc_from_sma_apg(sma, apg, Re), ecc), 1e-15);
            ASSERT_LE(rel_err(sma_from_ecc_apg(ecc, apg, Re), sma), 1e-15);
            ASSERT_LE(err(ecc_from_pge_apg(pge, apg, Re), ecc), 1e-15);
            ASSERT_LE(rel_err(sma_from_pge_apg(pge, apg, Re), sma), 1e-15);
            const double orp = orp_from_sma(sma, GM);
            ASSERT_LE(rel_err(sma_from_orp(orp, GM), sma), ulps(4));
            // Mean motion depends on the size of sma but not on its sign, so a hyperbola could not
            // come back from this pair; -7e6 and 7e6 give the same value.
            ASSERT_LE(rel_err(sma_from_mnm(mnm_from_sma(sma, GM), GM), sma), ulps(4));
        }
    }
}

// NaN is treated as missing data, not as a domain error. A range check written as !(x > 0) would
// throw for it, and the exception would end this test while the array is still being filled.
TEST(ElementKernels, NanPropagates) {
    // NaN takes turns in the argument positions, GM and Re included, so a kernel that checks only
    // its first argument for NaN does not get by.
    const double results[] = {
        sma_from_orp(nan, GM),          sma_from_mnm(1e-3, nan),         ecc_from_sma_pge(nan, 0.0, Re),
        ecc_from_sma_pge(7e6, nan, Re), ecc_from_sma_apg(7e6, 0.0, nan), sma_from_ecc_pge(nan, 0.0, Re),
        sma_from_ecc_apg(0.1, nan, Re), ecc_from_pge_apg(nan, 1e6, Re),  sma_from_pge_apg(0.0, nan, Re),
        tra_from_mea(nan, 0.1),         tra_from_mea(1.0, nan),          tra_from_eca(nan, 2.0),
        pge_from_sma_ecc(7e6, nan, Re), apg_from_sma_ecc(nan, 0.1, Re),  eca_from_tra(nan, 0.5),
        mea_from_tra(1.0, nan),         orp_from_sma(nan, GM),           mnm_from_sma(7e6, nan),
    };
    // The index counts from zero along the rows of the array, three to a row: case 4 is
    // ecc_from_sma_apg with a NaN Re.
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_TRUE(std::isnan(results[i])) << "case " << i;
}

// The call is stored as a function and not as a value, because it is expected to throw and must do
// so inside the loop's try block. It returns double, so calls giving a struct pick out one member.
struct DomainCase {
    const char *label;
    std::function<double()> call;
    // The whole message is compared, value included. Rewording an error text in the library means
    // changing it here too.
    const char *message;
};

// Refusals where the inputs describe no orbit. Several depend on a pair of arguments: 7e6 is a
// valid sma, but not with a perigee radius of 6378137 + 700000 = 7078137 above it.
TEST(ElementKernels, RefuseWhatHasNoMeaning) {
    // The lambdas need no captures because the constants they use live at namespace scope. In the
    // asymptote row, 2.2 rad is refused because ecc = 2 allows only up to acos(-0.5), about 2.094.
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
        {"apogee of a hyperbola with positive sma", [] { return apg_from_sma_ecc(7e6, 1.5, Re); },
         "sma must be negative and finite for ecc > 1 (got 7000000)"},
        {"infinite mean anomaly of an ellipse", [] { return tra_from_mea(inf, 0.5); },
         "mea must be finite for an ellipse (got inf)"},
        {"infinite eccentric anomaly of an ellipse", [] { return tra_from_eca(-inf, 0.5); },
         "eca must be finite for an ellipse (got -inf)"},
        {"true anomaly beyond the asymptote", [] { return mea_from_tra(2.2, 2.0); },
         "tra must be between the asymptotes of the hyperbola, |tra| < acos(-1/ecc) (modulo 2 pi) (got 2.2000000000000002)"},
        {"zero sma period", [] { return orp_from_sma(0.0, GM); }, "sma must be non-zero (got 0)"},
    };
    // A missing exception is recorded without stopping, so the remaining rows still run. Other
    // exception types are not caught here and fail the test, since callers are promised
    // std::invalid_argument.
    for (const auto &c : cases) {
        try {
            const double result = c.call();
            ADD_FAILURE() << c.label << ": no exception, returned " << result;
        } catch (const std::invalid_argument &e) {
            // Numbers in the messages carry 17 significant digits, which is why -0.1 is expected
            // as -0.10000000000000001 and 2.2 as 2.2000000000000002.
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
}

// ---- Cartesian states and elements --------------------------------------

void expect_elements_near(const Elements &got, const Elements &expected, double tol, const std::string &label) {
    // The lengths sma and slr go through rel_err and the other elements through err, so one
    // tolerance can serve for values near 1e7 m and for angles that may be close to zero. EXPECT
    // reports every element that is off, not just the first.
    EXPECT_LE(err(got.ecc, expected.ecc), tol) << label << " ecc " << got.ecc;
    EXPECT_LE(rel_err(got.sma, expected.sma), tol) << label << " sma " << got.sma;
    EXPECT_LE(err(got.inc, expected.inc), tol) << label << " inc " << got.inc;
    EXPECT_LE(err(got.raa, expected.raa), tol) << label << " raa " << got.raa;
    EXPECT_LE(err(got.arp, expected.arp), tol) << label << " arp " << got.arp;
    EXPECT_LE(err(got.tra, expected.tra), tol) << label << " tra " << got.tra;
    EXPECT_LE(rel_err(got.slr, expected.slr), tol) << label << " slr " << got.slr;
}

// Largest relative difference of two states (position and velocity apart).
double state_err(const CartesianState &a, const CartesianState &b) {
    // Differences are divided by the largest component of b, not component by component, so a zero
    // coordinate does no harm. The result is not symmetric: b is the reference and needs a
    // non-zero position and velocity.
    double dr = 0, dv = 0, rn = 0, vn = 0;
    for (int k = 0; k < 3; ++k) {
        dr = std::max(dr, std::abs(a.r[k] - b.r[k]));
        dv = std::max(dv, std::abs(a.v[k] - b.v[k]));
        rn = std::max(rn, std::abs(b.r[k]));
        vn = std::max(vn, std::abs(b.v[k]));
    }
    // Metres and metres per second are scaled separately before the larger is taken; otherwise the
    // position, a thousand times bigger, would hide an error in the velocity.
    return std::max(dr / rn, dv / vn);
}

TEST(CoeFromSv, MatchesIndependentReference) {
    // mpmath, 50 digits, with the textbook formulas (sma from the energy,
    // angles from acos and quadrant tests).
    struct {
        const char *label;
        CartesianState sv;
        // The numbers stand in the order ecc, sma, inc, raa, arp, tra, slr. The two ellipses share
        // a position and have opposite velocities, so ecc, sma and slr agree, tra changes sign,
        // and the two inclinations, 2.6747 and 0.4669, add up to pi.
        Elements expected;
    } cases[] = {
        {"retrograde ellipse",
         {{-6045e3, -3490e3, 2500e3}, {-3.457e3, 6.618e3, 2.533e3}},
         {1.7121118195416910224e-1, 8.7880817672796700449e+6, 2.6747036137846093727, 4.4554640412232870992,
          3.5025511728002988727e-1, 4.9647295535436561391e-1, 8.5304743639692699407e+6}},
        {"prograde ellipse",
         {{-6045e3, -3490e3, 2500e3}, {3.457e3, -6.618e3, -2.533e3}},
         {1.7121118195416910224e-1, 8.7880817672796700449e+6, 4.6688903980518386575e-1, 1.3138713876334938607,
          2.7913375363097633512, -4.9647295535436561391e-1, 8.5304743639692699407e+6}},
        {"hyperbola",
         {{7000e3, 1000e3, -2000e3}, {1e3, 11.5e3, 2e3}},
         {1.5178088221273212495, -1.3857277567127447124e+7, 3.5732683423893734614e-1, 1.0014831356942347329,
          5.1110789662603466036, 2.8043196741821154969e-1, 1.8066337226021609492e+7}},
    };
    for (const auto &c : cases) expect_elements_near(coe_from_sv(c.sv, GM), c.expected, 1e-14, c.label);
}

TEST(SvFromCoe, MatchesIndependentReference) {
    // mpmath: R3(raa) R1(inc) R3(arp) applied to the perifocal state.
    struct {
        const char *label;
        // Size comes from slr. In the hyperbola row sma (1 - ecc^2) is 2.9925e7 against an slr of
        // 3.0e7, and the expected radius of about 1.4058e7 m is 3.0e7 / (1 + 2.5 cos 1.1).
        Elements coe;
        CartesianState expected;
    } cases[] = {
        {"ellipse",
         {0.3, 1e7, 1.2, 4.0, 2.5, -1.0, 9.1e6},
         {{1.7799947282313721167e+6, -2.2692908843774213521e+6, 7.2802487204184386931e+6},
          {4.784063381724756959e+3, 6.161370103556526663e+3, -1.046220509040407598e+3}}},
        {"parabola (sma is not read)",
         {1.0, inf, 0.4, 0.3, 5.0, 2.0, 1.4e7},
         {{1.2982121090462295902e+7, 1.920427238903380808e+7, 6.1347562621850535911e+6},
          {3.2203009277562452936e+1, 5.347634674292857733e+3, 2.1559384232558350241e+3}}},
        {"hyperbola",
         {2.5, -5.7e6, 2.9, 1.1, 0.2, 1.1, 3.0e7},
         {{1.3427345154448313013e+7, -2.614484111786078771e+6, 3.2408392268891748475e+6},
          {6.1576816724257937483e+3, -9.1064955564444495799e+3, 2.3700360622493843851e+3}}},
    };
    for (const auto &c : cases) EXPECT_LE(state_err(sv_from_coe(c.coe, GM), c.expected), 1e-15) << c.label;
}

// Random orbits of every kind, elements -> state -> elements -> state:
// ellipses with ecc up to 0.999, near-parabolic ellipses and hyperbolas
// (|ecc - 1| down to 1e-9) and hyperbolas up to ecc = 10, any orientation.
TEST(SvCoe, SeededRoundTrips) {
    std::mt19937_64 rng(122012203u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        Elements coe;
        // The four kinds take turns, so each gets 5000 samples. The two near-parabolic ones draw
        // the exponent uniformly, which spreads |1 - ecc| evenly over the decades from 1 down to
        // 1e-9.
        switch (i % 4) {
            case 0: coe.ecc = 0.999 * u(rng); break;
            case 1: coe.ecc = 1 - std::pow(10.0, -9 * u(rng)); break;
            case 2: coe.ecc = 1 + 9 * u(rng); break;
            default: coe.ecc = 1 + std::pow(10.0, -9 * u(rng)); break;
        }
        const double rp = Re + 200e3 + 1e8 * u(rng);
        // The periapsis radius is slr / (1 + ecc), so choosing rp first keeps the lowest point at
        // least 200 km above Re for every ecc.
        coe.slr = rp * (1 + coe.ecc);
        // The factored form keeps 1 - ecc exact near the parabola, where 1 - ecc * ecc would first
        // round the square and lose the digits that matter.
        coe.sma = coe.slr / ((1 - coe.ecc) * (1 + coe.ecc));
        coe.inc = pi * u(rng);
        coe.raa = 2 * pi * u(rng);
        coe.arp = 2 * pi * u(rng);
        // Stays 1 % short of the asymptote, beyond which sv_from_coe throws because 1 + ecc cos
        // tra is no longer positive.
        const double tra_max = coe.ecc < 1 ? pi : 0.99 * std::acos(-1 / coe.ecc);
        coe.tra = tra_max * (2 * u(rng) - 1);
        const CartesianState sv = sv_from_coe(coe, GM);
        const Elements back = coe_from_sv(sv, GM);
        // Elements to 1e-9 (angles absolute; sma relative to its
        // conditioning 1 / |1 - ecc|: no state pins it down better).
        const double e_el = std::max({err(back.ecc, coe.ecc), rel_err(back.slr, coe.slr),
                                      rel_err(back.sma, coe.sma) * std::abs(1 - coe.ecc), err(back.inc, coe.inc),
                                      err(back.raa, coe.raa), err(back.arp, coe.arp), err(back.tra, coe.tra)});
        ASSERT_LE(e_el, 1e-9) << "sample " << i << " ecc " << coe.ecc;
        // The state back to rounding, times its conditioning in the
        // elements, (1 + ecc) / (1 + ecc cos tra): near apoapsis of a
        // near-parabolic ellipse or an asymptote the radius p / (1 + ecc cos
        // tra) amplifies the rounding of ecc and tra.
        const double kappa = (1 + coe.ecc) / (1 + coe.ecc * std::cos(coe.tra));
        // The state is the stricter measure: on a nearly circular orbit arp and tra may each be
        // off by opposite amounts while the position they describe hardly moves.
        ASSERT_LE(state_err(sv_from_coe(back, GM), sv), 2e-14 * kappa) << "sample " << i << " ecc " << coe.ecc;
    }
}

// A circle has no perigee direction and an equatorial orbit no node, so infinitely many angle sets
// give the same state. These blocks fix which one coe_from_sv returns; the undefined angle is an
// exact 0.
TEST(SvCoe, SingularOrbitsFollowOneConvention) {
    const double rc = 7e6;
    // Circular inclined: arp = 0, tra = argument of latitude.
    {
        const Elements c = coe_from_sv(sv_from_coe({0.0, rc, 0.9, 1.3, 0.0, 2.0, rc}, GM), GM);
        EXPECT_EQ(c.ecc, 0.0);
        EXPECT_EQ(c.arp, 0.0);
        // Exact equality, because slr = sma (1 - ecc^2) and ecc has been set to a true zero.
        EXPECT_EQ(c.sma, c.slr);
        EXPECT_LE(err(c.tra, 2.0), 1e-15);
        EXPECT_LE(err(c.raa, 1.3), 1e-15);
        // A given arp moves into tra.
        const Elements d = coe_from_sv(sv_from_coe({0.0, rc, 0.9, 1.3, 0.5, 1.5, rc}, GM), GM);
        EXPECT_EQ(d.arp, 0.0);
        EXPECT_LE(err(d.tra, 2.0), 1e-15);
    }
    // Equatorial elliptic: raa = 0, arp from the x axis.
    {
        // The node angle and arp add up in the equatorial plane, 1.0 + 0.5 = 1.5. The sma of 0 is
        // of no consequence, since slr gives the size.
        const Elements c = coe_from_sv(sv_from_coe({0.2, 0.0, 0.0, 1.0, 0.5, 0.3, rc}, GM), GM);
        EXPECT_EQ(c.inc, 0.0);
        EXPECT_EQ(c.raa, 0.0);
        EXPECT_LE(err(c.arp, 1.5), 1e-15);
        EXPECT_LE(err(c.tra, 0.3), 1e-14);
    }
    // Circular equatorial: tra is the true longitude; the state is the one
    // sv_from_coe gives for the convention's elements.
    {
        // Position at 45 degrees with the circular speed sqrt(GM / rc) at right angles to it, so
        // the orbit is a circle in the xy plane and tra must be pi / 4.
        const CartesianState sv = {{rc / std::sqrt(2.0), rc / std::sqrt(2.0), 0},
                                   {-std::sqrt(GM / rc / 2), std::sqrt(GM / rc / 2), 0}};
        const Elements c = coe_from_sv(sv, GM);
        EXPECT_EQ(c.ecc, 0.0);
        EXPECT_EQ(c.inc, 0.0);
        EXPECT_EQ(c.raa, 0.0);
        EXPECT_EQ(c.arp, 0.0);
        EXPECT_LE(err(c.tra, pi / 4), 1e-15);
        EXPECT_LE(state_err(sv_from_coe(c, GM), sv), 1e-15);
    }
    // Retrograde equatorial (inc = pi): raa = 0, angles from the x axis in
    // the sense of motion (clockwise seen from +z).
    {
        // r x v points along -z here, hence inc = pi. Motion is clockwise, so +y lies a quarter
        // turn behind the x axis and tra is -pi / 2.
        const CartesianState sv = {{0, rc, 0}, {std::sqrt(GM / rc), 0, 0}};  // at +y, moving +x
        const Elements c = coe_from_sv(sv, GM);
        EXPECT_EQ(c.inc, pi);
        EXPECT_EQ(c.raa, 0.0);
        EXPECT_EQ(c.arp, 0.0);
        EXPECT_LE(err(c.tra, -pi / 2), 1e-15);
        EXPECT_LE(state_err(sv_from_coe(c, GM), sv), 1e-15);
    }
    // Parabola: ecc = 1 exactly gives sma = +inf; slr carries the size.
    {
        // Escape speed at right angles to the radius puts the body at the periapsis of a parabola,
        // so tra is 0 and slr is 2 q.
        const double q = 7e6, v_escape = std::sqrt(2 * GM / q);
        const Elements c = coe_from_sv({{q, 0, 0}, {0, v_escape, 0}}, GM);
        EXPECT_LE(err(c.ecc, 1.0), 1e-15);
        EXPECT_LE(rel_err(c.slr, 2 * q), 1e-15);
        // The square root rounds, so ecc may land next to 1 instead of on it, and then sma is a
        // huge finite number. Only an exact 1 obliges sma to be +inf.
        EXPECT_TRUE(c.ecc != 1.0 || c.sma == inf);
        EXPECT_LE(std::abs(c.tra), 1e-15);
    }
}

// The snap to circular and equatorial takes only rounding noise: random
// circular orbits of every size and orientation, and equatorial ones, built
// by sv_from_coe come back exactly singular; an eccentricity of 1e-14 does not.
TEST(SvCoe, RoundingNoiseIsSingularRealOrbitsAreNot) {
    std::mt19937_64 rng(77u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 10000; ++i) {
        // Log-uniform from 1e6 to 1e11 m, so a threshold given in metres instead of relative to
        // the orbit's size would fail at one end.
        const double slr = std::pow(10.0, 6 + 5 * u(rng));
        // Prograde equatorial, retrograde equatorial and freely inclined orbits in turn. The
        // double nearest pi has a sine of about 1.2e-16, so the retrograde ones come in with real
        // noise to be removed.
        const double inc = i % 3 == 0 ? 0.0 : i % 3 == 1 ? pi : pi * u(rng);
        const Elements c =
            coe_from_sv(sv_from_coe({0.0, slr, inc, 2 * pi * u(rng), 0.0, pi * (2 * u(rng) - 1), slr}, GM), GM);
        ASSERT_EQ(c.ecc, 0.0) << "sample " << i;
        // Only the equatorial samples can demand exact equality; a general inclination comes back
        // through trigonometric functions and is right only to rounding.
        if (i % 3 != 2) {
            ASSERT_EQ(c.inc, inc) << "sample " << i;
        }
    }
    // 1e-14 is about 45 machine epsilons, close above the noise. The bound of 2e-15 excludes a
    // result of 0, so the snapping threshold cannot be raised to this level unnoticed.
    EXPECT_NEAR(coe_from_sv(sv_from_coe({1e-14, 7e6, 0.5, 1.0, 2.0, 0.3, 7e6}, GM), GM).ecc, 1e-14, 2e-15);
    EXPECT_NEAR(coe_from_sv(sv_from_coe({0.1, 7e6, 1e-14, 1.0, 2.0, 0.3, 7e6}, GM), GM).inc, 1e-14, 1e-15);
}

TEST(SvCoe, NanRowsAndDomainErrors) {
    // One NaN component is enough to make the elements NaN, even though the rest of the state is
    // finite.
    const Elements c = coe_from_sv({{nan, 0, 0}, {0, 7e3, 0}}, GM);
    EXPECT_TRUE(std::isnan(c.ecc) && std::isnan(c.sma) && std::isnan(c.tra) && std::isnan(c.slr));
    // Only raa is NaN. The z components do not depend on it mathematically, as raa turns the orbit
    // about the z axis, yet v[2] must be NaN too and not pass for a valid number.
    const CartesianState s = sv_from_coe({0.1, 7e6, 0.1, nan, 0.0, 0.0, 7e6}, GM);
    EXPECT_TRUE(std::isnan(s.r[0]) && std::isnan(s.v[2]));
    // The parabola row relies on cos(pi) rounding to exactly -1, so that 1 + ecc cos tra is 0 and
    // fails the strict test. For ecc = 2 and 2.2 rad the sum is about -0.18.
    const DomainCase cases[] = {
        {"position at the centre", [] { return coe_from_sv({{0, 0, 0}, {1, 2, 3}}, GM).ecc; },
         "r must be non-zero (a position at the centre has no orbital elements)"},
        {"radial state", [] { return coe_from_sv({{7e6, 0, 0}, {-3e3, 0, 0}}, GM).ecc; },
         "r and v must not be parallel (zero angular momentum: a rectilinear orbit has no orbital elements)"},
        {"infinite velocity", [] { return coe_from_sv({{7e6, 0, 0}, {0, inf, 0}}, GM).ecc; },
         "v must be finite (got inf)"},
        {"non-positive slr", [] { return sv_from_coe({0.1, 7e6, 0.1, 0, 0, 0, 0.0}, GM).r[0]; },
         "slr must be a positive, finite semilatus rectum [m] (got 0)"},
        {"beyond the asymptote", [] { return sv_from_coe({2.0, -7e6, 0.1, 0, 0, 2.2, 2.1e7}, GM).r[0]; },
         "tra must be between the asymptotes (1 + ecc cos tra > 0) (got 2.2000000000000002)"},
        {"parabola at infinity", [] { return sv_from_coe({1.0, inf, 0.1, 0, 0, pi, 1.4e7}, GM).r[0]; },
         "tra must be between the asymptotes (1 + ecc cos tra > 0) (got 3.1415926535897931)"},
        {"negative ecc", [] { return sv_from_coe({-0.1, 7e6, 0.1, 0, 0, 0, 7e6}, GM).r[0]; },
         "ecc must be a non-negative, finite eccentricity (got -0.10000000000000001)"},
    };
    for (const auto &k : cases) {
        try {
            const double result = k.call();
            ADD_FAILURE() << k.label << ": no exception, returned " << result;
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), k.message) << k.label;
        }
    }
}

TEST(ArrayConversions, LoopOverSamplesAndCheckSizes) {
    // Samples lie one after another in flat arrays, three doubles each for r and v and seven for
    // the elements, so two samples take 6 and 14.
    const double r[] = {7e6, 0, 0, 0, 8e6, 0}, v[] = {0, 7.6e3, 0, -7e3, 0, 1e3};
    double coe[14], r2[6], v2[6];
    coe_from_sv(r, v, GM, coe);
    const Elements second = coe_from_sv({{0, 8e6, 0}, {-7e3, 0, 1e3}}, GM);
    // Element 0 of sample 1 sits at 7 and its tra at 7 + 5 = 12. Equality is exact: the array form
    // must give the same bits as the single call.
    EXPECT_EQ(coe[7], second.ecc);
    EXPECT_EQ(coe[12], second.tra);
    sv_from_coe(coe, GM, r2, v2);
    // Several components of r are zero, so the error is scaled by the larger orbit radius and not
    // by the component itself.
    for (int k = 0; k < 6; ++k) EXPECT_LE(err(r2[k] / 8e6, r[k] / 8e6), 1e-15) << k;

    const double tra[] = {0.5, 1.0, -2.0}, one_ecc[] = {0.3}, eccs[] = {0.0, 0.5, 1.5};
    double out[3];
    mea_from_tra(tra, one_ecc, out);  // one eccentricity for all samples
    EXPECT_EQ(out[2], mea_from_tra(-2.0, 0.3));
    // Here each sample has its own ecc, mixing circle, ellipse and hyperbola in one call; the
    // circle must return its input of 0.5 unchanged.
    eca_from_tra(tra, eccs, out);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[2], eca_from_tra(-2.0, 1.5));
    const double sma[] = {7e6, -7e6, inf};
    orp_from_sma(sma, GM, out);
    EXPECT_EQ(out[0], orp_from_sma(7e6, GM));
    EXPECT_EQ(out[1], inf);
    mnm_from_sma(sma, GM, out);
    EXPECT_EQ(out[1], mnm_from_sma(7e6, GM));
    EXPECT_EQ(out[2], 0.0);

    // Errors name the sample; sizes are checked before anything is written.
    const double bad_tra[] = {0.5, 2.5};
    try {
        mea_from_tra(bad_tra, std::span<const double>(eccs + 2, 1), std::span<double>(out, 2));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
        // rfind with position 0 tests for a prefix only, leaving the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("sample 1: tra must be between the asymptotes", 0), 0u) << e.what();
    }
    // Two eccentricities for three samples fit neither rule: a single shared value or one for each
    // sample.
    EXPECT_THROW(mea_from_tra(tra, std::span<const double>(eccs, 2), out), std::invalid_argument);
    EXPECT_THROW(coe_from_sv(std::span<const double>(r, 6), std::span<const double>(v, 3), GM, coe),
                 std::invalid_argument);
    // The elements hold two samples, but the position output has room for one. The call must
    // throw, not write past the span.
    EXPECT_THROW(sv_from_coe(std::span<const double>(coe, 14), GM, std::span<double>(r2, 3), v2),
                 std::invalid_argument);
}

}  // namespace
}  // namespace astrovelkin::core
