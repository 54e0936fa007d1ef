// Chebyshev-series kernel of astrovelkin.bodies: the Python side
// (bodies/_ephemeris.py) maps the segments of the ephemeris file (through
// jplephem), checks the epochs and allocates the outputs; this function
// only runs the loop.
#include "core/chebyshev.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/vector.h>

#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Values = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Rows3Out = nb::ndarray<double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;

}  // namespace

void register_chebyshev_kernels(nb::module_ &m) {
    m.def(
        "add_chebyshev_states",
        [](std::vector<Values> records, std::vector<double> params, Values jd1, Values jd2, Rows3Out r, Rows3Out v) {
            // params: (record_size, init, intlen, sign) for each segment.
            if (params.size() != 4 * records.size())
                throw nb::value_error("add_chebyshev_states: params must hold 4 values per segment");
            std::vector<core::ChebyshevSegment> segments;
            for (std::size_t k = 0; k < records.size(); ++k) {
                const double size = params[4 * k];
                if (!(size >= 5 && size == static_cast<double>(static_cast<std::size_t>(size))) ||
                    records[k].size() % static_cast<std::size_t>(size) != 0)
                    throw nb::value_error("add_chebyshev_states: a segment's records do not match its record size");
                const std::size_t rsize = static_cast<std::size_t>(size);
                segments.push_back({records[k].data(), records[k].size() / rsize, rsize, params[4 * k + 1],
                                    params[4 * k + 2], params[4 * k + 3]});
            }
            // The arrays (and the mapped file behind the records) are kept
            // alive by the handles; the loop touches no Python object.
            nb::gil_scoped_release release;
            core::add_chebyshev_states(segments, {jd1.data(), jd1.size()}, {jd2.data(), jd2.size()},
                                       {r.data(), r.size()}, {v.data(), v.size()});
        },
        "records"_a, "params"_a, "jd1"_a, "jd2"_a, "r"_a.noconvert(), "v"_a.noconvert(),
        "Adds to `r` [km] and `v` [km/s] (N x 3) the signed states of the Chebyshev\n"
        "segments (`records`: each segment's records, flat; `params`: record size, init\n"
        "and intlen [s of TDB from J2000] and sign per segment) at the TDB dates jd1 + jd2.");
}

}  // namespace astrovelkin::siblings
