/*
 * Turns each state by the row-major 3x3 matrix M and rotation vector w its index selects: position
 * M r, velocity M v + w x (M r). Sizes and indices are checked before anything is written, so a
 * rejected call leaves the outputs unchanged. Each sample fills only its own three output slots,
 * so blocks need no locking.
 */
#include "core/rotations.hpp"
#include "core/parallel.hpp"

#include <stdexcept>
#include <string>

namespace astrovelkin::core {

namespace {
// Single-thread cost per state [ns]: decides how many threads a loop is worth.
constexpr double rotate_ns = 4;
}  // namespace

void rotate_states(std::span<const double> matrices, std::span<const double> omegas,
                   std::span<const std::int64_t> index, std::span<const double> r, std::span<const double> v,
                   std::span<double> r_out, std::span<double> v_out) {
    // The division rounds down, so the 9 * k test catches leftovers: 20 values give k = 2, and 18
    // != 20 throws.
    const std::size_t k = matrices.size() / 9, n = index.size();
    if (matrices.size() != 9 * k || omegas.size() != 3 * k || r.size() != 3 * n || v.size() != 3 * n ||
        r_out.size() != 3 * n || v_out.size() != 3 * n)
        throw std::invalid_argument(
            "rotate_states: expected 9K matrix values, 3K rotation-vector values, "
            "N indices and 3N values in each of r, v, r_out, v_out");
    for (std::size_t i = 0; i < n; ++i)
        if (index[i] < 0 || static_cast<std::size_t>(index[i]) >= k)
            throw std::out_of_range("rotate_states: index[" + std::to_string(i) + "] = " + std::to_string(index[i]) +
                                    " is outside [0, " + std::to_string(k) + ")");
    // At the default 100e3 ns block, a second thread needs 50 000 states: floor(50 000 * 4 /
    // 100e3) = 2.
    for_blocks(n, rotate_ns, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t e = static_cast<std::size_t>(index[i]);
            const double *m = matrices.data() + 9 * e, *w = omegas.data() + 3 * e;
            const double *ri = r.data() + 3 * i, *vi = v.data() + 3 * i;
            double *ro = r_out.data() + 3 * i, *vo = v_out.data() + 3 * i;
            const double x = m[0] * ri[0] + m[1] * ri[1] + m[2] * ri[2];
            const double y = m[3] * ri[0] + m[4] * ri[1] + m[5] * ri[2];
            const double z = m[6] * ri[0] + m[7] * ri[1] + m[8] * ri[2];
            // The cross product takes the rotated position x, y, z, not ri. v_out must not overlap
            // v: vi[0] is read again after vo[0] is written.
            vo[0] = m[0] * vi[0] + m[1] * vi[1] + m[2] * vi[2] + (w[1] * z - w[2] * y);
            vo[1] = m[3] * vi[0] + m[4] * vi[1] + m[5] * vi[2] + (w[2] * x - w[0] * z);
            vo[2] = m[6] * vi[0] + m[7] * vi[1] + m[8] * vi[2] + (w[0] * y - w[1] * x);
            ro[0] = x;
            ro[1] = y;
            ro[2] = z;
        }
    });
}

}  // namespace astrovelkin::core
