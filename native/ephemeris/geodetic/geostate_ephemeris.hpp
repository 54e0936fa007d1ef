// GeoStateEphemeris: geodetic longitude, latitude [rad] and altitude [m]
// above a reference ellipsoid, with their rates, one sample per epoch.
#pragma once
#include "framework/ephemeris.hpp"

namespace astrovelkin::ephemeris {

struct GeoStateEphemeris : Ephemeris {
    Series lon, lat, alt;              // rad, rad, m
    Series lon_dot, lat_dot, alt_dot;  // rad/s, rad/s, m/s
    nb::object ell = nb::none();       // the Ellipsoid

    int traverse(visitproc visit, void *arg) const {
        if (int e = Ephemeris::traverse(visit, arg)) return e;
        for (const Series *s : {&lon, &lat, &alt, &lon_dot, &lat_dot, &alt_dot})
            if (int e = s->traverse(visit, arg)) return e;
        Py_VISIT(ell.ptr());
        return 0;
    }
    void clear() {
        Ephemeris::clear();
        ell = nb::none();
    }
};

// The constructor's arguments, in the order of its signature.
struct GeoStateArgs {
    nb::handle epoch, lon, lat, alt, lon_dot, lat_dot, alt_dot, frame, ell, mass;
};

// Builds a validated geodetic ephemeris: frame resolved, Time built, `ell`
// stored (type-tested by the caller), masses expanded or copied and checked,
// coordinates expanded or copied and reshaped to N values of type double,
// then each rate expanded, copied or (when None) estimated from its stored
// coordinate.
GeoStateEphemeris build_geostate(const GeoStateArgs &a);

// TypeError "Argument 'ell' has incorrect type ..." unless `ell` is an
// Ellipsoid (subclasses accepted, None refused).
void check_ellipsoid(nb::handle ell);

// A new instance of exactly GeoStateEphemeris (what slices, selections,
// copies and conversions return), built as above; `ell` is type-tested here.
nb::object new_geostate(const GeoStateArgs &a);

}  // namespace astrovelkin::ephemeris
