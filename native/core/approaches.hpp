// Close approaches of sampled trajectories: a screening of the sample
// intervals of one primary against many other objects, and the time of
// closest approach (TCA) by root finding on the range rate of the
// interpolated relative motion.
//
// Times are int64 nanoseconds on one uniform scale (the callers use TAI, or
// UTC where no leap second lies in the span); positions and velocities are
// n x 3 row-major [m, m/s], all objects in one frame.
//
// Screening. The other object's states are given at the primary's epochs
// (rows offset .. offset + n - 1 of the primary's grid). For each sample k
// the squared distance s_k = |r_b - r_a|^2 is formed from the positions
// alone (velocities are read only where a candidate is found, so the loop
// reads half the memory). A closest approach in the interval of samples
// (i, i + 1) makes the sampled distances have a local minimum at i or
// i + 1, and the range rate f = dr . dv changes sign from negative to
// non-negative across that interval; only such intervals are looked at
// further. There the relative path is close to the cubic Hermite of its
// end states, whose Bezier control points
//     P0 = dr_i, P1 = dr_i + h dv_i / 3, P2 = dr_i+1 - h dv_i+1 / 3, P3 = dr_i+1
// hold the cubic in their convex hull; the distance from the origin to the
// hull's bounding box is a lower bound of the cubic's distance. The cubic
// departs from the interpolated path by at most h^4 / 384 |dr''''|; the
// fourth derivative is estimated from the change of the cubic's third
// derivative to the neighbouring intervals, and the interval is kept when
// the bound less ten times that margin is at most the threshold.
// Two extrema of the range within one sample interval (a minimum and a
// maximum) show no sign change and are not found: the samples must be dense
// enough to separate them, as for any root finding on samples.
//
// Refinement. For one kept interval [lo, hi] the range rate of the
// Lagrange interpolants (degree min(8, n - 1), the package's default, on
// positions and on velocities, each object on its own samples) is followed
// from f(lo) < 0 <= f(hi) by the Illinois variant of regula falsi on integer
// nanoseconds, with a bisection wherever a step fails to halve the bracket,
// down to a bracket of one nanosecond; the TCA is the end of that bracket
// with the smaller |f|. Errors: std::invalid_argument on mismatched sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace astrovelkin::core {

// The samples of one trajectory: n strictly increasing times, n x 3
// positions and velocities.
struct Trajectory {
    std::span<const std::int64_t> time;
    std::span<const double> r;
    std::span<const double> v;
};

// Another object's states at rows [offset, offset + r.size() / 3) of the
// primary's epochs.
struct GridStates {
    std::size_t offset = 0;
    std::span<const double> r;
    std::span<const double> v;
};

// A sample interval that may hold a close approach: object `object` (its
// position in the list given) against the primary in the interval between
// the primary's samples `interval` and `interval` + 1.
struct Candidate {
    std::size_t object;
    std::size_t interval;
};

// The candidates of the screening (see above) in the order of the objects,
// then of time; the same for any thread count. threshold [m]: >= 0 or +inf.
std::vector<Candidate> screen_approaches(const Trajectory &primary, std::span<const GridStates> others,
                                         double threshold);

// A closest approach: its time, the relative position and velocity of the
// other object (b - a) and the primary's state there. found is false when
// the interpolated range rate does not change sign over the interval.
struct Approach {
    std::int64_t tca = 0;
    std::array<double, 3> dr{}, dv{}, r{}, v{};
    bool found = false;
};

// The closest approach of b to a within [lo, hi] (see above).
Approach refine_approach(const Trajectory &a, const Trajectory &b, std::int64_t lo, std::int64_t hi);

// refine_approach for each candidate c (of b = others[object[c]] between
// lo[c] and hi[c]), on the thread pool; out holds one Approach per candidate.
void refine_approaches(const Trajectory &a, std::span<const Trajectory> others, std::span<const std::size_t> object,
                       std::span<const std::int64_t> lo, std::span<const std::int64_t> hi, std::span<Approach> out);

}  // namespace astrovelkin::core
