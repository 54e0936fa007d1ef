// Frame-rotation kernel of astrovelkin.frames. The Python side
// (frames/_transforms.py) evaluates the rotation models once per distinct
// epoch, checks the caller's arrays and allocates the outputs.
#include "core/rotations.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {

void register_rotation_kernels(nb::module_ &m) {
    using Matrices = nb::ndarray<const double, nb::shape<-1, 3, 3>, nb::c_contig, nb::device::cpu>;
    using Rows3In = nb::ndarray<const double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
    using Rows3Out = nb::ndarray<double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
    using Index = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
    m.def(
        "rotate_states",
        [](Matrices matrices, Rows3In omegas, Index index, Rows3In r, Rows3In v, Rows3Out r_out,
           Rows3Out v_out) {
            // The ndarray handles keep the buffers alive; the loop touches no
            // Python object, so the interpreter lock is released.
            nb::gil_scoped_release release;
            core::rotate_states({matrices.data(), matrices.size()}, {omegas.data(), omegas.size()},
                                {index.data(), index.size()}, {r.data(), r.size()}, {v.data(), v.size()},
                                {r_out.data(), r_out.size()}, {v_out.data(), v_out.size()});
        },
        "matrices"_a, "omegas"_a, "index"_a, "r"_a, "v"_a, "r_out"_a.noconvert(), "v_out"_a.noconvert(),
        "Writes r_out = M r and v_out = M v + w x r_out for every row, with M =\n"
        "matrices[index[i]] (K x 3 x 3) and w = omegas[index[i]] (K x 3, rad/s).");
}

}  // namespace astrovelkin::siblings
