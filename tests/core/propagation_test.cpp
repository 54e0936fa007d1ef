// Pieces of the force models that the Python tests reach only through whole
// propagations: the shadow, the density, the J2 field, and the integrator
// without node tables.
#include "core/propagation.hpp"

#include "core/lagrange.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace prop = astrovelkin::core::propagation;

namespace {

// The tests call the force-model helpers directly and compare each with a closed form, a tabulated
// value or a limiting case, then run whole propagations of a single satellite. They share only the
// constants below, in metres, and otherwise build their own inputs. A propagation needs a force
// model, settings and a satellite record whose state, times and output buffers are filled in
// before the call. Results are then read from the caller's vectors and the record's status.
constexpr double au = 149597870700.0;
constexpr double re = 6378137.0;
constexpr double rs = 6.957e8;

// The node tables' weights: polynomials of degree below n reproduced, and the
// values of the basis that also gives derivatives.
TEST(LagrangeWeights, ReproducePolynomialsAndMatchTheBasis) {
    // The buffers below hold 8 values, so no n here may exceed 8. Nodes sit at 0 to n - 1, so some
    // v extrapolate: n = 2 at v = 6.99 has the weights -5.99 and 6.99.
    for (std::size_t n : {2u, 6u, 8u}) {
        for (double v : {0.0, 0.37, 3.5, 6.99, -0.5}) {
            double w[8], b[8], db[8];
            astrovelkin::core::lagrange_weights(n, v, w);
            astrovelkin::core::lagrange_basis(n, v, b, db);
            double p = 0, expected = 0;
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_NEAR(w[j], b[j], 1e-13) << n << " " << v << " " << j;
                double y = 1, x = static_cast<double>(j);  // y = sum_k (x / 3)^k, k < n
                for (std::size_t k = 1; k < n; ++k) y = 1 + y * x / 3;
                p += w[j] * y;
            }
            // Same Horner scheme as for y, but started from 0, so the first of its n turns only
            // yields 1 and the degree is again n - 1.
            for (std::size_t k = 0; k < n; ++k) expected = 1 + expected * v / 3;
            // The tolerance grows with the value, because extrapolation does too: n = 8 at v =
            // 6.99 gives about 650.
            EXPECT_NEAR(p, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << n << " " << v;
        }
    }
}

TEST(SunlitFraction, FullSunUmbraAndPenumbra) {
    const double sun[3] = {au, 0, 0};
    const double day[3] = {7e6, 0, 0}, night[3] = {-7e6, 0, 0}, side[3] = {0, 7e6, 0};
    EXPECT_EQ(prop::sunlit_fraction(day, sun, rs, re), 1.0);
    EXPECT_EQ(prop::sunlit_fraction(side, sun, rs, re), 1.0);
    EXPECT_EQ(prop::sunlit_fraction(night, sun, rs, re), 0.0);
    // Crossing the shadow's edge behind the Earth at 7000 km: the fraction
    // falls monotonically from 1 to 0 over the penumbra (a few tens of km).
    double last = 1.0;
    int partial = 0;
    // The half-width of 60 km brackets the whole penumbra. About 2900 km behind the Earth's centre
    // the Sun's angular diameter of 0.0093 rad spreads it over some 27 km, hence about 27 partial
    // samples at 1 km steps.
    for (double y = re + 60e3; y > re - 60e3; y -= 1e3) {
        const double r[3] = {-std::sqrt(7e6 * 7e6 - y * y), y, 0};
        const double f = prop::sunlit_fraction(r, sun, rs, re);
        // The slack admits rounding between neighbouring samples that are both fully lit or nearly
        // so.
        EXPECT_LE(f, last + 1e-15);
        EXPECT_GE(f, 0.0);
        partial += f > 0 && f < 1;
        last = f;
    }
    EXPECT_EQ(last, 0.0);
    // A shadow with a hard edge would pass the checks above but leave this count at 0.
    EXPECT_GT(partial, 10);
}

TEST(HarrisPriester, TableHeightsBulgeAndRange) {
    // At a table height the apex gives the maximum, the antapex the minimum.
    EXPECT_NEAR(prop::harris_priester_density(400e3, 1.0, 4), 7.492e-12, 1e-20);
    // The second argument is the cosine of the angle from the bulge's apex, so -1 selects the
    // minimum density.
    EXPECT_NEAR(prop::harris_priester_density(400e3, -1.0, 4), 2.249e-12, 1e-20);
    // Between heights: log-linear.
    EXPECT_NEAR(prop::harris_priester_density(410e3, -1.0, 4), std::sqrt(2.249e-12 * 1.558e-12), 1e-20);
    // Just outside the table's range of 100 to 1000 km the density is exactly zero, not
    // extrapolated.
    EXPECT_EQ(prop::harris_priester_density(99e3, 1.0, 4), 0.0);
    EXPECT_EQ(prop::harris_priester_density(1001e3, 1.0, 4), 0.0);
}

TEST(Geopotential, J2MatchesTheClosedForm) {
    const double gm = 3.986004418e14, j2 = 1.0826e-3;
    // Degree 2 takes (2 + 1)(2 + 2) / 2 = 6 coefficients, packed by degree and then order, so (n,
    // m) is at n(n + 1) / 2 + m and C20 is at index 3.
    std::vector<double> c(6, 0.0), s(6, 0.0);
    c[0] = 1.0;
    // The field takes fully normalized coefficients: J2 is divided by sqrt(5) and changes sign,
    // giving about -4.84e-4.
    c[3] = -j2 / std::sqrt(5.0);
    const prop::Geopotential g(gm, re, 2, 0, c, s);
    std::vector<double> v(g.workspace_size()), w(g.workspace_size());
    const double r[3] = {5e6, -3e6, 4e6};
    double a[3];
    g.acceleration(r, a, v.data(), w.data());
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), z2 = r[2] * r[2] / (rn * rn);
    const double k = 1.5 * j2 * gm * re * re / std::pow(rn, 5);
    // Here z2 = 16 / 50 = 0.32, so the factor is -0.6 for x and y but 1.4 for z. A mixed-up axis
    // or sign would therefore show, the J2 part being of the order of 1e-3 m/s^2.
    const double want[3] = {-gm * r[0] / std::pow(rn, 3) - k * r[0] * (1 - 5 * z2),
                            -gm * r[1] / std::pow(rn, 3) - k * r[1] * (1 - 5 * z2),
                            -gm * r[2] / std::pow(rn, 3) - k * r[2] * (3 - 5 * z2)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], want[i], 1e-14 * 10);
}

TEST(Geopotential, RefusesInconsistentSizes) {
    // One fault at a time: an order above the degree, then one cosine coefficient too few, then a
    // negative gm.
    EXPECT_THROW(prop::Geopotential(1.0, 1.0, 2, 3, std::vector<double>(6), std::vector<double>(6)),
                 std::invalid_argument);
    EXPECT_THROW(prop::Geopotential(1.0, 1.0, 2, 2, std::vector<double>(5), std::vector<double>(6)),
                 std::invalid_argument);
    EXPECT_THROW(prop::Geopotential(-1.0, 1.0, 2, 2, std::vector<double>(6), std::vector<double>(6)),
                 std::invalid_argument);
}

TEST(Propagate, CircularTwoBodyOrbitReturnsAfterOnePeriod) {
    const double gm = 3.986004418e14, a = 7e6, n = std::sqrt(gm / (a * a * a)), period = 2 * std::numbers::pi / n;
    prop::ForceModel model;
    model.gm = gm;
    prop::Settings settings;
    settings.rtol = 1e-13;
    settings.atol = 1e-9;
    // A floor this far down keeps the altitude limit from ending the run early.
    settings.min_altitude = -1e7;
    // Times count from the state y0 and lie on both sides of it, so the integration must run
    // backward as well as forward.
    const std::vector<double> times = {-period, 0.5 * period, period};
    std::vector<double> out(18);
    std::vector<std::uint8_t> filled(3);
    prop::Satellite sat;
    const double y0[6] = {a, 0, 0, 0, a * n, 0};
    std::copy(y0, y0 + 6, sat.y0);
    sat.times = times;
    // Results land in the local vectors, which must outlive the call: six values and one flag for
    // each time.
    sat.out = out;
    sat.filled = filled;
    prop::propagate(model, settings, sat);
    EXPECT_EQ(sat.status, prop::complete);
    for (int k : {0, 2}) {
        EXPECT_NEAR(out[6 * k], a, 1e-5);
        EXPECT_NEAR(out[6 * k + 1], 0.0, 1e-5);
        EXPECT_NEAR(out[6 * k + 4], a * n, 1e-8);
    }
    EXPECT_NEAR(out[6], -a, 1e-5);  // half a period: the opposite side
    EXPECT_EQ(filled, (std::vector<std::uint8_t>{1, 1, 1}));
}

TEST(Propagate, RefusesAModelWithoutItsTables) {
    prop::ForceModel model;
    model.sun = true;
    const std::vector<double> times = {1.0};
    std::vector<double> out(6);
    std::vector<std::uint8_t> filled(1);
    prop::Satellite sat;
    const double y0[6] = {7e6, 0, 0, 0, 7.5e3, 0};
    std::copy(y0, y0 + 6, sat.y0);
    sat.times = times;
    sat.out = out;
    sat.filled = filled;
    // The buffers fit one time, so their sizes give no cause to throw.
    EXPECT_THROW(prop::propagate(model, prop::Settings{}, sat), std::invalid_argument);
}

}  // namespace
