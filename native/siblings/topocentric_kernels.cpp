// Azimuth, elevation and range kernels of astrovelkin.stations. The Python
// side (stations/_station.py) checks and converts the caller's arrays and
// allocates the output; this function only runs the loop.
#include "core/topocentric.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Rows12In = nb::ndarray<const double, nb::shape<-1, 12>, nb::c_contig, nb::device::cpu>;
using StridedRows3In = nb::ndarray<const double, nb::shape<-1, 3>, nb::device::cpu>;
using Out3 = nb::ndarray<double, nb::shape<-1, -1, 6>, nb::c_contig, nb::device::cpu>;

core::StridedRows3 rows_of(const StridedRows3In &x) {
    return {x.data(), static_cast<std::ptrdiff_t>(x.stride(0)), static_cast<std::ptrdiff_t>(x.stride(1)), x.shape(0)};
}

}  // namespace

void register_topocentric_kernels(nb::module_ &m) {
    m.def(
        "aer_from_earth_fixed",
        [](Rows12In stations, StridedRows3In r, StridedRows3In v, bool light_time, double earth_rate, Out3 out) {
            if (out.shape(0) != stations.shape(0) || out.shape(1) != r.shape(0))
                throw nb::value_error("aer_from_earth_fixed: out must have the shape (stations, states, 6)");
            const std::vector<core::Station> sites =
                core::stations_from_rows({stations.data(), 12 * stations.shape(0)});
            const core::LightTime light{light_time, earth_rate};
            // The arrays are kept alive by the ndarray handles and the loop
            // touches no Python object, so the interpreter lock is released.
            nb::gil_scoped_release release;
            core::aer_from_earth_fixed(sites, rows_of(r), rows_of(v), light, {out.data(), out.size()});
        },
        "stations"_a, "r"_a, "v"_a, "light_time"_a, "earth_rate"_a, "out"_a.noconvert(),
        "Fills `out` (stations x N x 6: az, el, range, az_rate, el_rate, range_rate) for the\n"
        "stations (M x 12: Earth-fixed position, east, north and up unit vectors) and the\n"
        "Earth-fixed positions `r` [m] and velocities `v` [m/s] (N x 3, any strides).");
}

}  // namespace astrovelkin::siblings
