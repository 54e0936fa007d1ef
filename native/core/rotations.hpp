// Application of per-epoch frame rotations to positions and velocities.
//
// A transformation between two frames at one epoch is a proper rotation
// matrix M (row-major, 3 x 3) and a rotation vector w [rad/s] expressed in
// the target frame:
//     r' = M r,    v' = M v + w x r'.
// w is the angular velocity of the source frame relative to the target: for
// celestial -> Earth-fixed it is minus the Earth's rotation vector. The
// inverse of (M, w) is (M^T, -M^T w), and (M2, w2) after (M1, w1) is
// (M2 M1, M2 w1 + w2), so chains and round trips close to rounding. The
// rotation models themselves (IAU 2006/2000A, GMST 1982) are evaluated by
// the caller, once per distinct epoch.
#pragma once

#include <cstdint>
#include <span>

namespace astrovelkin::core {

// One state: r' = M r, v' = M v + w x r' with M (9 values, row-major) and
// w (3 values); the outputs may not alias the inputs.
inline void rotate_state(const double *m, const double *w, const double *ri, const double *vi, double *ro, double *vo) {
    const double x = m[0] * ri[0] + m[1] * ri[1] + m[2] * ri[2];
    const double y = m[3] * ri[0] + m[4] * ri[1] + m[5] * ri[2];
    const double z = m[6] * ri[0] + m[7] * ri[1] + m[8] * ri[2];
    vo[0] = m[0] * vi[0] + m[1] * vi[1] + m[2] * vi[2] + (w[1] * z - w[2] * y);
    vo[1] = m[3] * vi[0] + m[4] * vi[1] + m[5] * vi[2] + (w[2] * x - w[0] * z);
    vo[2] = m[6] * vi[0] + m[7] * vi[1] + m[8] * vi[2] + (w[0] * y - w[1] * x);
    ro[0] = x;
    ro[1] = y;
    ro[2] = z;
}

// Rotates N states. matrices: 9K values (K row-major 3 x 3 matrices);
// omegas: 3K values; index: N epoch numbers in [0, K), one per row; r, v:
// 3N values (row-major N x 3) [m, m/s]; r_out, v_out: 3N values, written.
// Throws std::invalid_argument on mismatched sizes and std::out_of_range on
// an index outside [0, K), before anything is written.
void rotate_states(std::span<const double> matrices, std::span<const double> omegas,
                   std::span<const std::int64_t> index, std::span<const double> r, std::span<const double> v,
                   std::span<double> r_out, std::span<double> v_out);

}  // namespace astrovelkin::core
