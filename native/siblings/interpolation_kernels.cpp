// Interpolation kernels of astrovelkin._platform, called by the interpolate
// methods of the ephemerides (astrovelkin/state/_interpolation.py). The
// Python side checks the caller's arguments, converts the epochs to int64
// TAI nanoseconds and allocates the results; these functions run the loops
// (std::invalid_argument -> ValueError).
#include "core/elements.hpp"
#include "core/interpolation.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using Times = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Flags = nb::ndarray<const std::uint8_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using In1 = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Out1 = nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using In2 = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Out2 = nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// Gives the core a flat view of the whole array, whatever its rank: size() counts elements, so a 4
// x 3 array becomes a span of 12. Nothing is copied, so the span is valid only while the array
// handle lives. T appears only in the return type and must be named by the caller: a const type
// for inputs, a plain one for outputs.
template <class T, class A>
std::span<T> view(A &a) {
    return {a.data(), a.size()};
}
// Overload for arguments that may be None; being the more specialised template, it is chosen for
// optionals and passes a present array on to the overload above. None becomes an empty span, the
// form in which the core receives a missing array.
template <class T, class A>
std::span<T> view(std::optional<A> &a) {
    return a ? view<T>(*a) : std::span<T>{};
}

// Collects what the Lagrange and Hermite kernels share. The column count is passed on its own
// because the flat span loses it: 3 x 2 values arrive as 6 numbers with 2 columns. The rates stay
// empty here and must be set by the caller. The arguments are taken by reference since the result
// points into their arrays.
core::Samples samples(Times &time, In2 &values, std::optional<In2> &turns, std::optional<Flags> &angle) {
    return {view<const std::int64_t>(time), view<const double>(values),     values.shape(1), {},
            view<const double>(turns),      view<const std::uint8_t>(angle)};
}

// The loops read and write only the arrays' memory, which the argument
// casters keep alive: safe without the GIL.
using release_gil = nb::call_guard<nb::gil_scoped_release>;

}  // namespace

void register_interpolation_kernels(nb::module_ &m) {
    // The outputs are marked noconvert because an implicit conversion would fill a temporary copy
    // and leave the caller's array untouched. The inputs may be converted, as they are only read.
    m.def(
        "interpolate_lagrange",
        [](Times time, In2 values, Times targets, std::size_t degree, Out2 out, std::optional<In2> rates,
           std::optional<Out2> out_rates, std::optional<In2> turns, std::optional<Flags> angle) {
            core::Samples s = samples(time, values, turns, angle);
            // samples() left this field empty; rates of None keep it so.
            s.rates = view<const double>(rates);
            core::lagrange(s, view<const std::int64_t>(targets), degree, view<double>(out), view<double>(out_rates));
        },
        "time"_a, "values"_a, "targets"_a, "degree"_a, "out"_a.noconvert(), "rates"_a = nb::none(),
        "out_rates"_a.noconvert() = nb::none(), "turns"_a = nb::none(), "angle"_a = nb::none(), release_gil(),
        "Fills `out` (m x k) with the Lagrange interpolant of degree `degree` of\n"
        "`values` (n x k) sampled at `time` (n int64 ns, strictly increasing) at\n"
        "`targets` (m int64 ns), and `out_rates` alike from `rates` (n x k) if\n"
        "given. Columns flagged in `angle` (k uint8) are angles with whole\n"
        "revolutions `turns` (n x k), reduced to [-pi, pi] on output.");
    m.def(
        "interpolate_hermite",
        [](Times time, In2 values, In2 rates, Times targets, std::size_t degree, Out2 out, Out2 out_rates,
           std::optional<In2> turns, std::optional<Flags> angle) {
            // Here the rates are a required array, so the plain overload of view() is used for
            // them and for out_rates, while turns and angle may still be None.
            core::Samples s = samples(time, values, turns, angle);
            s.rates = view<const double>(rates);
            core::hermite(s, view<const std::int64_t>(targets), degree, view<double>(out), view<double>(out_rates));
        },
        "time"_a, "values"_a, "rates"_a, "targets"_a, "degree"_a, "out"_a.noconvert(), "out_rates"_a.noconvert(),
        "turns"_a = nb::none(), "angle"_a = nb::none(), release_gil(),
        "As interpolate_lagrange, for the Hermite interpolant of odd degree of\n"
        "`values` with their `rates` [per second]; fills `out` and `out_rates`.");
    // Works on one angle column at a time. The rate may be None but has no default, so the caller
    // must pass it explicitly.
    m.def(
        "unwrap_turns",
        [](Times time, In1 angle, std::optional<In1> rate, Out1 turns) {
            core::unwrap_turns(view<const std::int64_t>(time), view<const double>(angle), view<const double>(rate),
                               view<double>(turns));
        },
        "time"_a, "angle"_a, "rate"_a.none(), "turns"_a.noconvert(), release_gil(),
        "Fills `turns` with the whole revolutions of the sampled `angle`, each step\n"
        "taken nearest to the one predicted by `rate` [rad/s] (None: zero).");
    m.def(
        "tra_from_mea",
        [](In1 mea, In1 ecc, Out1 tra) {
            // The loop below is bounded by the length of tra alone, so a shorter mea or ecc would
            // be read past its end. Throwing is fine although the lock is released: the call guard
            // takes it back during unwinding, before the exception becomes a Python error.
            if (mea.size() != tra.size() || ecc.size() != tra.size())
                throw std::invalid_argument("tra_from_mea: mea, ecc and tra must have the same length");
            // Element i depends on index i alone, and empty arrays leave the loop without a step.
            for (std::size_t i = 0; i < tra.size(); ++i)
                tra.data()[i] = core::tra_from_mea(mea.data()[i], ecc.data()[i]);
        },
        "mea"_a, "ecc"_a, "tra"_a.noconvert(), release_gil(), "Fills `tra` from `mea` and `ecc` (N each).");
}

}  // namespace astrovelkin::siblings
