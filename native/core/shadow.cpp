#include "core/shadow.hpp"

#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

double hidden_fraction(double a, double b, double c) {
    if (c >= a + b) return 0.0;              // apart
    if (c <= b - a) return 1.0;              // the Sun's disc inside the body's: umbra
    if (c <= a - b) return b * b / (a * a);  // the body's disc inside the Sun's: annular
    // Lens: the chord lies at x from the Sun's centre along the line of the
    // centres, at half-height yy; the area is the two circular segments.
    const double x = (c * c + a * a - b * b) / (2 * c), yy = std::sqrt(std::max(0.0, a * a - x * x));
    const double area = a * a * std::acos(std::clamp(x / a, -1.0, 1.0)) +
                        b * b * std::acos(std::clamp((c - x) / b, -1.0, 1.0)) - c * yy;
    return std::clamp(area / (std::numbers::pi * a * a), 0.0, 1.0);
}

void hidden_fractions(std::span<const double> a, std::span<const double> b, std::span<const double> c,
                      std::span<double> out) {
    if (b.size() != a.size() || c.size() != a.size() || out.size() != a.size())
        throw std::invalid_argument("hidden_fractions: a, b, c and out must have the same size");
    constexpr double kCostNs = 60;  // two arc cosines and a square root, at most
    for_blocks(a.size(), kCostNs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = hidden_fraction(a[i], b[i], c[i]);
    });
}

}  // namespace astrovelkin::core
