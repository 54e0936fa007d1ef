// Frame-tree kernels of astrovelkin.frames. The Python side
// (frames/_transforms.py) chooses the chain of steps, evaluates the
// Earth-orientation model and allocates the outputs; these functions run the
// loops with the interpreter lock released.
#include "core/constants.hpp"
#include "core/frames.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Values = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Nodes = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Table = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Out2 = nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Matrices = nb::ndarray<double, nb::shape<-1, 3, 3>, nb::c_contig, nb::device::cpu>;
using Rows3In = nb::ndarray<const double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
using Rows3Out = nb::ndarray<double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;

// Borrows the array's memory without copying it, so the span is valid only while some handle to
// the array is held.
std::span<const double> span_of(const Values &x) { return {x.data(), x.size()}; }

// Describes the table to the core without copying it: the 2-D values are passed as one flat
// row-major span plus the number of columns, so 8 nodes by 3 columns give 24 values with node i
// starting at 3 * i. The row check keeps nodes and rows paired. The caller must hold both handles
// while the grid is in use.
core::NodeGrid grid_of(const Nodes &nodes, const Table &values, double per_day) {
    if (values.shape(0) != nodes.shape(0)) throw nb::value_error("grid: one row of values per node expected");
    return {{nodes.data(), nodes.size()}, {values.data(), values.size()}, values.shape(1), per_day};
}

// The per-epoch inputs, in the order of core::ChainInputs, and the grids.
struct Inputs {
    // Handles that keep alive the memory viewed by the spans of `in`.
    std::vector<Values> arrays;
    std::optional<std::pair<Nodes, Table>> g2006, g1980;  // held while the spans point into them
    // Views only, with no ownership; use it only while the enclosing struct lives.
    core::ChainInputs in;
};

// Turns the Python arguments into plain spans for the core loops. It casts Python objects and
// copies handles, so it must run while the interpreter lock is still held; the callers release the
// lock after it returns.
Inputs inputs_of(const std::vector<Values> &arrays, const nb::object &g2006, const nb::object &g1980, double per_day) {
    // The count must equal the length of the pointer table below, because the loop indexes both up
    // to 17.
    if (arrays.size() != 17) throw nb::value_error("chain: 17 input arrays expected");
    Inputs out{arrays, std::nullopt, std::nullopt, {}};
    // The order here is the contract with the Python side: arrays[0] becomes tt1, arrays[4]
    // ut1_rate, arrays[13] dpsi and arrays[16] deps_rate. All are spans of the same type, so
    // swapping two entries would compile and silently exchange the inputs.
    std::span<const double> *fields[] = {
        &out.in.tt1,     &out.in.tt2,  &out.in.ut1_1, &out.in.ut1_2,     &out.in.ut1_rate, &out.in.xp,
        &out.in.yp,      &out.in.dx,   &out.in.dy,    &out.in.xp_rate,   &out.in.yp_rate,  &out.in.dx_rate,
        &out.in.dy_rate, &out.in.dpsi, &out.in.deps,  &out.in.dpsi_rate, &out.in.deps_rate};
    for (std::size_t i = 0; i < 17; ++i) *fields[i] = span_of(out.arrays[i]);
    // None leaves the grid in its default state.
    if (!g2006.is_none()) {
        // The pair is stored in `out` before the grid is built from it, so that the handles
        // outlive this block; a local pair would drop its references at the closing brace while
        // the spans remained.
        out.g2006 = nb::cast<std::pair<Nodes, Table>>(g2006);
        out.in.iau2006 = grid_of(out.g2006->first, out.g2006->second, per_day);
    }
    if (!g1980.is_none()) {
        out.g1980 = nb::cast<std::pair<Nodes, Table>>(g1980);
        out.in.iau1980 = grid_of(out.g1980->first, out.g1980->second, per_day);
    }
    return out;
}

using Ns = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The inputs of the UTC chains: the epochs, the leap-second entries, the
// Earth-orientation model (None: constant values (dut1, xp, yp) given
// instead; else (table, first MJD, points, tides or None)) and the grids.
struct UtcInputs {
    Ns ns;
    Nodes leap_days;
    Values tai_utc;
    // Set only for the five-element model; keeps the table behind in.daily alive.
    std::optional<Table> daily;
    std::optional<std::pair<Nodes, Table>> tides, g2006, g1980;
    core::UtcChainInputs in;
};

// Fills `out` with a view of the grid and returns the handles behind it, which the caller must
// store for as long as `out` is used. For None it returns nullopt and leaves `out` untouched.
std::optional<std::pair<Nodes, Table>> grid_or_none(const nb::object &g, double per_day, core::NodeGrid &out) {
    if (g.is_none()) return std::nullopt;
    auto held = nb::cast<std::pair<Nodes, Table>>(g);
    out = grid_of(held.first, held.second, per_day);
    return held;
}

// The length of `model` picks the Earth-orientation source: 3 values are constants, 5 are a table
// with its description. As in inputs_of, the interpreter lock must be held.
UtcInputs utc_inputs_of(Ns ns, Nodes leap_days, Values tai_utc, const nb::tuple &model, const nb::object &g2006,
                        const nb::object &g1980, double per_day) {
    UtcInputs out{ns, leap_days, tai_utc, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    auto &in = out.in;
    // These spans are taken from the parameters, but `out` holds handles to the same arrays, so
    // they stay valid after the return.
    in.utc_ns = {ns.data(), ns.size()};
    in.leap_days = {leap_days.data(), leap_days.size()};
    in.tai_utc = span_of(tai_utc);
    if (nb::len(model) == 3) {
        in.constant = true;
        in.dut1 = nb::cast<double>(model[0]);
        in.xp = nb::cast<double>(model[1]);
        in.yp = nb::cast<double>(model[2]);
    } else if (nb::len(model) == 5) {
        // Stored first, so that the spans on the next line view memory that `out` holds.
        out.daily = nb::cast<Table>(model[0]);
        in.daily = {{out.daily->data(), out.daily->size()},
                    out.daily->shape(1),
                    nb::cast<double>(model[1]),
                    nb::cast<int>(model[2])};
        // The tide grid has its own node density, model[4], separate from the per_day of the two
        // series grids. It is cast to a number before the call, so it must be one even when
        // model[3] is None.
        out.tides = grid_or_none(model[3], nb::cast<double>(model[4]), in.tides);
    } else {
        throw nb::value_error("chain_utc: the model must be (dut1, xp, yp) or (table, mjd0, points, tides, per_day)");
    }
    out.g2006 = grid_or_none(g2006, per_day, in.iau2006);
    out.g1980 = grid_or_none(g1980, per_day, in.iau1980);
    return out;
}

}  // namespace

void register_frame_kernels(nb::module_ &m) {
    // dERA/dt [rad/s]: the one value the native frames use, read by the
    // Python side too (stations, the propagator's node tables).
    m.attr("earth_rotation_rate") = core::earth_rotation_rate;
    m.def(
        "frame_grid",
        [](int series, Values tt1, Values tt2, double per_day) {
            // Checked before the cast to NodeSeries, since static_cast would accept any integer
            // and the column count below depends on the kind.
            if (series != core::kIau2006 && series != core::kIau1980)
                throw nb::value_error("frame_grid: unknown series");
            // Owned by unique_ptr until the capsules take over, so an exception in the loops frees
            // both vectors.
            auto nodes = std::make_unique<std::vector<std::int64_t>>();
            auto values = std::make_unique<std::vector<double>>();
            const auto kind = static_cast<core::NodeSeries>(series);
            {
                // The scope ends before the capsules and arrays are created, because those are
                // Python objects and need the lock again.
                nb::gil_scoped_release release;
                *nodes = core::grid_nodes(span_of(tt1), span_of(tt2), per_day);
                // series_at_nodes writes into a span and cannot grow the vector, so it is sized
                // first: 10 nodes with 3 columns need 30 values.
                values->resize(nodes->size() * core::node_columns(kind));
                core::series_at_nodes(kind, *nodes, per_day, *values);
            }
            // Sizes and data pointers are read before release() below, which leaves the
            // unique_ptrs null. The buffers themselves do not move when ownership passes to the
            // capsules.
            const std::size_t count = nodes->size(), columns = core::node_columns(kind);
            auto *node_data = nodes->data();
            auto *value_data = values->data();
            nb::capsule own_nodes(nodes.release(),
                                  [](void *p) noexcept { delete static_cast<std::vector<std::int64_t> *>(p); });
            nb::capsule own_values(values.release(),
                                   [](void *p) noexcept { delete static_cast<std::vector<double> *>(p); });
            // Each array refers to its own capsule, so Python may drop one and keep the other.
            return std::make_pair(
                nb::ndarray<nb::numpy, std::int64_t, nb::ndim<1>>(node_data, {count}, own_nodes),
                nb::ndarray<nb::numpy, double, nb::ndim<2>>(value_data, {count, columns}, own_values));
        },
        "series"_a, "tt1"_a, "tt2"_a, "per_day"_a,
        "(nodes, values): the nodes of the grid (per_day a day, from J2000 TT) that the\n"
        "TT dates need, and the series at them by ERFA (0: IAU 2006/2000A X, Y, s;\n"
        "1: IAU 1976 zeta, z, theta and IAU 1980 dpsi, deps, eps) [rad].");
    m.def(
        "grid_nodes",
        [](Values tt1, Values tt2, double per_day) {
            // The capsule owns the vector from the start, so it is freed if grid_nodes throws.
            auto *nodes = new std::vector<std::int64_t>();
            nb::capsule own(nodes, [](void *p) noexcept { delete static_cast<std::vector<std::int64_t> *>(p); });
            {
                nb::gil_scoped_release release;
                *nodes = core::grid_nodes(span_of(tt1), span_of(tt2), per_day);
            }
            // data() must be read after the assignment above, which can replace the vector's
            // buffer.
            return nb::ndarray<nb::numpy, std::int64_t, nb::ndim<1>>(nodes->data(), {nodes->size()}, own);
        },
        "tt1"_a, "tt2"_a, "per_day"_a, "The sorted nodes whose stencils the TT dates need.");
    m.def(
        "interpolate_grid",
        [](Nodes nodes, Table values, double per_day, Values tt1, Values tt2, Out2 out, Out2 rates) {
            // Built before the lock is released, so a row mismatch is raised with the lock held.
            // The parameters keep the arrays alive during the loop.
            const core::NodeGrid grid = grid_of(nodes, values, per_day);
            nb::gil_scoped_release release;
            core::interpolate_grid(grid, span_of(tt1), span_of(tt2), {out.data(), out.size()},
                                   {rates.data(), rates.size()});
        },
        "nodes"_a, "values"_a, "per_day"_a, "tt1"_a, "tt2"_a, "out"_a.noconvert(), "rates"_a.noconvert(),
        "Writes the columns of values (at the sorted nodes) interpolated to the TT\n"
        "dates by six-point Lagrange into out (columns x K), and their rates per\n"
        "second into rates.");
    m.def(
        "frame_chain_rotations",
        [](std::vector<int> chain, std::vector<Values> arrays, nb::object g2006, nb::object g1980, double per_day,
           Matrices matrices, Rows3Out omegas) {
            // Declared before the lock guard on purpose: locals are destroyed in reverse order, so
            // the lock is taken back before the handles in `in` drop their Python references.
            const Inputs in = inputs_of(arrays, g2006, g1980, per_day);
            nb::gil_scoped_release release;
            // The number of epochs comes from the output: 10 matrices mean 90 values in `matrices`
            // and call for 30 in `omegas`.
            core::chain_rotations(chain, in.in, matrices.shape(0), {matrices.data(), matrices.size()},
                                  {omegas.data(), omegas.size()});
        },
        "chain"_a, "inputs"_a, "iau2006"_a.none(), "iau1980"_a.none(), "per_day"_a, "matrices"_a.noconvert(),
        "omegas"_a.noconvert(), "Writes (M, w) of the chain of steps at each epoch.");
    m.def(
        "frame_chain_transform",
        [](std::vector<int> chain, std::vector<Values> arrays, nb::object g2006, nb::object g1980, double per_day,
           Rows3In r, Rows3In v, Rows3Out r_out, Rows3Out v_out) {
            const Inputs in = inputs_of(arrays, g2006, g1980, per_day);
            nb::gil_scoped_release release;
            // No epoch count is passed here; the core gets only the spans and their lengths.
            core::chain_transform(chain, in.in, {r.data(), r.size()}, {v.data(), v.size()},
                                  {r_out.data(), r_out.size()}, {v_out.data(), v_out.size()});
        },
        "chain"_a, "inputs"_a, "iau2006"_a.none(), "iau1980"_a.none(), "per_day"_a, "r"_a, "v"_a, "r_out"_a.noconvert(),
        "v_out"_a.noconvert(), "Rotates row i, at epoch i, by the chain of steps.");
    m.def(
        "frame_series",
        [](int series, Nodes nodes, double per_day) {
            if (series != core::kIau2006 && series != core::kIau1980)
                throw nb::value_error("frame_series: unknown series");
            const auto kind = static_cast<core::NodeSeries>(series);
            const std::size_t count = nodes.size(), columns = core::node_columns(kind);
            // Unlike in frame_grid the nodes are given, so the final size is known and the buffer
            // is allocated once, before the loop.
            auto *values = new std::vector<double>(count * columns);
            nb::capsule own(values, [](void *p) noexcept { delete static_cast<std::vector<double> *>(p); });
            {
                nb::gil_scoped_release release;
                core::series_at_nodes(kind, {nodes.data(), count}, per_day, *values);
            }
            return nb::ndarray<nb::numpy, double, nb::ndim<2>>(values->data(), {count, columns}, own);
        },
        "series"_a, "nodes"_a, "per_day"_a, "The series (as frame_grid) at the given sorted nodes.");
    m.def(
        "frame_chain_transform_utc",
        [](std::vector<int> chain, Ns ns, Nodes leap_days, Values tai_utc, nb::tuple model, nb::object g2006,
           nb::object g1980, double per_day, Rows3In r, Rows3In v, Rows3Out r_out, Rows3Out v_out) {
            // Same order as in frame_chain_rotations: the inputs first, then the lock guard, so
            // the handles are released under the lock.
            const UtcInputs in = utc_inputs_of(ns, leap_days, tai_utc, model, g2006, g1980, per_day);
            nb::gil_scoped_release release;
            // The count is computed without the lock; nanobind converts it to a Python integer
            // after the lambda has returned and the guard has taken the lock back.
            return core::chain_transform_utc(chain, in.in, {r.data(), r.size()}, {v.data(), v.size()},
                                             {r_out.data(), r_out.size()}, {v_out.data(), v_out.size()});
        },
        "chain"_a, "ns"_a, "leap_days"_a, "tai_utc"_a, "model"_a, "iau2006"_a.none(), "iau1980"_a.none(), "per_day"_a,
        "r"_a, "v"_a, "r_out"_a.noconvert(), "v_out"_a.noconvert(),
        "Rotates row i, at UTC epoch ns[i], by the chain of steps; returns how many\n"
        "epochs lie outside the Earth-orientation table.");
    m.def(
        "frame_chain_rotations_utc",
        [](std::vector<int> chain, Ns ns, Nodes leap_days, Values tai_utc, nb::tuple model, nb::object g2006,
           nb::object g1980, double per_day, Matrices matrices, Rows3Out omegas) {
            const UtcInputs in = utc_inputs_of(ns, leap_days, tai_utc, model, g2006, g1980, per_day);
            nb::gil_scoped_release release;
            // The epochs are given by in.in.utc_ns, so matrices.shape(0) is not passed as it is in
            // frame_chain_rotations.
            return core::chain_rotations_utc(chain, in.in, {matrices.data(), matrices.size()},
                                             {omegas.data(), omegas.size()});
        },
        "chain"_a, "ns"_a, "leap_days"_a, "tai_utc"_a, "model"_a, "iau2006"_a.none(), "iau1980"_a.none(), "per_day"_a,
        "matrices"_a.noconvert(), "omegas"_a.noconvert(),
        "Writes (M, w) of the chain at each UTC epoch; returns how many epochs lie\n"
        "outside the Earth-orientation table.");
}

}  // namespace astrovelkin::siblings
