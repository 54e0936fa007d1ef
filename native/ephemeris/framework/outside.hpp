// What the ephemeris module takes from the sibling modules and libraries,
// resolved once at import and kept privately (not bound in the module
// namespace). Names that the module namespace binds (numpy, numbers,
// COE_dt, sv_from_coe, ...) are looked up there at each use with module_attr().
#pragma once
#include "support/nb.hpp"
#include "support/numpy.hpp"

namespace astrovelkin::ephemeris {
// The module is written on the helpers of the support layer.
using namespace astrovelkin::support;
}  // namespace astrovelkin::ephemeris

namespace astrovelkin::ephemeris {

struct Outside {
    // astrovelkin.time.time, .mathtools.ellipsoid.ellipsoid, .frames.frames,
    // .bodies.bodies, .state.state -- in the order of import.
    nb::object Time, Ellipsoid, Frame, Earth;
    nb::object StateVector, COE, GeoState;
    nb::object WGS84, GCRF, ITRF;

    // Import-time defaults (Earth.GM and Earth.Re as read, and as doubles).
    nb::object Earth_GM, Earth_Re;
    double GM_default = 0, Re_default = 0;
    nb::object nan;  // the float NaN default of `mass`

    nb::handle module;  // the ephemeris module itself

    // The namespace names with a native fast path, as bound at import.
    nb::dict own_attrs;
};

// The resolved items; valid after load_outside().
Outside &outside();

// Step 3 of the import: resolves the items of the sibling modules.
void load_outside(nb::module_ &m);
// Step 4: binds the Python-level imports of the module namespace (numbers,
// numpy, COE_dt, sv_from_coe, ...), read there at each use by module_attr().
void bind_namespace(nb::module_ &m);
// Step 4 (part): binds the import-time defaults.
void load_defaults();

// A name of the module namespace, looked up at each call (so that a
// replacement made by the caller is honoured).
nb::object module_attr(const char *name);

// True while the module namespace still holds, under `name`, the object it
// bound at import (one of the conversions of astrovelkin.state.coe, or
// COE_dt): then a native fast path may run the same C++ loop directly; a
// caller's replacement is called instead.
bool module_attr_is_own(const char *name);

}  // namespace astrovelkin::ephemeris
