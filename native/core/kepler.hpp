// Kepler's equation for every conic, in both directions, to machine precision.
//
//   ellipse    (0 <= e < 1):  M = E - e sin E        E: eccentric anomaly
//   hyperbola  (e > 1):       M = e sinh H - H       H: hyperbolic anomaly
//   parabola   (e = 1):       M = D + D^3/3          D = tan(nu/2) (Barker)
//
// The "eccentric anomaly" of these functions is E, H or D according to the
// eccentricity, and the mean anomaly is the left-hand side above (for the
// parabola it is normalised by the semilatus rectum, not by a semimajor axis,
// which is infinite there).
//
// Method. Near e = 1 and small anomalies E - e sin E is a difference of two
// almost equal numbers and loses every digit. Both directions evaluate the
// rewritten form
//     E - e sin E   = (1 - e) sin E    + (E - sin E)
//     e sinh H - H  = (e - 1) sinh H   + (sinh H - H)
// where 1 - e (e - 1) is exact for e in [0.5, 2] and E - sin E, sinh H - H
// come from their Taylor series for |x| < 1: both terms are non-negative, so
// nothing cancels. The form is continuous in e through the whole
// near-parabolic range (no switch to Barker's equation on a threshold);
// e == 1 exactly uses Barker's equation, solved in closed form without
// cancellation and polished by one Newton step.
//
// The elliptic and hyperbolic equations are solved by Newton's method on
// the reduced anomaly (|M| <= pi for the ellipse, by symmetry M >= 0). The
// function is increasing and convex there, so from any start above the root
// the iterates decrease monotonically to it, and a start below it jumps
// above it in one step: the iteration cannot diverge, and it stops when the
// iterate stops moving (at most 50 steps as a backstop; measured at most 7,
// typically 3 to 4). Starts: the root of the cubic (1 - e) x + x^3/6 = M
// (exact in the near-parabolic limit), bounded by simple brackets of the
// root. For |M| > 1e6 e the hyperbolic root is the fixed point of
// H = asinh((M + H) / e), which converges in two or three steps and never
// overflows (H <= 711 for every finite M).
//
// Accuracy, measured against 50-digit mpmath roots of the same double
// inputs (tests/core/kepler_test.cpp pins reference values, tests/test_coe.py
// sweeps e in [0, 0.999999999999] and [1.000000000001, 1e3] and M over 30
// decades): anomaly error within 2 ulp, residual of Kepler's equation within
// 4 ulp of M.
#pragma once

namespace astrovelkin::core {

// x reduced to [-pi, pi]: r with x - r a multiple of 2 pi (for |x| < 2^50
// accurate to 1 ulp of r by a three-part 2 pi; beyond, through the exact
// argument reduction of the C library's sin and cos). NaN and inf give NaN.
double reduce_angle(double x);

// An angle y_reduced computed from x_reduced = reduce_angle(x), moved by the
// same multiple of 2 pi that separates x from x_reduced (exact when no
// reduction was made): anomaly conversions keep the revolutions.
double keep_revolutions(double x, double x_reduced, double y_reduced);

// Mean anomaly [rad] from the eccentric anomaly eca [rad] (E, H or D as
// above) and the eccentricity ecc >= 0. Elliptic anomalies keep their
// revolutions (E = 2 pi k + E0 gives M = 2 pi k + M(E0)). NaN in, NaN out;
// throws std::invalid_argument for a negative or infinite ecc, and for an
// infinite eca of an ellipse (a hyperbola or parabola gives +-inf).
double mea_from_eca(double eca, double ecc);

// Eccentric anomaly [rad] (E, H or D as above) solving Kepler's equation for
// the mean anomaly mea [rad] and the eccentricity ecc >= 0. Elliptic
// anomalies keep their revolutions (E - M is in [-ecc, ecc]); any finite mea
// is accepted, also for hyperbolas (|H| <= 711). NaN in, NaN out; throws
// std::invalid_argument for a negative or infinite ecc, and for an infinite
// mea of an ellipse (a hyperbola or parabola gives +-inf).
double eca_from_mea(double mea, double ecc);

}  // namespace astrovelkin::core
