// The frame-tree kernels: the Lagrange basis, the grid of nodes, and chains
// of steps (orthonormal, inverse chains undo each other, the same bits for
// any thread count).
#include "core/frames.hpp"
#include "core/lagrange.hpp"
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

TEST(Frames, LagrangeBasisIsExactForQuintics) {
    // p(x) = 1 + x - 2x^3 + 0.5x^5 at the nodes -2 ... 3: the interpolant is p.
    auto p = [](double x) { return 1 + x - 2 * x * x * x + 0.5 * std::pow(x, 5); };
    auto dp = [](double x) { return 1 - 6 * x * x + 2.5 * std::pow(x, 4); };
    // The targets lie in the middle interval, between the third and fourth nodes. The value 0.0
    // falls on a node itself, where the distance to that node is zero.
    for (double u : {0.0, 0.25, 0.5, 0.999}) {
        double w[6], dw[6], value = 0, rate = 0;
        // The abscissa is counted from the first node, so x = u + 2: u = 0.25 gives 2.25, between
        // nodes 2 and 3. Six nodes fix a quintic completely, which leaves only rounding error.
        core::lagrange_basis(6, u + 2, w, dw);
        for (int j = 0; j < 6; ++j) {
            value += w[j] * p(j - 2);
            rate += dw[j] * p(j - 2);
        }
        EXPECT_NEAR(value, p(u), 1e-13) << u;
        EXPECT_NEAR(rate, dp(u), 1e-12) << u;
    }
}

TEST(Frames, GridNodesCoverEveryStencilOnce) {
    // Two bursts a month apart: the nodes of each, sorted, no duplicates.
    std::vector<double> tt1 = {2460000.5, 2460000.5, 2460030.5}, tt2 = {0.01, 0.02, 0.5};
    const auto nodes = core::grid_nodes(tt1, tt2, 12.0);
    // The first two epochs are 0.01 day apart and share six nodes, and the distant third adds six
    // of its own: 12, not 18.
    ASSERT_EQ(nodes.size(), 12u);
    // Strict order rules out duplicates as well as disorder.
    for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_LT(nodes[i - 1], nodes[i]);
    std::vector<double> bad = {NAN};
    EXPECT_THROW(core::grid_nodes(bad, bad, 12.0), std::invalid_argument);
}

// Builds k samples and the node tables that the chains read. The member in is set from the vectors
// once they are full, so changing their size afterwards would leave it out of step with them.
struct Chain {
    // The column zero holds a single element beside columns of k, so one value serves all samples.
    std::vector<double> tt1, tt2, ut1_1, ut1_2, small, zero{0.0};
    std::vector<std::int64_t> n2006, n1980;
    std::vector<double> v2006, v1980;
    core::ChainInputs in;

    explicit Chain(std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) {
            const double day = 0.37 + 1e-5 * static_cast<double>(i);  // 0.86 s steps
            tt1.push_back(2460371.5);
            tt2.push_back(day);
            ut1_1.push_back(2460371.5);
            // UT1 trails TT by 69.2 s, about 0.000801 day, so the first sample has 0.37 - 0.000801
            // = 0.369199.
            ut1_2.push_back(day - 69.2 / 86400);
            small.push_back(1e-6 * std::sin(static_cast<double>(i)));
        }
        n2006 = core::grid_nodes(tt1, tt2, 12.0);
        n1980 = n2006;
        // The widths, 3 and 6 values per node, and the step 12.0 must agree with those given to in
        // below.
        v2006.resize(n2006.size() * 3);
        v1980.resize(n1980.size() * 6);
        core::series_at_nodes(core::kIau2006, n2006, 12.0, v2006);
        core::series_at_nodes(core::kIau1980, n1980, 12.0, v1980);
        in = {tt1,  tt2,  ut1_1, ut1_2, zero, small, small, small, small, zero,
              zero, zero, zero,  small, zero, zero,  zero,  {},    {}};
        in.iau2006 = {n2006, v2006, 3, 12.0};
        in.iau1980 = {n1980, v1980, 6, 12.0};
    }
};

// Every step down the tree from GCRF, then back up.
const std::vector<int> kDown = {2 * core::kBias, 2 * core::kPrecession, 2 * core::kNutation};
// An odd code, 2 * step + 1, undoes the even code 2 * step. The order is reversed too, since the
// last step taken must be undone first.
const std::vector<int> kUp = {2 * core::kNutation + 1, 2 * core::kPrecession + 1, 2 * core::kBias + 1};
const std::vector<int> kToTeme = {2 * core::kCelestial, 2 * core::kEarth, 2 * core::kPole, 2 * core::kPef,
                                  2 * core::kTeme};

TEST(Frames, ChainsAreRotationsAndInverseChainsUndoThem) {
    const std::size_t k = 500;
    Chain c(k);
    std::vector<int> round = kToTeme;
    // Walking the chain backwards and adding 1 to each code gives its inverse, so the whole round
    // trip should come out as the identity.
    for (auto it = kToTeme.rbegin(); it != kToTeme.rend(); ++it) round.push_back(*it + 1);
    round.insert(round.end(), kDown.begin(), kDown.end());
    round.insert(round.end(), kUp.begin(), kUp.end());
    std::vector<double> m(9 * k), w(3 * k), one(9 * k), w1(3 * k);
    core::chain_rotations(round, c.in, k, m, w);
    core::chain_rotations(kToTeme, c.in, k, one, w1);
    for (std::size_t e = 0; e < k; ++e) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(m[9 * e + 3 * i + j], i == j ? 1.0 : 0.0, 4e-15);  // 26 turns
                double dot = 0;
                // This is the dot product of rows i and j of one rotation, stored row by row at 9
                // * e: 1 for a row with itself, 0 otherwise.
                for (int l = 0; l < 3; ++l) dot += one[9 * e + 3 * i + l] * one[9 * e + 3 * j + l];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 2e-15);
            }
            EXPECT_NEAR(w[3 * e + i], 0.0, 5e-19);  // 7e-15 of the Earth rate
        }
    }
}

TEST(Frames, SameBitsForAnyThreadCount) {
    const std::size_t k = 20000;
    Chain c(k);
    std::vector<double> r(3 * k), v(3 * k);
    for (std::size_t i = 0; i < 3 * k; ++i) {
        r[i] = 7e6 * std::cos(static_cast<double>(i));
        v[i] = 7e3 * std::sin(static_cast<double>(i));
    }
    std::vector<int> chain = kUp;
    // The chains join because kUp ends in the frame where kToTeme starts.
    chain.insert(chain.end(), kToTeme.begin(), kToTeme.end());
    // Thread count and block threshold are shared settings, so both are put back before the
    // comparisons for the sake of later tests.
    const int saved = core::num_threads();
    std::vector<double> r1(3 * k), v1(3 * k), r4(3 * k), v4(3 * k);
    core::set_num_threads(1);
    core::chain_transform(chain, c.in, r, v, r1, v1);
    core::set_num_threads(4);
    const double min_block = core::min_block_ns();
    core::set_min_block_ns(0);
    core::chain_transform(chain, c.in, r, v, r4, v4);
    core::set_min_block_ns(min_block);
    core::set_num_threads(saved);
    // The comparison is exact, with no tolerance, because rounding must not depend on how samples
    // are divided among threads.
    EXPECT_EQ(r1, r4);
    EXPECT_EQ(v1, v4);
}

TEST(Frames, BadChainsAndInputsThrow) {
    Chain c(3);
    std::vector<double> m(27), w(9);
    const std::vector<int> unknown = {99};
    EXPECT_THROW(core::chain_rotations(unknown, c.in, 3, m, w), std::invalid_argument);
    // Four samples are asked of columns that hold three.
    EXPECT_THROW(core::chain_rotations(kDown, c.in, 4, m, w), std::invalid_argument);
    // Only the copy loses its table, so c.in stays complete.
    core::ChainInputs no_grid = c.in;
    no_grid.iau2006 = {};
    EXPECT_THROW(core::chain_rotations(kToTeme, no_grid, 3, m, w), std::invalid_argument);
}

TEST(Frames, UtcChainsTakeOnlyEpochsTheLeapSecondsCoverUniformly) {
    // Entries from 1972-01-01 (day 730) and 1972-07-01 (day 912): day 911
    // ends with a leap second, day 729 lies before the table.
    const std::vector<std::int64_t> leap_days = {730, 912};
    const std::vector<double> tai_utc = {10.0, 11.0};
    constexpr std::int64_t day_ns = 86'400'000'000'000;
    const std::vector<int> earth = {2 * core::kEarth}, nutation = {2 * core::kNutation};
    std::vector<double> m(9), w(3);
    // Day 800 lies between the entries, 912 opens the second, and 20000 is far past the last. In
    // nanoseconds that is about 1.73e18, still within int64.
    for (std::int64_t day : {800, 912, 20000}) {
        const std::vector<std::int64_t> ns = {day * day_ns + 123};
        const core::UtcChainInputs in{ns, leap_days, tai_utc, true, 0.1, 0.0, 0.0, {}, {}, {}, {}};
        EXPECT_EQ(core::chain_rotations_utc(earth, in, m, w), 0u) << day;
        // A turn about the third axis keeps the first row in the plane of the first two, so these
        // two squares alone sum to 1.
        EXPECT_NEAR(m[0] * m[0] + m[1] * m[1], 1.0, 1e-15);
        // The same epoch was just accepted for the Earth step, so it is the nutation step that is
        // refused here.
        EXPECT_THROW(core::chain_rotations_utc(nutation, in, m, w), std::invalid_argument);
    }
    // Day -5 makes the nanosecond count negative, which must be refused like any other time before
    // the table.
    for (std::int64_t day : {729, 911, -5}) {
        const std::vector<std::int64_t> ns = {day * day_ns + 123};
        const core::UtcChainInputs in{ns, leap_days, tai_utc, true, 0.1, 0.0, 0.0, {}, {}, {}, {}};
        EXPECT_THROW(core::chain_rotations_utc(earth, in, m, w), std::invalid_argument) << day;
    }
}

}  // namespace
