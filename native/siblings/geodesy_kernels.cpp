// Geodetic conversion kernels of astrovelkin.mathtools.ellipsoid. The Python
// side (mathtools/ellipsoid/_geodesy.py) checks and converts the caller's
// arrays and allocates the outputs; these functions only run the loops.
#include "core/geodesy.hpp"
#include "support/fields.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cmath>
#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Rows6In = nb::ndarray<const double, nb::shape<-1, 6>, nb::c_contig, nb::device::cpu>;
using Rows3Out = nb::ndarray<double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
// Positions or velocities of any strides (the halves of an N x 6 array).
using StridedRows3In = nb::ndarray<const double, nb::shape<-1, 3>, nb::device::cpu>;

core::StridedRows3 rows_of(const StridedRows3In &x) {
    return {x.data(), static_cast<std::ptrdiff_t>(x.stride(0)), static_cast<std::ptrdiff_t>(x.stride(1)), x.shape(0)};
}
using Rows6Out = nb::ndarray<double, nb::shape<-1, 6>, nb::c_contig, nb::device::cpu>;

std::span<const double> span_of(const Rows6In &x) { return {x.data(), x.size()}; }
std::span<double> span_of(Rows3Out &x) { return {x.data(), x.size()}; }
std::span<double> span_of(Rows6Out &x) { return {x.data(), x.size()}; }

// Python's repr of a double (shortest round-trip form: -1e-07, 6378137.0).
std::string repr(double x) {
    char *text = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!text) throw nb::python_error();
    std::string out(text);
    PyMem_Free(text);
    return out;
}

// The ellipsoid of equatorial radius `a` and flattening `f`. Checked here
// first so that the ValueError shows the values as Python shows them (a
// fixed six-decimal form would print -1e-07 as -0.000000).
core::Ellipsoid ellipsoid(double a, double f) {
    if (!(std::isfinite(a) && a > 0))
        throw nb::value_error(("ellipsoid: a must be finite and positive, got " + repr(a)).c_str());
    if (!(f >= 0 && f < 1)) throw nb::value_error(("ellipsoid: f must be in [0, 1), got " + repr(f)).c_str());
    return core::Ellipsoid(a, f);
}

}  // namespace

// The declared geodetic fields (those of GeoState_dt) are the six values of
// a state in the core's bulk forms, which read GeoState_dt records as rows.
static_assert(support::same_names(support::kGeodeticFields, core::kGeodeticStateOrder),
              "the geodetic fields must come in the order of core::GeodeticState");

void register_geodesy_kernels(nb::module_ &m) {
    m.def(
        "geodetic_states_from_state_vectors",
        [](double a, double f, StridedRows3In r, StridedRows3In v, Rows6Out out) {
            const core::Ellipsoid ell = ellipsoid(a, f);
            // The arrays are kept alive by the ndarray handles; the loop
            // touches no Python object, so the interpreter lock is released.
            nb::gil_scoped_release release;
            core::geodetic_states_from_strided_rows(ell, rows_of(r), rows_of(v), span_of(out));
        },
        "a"_a, "f"_a, "r"_a, "v"_a, "out"_a.noconvert(),
        "Fills `out` (N x 6: lon, lat, alt, lon_dot, lat_dot, alt_dot) from the\n"
        "Earth-fixed positions `r` [m] and velocities `v` [m/s] (N x 3, any strides) on the\n"
        "ellipsoid of equatorial radius `a` [m] and flattening `f`.");
    m.def(
        "state_vectors_from_geodetic_states",
        [](double a, double f, Rows6In states, Rows3Out r, Rows3Out v) {
            const core::Ellipsoid ell = ellipsoid(a, f);
            nb::gil_scoped_release release;  // as above
            core::state_vectors_from_geodetic_states(ell, span_of(states), span_of(r), span_of(v));
        },
        "a"_a, "f"_a, "states"_a, "r"_a.noconvert(), "v"_a.noconvert(),
        "Fills `r` [m] and `v` [m/s] (N x 3) from the geodetic states `states`\n"
        "(N x 6, fields as above) on the ellipsoid (`a`, `f`).");
}

}  // namespace astrovelkin::siblings
