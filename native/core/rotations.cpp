/*
 * Applies one of K rotation matrices and rotation vectors to each of N states, in parallel blocks,
 * after the array sizes and the epoch numbers have been checked.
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
    // The division drops a remainder, which the size check then catches: 20 matrix values give k =
    // 2, and 9 * 2 is not 20.
    const std::size_t k = matrices.size() / 9, n = index.size();
    if (matrices.size() != 9 * k || omegas.size() != 3 * k || r.size() != 3 * n || v.size() != 3 * n ||
        r_out.size() != 3 * n || v_out.size() != 3 * n)
        throw std::invalid_argument(
            "rotate_states: expected 9K matrix values, 3K rotation-vector values, "
            "N indices and 3N values in each of r, v, r_out, v_out");
    // With no matrices k is 0, so any row at all throws here.
    for (std::size_t i = 0; i < n; ++i)
        if (index[i] < 0 || static_cast<std::size_t>(index[i]) >= k)
            throw std::out_of_range("rotate_states: index[" + std::to_string(i) + "] = " + std::to_string(index[i]) +
                                    " is outside [0, " + std::to_string(k) + ")");
    for_blocks(n, rotate_ns, [&](std::size_t begin, std::size_t end) {
        // Row i writes its own three values in each output, so blocks share no written element and
        // need no lock.
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t e = static_cast<std::size_t>(index[i]);
            rotate_state(matrices.data() + 9 * e, omegas.data() + 3 * e, r.data() + 3 * i, v.data() + 3 * i,
                         r_out.data() + 3 * i, v_out.data() + 3 * i);
        }
    });
}

}  // namespace astrovelkin::core
