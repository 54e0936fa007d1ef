// Rotations of the built-in frame tree at many epochs, with their rates.
//
// A step is the rotation from a frame's parent to the frame, r' = M r,
// v' = M v + w x r' (the convention of core/rotations.hpp), evaluated per
// epoch from the angles of its model and their rates:
//   kBias        EME2000 = B GCRF, the constant IAU 2006 frame bias
//   kPrecession  MOD = R3(-z) R2(theta) R3(-zeta) EME2000 (IAU 1976)
//   kNutation    TOD = R1(-(eps + dEps)) R3(-dPsi) R1(eps) MOD (IAU 1980,
//                with the dPsi, dEps corrections of the inputs)
//   kCelestial   CIRS = R3(-(E + s)) R2(d) R3(E) GCRF, from the CIP X, Y
//                (+ dX, dY) and the CIO locator s (IAU 2006/2000A)
//   kEarth       TIRS = R3(ERA) CIRS
//   kPole        ITRF = R1(-y_p) R2(-x_p) R3(s') TIRS
//   kPef         PEF = (R1(-y_p) R2(-x_p))^T ITRF
//   kTeme        TEME = R3(-GMST82) PEF
// A chain is a list of codes 2 * step + inverse, applied in order.
//
// The series (IAU 2006/2000A X, Y, s; IAU 1976 zeta, z, theta and IAU 1980
// dPsi, dEps, eps) are evaluated by ERFA only at nodes of a grid in TT (node
// k at JD(TT) 2451545 + k / per_day) and interpolated to each epoch by six
// point Lagrange on nodes k - 2 ... k + 3 for an epoch in [k, k + 1), the
// interpolant's derivative giving the rates. Every per-epoch loop runs in
// fixed blocks on the thread pool (core/parallel.hpp): results do not depend
// on the thread count.
#pragma once

#include "core/earth_orientation.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace astrovelkin::core {

enum FrameStep : int { kBias = 0, kPrecession, kNutation, kCelestial, kEarth, kPole, kPef, kTeme, kFrameSteps };
enum NodeSeries : int { kIau2006 = 0, kIau1980 = 1 };
// Columns of each series at a node: X, Y, s; zeta, z, theta, dPsi, dEps, eps.
constexpr std::size_t node_columns(NodeSeries series) { return series == kIau2006 ? 3 : 6; }

// The sorted distinct nodes whose stencils the TT dates need (grid of
// `per_day` nodes a day).
std::vector<std::int64_t> grid_nodes(std::span<const double> tt1, std::span<const double> tt2, double per_day);

// The series at the nodes: nodes.size() x node_columns(series) values [rad].
void series_at_nodes(NodeSeries series, std::span<const std::int64_t> nodes, double per_day, std::span<double> out);

// A function of TT tabulated at sorted nodes.
struct NodeGrid {
    std::span<const std::int64_t> nodes;
    std::span<const double> values;  // nodes.size() x columns
    std::size_t columns = 0;
    double per_day = 0;
};

// Values and rates [per second] of every column (at most 8) at the K TT
// dates, columns x K each (each column contiguous). Throws
// std::invalid_argument where a stencil's nodes are missing.
void interpolate_grid(const NodeGrid &grid, std::span<const double> tt1, std::span<const double> tt2,
                      std::span<double> values, std::span<double> rates);

// Per-epoch inputs of the steps: K values each, or one for all epochs.
struct ChainInputs {
    std::span<const double> tt1, tt2;                            // TT, two-part Julian date
    std::span<const double> ut1_1, ut1_2;                        // UT1, two-part Julian date
    std::span<const double> ut1_rate;                            // d(UT1 - TAI)/dt [s/s]
    std::span<const double> xp, yp, dx, dy;                      // pole, celestial-pole offsets [rad]
    std::span<const double> xp_rate, yp_rate, dx_rate, dy_rate;  // [rad/s]
    std::span<const double> dpsi, deps, dpsi_rate, deps_rate;    // TOD corrections [rad, rad/s]
    NodeGrid iau2006, iau1980;                                   // needed by the chains that hold those steps
};

// (M, w) of the chain at each of K epochs: matrices K x 9, omegas K x 3.
void chain_rotations(std::span<const int> chain, const ChainInputs &in, std::size_t k, std::span<double> matrices,
                     std::span<double> omegas);

// Rotates N rows, row i at epoch i (N = K), by the chain: as chain_rotations
// then rotate_states, without the matrices in memory.
void chain_transform(std::span<const int> chain, const ChainInputs &in, std::span<const double> r,
                     std::span<const double> v, std::span<double> r_out, std::span<double> v_out);

// The same chains from UTC epochs, everything per epoch done in the block
// loop: TAI and TT from the leap-second table, UT1, the pole and dX, dY
// interpolated from the daily Earth-orientation table with the tidal terms
// from their grid, then the chain. Chains without the nutation step.
struct UtcChainInputs {
    std::span<const std::int64_t> utc_ns;  // K epochs, ns since 1970-01-01 UTC (no leap seconds)
    // Leap-second entries from 1972 on: their first day (days since 1970),
    // sorted, and TAI - UTC [s] from then. Every epoch must lie on or after
    // the first and on a day that does not end with a leap second.
    std::span<const std::int64_t> leap_days;
    std::span<const double> tai_utc;
    // The Earth-orientation model: a constant one (UT1 - UTC, x_p, y_p), or
    // the daily table (UT1 - TAI [s], x_p, y_p, dX, dY [rad]) and, where the
    // model adds them, its tidal terms (x_p, y_p [rad], UT1 [s]) on a grid.
    bool constant = false;
    double dut1 = 0, xp = 0, yp = 0;
    DailyTable daily;
    NodeGrid tides;  // columns 0: none
    NodeGrid iau2006, iau1980;
};

// As chain_transform and chain_rotations; each returns how many epochs lie
// outside the daily table (their values held). Throw std::invalid_argument
// for an epoch the leap-second table does not cover uniformly, a missing
// node, or the nutation step.
std::size_t chain_transform_utc(std::span<const int> chain, const UtcChainInputs &in, std::span<const double> r,
                                std::span<const double> v, std::span<double> r_out, std::span<double> v_out);
std::size_t chain_rotations_utc(std::span<const int> chain, const UtcChainInputs &in, std::span<double> matrices,
                                std::span<double> omegas);

}  // namespace astrovelkin::core
