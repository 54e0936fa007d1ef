/*
 * Turns constructor arguments into a filled ephemeris value and, on request, into a Python
 * instance. The epoch fixes the sample count n, the other series are brought to that length, and
 * omitted rates are derived from the coordinates already stored. build_geostate does not test the
 * type of ell, so its caller runs check_ellipsoid first, as new_geostate does.
 */
#include "geodetic/geostate_ephemeris.hpp"

#include "framework/outside.hpp"
#include "geodetic/rates.hpp"
#include "support/checks.hpp"

#include <numbers>

namespace astrovelkin::ephemeris {

namespace {
constexpr double pi = std::numbers::pi;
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
    // Tests the stored doubles, so a latitude given in degrees, such as 45, fails against pi/2,
    // about 1.5708.
    check_angle_range(e.lat.data(), n, "lat", -pi / 2, pi / 2, "[-pi/2, pi/2]");

    // The sample times are shared by the three estimations and computed
    // only when one of them runs.
    nb::object t;
    auto rate = [&](nb::handle given, const Series &coordinate, const char *name, const char *unit) {
        if (!given.is_none()) return Series::of(full_or_reshaped(given, n, name, unit));
        // With n <= 1, t stays a null object; estimate_rate returns zeros before touching it.
        if (n > 1 && !t.is_valid()) t = sample_times(e.epoch);
        return Series::of(estimate_rate(t, coordinate.array(), n));
    };
    e.lon_dot = rate(a.lon_dot, e.lon, "lon_dot", "rad/s");
    e.lat_dot = rate(a.lat_dot, e.lat, "lat_dot", "rad/s");
    e.alt_dot = rate(a.alt_dot, e.alt, "alt_dot", "m/s");
    return e;
}

nb::object new_geostate(const GeoStateArgs &a) {
    check_ellipsoid(a.ell);
    return make_instance(types().GeoStateEphemeris, build_geostate(a));
}

}  // namespace astrovelkin::ephemeris
