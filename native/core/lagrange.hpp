// The Lagrange basis on equally spaced nodes: with its derivative, the one
// routine behind the daily Earth-orientation interpolation
// (core/earth_orientation.cpp) and the grids of the frame tree
// (core/frames.cpp); values alone for the node tables of the propagator
// (core/propagation.cpp).
#pragma once

#include <array>
#include <cstddef>

namespace astrovelkin::core {

constexpr std::size_t kMaxLagrangeNodes = 8;

namespace detail {
using LagrangeTable = std::array<std::array<double, kMaxLagrangeNodes>, kMaxLagrangeNodes>;
// prod_{i != j} (j - i) for the nodes 0 ... n - 1, row n - 1 (whole numbers,
// exact in a double).
constexpr LagrangeTable lagrange_denominators() {
    LagrangeTable out{};
    for (std::size_t n = 1; n <= kMaxLagrangeNodes; ++n)
        for (std::size_t j = 0; j < n; ++j) {
            double den = 1.0;
            for (std::size_t i = 0; i < n; ++i)
                if (i != j) den *= static_cast<double>(j) - static_cast<double>(i);
            out[n - 1][j] = den;
        }
    return out;
}
constexpr LagrangeTable lagrange_reciprocals() {
    LagrangeTable out = lagrange_denominators();
    for (auto &row : out)
        for (double &x : row) x = x != 0 ? 1.0 / x : 0.0;
    return out;
}
inline constexpr auto kLagrangeDenominators = lagrange_denominators();
inline constexpr auto kLagrangeReciprocals = lagrange_reciprocals();
}  // namespace detail

// The n (1 <= n <= 8) basis polynomials on the nodes 0, 1, ..., n - 1 at v
// into w, their derivatives [per node step] into dw: the interpolant of
// y_0 ... y_{n-1} is sum w[j] y[j], its derivative sum dw[j] y[j]. Each
// product of the other factors is built with its derivative by the product
// rule, one factor at a time (no division).
inline void lagrange_basis(std::size_t n, double v, double *w, double *dw) {
    double d[kMaxLagrangeNodes] = {};
    for (std::size_t i = 0; i < n; ++i) d[i] = v - static_cast<double>(i);
    for (std::size_t j = 0; j < n; ++j) {
        double p = 1.0, dp = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == j) continue;
            dp = dp * d[i] + p;
            p *= d[i];
        }
        w[j] = p * detail::kLagrangeReciprocals[n - 1][j];
        dw[j] = dp * detail::kLagrangeReciprocals[n - 1][j];
    }
}

// The n (1 <= n <= 8) basis polynomials on the nodes 0, 1, ..., n - 1 at v
// into w, without derivatives: the product of the other factors of each is
// that of the factors before it times that of the factors after it (prefix
// and suffix products, 3n multiplications), divided once.
inline void lagrange_weights(std::size_t n, double v, double *w) {
    double left[kMaxLagrangeNodes] = {}, right[kMaxLagrangeNodes] = {};
    left[0] = 1.0;
    for (std::size_t i = 1; i < n; ++i) left[i] = left[i - 1] * (v - static_cast<double>(i - 1));
    right[n - 1] = 1.0;
    for (std::size_t i = n - 1; i-- > 0;) right[i] = right[i + 1] * (v - static_cast<double>(i + 1));
    for (std::size_t j = 0; j < n; ++j) w[j] = left[j] * right[j] / detail::kLagrangeDenominators[n - 1][j];
}

}  // namespace astrovelkin::core
