// The shadow kernel of astrovelkin.events: the hidden share of the Sun's
// disc, computed by the same function as the propagator's conical shadow.
#include "core/shadow.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using In1 = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Out1 = nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

}  // namespace

void register_shadow_kernels(nb::module_ &m) {
    m.def(
        "hidden_fraction",
        [](In1 a, In1 b, In1 c, Out1 out) {
            if (b.size() != a.size() || c.size() != a.size() || out.size() != a.size())
                throw nb::value_error("hidden_fraction: a, b, c and out must have the same length");
            // The arrays are kept alive by the ndarray handles and the loop
            // touches no Python object, so the interpreter lock is released.
            nb::gil_scoped_release release;
            core::hidden_fractions({a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()},
                                   {out.data(), out.size()});
        },
        "a"_a, "b"_a, "c"_a, "out"_a.noconvert(),
        "Fills `out` with the share [0, 1] of discs of angular radii `a` [rad] hidden by\n"
        "discs of angular radii `b` [rad] whose centres lie at the angles `c` [rad] from\n"
        "theirs (1-D arrays of one length; `out` float64, C-contiguous).");
}

}  // namespace astrovelkin::siblings
