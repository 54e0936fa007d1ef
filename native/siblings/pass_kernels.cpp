// Pass-search kernel of astrovelkin.stations (Station.passes). The Python
// side checks the caller's ephemerides and mask, brings the states to the
// Earth-fixed frame and puts the epochs on one uniform int64 scale; this
// function runs core/passes.hpp over every (satellite, station) pair
// (std::invalid_argument -> ValueError).
#include "core/passes.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/pair.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

namespace core = astrovelkin::core;

using Rows12In = nb::ndarray<const double, nb::shape<-1, 12>, nb::c_contig, nb::device::cpu>;
using Times = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Rows3 = nb::ndarray<const double, nb::shape<-1, 3>, nb::c_contig, nb::device::cpu>;
using Values = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Wraps a buffer in a NumPy array that owns it, without copying. The buffer must come from new[]
// of the same T, since the capsule frees it with delete[], and the caller must have given up its
// own ownership before the call.
template <class T>
nb::ndarray<nb::numpy, T> owned(std::vector<std::size_t> shape, T *data) {
    // The array holds a reference to this capsule, so the memory is freed when the last array or
    // view based on it is gone.
    const nb::capsule owner(data, [](void *p) noexcept { delete[] static_cast<T *>(p); });
    return {data, shape.size(), shape.data(), owner};
}

}  // namespace

// Binds the search in three stages: the arguments are checked and turned into spans with the
// interpreter lock held, the search runs without it, and the passes are copied into new arrays
// with the lock held again.
void register_pass_kernels(nb::module_ &m) {
    m.def(
        "find_passes",
        [](Rows12In stations, Times time, Rows3 r, Rows3 v, Times offsets, double fixed, Values mask_az, Values mask_el,
           bool light_time, double earth_rate, bool refraction, double pressure, double temperature,
           std::int64_t tol_ns) {
            // N tracks need N + 1 offsets: [0, 4, 9] describes two tracks of 4 and 5 samples. The
            // empty case is caught here because 0 - 1 would wrap round in an unsigned type; it is
            // then rejected below.
            const std::size_t n = time.shape(0), tracks = offsets.shape(0) ? offsets.shape(0) - 1 : 0;
            if (r.shape(0) != n || v.shape(0) != n)
                throw std::invalid_argument("find_passes: time, r and v must have one length");
            // The length test must come first, as it keeps the two reads after it from touching an
            // empty array. A negative last offset turns into a huge unsigned number and so fails
            // the comparison with n. A lone offset 0 with no samples passes and yields no tracks.
            if (offsets.shape(0) == 0 || offsets.data()[0] != 0 ||
                static_cast<std::size_t>(offsets.data()[tracks]) != n)
                throw std::invalid_argument("find_passes: offsets must run from 0 to the number of samples");
            std::vector<core::Track> track(tracks);
            for (std::size_t k = 0; k < tracks; ++k) {
                const std::int64_t a = offsets.data()[k], b = offsets.data()[k + 1];
                // Offsets that start at 0, end at n and never decrease keep every track inside the
                // arrays. Equal neighbours are allowed and give an empty track. The spans are only
                // formed in this loop; no sample is read until all offsets have been checked.
                if (b < a) throw std::invalid_argument("find_passes: offsets must not decrease");
                const auto first = static_cast<std::size_t>(a), count = static_cast<std::size_t>(b - a);
                // Times count in samples, r and v in three doubles per sample. With offsets [0, 4,
                // 9], track 1 has first = 4 and count = 5, so its positions start at double 12 and
                // span 15.
                track[k] = {
                    {time.data() + first, count}, {r.data() + 3 * first, 3 * count}, {v.data() + 3 * first, 3 * count}};
            }
            // Each station is a row of 12 doubles, handed over as one flat span; two stations make
            // 24 values.
            const std::vector<core::Station> sites =
                core::stations_from_rows({stations.data(), 12 * stations.shape(0)});
            // The mask only borrows the azimuth and elevation arrays, which the argument handles
            // keep alive through the search.
            const core::ElevationMask mask{fixed, {mask_az.data(), mask_az.size()}, {mask_el.data(), mask_el.size()}};
            const core::LightTime light{light_time, earth_rate};
            const core::Refraction refract{refraction, pressure, temperature};
            std::vector<core::Pass> found;
            {
                // The arrays are kept alive by their handles and the search
                // touches no Python object.
                nb::gil_scoped_release release;
                // The result is declared outside the block so that it outlives it. The lock is
                // back once the block ends, also when the search throws, and the array creation
                // below needs it.
                found = core::find_passes(track, sites, mask, light, refract, tol_ns);
            }
            // Rows (satellite, station, rise, culmination, set), a missing
            // rise or set as the smallest int64 (NaT), and the elevations.
            const std::size_t k = found.size();
            constexpr std::int64_t nat = std::numeric_limits<std::int64_t>::min();
            // The smart pointers hold both buffers until the arrays can take them, so a failure of
            // the second allocation frees the first. With no passes the results are valid arrays
            // of shapes 0 x 5 and 0.
            auto rows_owned = std::make_unique<std::int64_t[]>(5 * k);
            auto el_owned = std::make_unique<double[]>(k);
            std::int64_t *rows = rows_owned.get();
            double *el = el_owned.get();
            for (std::size_t i = 0; i < k; ++i) {
                const core::Pass &p = found[i];
                // Rows lie one after another in C order, matching the shape {k, 5} given below:
                // pass 2 starts at element 10.
                std::int64_t *row = rows + 5 * i;
                row[0] = static_cast<std::int64_t>(p.satellite);
                row[1] = static_cast<std::int64_t>(p.station);
                // The flag decides, not the stored time, so whatever p.rise holds without a rise
                // never reaches the caller.
                row[2] = p.has_rise ? p.rise : nat;
                row[3] = p.culmination;
                row[4] = p.has_set ? p.set : nat;
                el[i] = p.max_elevation;
            }
            // release() passes ownership on, as owned() requires. The elevations stay with their
            // smart pointer until the next statement, so they are still freed if this one throws.
            auto first = owned<std::int64_t>({k, 5}, rows_owned.release());
            return std::make_pair(first, owned<double>({k}, el_owned.release()));
        },
        "stations"_a, "time"_a, "r"_a, "v"_a, "offsets"_a, "fixed"_a, "mask_az"_a, "mask_el"_a, "light_time"_a,
        "earth_rate"_a, "refraction"_a, "pressure"_a, "temperature"_a, "tol_ns"_a,
        "Passes of the satellites whose Earth-fixed samples are time[offsets[k]:offsets[k + 1]]\n"
        "(int64 ns of one uniform scale) with r, v (N x 3) over the stations (M x 12): a pair\n"
        "(rows K x 5 int64: satellite, station, rise, culmination, set, NaT where missing;\n"
        "max_elevation K) in order of satellite, station and rise.");
}

}  // namespace astrovelkin::siblings
