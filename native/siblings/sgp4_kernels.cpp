// SGP4/SDP4 kernel of astrovelkin._platform, called by astrovelkin.sgp4.
// The Python side reads the element sets, converts the epochs to int64 UTC
// nanoseconds and allocates the results; this function runs the loop
// (std::invalid_argument -> ValueError).
#include "core/sgp4.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <span>
#include <stdexcept>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Times = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Elements = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using States = nb::ndarray<double, nb::ndim<3>, nb::c_contig, nb::device::cpu>;
using Status = nb::ndarray<std::int8_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

template <class T, class A>
std::span<T> view(A &a) {
    return {a.data(), a.size()};
}

}  // namespace

void register_sgp4_kernels(nb::module_ &m) {
    m.def(
        "_sgp4_propagate",
        [](Elements elements, Times epoch, Times time, int gravity, int mode, States r, States v, Status status) {
            if (gravity < 0 || gravity > 2) throw std::invalid_argument("gravity: expected 0, 1 or 2");
            if (mode < 0 || mode > 1) throw std::invalid_argument("mode: expected 0 or 1");
            if (elements.shape(1) != core::sgp4::mean_element_fields)
                throw std::invalid_argument("elements: expected 8 columns");
            // The loop reads and writes only the arrays' memory, which the
            // argument casters keep alive: safe without the GIL.
            nb::gil_scoped_release release;
            core::sgp4::propagate_catalogue(view<const double>(elements), view<const std::int64_t>(epoch),
                                            view<const std::int64_t>(time), core::sgp4::Gravity(gravity),
                                            core::sgp4::Mode(mode), view<double>(r), view<double>(v),
                                            view<std::int8_t>(status));
        },
        "elements"_a, "epoch"_a, "time"_a, "gravity"_a, "mode"_a, "r"_a.noconvert(), "v"_a.noconvert(),
        "status"_a.noconvert(),
        "Fills `r` [m], `v` [m/s] (n x m x 3, TEME) and `status` (n x m int8)\n"
        "with the SGP4/SDP4 states of the n element sets `elements` (n x 8:\n"
        "epoch [days since 1949-12-31 UTC], bstar, ecc, inc, raan, argp, mea\n"
        "[rad], Kozai mean motion [rad/min]) whose epochs are `epoch` (n int64\n"
        "UTC ns) at the m epochs `time` (int64 UTC ns). gravity: 0 WGS72,\n"
        "1 WGS72 with the old xke, 2 WGS84; mode: 0 improved, 1 AFSPC.");
}

}  // namespace astrovelkin::siblings
