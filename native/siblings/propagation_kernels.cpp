// Propagation kernels of astrovelkin._platform, called by
// astrovelkin.propagation. The Python side checks the caller's arguments,
// builds the node tables and allocates the results; these functions run the
// integration without the GIL (std::invalid_argument -> ValueError).
#include "core/constants.hpp"
#include "core/parallel.hpp"
#include "core/propagation.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

namespace prop = astrovelkin::core::propagation;

using In1 = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using In2 = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Out2 = nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Index1 = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Flags = nb::ndarray<std::uint8_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Codes = nb::ndarray<std::int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Builds the optional gravity field. Only c decides: None means no field and s is then not looked
// at, otherwise both must be one-dimensional double arrays. The coefficients are copied into
// vectors, so the field does not depend on the Python arrays afterwards.
std::optional<prop::Geopotential> field(nb::handle c, nb::handle s, double gm, double radius, int degree, int order) {
    if (c.is_none()) return std::nullopt;
    const In1 cc = nb::cast<In1>(c), ss = nb::cast<In1>(s);
    return prop::Geopotential(gm, radius, degree, order, std::vector<double>(cc.data(), cc.data() + cc.size()),
                              std::vector<double>(ss.data(), ss.data() + ss.size()));
}

// The array types fix only the number of dimensions, while the code below steps through raw memory
// with fixed strides such as 6 * i. This check makes those strides valid. A caller that accepts
// any number of rows passes the array's own row count as want_rows, which leaves just the width to
// be tested.
void check_rows(const char *name, std::size_t rows, std::size_t columns, std::size_t want_rows,
                std::size_t want_columns) {
    if (rows != want_rows || columns != want_columns)
        throw std::invalid_argument(std::string("_propagate: ") + name + " has the wrong shape");
}

}  // namespace

void register_propagation_kernels(nb::module_ &m) {
    // The constants of the force model's defaults, which astrovelkin.bodies
    // (Earth, Sun, Moon) and the WGS84 ellipsoid read.
    m.attr("earth_gm") = core::earth_gm;
    m.attr("wgs84_a") = core::wgs84_a;
    m.attr("wgs84_f") = core::wgs84_f;
    m.attr("sun_gm") = core::sun_gm;
    m.attr("sun_radius") = core::sun_radius;
    m.attr("moon_gm") = core::moon_gm;
    m.attr("moon_radius") = core::moon_radius;
    m.def(
        "_geopotential_acceleration",
        [](In1 c, In1 s, double gm, double radius, int degree, int order, In2 r, Out2 out) {
            // The coefficient arrays are copied into the field object. In the packed order n (n +
            // 1) / 2 + m, the entry of degree 2 and order 2 sits at index 5, so a table to degree
            // 2 holds 6 values.
            const prop::Geopotential g(gm, radius, degree, order, std::vector<double>(c.data(), c.data() + c.size()),
                                       std::vector<double>(s.data(), s.data() + s.size()));
            // Both widths and the equal row counts must hold before the raw pointers are used,
            // since the loop advances each by three doubles per row.
            if (r.shape(1) != 3 || out.shape(1) != 3 || out.shape(0) != r.shape(0))
                throw std::invalid_argument("_geopotential_acceleration: r and out must be N x 3");
            const double *rp = r.data();
            double *op = out.data();
            // From here on only the field object and raw pointers are used; the argument handles
            // keep the arrays alive without the lock.
            nb::gil_scoped_release release;
            // Weight of one row for for_blocks, growing linearly with the workspace: a size of 100
            // gives 450.
            const double cost = 4.0 * static_cast<double>(g.workspace_size()) + 50;
            core::for_blocks(r.shape(0), cost, [&](std::size_t begin, std::size_t end) {
                // Scratch memory belongs to one block and is reused for its rows, so blocks never
                // share it. The acceleration needs two work arrays: the first half of the vector
                // is one, the half starting at workspace_size() the other. Each block writes only
                // its own rows of the output.
                std::vector<double> work(2 * g.workspace_size());
                for (std::size_t i = begin; i < end; ++i)
                    g.acceleration(rp + 3 * i, op + 3 * i, work.data(), work.data() + g.workspace_size());
            });
        },
        "c"_a, "s"_a, "gm"_a, "radius"_a, "degree"_a, "order"_a, "r"_a, "out"_a.noconvert(),
        "Fills `out` (N x 3) with the acceleration [m/s^2] of the field of fully\n"
        "normalised coefficients `c`, `s` (packed n (n + 1) / 2 + m, to `degree`)\n"
        "truncated at `order`, at the body-fixed positions `r` (N x 3) [m].");
    // Runs in four steps: the Python arguments become plain C++ structures, the sizes and offsets
    // are checked, the integration runs without the lock, and the end state of each satellite is
    // copied out. All dictionary access and casting must stay before the release of the lock.
    m.def(
        "_propagate",
        [](nb::handle c, nb::handle s, double gm, double radius, int degree, int order, double central_gm,
           nb::dict flags, In1 table_grid, In2 rotation, In1 angle, In2 sun, In2 moon, In2 y0, In2 satellite, In1 times,
           Index1 time_offsets, In2 impulses, Index1 impulse_offsets, In1 settings, Out2 out, Flags filled,
           Codes status, Out2 stop) {
            // The model keeps a bare pointer into this optional, so g must stay in scope and
            // unchanged until the integration has returned.
            const std::optional<prop::Geopotential> g = field(c, s, gm, radius, degree, order);
            prop::ForceModel model;
            model.gm = central_gm;
            // A null pointer tells the model that there is no field; central_gm is set
            // independently of it.
            model.field = g ? &*g : nullptr;
            // Every key read here and below must be present, as a missing one raises KeyError. The
            // switches must be real Python bools; numbers are not accepted in their place.
            model.sun = nb::cast<bool>(flags["sun"]);
            model.moon = nb::cast<bool>(flags["moon"]);
            model.drag = nb::cast<bool>(flags["drag"]);
            model.srp = nb::cast<bool>(flags["srp"]);
            model.relativity = nb::cast<bool>(flags["relativity"]);
            model.gm_sun = nb::cast<double>(flags["gm_sun"]);
            model.gm_moon = nb::cast<double>(flags["gm_moon"]);
            model.sun_radius = nb::cast<double>(flags["sun_radius"]);
            model.earth_radius = nb::cast<double>(flags["earth_radius"]);
            model.ellipsoid =
                core::Ellipsoid(nb::cast<double>(flags["ellipsoid_a"]), nb::cast<double>(flags["ellipsoid_f"]));
            model.bulge_exponent = nb::cast<double>(flags["bulge_exponent"]);
            // Like the field, the tables are referred to by pointer and have to outlive the
            // integration.
            prop::ForceTables tables;
            // The length of angle sets the number of nodes, and the other tables are measured
            // against it.
            const std::size_t nodes = angle.size();
            if (table_grid.size() != 3) throw std::invalid_argument("_propagate: table_grid holds start, step, rate");
            check_rows("rotation", rotation.shape(0), rotation.shape(1), nodes, 9);
            check_rows("sun", sun.shape(0), sun.shape(1), nodes, 3);
            check_rows("moon", moon.shape(0), moon.shape(1), nodes, 3);
            tables.start = table_grid.data()[0];
            tables.step = table_grid.data()[1];
            tables.earth_rate = table_grid.data()[2];
            tables.count = nodes;
            // Stored flat with nine doubles per node, so 100 nodes give 900; the Sun and Moon
            // tables hold three per node. These are copies, unlike the satellites' times and
            // outputs, which are used in place.
            tables.rotation.assign(rotation.data(), rotation.data() + rotation.size());
            tables.angle.assign(angle.data(), angle.data() + angle.size());
            tables.sun.assign(sun.data(), sun.data() + sun.size());
            tables.moon.assign(moon.data(), moon.data() + moon.size());
            // Without nodes the model gets no tables at all. The arguments must still have their
            // widths, with 0 rows, and table_grid its three values.
            model.tables = nodes ? &tables : nullptr;

            // The rows of y0 define the number of satellites, against which the per-satellite
            // arrays are checked. Passing n as its own expected row count tests only the width of
            // 6.
            const std::size_t n = y0.shape(0);
            check_rows("y0", n, y0.shape(1), n, 6);
            check_rows("satellite", satellite.shape(0), satellite.shape(1), n, 3);
            check_rows("out", out.shape(0), out.shape(1), times.size(), 6);
            check_rows("stop", stop.shape(0), stop.shape(1), n, 7);
            check_rows("impulses", impulses.shape(0), impulses.shape(1), impulses.shape(0), 5);
            // Must precede the loop below, which reads element i + 1 of both offset arrays up to
            // index n.
            if (time_offsets.size() != n + 1 || impulse_offsets.size() != n + 1 || status.size() != n ||
                filled.size() != times.size() || settings.size() != 5)
                throw std::invalid_argument("_propagate: offsets, status, filled or settings of the wrong size");
            const std::int64_t *to = time_offsets.data(), *io = impulse_offsets.data();
            for (std::size_t i = 0; i < n; ++i)
                if (to[i] < 0 || to[i] > to[i + 1] || io[i] < 0 || io[i] > io[i + 1])
                    throw std::invalid_argument("_propagate: offsets must be ascending");
            // Ascending offsets that end at the array sizes keep each satellite's slice within its
            // arrays. Without satellites the test is skipped, as no slice is formed.
            if (n && (static_cast<std::size_t>(to[n]) != times.size() ||
                      static_cast<std::size_t>(io[n]) != impulses.shape(0)))
                throw std::invalid_argument("_propagate: offsets must end at the array sizes");

            prop::Settings set;
            set.rtol = settings.data()[0];
            set.atol = settings.data()[1];
            set.fixed_step = settings.data()[2];
            set.min_altitude = settings.data()[3];
            // The settings share one array of doubles, so the step limit arrives as a
            // floating-point number and loses any fraction here.
            set.max_steps = static_cast<std::size_t>(settings.data()[4]);

            // Sized once and not resized afterwards, because the satellites below hold spans into
            // this vector and a reallocation would leave them dangling.
            std::vector<prop::Impulse> all(impulses.shape(0));
            for (std::size_t k = 0; k < all.size(); ++k) {
                const double *row = impulses.data() + 5 * k;
                // A row is time, three velocity components and a flag; any nonzero flag counts as
                // true.
                all[k] = {row[0], {row[1], row[2], row[3]}, row[4] != 0};
            }
            std::vector<prop::Satellite> sats(n);
            for (std::size_t i = 0; i < n; ++i) {
                prop::Satellite &sat = sats[i];
                std::copy(y0.data() + 6 * i, y0.data() + 6 * i + 6, sat.y0);
                sat.epoch_offset = satellite.data()[3 * i];
                sat.drag_factor = satellite.data()[3 * i + 1];
                sat.srp_factor = satellite.data()[3 * i + 2];
                // The same range selects times, output rows and filled flags. With time_offsets
                // [0, 3, 5], satellite 1 has a = 3 and b = 5: two times, two flags, and 12 doubles
                // of out starting at 18. Neighbouring slices do not overlap, so no two satellites
                // write the same row.
                const std::size_t a = to[i], b = to[i + 1];
                sat.times = {times.data() + a, b - a};
                sat.out = {out.data() + 6 * a, 6 * (b - a)};
                sat.filled = {filled.data() + a, b - a};
                // Impulses have offsets of their own; equal neighbours give a satellite with none.
                sat.impulses = {all.data() + io[i], static_cast<std::size_t>(io[i + 1] - io[i])};
            }
            {
                // The spans in sats point straight into out and filled, so these results reach the
                // caller's arrays without a later copy. The argument handles keep that memory
                // alive while the lock is released.
                nb::gil_scoped_release release;
                prop::propagate_many(model, set, sats);
            }
            // Status and stop data are held in the satellite records during the run and are copied
            // here for every satellite, whatever its status.
            for (std::size_t i = 0; i < n; ++i) {
                status.data()[i] = sats[i].status;
                // Seven doubles per satellite, the time first and then the six state components:
                // the row of satellite 2 starts at element 14.
                double *row = stop.data() + 7 * i;
                row[0] = sats[i].stop_t;
                std::copy(sats[i].stop_y, sats[i].stop_y + 6, row + 1);
            }
        },
        "c"_a.none(), "s"_a.none(), "gm"_a, "radius"_a, "degree"_a, "order"_a, "central_gm"_a, "flags"_a,
        "table_grid"_a, "rotation"_a, "angle"_a, "sun"_a, "moon"_a, "y0"_a, "satellite"_a, "times"_a, "time_offsets"_a,
        "impulses"_a, "impulse_offsets"_a, "settings"_a, "out"_a.noconvert(), "filled"_a.noconvert(),
        "status"_a.noconvert(), "stop"_a.noconvert(),
        "Propagates N satellites (y0: N x 6 GCRF states; satellite: N x 3 of\n"
        "epoch offset [s] from the tables' origin, Cd A / m, Cr A / m) to their\n"
        "output times [s] from their epochs (flat, split by time_offsets),\n"
        "applying their impulses (M x 5: t, dv, rtn flag; split by\n"
        "impulse_offsets). Fills out (T x 6), filled (T), status (N) and stop\n"
        "(N x 7: time and state where a satellite stopped). settings: rtol, atol,\n"
        "fixed step (0: adaptive), minimum altitude, maximum steps.");
}

}  // namespace astrovelkin::siblings
