#pragma once
// Conical shadows: the share of the Sun's disc that a body's disc hides, as
// seen from a point (used by the propagator's solar radiation pressure and
// by the eclipse series of astrovelkin.events).
#include <cstddef>
#include <span>

namespace astrovelkin::core {

// Share [0, 1] of a disc of angular radius a [rad] hidden by a disc of
// angular radius b [rad] whose centre lies at the angle c [rad] from the
// first one's: the area of their overlap (planar circles, exact to the square
// of the radii) over the first disc's area. 0 when the discs do not touch,
// 1 when the first lies inside the second, (b / a)^2 when the second lies
// inside the first (an annular eclipse). Expects a > 0, b >= 0, c >= 0.
double hidden_fraction(double a, double b, double c);

// hidden_fraction of the samples (a[i], b[i], c[i]) into out[i]; the four
// spans have the same size (std::invalid_argument otherwise).
void hidden_fractions(std::span<const double> a, std::span<const double> b, std::span<const double> c,
                      std::span<double> out);

}  // namespace astrovelkin::core
