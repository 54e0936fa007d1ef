// Geodetic coordinates on an oblate ellipsoid of revolution: conversion of
// Cartesian positions and velocities (Earth-fixed, metres and metres per
// second) to geodetic longitude, latitude and altitude with their rates, and
// back. SI units throughout (m, m/s, rad, rad/s).
//
// Conventions
//   lon in [-pi, pi], lat in [-pi/2, pi/2], alt the signed distance from the
//   nearest point of the ellipsoid (positive outside, negative inside).
//   Polar axis (x = y = 0): lon = 0, lon_dot = 0; lat = +pi/2 for z >= 0 and
//     -pi/2 for z < 0; lat_dot is the rate along the meridian lon = 0, whose
//     north direction is -x at the north pole and +x at the south pole.
//   Centre (x = y = z = 0): the nearest points are the poles; the north pole
//     is returned (lon = 0, lat = +pi/2, alt = -b).
//   Equatorial plane inside the evolute (z = 0, x^2 + y^2 < (c^2/a)^2 with
//     c^2 = a^2 - b^2, within about 42.7 km of the axis for WGS84): the two
//     nearest points lie symmetrically off the equator; the northern one is
//     returned (lat > 0), also for |z| below about 1e-290 m, which counts
//     as 0. Everywhere else the nearest point is unique.
//   A NaN or an infinity in a position gives NaN in all outputs of that row.
//
// Method (inverse)
//   In the meridian half-plane (P, Z) = (hypot(x, y), |z|), the nearest
//   point of the ellipse is (a^2 P / (s + c^2), b^2 Z / s), where s > 0 is
//   the unique root of
//       F(s) = (a P / (s + c^2))^2 + (b Z / s)^2 - 1,
//   a strictly decreasing convex function of s (s = t + b^2 with t the
//   Lagrange multiplier of the nearest-point problem), bracketed by
//   max(b Z, H - c^2) <= s <= H with H = hypot(a P, b Z). Newton's method
//   from the first-order root H - c^2 (a P / H)^2 takes two steps from the
//   surface outwards and up to six near the centre; a geometric bisection
//   step takes over where Newton crawls (only within micrometres of the
//   evolute's cusp on the equator). The latitude follows from the normal at
//   the foot point, tan(lat) = Z (1 + c^2/s) / P, and the altitude is the
//   distance to the foot point. No formula subtracts quantities of the size
//   of the Earth's radius to obtain a small result, and the roundings of P
//   and of the differences to the foot point are carried in two-part sums,
//   so the accuracy holds from the centre to far beyond GEO.
//   Cost: the bulk forms run the same operations on blocks of points laid
//   out as structure of arrays, vectorised (AVX2 and FMA where the
//   processor has them, else SSE2) -- about 40 ns per state with its rates
//   on one core with AVX2, 70 ns with SSE2; the scalar forms about 120 ns.
//   Points the vector path does not take (the axis, the equatorial plane,
//   the neighbourhood of the centre, extreme magnitudes, NaN) go through
//   the scalar code; a point's result never depends on the path, its
//   position in the array or the thread count.
//   Reference for the nearest-point form: D. Eberly, Distance from a Point
//   to an Ellipse, an Ellipsoid, or a Hyperellipsoid, Geometric Tools (2013).
//
// Rates (exact Jacobian)
//   The partial derivatives of the position with respect to lon, lat and alt
//   are orthogonal: p * east, (M + alt) * north and up, with p = hypot(x, y)
//   and M the meridian radius of curvature. Hence
//       lon_dot = (v . east) / p,  lat_dot = (v . north) / (M + alt),
//       alt_dot = v . up.
//   The division by p (not by (N + alt) cos(lat)) keeps lon_dot exact within
//   micrometres of the polar axis. M + alt vanishes on the evolute of the
//   ellipse (and at the centre of a sphere): lat_dot is infinite or NaN there.
//
// Accuracy, measured against an independent high-precision evaluation of
//   the forward map (80-bit long double here, 40-digit arithmetic in the
//   Python tests): the point rebuilt exactly from the returned (lon, lat,
//   alt) lies within 1e-8 m of the input everywhere out to GEO distance,
//   poles and centre included (worst seen 9.6e-9 m at GEO). That is the
//   rounding of the results themselves: lon within half a unit in the last
//   place (9.4e-9 m at GEO for |lon| > 2), lat within one, alt within one
//   (3.7e-9 m at GEO). Beyond GEO the error stays within 4e-16 times the
//   distance. Valid for distances below 1e300 m.
#pragma once

#include "core/strided.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace astrovelkin::core {

using Vec3 = std::array<double, 3>;

// An oblate ellipsoid of revolution with its derived constants.
class Ellipsoid {
public:
    // a: equatorial radius [m], finite and > 0; f: flattening in [0, 1).
    // Throws std::invalid_argument otherwise.
    Ellipsoid(double a, double f);

    double a() const { return a_; }
    double f() const { return f_; }
    double b() const { return b_; }    // polar radius [m]
    double e2() const { return e2_; }  // first eccentricity squared
    double c2() const { return c2_; }  // a^2 - b^2 [m^2]

private:
    double a_, f_, b_, e2_, c2_;
};

struct Geodetic {
    double lon;  // [rad], in [-pi, pi]
    double lat;  // [rad], in [-pi/2, pi/2]
    double alt;  // [m]
};

struct GeodeticState {
    double lon, lat, alt;              // [rad, rad, m]
    double lon_dot, lat_dot, alt_dot;  // [rad/s, rad/s, m/s]
};
// The members of GeodeticState by name, in their order: the order of the six
// values of a state in the bulk forms below (checked at compile time against
// the fields the Python-facing layers declare).
inline constexpr std::array<const char *, 6> kGeodeticStateOrder = {"lon",     "lat",     "alt",
                                                                    "lon_dot", "lat_dot", "alt_dot"};

// Geodetic coordinates of the Earth-fixed position r [m].
Geodetic geodetic_from_position(const Ellipsoid &ell, const Vec3 &r);

// Geodetic coordinates and their rates from the Earth-fixed position r [m]
// and velocity v [m/s].
GeodeticState geodetic_state_from_state_vector(const Ellipsoid &ell, const Vec3 &r, const Vec3 &v);

// Position [m] and velocity [m/s] of a geodetic state. Angles are used as
// given: latitudes beyond +-pi/2 continue over the pole.
void state_vector_from_geodetic_state(const Ellipsoid &ell, const GeodeticState &g, Vec3 &r, Vec3 &v);

// Bulk forms over N rows. r, v: 3N values (row-major N x 3); states: 6N
// values in the field order lon, lat, alt, lon_dot, lat_dot, alt_dot.
// Throws std::invalid_argument when the sizes do not match.
void geodetic_states_from_state_vectors(const Ellipsoid &ell, std::span<const double> r, std::span<const double> v,
                                        std::span<double> states);
void state_vectors_from_geodetic_states(const Ellipsoid &ell, std::span<const double> states, std::span<double> r,
                                        std::span<double> v);
// geodetic_states_from_state_vectors reading r and v in place at any strides.
void geodetic_states_from_strided_rows(const Ellipsoid &ell, StridedRows3 r, StridedRows3 v, std::span<double> states);
// geodetic_states_from_state_vectors with the states written to six columns
// (lon, lat, alt, lon_dot, lat_dot, alt_dot) of N values each.
void geodetic_columns_from_state_vectors(const Ellipsoid &ell, std::span<const double> r, std::span<const double> v,
                                         const std::array<double *, 6> &columns);
// The same with the states as six columns (lon, lat, alt, lon_dot, lat_dot,
// alt_dot), n values each, read in place.
void state_vectors_from_geodetic_columns(const Ellipsoid &ell, const std::array<const double *, 6> &columns,
                                         std::size_t n, std::span<double> r, std::span<double> v);

}  // namespace astrovelkin::core
