// Topocentric geometry of Earth-fixed states seen from ground stations:
// azimuth, elevation, range and their rates. SI units (m, m/s, rad, rad/s).
//
// Conventions
//   A station is its Earth-fixed position and the rows of its east-north-up
//   rotation (east, north, up: unit vectors in the Earth-fixed frame, up
//   the ellipsoid normal). With d = r - r_station in east-north-up
//   coordinates (e, n, u) and h = hypot(e, n):
//     az = atan2(e, n) in [0, 2 pi) (from north towards east),
//     el = atan2(u, h) in [-pi/2, pi/2] (above the tangent plane),
//     range = |d|.
//   Rates are the exact time derivatives for a station fixed in the frame:
//     range_rate = (d . v) / range,
//     az_rate = (n v_e - e v_n) / h^2,
//     el_rate = (v_u h^2 - u (e v_e + n v_n)) / (h range^2).
//   At the zenith or nadir (h = 0) the azimuth is 0 and az_rate and el_rate
//   are 0 (both are undefined there); at the station itself (range = 0)
//   every output is 0. A NaN in a state gives NaN in its outputs.
//
// Light time (optional)
//   The satellite is seen where it was at t - tau, tau = range / c, with the
//   station at t. The retarded position is r - tau u, where u is the
//   satellite's inertial velocity in Earth-fixed axes, v + omega x r with
//   omega = (0, 0, earth_rate): a first-order step whose neglected
//   acceleration term is below 0.1 mm for a LEO satellite; tau is iterated
//   twice (converged to well under a nanosecond). The rates are those of the
//   retarded geometry with the same velocity.
//
// Cost: about 25 ns per (state, station) on one core (the angles by the
// vectorised atan2 of core/vector_math.hpp, on chunks of 64 states); the
// samples are split over the thread pool (core/parallel.hpp), identical bit
// for bit for any thread count and to the scalar form aer_one.
#pragma once

#include "core/strided.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace astrovelkin::core {

// One station: Earth-fixed position [m] and its east, north and up unit
// vectors (Earth-fixed components).
struct Station {
    double r[3];
    double east[3], north[3], up[3];
};

// Stations from rows of 12 values each: r [m], then the east, north and up
// unit vectors, all in the Earth-fixed frame (the layout the Python side
// hands over).
std::vector<Station> stations_from_rows(std::span<const double> rows);

struct LightTime {
    bool on = false;
    double earth_rate = 0.0;  // [rad/s] about the frame's z axis
};

// Fills out[(s * n + i) * 6 + k], k = az, el, range, az_rate, el_rate,
// range_rate, for station s and state i of the Earth-fixed positions `r` [m]
// and velocities `v` [m/s]. `out` must hold stations.size() * r.n * 6 values
// and `v.n` must equal `r.n` (std::invalid_argument otherwise).
void aer_from_earth_fixed(std::span<const Station> stations, StridedRows3 r, StridedRows3 v, LightTime light,
                          std::span<double> out);

// The line of sight d (light time applied as above) and the velocity, in
// east-north-up components: the first step of aer_one.
struct LocalView {
    double e, n, u, ve, vn, vu;
};
LocalView local_view(const Station &station, const double r[3], const double v[3], LightTime light);

// el_rate of a local view, the same bits as aer_one gives (no angle needed).
double elevation_rate(const LocalView &l);

// The same for one state (the scalar form of the loop).
void aer_one(const Station &station, const double r[3], const double v[3], LightTime light, double out[6]);

}  // namespace astrovelkin::core
