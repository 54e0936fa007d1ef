// Frame-rotation kernel of astrovelkin.frames. The Python side
// (frames/_transforms.py) evaluates the rotation models once per distinct
// epoch, checks the caller's arrays and allocates the outputs.
#include "core/earth_orientation.hpp"
#include "core/rotations.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>

#include <optional>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {

// The aliases put part of the argument check into the types: -1 leaves the number of rows open,
// while the trailing 3 or 3 x 3 must match or the call is refused before the function body runs.
void register_rotation_kernels(nb::module_ &m) {
    using Matrices = nb::ndarray<const double, nb::shape<-1, 3, 3>, nb::c_contig, nb::device::cpu>;
    using Rows3In = nb::ndarray<const double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
    using Rows3Out = nb::ndarray<double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
    using Index = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
    // The index lets many rows share one rotation: with [0, 0, 1] the first two states use matrix
    // 0 and the third uses matrix 1. The outputs are noconvert, since results written to a
    // converted copy would be lost.
    m.def(
        "rotate_states",
        [](Matrices matrices, Rows3In omegas, Index index, Rows3In r, Rows3In v, Rows3Out r_out, Rows3Out v_out) {
            // The ndarray handles keep the buffers alive; the loop touches no
            // Python object, so the interpreter lock is released.
            nb::gil_scoped_release release;
            // Every array goes over as a flat span whose length carries the row count: 5 states
            // are 15 doubles, 2 matrices are 18.
            core::rotate_states({matrices.data(), matrices.size()}, {omegas.data(), omegas.size()},
                                {index.data(), index.size()}, {r.data(), r.size()}, {v.data(), v.size()},
                                {r_out.data(), r_out.size()}, {v_out.data(), v_out.size()});
        },
        "matrices"_a, "omegas"_a, "index"_a, "r"_a, "v"_a, "r_out"_a.noconvert(), "v_out"_a.noconvert(),
        "Writes r_out = M r and v_out = M v + w x r_out for every row, with M =\n"
        "matrices[index[i]] (K x 3 x 3) and w = omegas[index[i]] (K x 3, rad/s).");

    // Earth-orientation series (frames/earth_orientation.py).
    using Table = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
    using Values = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
    using Out2 = nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
    using Out1 = nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
    m.def(
        "interpolate_daily",
        [](Table table, double first_mjd, int points, Values mjd, Out2 out, std::optional<Out2> rates, bool by_column) {
            // The layout flag swaps the two extents. For a table of 100 days by 2 columns and 5
            // epochs, out is 5 x 2, or 2 x 5 by column.
            const std::size_t rows = by_column ? table.shape(1) : mjd.shape(0);
            const std::size_t cols = by_column ? mjd.shape(0) : table.shape(1);
            // Comparing the total size would not be enough: 5 x 2 and 2 x 5 both hold 10 values,
            // and the core sees just the flat span and the flag, so a transposed array would be
            // filled in the wrong order.
            if (out.ndim() != 2 || out.shape(0) != rows || out.shape(1) != cols)
                throw nb::value_error(
                    "interpolate_daily: out must have shape (K, columns of table), or the "
                    "transpose by column");
            // The rates use the same layout flag as out and therefore need the same two extents,
            // not merely as many elements.
            if (rates && (rates->shape(0) != out.shape(0) || rates->shape(1) != out.shape(1)))
                throw nb::value_error("interpolate_daily: rates must have the shape of out");
            // Stays empty when no rates are wanted; the optional may be dereferenced only after
            // the test.
            std::span<double> rate_values;
            if (rates) rate_values = {rates->data(), rates->size()};
            nb::gil_scoped_release release;
            // The column count is passed separately because the flat table no longer shows it. The
            // returned count is a plain C++ value; it becomes a Python object only after the
            // function has ended and the lock is held again.
            return core::interpolate_daily({table.data(), table.size()}, table.shape(1), first_mjd, points,
                                           {mjd.data(), mjd.size()}, {out.data(), out.size()}, rate_values, by_column);
        },
        "table"_a, "first_mjd"_a, "points"_a, "mjd"_a, "out"_a.noconvert(), "rates"_a.noconvert() = nb::none(),
        "by_column"_a = false,
        "Writes into out (K x C) the columns of the daily table (M x C, row d at\n"
        "MJD first_mjd + d) interpolated at the K MJDs by Lagrange on `points`\n"
        "(2 or 4) rows; returns how many MJDs lie outside the table (held at the\n"
        "nearest row). rates, if given (as out), receives their derivatives per day;\n"
        "by_column lays both out as C x K.");
    // The corrections are added in place, so the three arrays must hold their starting values
    // beforehand, and a second call with the same arguments adds them again. With noconvert an
    // array of another type or layout is refused; otherwise the sums would end up in a temporary
    // copy.
    m.def(
        "add_tidal_corrections",
        [](Values t_tt, Values gmst, unsigned terms, Out1 dx, Out1 dy, Out1 dut1) {
            // The spans below refer to memory owned by the argument handles, which outlive this
            // scope, and no Python object is touched until it ends.
            nb::gil_scoped_release release;
            core::add_tidal_corrections({t_tt.data(), t_tt.size()}, {gmst.data(), gmst.size()}, terms,
                                        {dx.data(), dx.size()}, {dy.data(), dy.size()}, {dut1.data(), dut1.size()});
        },
        "t_tt"_a, "gmst"_a, "terms"_a, "dx"_a.noconvert(), "dy"_a.noconvert(), "dut1"_a.noconvert(),
        "Adds the sub-daily tidal corrections (terms: 1 ocean tides, 2 libration)\n"
        "at TT Julian centuries t_tt and GMST [rad] to dx, dy [rad] and dut1 [s].");
}

}  // namespace astrovelkin::siblings
