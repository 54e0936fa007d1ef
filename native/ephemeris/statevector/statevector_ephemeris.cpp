#include "statevector/statevector_ephemeris.hpp"

#include "framework/outside.hpp"
#include "support/checks.hpp"

#include "core/parallel.hpp"

#include <atomic>
#include <cmath>
#include <limits>

namespace astrovelkin::ephemeris {

namespace {

// The (n, 3) float64 copy of the vectors `value` [unit] for n epochs: any
// real dtype converted once; one epoch's vector may be given as (3,).
nb::object vectors(nb::handle value, const char *name, const char *unit, Py_ssize_t n) {
    nb::object arr = input_array(value, name, unit);
    if (n == 1 && nb::cast<int>(arr.attr("ndim")) == 1 && nb::cast<Py_ssize_t>(arr.attr("size")) == 3)
        arr = arr.attr("reshape")(1, 3);
    arr = float64_array(arr, 2, name);
    check_rows(arr, name, n, 3);
    return arr;
}

}  // namespace

StateVectorEphemeris build_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame,
                                       nb::handle mass) {
    StateVectorEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    const Py_ssize_t n = e.size();
    nb::object r_rows = vectors(r, "r", "m", n);
    nb::object v_rows = vectors(v, "v", "m/s", n);
    e.mass = make_mass(mass, n);
    e.r = Rows3::of(std::move(r_rows));
    e.v = Rows3::of(std::move(v_rows));
    return e;
}

nb::object new_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame, nb::handle mass) {
    return make_instance(types().StateVectorEphemeris, build_statevector(epoch, r, v, frame, mass));
}

nb::object adopt_statevector(nb::handle epoch, nb::object r, nb::object v, nb::handle frame, Series mass) {
    StateVectorEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    check_double_array(r, 2);
    check_double_array(v, 2);
    const Py_ssize_t n = e.size();
    check_rows(r, "r", n, 3);
    check_rows(v, "v", n, 3);
    e.r = Rows3::of(std::move(r));
    e.v = Rows3::of(std::move(v));
    check_consistent(mass.is_set() && mass.size() == n, "the carried masses do not match the epochs");
    e.mass = std::move(mass);
    return make_instance(types().StateVectorEphemeris, std::move(e));
}

Series carried_masses(const Ephemeris &e, Py_ssize_t n) { return carried_masses(e, n, fresh_array(n)); }

Series carried_masses(const Ephemeris &e, Py_ssize_t n, FreshArray fresh) {
    const Series source = e.mass;  // an own reference while the loop runs
    if (!source.is_set() || source.size() != n) return make_mass(e.mass.view(), n);
    double *out = fresh.data;
    std::atomic<bool> valid{true};
    {
        // Raw doubles only: the loop writes every value of the new array.
        nb::gil_scoped_release unlocked;
        // A contiguous source (the usual case: the masses an ephemeris made)
        // is read without the stride, in a loop the compiler vectorises.
        const double *from = source.data();
        const Py_ssize_t stride = source.stride();
        constexpr double inf = std::numeric_limits<double>::infinity();
        const auto copy = [&](size_t begin, size_t end, Py_ssize_t step) {
            bool ok = true;
            for (size_t i = begin; i < end; ++i) {
                const double x = from[(Py_ssize_t) i * step];
                out[i] = x;
                ok &= std::isnan(x) || (x >= 0 && x < inf);
            }
            if (!ok) valid.store(false, std::memory_order_relaxed);
        };
        // About 2 ns per value on one thread, the first touch of the new pages included.
        core::for_blocks((size_t) n, 2.0, [&](size_t begin, size_t end) {
            if (stride == 1)
                copy(begin, end, 1);
            else
                copy(begin, end, stride);
        });
    }
    // The message names the first mass out of range, as the constructor's does.
    if (!valid.load()) check_masses(out, n);
    return Series::of(std::move(fresh.array));
}

}  // namespace astrovelkin::ephemeris
