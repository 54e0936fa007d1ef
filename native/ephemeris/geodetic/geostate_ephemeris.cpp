#include "geodetic/geostate_ephemeris.hpp"

#include "support/checks.hpp"
#include "geodetic/rates.hpp"
#include "framework/outside.hpp"

namespace astrovelkin::ephemeris {

void check_ellipsoid(nb::handle ell) { check_arg_type(ell, outside().Ellipsoid, "ell"); }

GeoStateEphemeris build_geostate(const GeoStateArgs &a) {
    GeoStateEphemeris e;
    e.frame = resolve_frame(a.frame);
    e.epoch = make_time(a.epoch);
    e.ell = nb::borrow(a.ell);
    const Py_ssize_t n = e.size();
    e.mass = make_mass(a.mass, n);

    e.lon = Series::of(full_or_reshaped(a.lon, n));
    e.lat = Series::of(full_or_reshaped(a.lat, n));
    e.alt = Series::of(full_or_reshaped(a.alt, n));

    // The sample times are shared by the three estimations and computed
    // only when one of them runs.
    nb::object t;
    auto rate = [&](nb::handle given, const Series &coordinate) {
        if (!given.is_none()) return Series::of(full_or_reshaped(given, n));
        if (n > 1 && !t.is_valid()) t = sample_times(e.epoch);
        return Series::of(estimate_rate(t, coordinate.array(), n));
    };
    e.lon_dot = rate(a.lon_dot, e.lon);
    e.lat_dot = rate(a.lat_dot, e.lat);
    e.alt_dot = rate(a.alt_dot, e.alt);
    return e;
}

nb::object new_geostate(const GeoStateArgs &a) {
    check_ellipsoid(a.ell);
    return make_instance(types().GeoStateEphemeris, build_geostate(a));
}

}  // namespace astrovelkin::ephemeris
