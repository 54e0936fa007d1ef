// astrovelkin._platform: the native half of the sibling modules. The Python
// modules (utils.representable, state.coe, frames, mathtools.ellipsoid)
// re-export what they need from here; each area registers itself.
//
// Names: a kernel is named for what it computes (rotate_states,
// interpolate_lagrange); it takes a leading `_` only where a public function
// of the package has that name and stands in front of it (_coe_from_sv
// behind astrovelkin.state.coe.coe_from_sv). The scalar element kernels
// carry the `c_` of the names astrovelkin.state.coe publishes them under.
// The module's controls (threads, build facts) are private: `_`.
#include "support/fields.hpp"

#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>

namespace nb = nanobind;

namespace astrovelkin::siblings {
void register_representable(nb::module_ &m);          // representable.cpp
void register_element_kernels(nb::module_ &m);        // element_kernels.cpp
void register_geodesy_kernels(nb::module_ &m);        // geodesy_kernels.cpp
void register_rotation_kernels(nb::module_ &m);       // rotation_kernels.cpp
void register_frame_kernels(nb::module_ &m);          // frame_kernels.cpp
void register_interpolation_kernels(nb::module_ &m);  // interpolation_kernels.cpp
void register_threads(nb::module_ &m);                // threads.cpp
void register_approach_kernels(nb::module_ &m);       // approach_kernels.cpp
void register_propagation_kernels(nb::module_ &m);    // propagation_kernels.cpp
void register_sgp4_kernels(nb::module_ &m);           // sgp4_kernels.cpp
void register_topocentric_kernels(nb::module_ &m);    // topocentric_kernels.cpp
void register_chebyshev_kernels(nb::module_ &m);      // chebyshev_kernels.cpp
void register_pass_kernels(nb::module_ &m);           // pass_kernels.cpp
void register_shadow_kernels(nb::module_ &m);         // shadow_kernels.cpp
}  // namespace astrovelkin::siblings

using namespace astrovelkin::siblings;

namespace {
template <std::size_t N>
nb::tuple names(const std::array<const char *, N> &list) {
    nb::list out;
    for (const char *name : list) out.append(name);
    return nb::tuple(out);
}
}  // namespace

NB_MODULE(_platform, m) {
    m.doc() = "Native kernels of the astrovelkin sibling modules";
    // The declared order of the fields and the slots of the records
    // (support/fields.hpp), read by astrovelkin.datamodel and .state.state.
    m.attr("_element_fields") = names(astrovelkin::support::kElementFields);
    m.attr("_geodetic_fields") = names(astrovelkin::support::kGeodeticFields);
    nb::dict slots;
    slots["State"] = names(astrovelkin::support::kStateSlots);
    slots["StateVector"] = names(astrovelkin::support::kStateVectorSlots);
    slots["COE"] = names(astrovelkin::support::kCOESlots);
    slots["GeoState"] = names(astrovelkin::support::kGeoStateSlots);
    m.attr("_record_slots") = slots;
    register_representable(m);
    register_element_kernels(m);
    register_geodesy_kernels(m);
    register_rotation_kernels(m);
    register_frame_kernels(m);
    register_interpolation_kernels(m);
    register_threads(m);
    register_approach_kernels(m);
    register_propagation_kernels(m);
    register_sgp4_kernels(m);
    register_topocentric_kernels(m);
    register_chebyshev_kernels(m);
    register_pass_kernels(m);
    register_shadow_kernels(m);
}
