#include "geodetic/geostate_ephemeris.hpp"

#include "framework/outside.hpp"
#include "geodetic/rates.hpp"
#include "support/checks.hpp"

#include <cmath>
#include <numbers>

namespace astrovelkin::ephemeris {

namespace {
constexpr double pi = std::numbers::pi;

// The longitudes without their jumps at +-pi, for the rate spline: each
// sample moved by the whole turns that make every step the shorter way
// round (a NaN step adds none). A fresh array of n values.
nb::object unwrapped_longitude(const Series &lon, Py_ssize_t n) {
    FreshArray out = fresh_array(n);
    double turns = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (i > 0) {
            const double step = std::nearbyint((lon[i - 1] - lon[i]) / (2 * pi));
            if (!std::isnan(step)) turns += step;
        }
        out.data[i] = lon[i] + 2 * pi * turns;
    }
    return std::move(out.array);
}
}  // namespace

void check_ellipsoid(nb::handle ell) { check_arg_type(ell, outside().Ellipsoid, "ell"); }

GeoStateEphemeris build_geostate(const GeoStateArgs &a) {
    GeoStateEphemeris e;
    e.frame = resolve_frame(a.frame);
    e.epoch = make_time(a.epoch);
    e.ell = nb::borrow(a.ell);
    const Py_ssize_t n = e.size();
    e.mass = make_mass(a.mass, n);

    e.lon = Series::of(full_or_reshaped(a.lon, n, "lon", "rad"));
    e.lat = Series::of(full_or_reshaped(a.lat, n, "lat", "rad"));
    e.alt = Series::of(full_or_reshaped(a.alt, n, "alt", "m"));
    check_angle_range(e.lat.data(), n, "lat", -pi / 2, pi / 2, "[-pi/2, pi/2]");

    // The sample times are shared by the three estimations and computed
    // only when one of them runs.
    nb::object t;
    // The longitude's spline runs through its unwrapped samples.
    auto rate = [&](nb::handle given, nb::object samples, const char *name, const char *unit) {
        if (!given.is_none()) return Series::of(full_or_reshaped(given, n, name, unit));
        if (n > 1 && !t.is_valid()) t = sample_times(e.epoch);
        return Series::of(estimate_rate(t, samples, n));
    };
    e.lon_dot = rate(a.lon_dot, a.lon_dot.is_none() ? unwrapped_longitude(e.lon, n) : nb::none(), "lon_dot", "rad/s");
    e.lat_dot = rate(a.lat_dot, e.lat.array(), "lat_dot", "rad/s");
    e.alt_dot = rate(a.alt_dot, e.alt.array(), "alt_dot", "m/s");
    return e;
}

nb::object new_geostate(const GeoStateArgs &a) {
    check_ellipsoid(a.ell);
    return make_instance(types().GeoStateEphemeris, build_geostate(a));
}

}  // namespace astrovelkin::ephemeris
