// Geodetic conversion against an independent reference: the forward map
// evaluated in long double (64-bit mantissa) on the returned coordinates,
// so that no result is checked against the inverse it came from.
#include "core/geodesy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;
using core::Vec3;

namespace {

// The ellipsoid is given by its equatorial radius in metres and its flattening; the tests take b
// and c2 from this object, so expected values follow the same constants.
const core::Ellipsoid kWGS84(6378137.0, 1 / 298.257223563);
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Ld3 {
    long double x, y, z;
};

// Position of (lon, lat, alt) evaluated in long double.
Ld3 forward_ld(const core::Ellipsoid &ell, double lon, double lat, double alt) {
    const long double a = ell.a(), f = ell.f();
    const long double e2 = f * (2 - f);
    const long double sl = std::sin(static_cast<long double>(lat));
    const long double cl = std::cos(static_cast<long double>(lat));
    const long double N = a / std::sqrt(1 - e2 * sl * sl);
    const long double p = (N + alt) * cl;
    return {p * std::cos(static_cast<long double>(lon)), p * std::sin(static_cast<long double>(lon)),
            (N * (1 - e2) + alt) * sl};
}

// Distance in metres between the input point and the point that the returned coordinates describe.
// Measuring in space avoids trouble near the axis, where a large error in longitude moves the
// point hardly at all.
double residual(const core::Ellipsoid &ell, const Vec3 &r, const core::Geodetic &g) {
    const Ld3 q = forward_ld(ell, g.lon, g.lat, g.alt);
    return static_cast<double>(
        std::sqrt((q.x - r[0]) * (q.x - r[0]) + (q.y - r[1]) * (q.y - r[1]) + (q.z - r[2]) * (q.z - r[2])));
}

// Velocity rebuilt in long double from the rates through the forward map's
// Jacobian (central differences of forward_ld would lose digits).
Ld3 velocity_ld(const core::Ellipsoid &ell, const core::GeodeticState &g) {
    const long double a = ell.a(), f = ell.f();
    const long double e2 = f * (2 - f);
    const long double sl = std::sin(static_cast<long double>(g.lat));
    const long double cl = std::cos(static_cast<long double>(g.lat));
    const long double so = std::sin(static_cast<long double>(g.lon));
    const long double co = std::cos(static_cast<long double>(g.lon));
    const long double w2 = 1 - e2 * sl * sl;
    // M is the radius of curvature in the meridian, a (1 - e2) / w2^1.5. It turns a latitude rate
    // into a north velocity as N does for longitude and east.
    const long double N = a / std::sqrt(w2), M = N * (1 - e2) / w2;
    const long double ve = g.lon_dot * (N + g.alt) * cl, vn = g.lat_dot * (M + g.alt);
    // The velocity component pointing away from the polar axis: climbing adds to it, and moving
    // north in the northern hemisphere takes from it.
    const long double vh = g.alt_dot * cl - vn * sl;
    return {vh * co - ve * so, vh * so + ve * co, g.alt_dot * sl + vn * cl};
}

// Three normal draws scaled to length 1 are spread evenly over the sphere. Drawing longitude and
// latitude uniformly would crowd the samples around the poles.
Vec3 random_direction(std::mt19937_64 &rng) {
    std::normal_distribution<double> n;
    Vec3 d{n(rng), n(rng), n(rng)};
    const double norm = std::hypot(d[0], d[1], d[2]);
    return {d[0] / norm, d[1] / norm, d[2] / norm};
}

}  // namespace

TEST(Geodesy, PositionWithin1e8MetreOutToGeo) {
    std::mt19937_64 rng(20240611u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        // Half the samples spread evenly in distance, half evenly in the
        // logarithm of the distance (centre region), all out to 42164 km.
        const double rad = i % 2 ? 4.2164e7 * uniform(rng) : std::pow(10.0, 7.625 * uniform(rng) - 1);
        const Vec3 d = random_direction(rng);
        const Vec3 r{rad * d[0], rad * d[1], rad * d[2]};
        const double res = residual(kWGS84, r, core::geodetic_from_position(kWGS84, r));
        worst = std::max(worst, res);
        ASSERT_LE(res, 1e-8) << "r = " << r[0] << ", " << r[1] << ", " << r[2];
    }
    // The largest residual goes into the test report, so a loss of accuracy can be seen before it
    // reaches the limit.
    RecordProperty("worst_residual_m", std::to_string(worst));
}

TEST(Geodesy, RelativeAccuracyFarBeyondGeo) {
    std::mt19937_64 rng(7u);
    // Squares of coordinates overflow a double from about 1e154 on, so the last radius passes only
    // if the conversion scales its intermediate values.
    for (double rad : {1e8, 3.8e8, 1.5e11, 1e15, 1e20, 1e100, 1e250}) {
        for (int i = 0; i < 200; ++i) {
            const Vec3 d = random_direction(rng);
            const Vec3 r{rad * d[0], rad * d[1], rad * d[2]};
            EXPECT_LE(residual(kWGS84, r, core::geodetic_from_position(kWGS84, r)), 4e-16 * rad) << rad;
        }
    }
}

TEST(Geodesy, AccurateNearTheSurfaceOfOtherEllipsoids) {
    std::mt19937_64 rng(11u);
    std::uniform_real_distribution<double> alt(-2e4, 2e4);
    // A perfect sphere, a strongly flattened body of unit size and one close to the Earth's shape:
    // code that divides by the flattening or assumes metres fails on the first two.
    for (const core::Ellipsoid &ell :
         {core::Ellipsoid(6378137.0, 0.0), core::Ellipsoid(1.0, 0.5), core::Ellipsoid(6378135.0, 1 / 298.26)}) {
        for (int i = 0; i < 2000; ++i) {
            const Vec3 d = random_direction(rng);
            // a (1 - f sin^2) approximates the surface radius, exact at equator and poles. The
            // altitude is scaled with the body, so 20 km on the Earth becomes about 0.003 on the
            // unit ellipsoid.
            const double rad = ell.a() * (1 - ell.f() * d[2] * d[2]) + alt(rng) * ell.a() / 6378137.0;
            const Vec3 r{rad * d[0], rad * d[1], rad * d[2]};
            EXPECT_LE(residual(ell, r, core::geodetic_from_position(ell, r)), 2e-16 * ell.a() * 8);
        }
    }
}

struct Pinned {
    const char *label;
    Vec3 r;
    double lon, lat, alt;
};

TEST(Geodesy, PinnedSingularPoints) {
    // b is the polar radius and c2 is a^2 - b^2. The evolute meets the equatorial plane at c2 / a,
    // about 42.7 km from the centre.
    const double a = kWGS84.a(), b = kWGS84.b(), c2 = kWGS84.c2();
    // Equatorial point inside the evolute: northern foot point of the closed form.
    const double q = a * 1000.0 / c2, w = std::sqrt(1 - q * q);
    const double lat_in = std::atan2(a * w, b * q), alt_in = -std::hypot(1000.0 - a * q, b * w);
    // Where several answers are equally right the table fixes one: the centre counts as under the
    // north pole, even for z = -0, and longitude on the axis is 0.
    const Pinned cases[] = {
        {"centre", {0, 0, 0}, 0, kPi / 2, -b},
        {"centre, z = -0", {0, 0, -0.0}, 0, kPi / 2, -b},
        {"north pole", {0, 0, b + 100}, 0, kPi / 2, 100},
        {"south pole", {0, 0, -b - 100}, 0, -kPi / 2, 100},
        {"inside on the axis", {0, 0, -1000}, 0, -kPi / 2, 1000 - b},
        {"equator", {a + 100, 0, 0}, 0, 0, 100},
        {"equator, lon = pi", {-a, 0, 0}, kPi, 0, 0},
        {"equator, lon = -pi/2", {0, -a - 5, 0}, -kPi / 2, 0, 5},
        {"equatorial plane inside the evolute", {1000, 0, 0}, 0, lat_in, alt_in},
        {"equatorial plane at the cusp", {c2 / a, 0, 0}, 0, 0, c2 / a - a},
        {"far out on the axis", {0, 0, 1e12}, 0, kPi / 2, 1e12 - b},
    };
    for (const Pinned &c : cases) {
        const core::Geodetic g = core::geodetic_from_position(kWGS84, c.r);
        EXPECT_EQ(g.lon, c.lon) << c.label;
        EXPECT_NEAR(g.lat, c.lat, 1e-15) << c.label;
        // The second term matters for the far point: at 1e12 m neighbouring doubles are about
        // 1.2e-4 m apart, so a fixed nanometre could not be met.
        EXPECT_NEAR(g.alt, c.alt, 1e-9 + 1e-16 * std::abs(c.alt)) << c.label;
    }
}

TEST(Geodesy, NonFiniteInputsGiveNaN) {
    // A bad position spoils all six outputs, the rates included, even when only one component is
    // NaN or infinite.
    for (const Vec3 &r : {Vec3{kNaN, 0, 0}, Vec3{0, 0, kNaN}, Vec3{INFINITY, 1, 1}, Vec3{1, -INFINITY, 0}}) {
        const core::GeodeticState g = core::geodetic_state_from_state_vector(kWGS84, r, {1, 1, 1});
        for (double x : {g.lon, g.lat, g.alt, g.lon_dot, g.lat_dot, g.alt_dot}) EXPECT_TRUE(std::isnan(x));
    }
    // A bad velocity is different: the coordinates depend on position alone and stay valid, and
    // the radial NaN must show up in the climb rate.
    const core::GeodeticState g = core::geodetic_state_from_state_vector(kWGS84, {7e6, 0, 0}, {kNaN, 0, 0});
    EXPECT_EQ(g.alt, 7e6 - kWGS84.a());
    EXPECT_TRUE(std::isnan(g.alt_dot));
}

TEST(Geodesy, ExtremeFiniteInputsGiveFiniteResults) {
    const core::Ellipsoid flat(1.0, 0.5);
    // 5e-324 is the smallest positive double, so nearly every product with it underflows to zero
    // and a division by such a product would give inf or NaN.
    const double cusp = kWGS84.c2() / kWGS84.a(), tiny = 5e-324;
    const struct {
        const core::Ellipsoid &ell;
        Vec3 r;
    } cases[] = {
        {flat, {0.1, 0, tiny}},  // b z underflows to 0
        {flat, {tiny, 0, tiny}},
        {kWGS84, {cusp, 0, 1e-300}},  // at the evolute's cusp
        {kWGS84, {cusp * (1 - 1e-12), 0, 1e-300}},
        {kWGS84, {1e-300, 1e-300, 1e-300}},
        {kWGS84, {tiny, 0, tiny}},
        {kWGS84, {tiny, tiny, 0}},
        {kWGS84, {1e299, -1e299, 1e299}},
    };
    for (const auto &c : cases) {
        const core::GeodeticState g = core::geodetic_state_from_state_vector(c.ell, c.r, {1, 1, 1});
        // (lon_dot = v_east / p may overflow next to the axis.)
        for (double x : {g.lon, g.lat, g.alt, g.lat_dot, g.alt_dot}) EXPECT_TRUE(std::isfinite(x)) << c.r[0];
        // The first argument of max is the floor for points near the centre, where the altitude is
        // about the size of the ellipsoid; the second takes over for the 1e299 point.
        EXPECT_LE(residual(c.ell, c.r, {g.lon, g.lat, g.alt}), 4e-16 * std::max(c.ell.a(), std::abs(c.r[0]) * 2));
    }
}

TEST(Geodesy, RatesAreTheExactJacobian) {
    std::mt19937_64 rng(3u);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double rad = i % 2 ? 4.3e7 * uniform(rng) : std::pow(10.0, 7.6 * uniform(rng));
        const Vec3 d = random_direction(rng), e = random_direction(rng);
        const double speed = 8000 * uniform(rng);
        const Vec3 r{rad * d[0], rad * d[1], rad * d[2]}, v{speed * e[0], speed * e[1], speed * e[2]};
        const core::GeodeticState g = core::geodetic_state_from_state_vector(kWGS84, r, v);
        // Going back from rates to a velocity tests all three rates together with the geodetic
        // position they refer to.
        const Ld3 w = velocity_ld(kWGS84, g);
        // The rates divide by p and by M + alt: where those are small (near
        // the axis, next to the evolute) the rates are large and carry the
        // rounding of these lengths, a few 1e-9 m.
        const double tol = 2e-13 * speed + 1e-8 * (std::abs(g.lon_dot) + std::abs(g.lat_dot));
        EXPECT_NEAR(static_cast<double>(w.x), v[0], tol) << i;
        EXPECT_NEAR(static_cast<double>(w.y), v[1], tol) << i;
        EXPECT_NEAR(static_cast<double>(w.z), v[2], tol) << i;
    }
}

TEST(Geodesy, RatesNextToAndOnThePolarAxis) {
    const double b = kWGS84.b(), M_pole = kWGS84.a() * kWGS84.a() / b;
    // Built in Cartesian coordinates: float latitudes never land on the axis.
    for (double p : {1e-3, 1e-9, 1e-15, 1e-300}) {
        // The point lies on the +y side, so lon is pi / 2 and east is the -x direction: a velocity
        // of -3 along x is 3 m/s eastward.
        const core::GeodeticState g = core::geodetic_state_from_state_vector(kWGS84, {0, p, b + 500}, {-3, 0, 2});
        EXPECT_EQ(g.lon, kPi / 2);
        // At p = 1e-300 the rate is 3e300, still finite, so the code must not square p on the way.
        EXPECT_DOUBLE_EQ(g.lon_dot, 3 / p) << p;  // east velocity / distance from the axis
        EXPECT_NEAR(g.alt, 500, 1e-9);
        EXPECT_NEAR(g.alt_dot, 2, 1e-12);
    }
    // On the axis: lon = 0, lon_dot = 0, north is -x at the north pole and
    // +x at the south pole.
    const core::GeodeticState n = core::geodetic_state_from_state_vector(kWGS84, {0, 0, b + 500}, {-3, 7, 2});
    EXPECT_EQ(n.lon, 0);
    EXPECT_EQ(n.lon_dot, 0);
    // With lon = 0 at the north pole, north points along -x, so -3 becomes 3 m/s. The 7 m/s along
    // y would be east, which has no finite longitude rate here and is dropped.
    EXPECT_DOUBLE_EQ(n.lat_dot, 3 / (M_pole + 500));
    EXPECT_EQ(n.alt_dot, 2);
    const core::GeodeticState s = core::geodetic_state_from_state_vector(kWGS84, {0, 0, -b - 500}, {-3, 7, 2});
    EXPECT_EQ(s.lat, -kPi / 2);
    EXPECT_DOUBLE_EQ(s.lat_dot, -3 / (M_pole + 500));
    // Up is -z at the south pole, so the same velocity of 2 along z is a descent.
    EXPECT_EQ(s.alt_dot, -2);
    // Centre: the north pole, M + alt = c^2 / b.
    const core::GeodeticState c = core::geodetic_state_from_state_vector(kWGS84, {0, 0, 0}, {-3, 7, 2});
    // The altitude of the centre is -b and M at the pole is a^2 / b, so their sum is (a^2 - b^2) /
    // b. It is small, which makes the latitude rate large and calls for a relative tolerance.
    EXPECT_NEAR(c.lat_dot, 3 / (kWGS84.c2() / b), 1e-13 * c.lat_dot);
    EXPECT_EQ(c.alt_dot, 2);
}

TEST(Geodesy, SeededRoundTripFromGeodetic) {
    std::mt19937_64 rng(122012203u);
    std::uniform_real_distribution<double> lon(-kPi, kPi), lat(-kPi / 2, kPi / 2), alt(-5e4, 4e7);
    std::uniform_real_distribution<double> rate(-1e-3, 1e-3), climb(-5e3, 5e3);
    for (int i = 0; i < 20000; ++i) {
        const core::GeodeticState g{lon(rng), lat(rng), alt(rng), rate(rng), rate(rng), climb(rng)};
        Vec3 r, v;
        core::state_vector_from_geodetic_state(kWGS84, g, r, v);
        const core::GeodeticState h = core::geodetic_state_from_state_vector(kWGS84, r, v);
        // Tolerances: the rounding of r and v themselves (a few 1e-16 of
        // their size) expressed in angles and rates, plus that of each result.
        const double R = std::hypot(r[0], r[1], r[2]), p = std::hypot(r[0], r[1]);
        // The position's rounding in metres and the velocity's in metres per second. Divided by p
        // or R they become angles, so the longitude bound widens towards the axis.
        const double tr = 4e-16 * R, tv = 4e-16 * std::hypot(v[0], v[1], v[2]);
        // The parameter named abs hides the function of that name inside the lambda, so the std::
        // prefix is needed.
        auto tol = [](double expected, double abs) { return abs + 4e-16 * std::abs(expected); };
        EXPECT_NEAR(h.lon, g.lon, tol(g.lon, tr / p)) << i;
        EXPECT_NEAR(h.lat, g.lat, tol(g.lat, tr / R)) << i;
        EXPECT_NEAR(h.alt, g.alt, tol(g.alt, tr)) << i;
        EXPECT_NEAR(h.lon_dot, g.lon_dot, tol(g.lon_dot, tv / p)) << i;
        EXPECT_NEAR(h.lat_dot, g.lat_dot, tol(g.lat_dot, tv / R)) << i;
        EXPECT_NEAR(h.alt_dot, g.alt_dot, tol(g.alt_dot, tv)) << i;
    }
}

TEST(Geodesy, ForwardMapMatchesLongDouble) {
    std::mt19937_64 rng(5u);
    std::uniform_real_distribution<double> lon(-kPi, kPi), lat(-kPi / 2, kPi / 2), alt(-6e6, 4e7);
    for (int i = 0; i < 20000; ++i) {
        const core::GeodeticState g{lon(rng), lat(rng), alt(rng), 0, 0, 0};
        Vec3 r, v;
        core::state_vector_from_geodetic_state(kWGS84, g, r, v);
        const Ld3 q = forward_ld(kWGS84, g.lon, g.lat, g.alt);
        // The map adds altitude to a radius of curvature, and for deep points these nearly cancel.
        // The error follows the terms and not their sum, hence a bound built from |alt| + a.
        const double tol = 4e-16 * (std::abs(g.alt) + kWGS84.a());
        EXPECT_NEAR(r[0], static_cast<double>(q.x), tol);
        EXPECT_NEAR(r[1], static_cast<double>(q.y), tol);
        EXPECT_NEAR(r[2], static_cast<double>(q.z), tol);
    }
}

TEST(Geodesy, BulkFormsAndErrors) {
    // The equatorial radius must be positive and the flattening in [0, 1); a flattening of 0, the
    // sphere, is accepted in an earlier test.
    EXPECT_THROW(core::Ellipsoid(0, 0.1), std::invalid_argument);
    EXPECT_THROW(core::Ellipsoid(kNaN, 0.1), std::invalid_argument);
    EXPECT_THROW(core::Ellipsoid(1, 1), std::invalid_argument);
    EXPECT_THROW(core::Ellipsoid(1, -0.1), std::invalid_argument);
    EXPECT_THROW(core::Ellipsoid(1, kNaN), std::invalid_argument);

    const std::vector<double> r{7e6, 0, 0, 0, 0, 7e6}, v{0, 7e3, 0, 7e3, 0, 0};
    std::vector<double> states(12), r2(6), v2(6);
    core::geodetic_states_from_state_vectors(kWGS84, r, v, states);
    EXPECT_EQ(states[2], 7e6 - kWGS84.a());
    // Each state takes six doubles, so index 7 is the latitude of the second sample, which sits on
    // the polar axis.
    EXPECT_EQ(states[7], kPi / 2);
    core::state_vectors_from_geodetic_states(kWGS84, states, r2, v2);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r2[i], r[i], 1e-8);
    EXPECT_NEAR(v2[1], 7e3, 1e-11);

    // Eleven values are neither two whole states as output nor a whole number of states as input,
    // so both directions must refuse them.
    std::vector<double> short_states(11);
    EXPECT_THROW(core::geodetic_states_from_state_vectors(kWGS84, r, v, short_states), std::invalid_argument);
    EXPECT_THROW(core::geodetic_states_from_state_vectors(kWGS84, r, std::span(v).first(3), states),
                 std::invalid_argument);
    EXPECT_THROW(core::state_vectors_from_geodetic_states(kWGS84, short_states, r2, v2), std::invalid_argument);
    core::geodetic_states_from_state_vectors(kWGS84, {}, {}, {});  // empty is fine
}
