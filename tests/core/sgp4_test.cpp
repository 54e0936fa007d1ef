// SGP4: the published verification states of a near-Earth element set
// (Vanguard 1) and of a deep-space one in the half-day resonance (Molniya
// 2-14), rounded there to 1e-8 km and 1e-9 km/s; the status codes of element
// sets the model cannot propagate; the catalogue loop's checks.
#include "core/sgp4.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace astrovelkin::core::sgp4 {
namespace {

// Element sets transcribed from two-line form are turned into a model by init, which propagate
// then evaluates at minutes from the epoch. Sets that cannot be propagated pass through the same
// two calls, and their failure appears as a status with NaN states. The last test feeds the
// near-Earth set through the catalogue loop and expects a state already checked by the scalar
// route.
constexpr double deg = std::numbers::pi / 180.0;

// The fields follow the struct's order, not that of the lines. The epoch is in days from
// 1949-12-31, so day 179.78 of 2000 becomes 18262 + 179.78. Mean motion goes from revolutions per
// day to rad/min, about 0.0472; the digits after its eighth decimal are the revolution count and
// checksum.
MeanElements vanguard() {
    // 1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753
    // 2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667
    return {18441.78495062, 0.28098e-4,     0.1859667,     34.2682 * deg,
            348.7242 * deg, 331.7664 * deg, 19.3264 * deg, 10.82419157 * 2.0 * std::numbers::pi / 1440.0};
}

struct Row {
    double t, r[3], v[3];  // min, km, km/s
};

// The model is initialized once and reused for every row. A failed ASSERT leaves only this helper,
// skipping its remaining rows.
void expect_rows(const MeanElements &elements, std::initializer_list<Row> rows) {
    const Model model = init(elements, Gravity::wgs72, Mode::improved);
    for (const Row &row : rows) {
        double r[3], v[3];
        ASSERT_EQ(propagate(model, row.t, r, v), 0) << row.t;
        for (int k = 0; k < 3; ++k) {
            // Results are in metres, the rows in km. The 1 mm tolerance is a hundred times the
            // tables' last digit of 1e-5 m.
            EXPECT_NEAR(r[k], row.r[k] * 1e3, 1e-3) << "t = " << row.t << ", r[" << k << "]";
            EXPECT_NEAR(v[k], row.v[k] * 1e3, 1e-3) << "t = " << row.t << ", v[" << k << "]";
        }
    }
}

TEST(Sgp4, VerificationStatesOfANearEarthSet) {
    expect_rows(
        vanguard(),
        {
            {0.0, {7022.46529266, -1400.08296755, 0.03995155}, {1.893841015, 6.405893759, 4.534807250}},
            {360.0, {-7154.03120202, -3783.17682504, -3536.19412294}, {4.741887409, -4.151817765, -2.093935425}},
            {4320.0, {-9060.47373569, 4658.70952502, 813.68673153}, {-2.232832783, -4.110453490, -3.157345433}},
        });
}

TEST(Sgp4, VerificationStatesOfAHalfDayResonantSet) {
    // 1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813
    // 2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656
    const MeanElements molniya{
        20630.33215444, 0.11873e-3,     0.6877146,     64.1586 * deg,
        279.0717 * deg, 264.7651 * deg, 20.2257 * deg, 2.00491383 * 2.0 * std::numbers::pi / 1440.0};
    // The period is 1440 / 2.00491383, about 718 min, beyond the 225 min where the deep-space
    // terms begin. The rows cover a third of a revolution.
    expect_rows(molniya,
                {
                    {0.0, {2349.89483350, -14785.93811562, 0.02119378}, {2.721488096, -3.256811655, 4.498416672}},
                    {120.0, {15223.91713658, -17852.95881713, 25280.39558224}, {1.079041732, 0.875187372, 2.485682813}},
                    {240.0, {19752.78050009, -8600.07130962, 37522.72921090}, {0.238105279, 1.546110924, 0.986410447}},
                });
}

TEST(Sgp4, SetsTheModelCannotPropagateFailEverywhere) {
    MeanElements open = vanguard();
    open.ecc = 1.0;
    MeanElements still = vanguard();
    still.mean_motion = 0.0;
    MeanElements missing = vanguard();
    missing.inc = std::nan("");
    // A NaN inclination must give a code as well, not status 0 with NaN states.
    const struct {
        MeanElements elements;
        int status;
    } cases[] = {{open, 1}, {still, 2}, {missing, 1}};
    for (const auto &c : cases) {
        const Model model = init(c.elements, Gravity::wgs84, Mode::afspc);
        for (double t : {0.0, 100.0, -100.0}) {
            double r[3], v[3];
            // init reports nothing itself: the code comes out of propagate, at the epoch and on
            // either side of it.
            EXPECT_EQ(propagate(model, t, r, v), c.status);
            EXPECT_TRUE(std::isnan(r[0]) && std::isnan(v[2]));
        }
    }
}

TEST(Sgp4, CatalogueLoopChecksItsSpans) {
    const MeanElements e = vanguard();
    // Eight numbers per set, flattened in the order of the struct's fields.
    const std::vector<double> elements = {e.epoch, e.bstar, e.ecc, e.inc, e.raan, e.argp, e.mea, e.mean_motion};
    // 2000-06-27T18:50:19.733568 UTC, and 6 h later.
    const std::vector<std::int64_t> epoch = {962131819733568000};
    // Nanoseconds stay integers because a double near 9.6e17 resolves only 128 ns. The second time
    // is 21600 s, or 360 min, after the epoch.
    const std::vector<std::int64_t> time = {962131819733568000, 962131819733568000 + 21600000000000};
    std::vector<double> r(6), v(6);
    std::vector<std::int8_t> status(2);
    propagate_catalogue(elements, epoch, time, Gravity::wgs72, Mode::improved, r, v, status);
    EXPECT_EQ(status[0], 0);
    // One set at two times fills six values, so r[3] is x at the second time, the 360 min row
    // above.
    EXPECT_NEAR(r[3], -7154.03120202e3, 1e-3);
    // One value short of 1 x 2 x 3, with every other span of the right size.
    std::vector<double> short_r(5);
    EXPECT_THROW(propagate_catalogue(elements, epoch, time, Gravity::wgs72, Mode::improved, short_r, v, status),
                 std::invalid_argument);
}

}  // namespace
}  // namespace astrovelkin::core::sgp4
