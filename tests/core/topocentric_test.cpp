// Topocentric geometry against independent references: positions built
// from chosen (az, el, range) in the station's own axes, rates against
// central differences of the position map, the documented conventions at
// the zenith and at the station, and the bulk loop against the scalar form.
#include "core/topocentric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

// Stations are built with their own east, north and up axes, and aer_one turns an Earth-fixed
// position and velocity into azimuth, elevation, range and their three rates. The tests invert
// that map, difference it in time, and probe the two places where angles are undefined. The bulk
// loop is then held to the scalar results, so it relies on the earlier tests for correctness.
constexpr double kPi = std::numbers::pi;

// A station at geodetic (lat, lon) with an arbitrary Earth-fixed position.
core::Station station_at(double lat, double lon) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // The unequal factors 4.0e6 and 4.9e6 tilt the position vector away from up at general
    // latitudes, so using the radial direction as the vertical would show.
    return {{4.0e6 * cl * co, 4.0e6 * cl * so, 4.9e6 * sl},
            {-so, co, 0.0},
            {-sl * co, -sl * so, cl},
            {cl * co, cl * so, sl}};
}

// The Earth-fixed position seen at (az, el, range) from the station.
void position_of(const core::Station &s, double az, double el, double range, double out[3]) {
    // Azimuth runs from north towards east: 0 points north and pi / 2 points east.
    const double e = range * std::cos(el) * std::sin(az), n = range * std::cos(el) * std::cos(az),
                 u = range * std::sin(el);
    for (int k = 0; k < 3; ++k) out[k] = s.r[k] + e * s.east[k] + n * s.north[k] + u * s.up[k];
}

TEST(Topocentric, RecoversChosenAngles) {
    std::mt19937 rng(20260102u);
    // Elevations stop at 1.5 rad, about 86 deg, because azimuth loses its meaning towards the
    // zenith and nadir.
    std::uniform_real_distribution<double> az(0.0, 2 * kPi), el(-1.5, 1.5), range(1e3, 4e7), lat(-1.5, 1.5);
    for (int i = 0; i < 1000; ++i) {
        // The azimuth distribution is reused for the longitude, shifted to run from -pi to pi.
        const core::Station s = station_at(lat(rng), az(rng) - kPi);
        const double a = az(rng), e = el(rng), rho = range(rng);
        double r[3], out[6];
        const double v[3] = {0.0, 0.0, 0.0};
        position_of(s, a, e, rho, r);
        core::aer_one(s, r, v, {}, out);
        EXPECT_NEAR(out[0], a, 1e-9) << i;
        EXPECT_NEAR(out[1], e, 1e-9) << i;
        // Range is compared as a ratio, since it spans 1e3 to 4e7 m.
        EXPECT_NEAR(out[2] / rho, 1.0, 1e-14) << i;
    }
}

TEST(Topocentric, RatesAreDerivativesOfTheAngles) {
    const core::Station s = station_at(0.7, -2.0);
    const double r0[3] = {s.r[0] + 4e5, s.r[1] - 9e5, s.r[2] + 1.2e6};
    const double v[3] = {-3.1e3, 5.2e3, 4.4e3};
    const double h = 1e-3;  // [s]
    double plus[3], minus[3], a[6], b[6], out[6];
    for (int k = 0; k < 3; ++k) {
        plus[k] = r0[k] + h * v[k];
        minus[k] = r0[k] - h * v[k];
    }
    core::aer_one(s, r0, v, {}, out);
    core::aer_one(s, plus, v, {}, a);
    core::aer_one(s, minus, v, {}, b);
    // Range rate gets 1e-6 m/s where the angles get 1e-9 rad/s: ranges near 1.55e6 m are spaced
    // 2.3e-10 m apart, which the division by 2e-3 s turns into about 1e-7 m/s.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[3 + k], (a[k] - b[k]) / (2 * h), 1e-9 * (k == 2 ? 1e3 : 1.0)) << k;
}

TEST(Topocentric, ZenithAndStationConventions) {
    const core::Station s = station_at(0.0, 0.0);  // exact axes: the zenith is exactly up
    double r[3], out[6];
    const double v[3] = {1.0, 2.0, 3.0};
    for (int k = 0; k < 3; ++k) r[k] = s.r[k] + 5e5 * s.up[k];
    core::aer_one(s, r, v, {}, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], kPi / 2);
    // The velocity has horizontal parts, 2 m/s east and 3 m/s north, yet both angle rates are
    // defined as zero here.
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[4], 0.0);
    // With zero range no direction exists, so all six outputs are zero rather than NaN.
    core::aer_one(s, s.r, v, {}, out);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], 0.0) << k;
}

TEST(Topocentric, BulkLoopMatchesTheScalarFormAndChecksSizes) {
    std::vector<core::Station> sites = {station_at(0.1, 0.2), station_at(-0.9, 2.5)};
    const std::size_t n = 5000;
    std::vector<double> r(3 * n), v(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        r[i] = 7e6 * std::sin(0.37 * static_cast<double>(i) + 1.0);
        v[i] = 7e3 * std::cos(0.11 * static_cast<double>(i));
    }
    // The 3 steps from row to row and the 1 from component to component, in doubles.
    const core::StridedRows3 rr{r.data(), 3, 1, n}, vv{v.data(), 3, 1, n};
    std::vector<double> out(2 * n * 6);
    const core::LightTime light{true, 7.292115e-5};
    core::aer_from_earth_fixed(sites, rr, vv, light, out);
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t i = 0; i < n; i += 97) {
            double one[6];
            core::aer_one(sites[s], &r[3 * i], &v[3 * i], light, one);
            // Rows run over all times of one site before the next: site 1 at i = 97 starts at
            // (5000 + 97) x 6 = 30582. Equality is exact, so the loop may not round differently
            // from the scalar form.
            for (int k = 0; k < 6; ++k) EXPECT_EQ(out[(s * n + i) * 6 + k], one[k]);
        }
    std::vector<double> small(6);
    EXPECT_THROW(core::aer_from_earth_fixed(sites, rr, vv, light, small), std::invalid_argument);
    // One velocity row fewer than positions, with the full-size output, so only the row counts
    // disagree.
    const core::StridedRows3 short_v{v.data(), 3, 1, n - 1};
    EXPECT_THROW(core::aer_from_earth_fixed(sites, rr, short_v, light, out), std::invalid_argument);
}

}  // namespace
