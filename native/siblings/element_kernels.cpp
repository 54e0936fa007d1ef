// Element kernels and array conversions of astrovelkin._platform, re-exported
// by astrovelkin.state.coe. The scalar kernels bind their arguments through
// the support layer's binder (std::invalid_argument -> ValueError); the array loops take flat
// float64 arrays prepared by astrovelkin.state.coe (C-contiguous, or for the
// 1-D inputs of the anomaly and period loops any stride), which checks shapes
// and element types and allocates the results.
#include "core/elements.hpp"
#include "support/args.hpp"
#include "support/fields.hpp"

#include <array>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace astrovelkin::siblings {
namespace {

using In = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Out = nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

std::span<const double> view(const In &a) { return {a.data(), a.shape(0)}; }
std::span<double> view(const Out &a) { return {a.data(), a.shape(0)}; }

// A 1-D float64 input of any stride (a field of a structured array, a
// slice with a step), read in place by the loops.
using StridedIn = nb::ndarray<const double, nb::ndim<1>, nb::device::cpu>;
core::StridedValues strided(const StridedIn &a) {
    return {a.data(), static_cast<std::ptrdiff_t>(a.stride(0)), a.shape(0)};
}
// Positions or velocities (N x 3) of any strides, read in place.
using RowsIn = nb::ndarray<const double, nb::shape<-1, 3>, nb::device::cpu>;
core::StridedRows3 rows_of(const RowsIn &a) {
    return {a.data(), static_cast<std::ptrdiff_t>(a.stride(0)), static_cast<std::ptrdiff_t>(a.stride(1)), a.shape(0)};
}

// The loops read and write only the arrays' memory, which the argument
// casters keep alive: safe without the GIL.
using release_gil = nb::call_guard<nb::gil_scoped_release>;

using support::Signature;

// One argument of a scalar kernel as a double, by Python's float conversion
// (a float, an int, anything with __float__ or __index__); TypeError
// "c_sma_from_orp() argument 'orp' must be real number, not str" otherwise.
// Errors raised by the object's own conversion propagate.
double real_argument(nb::handle value, const Signature &sig, const char *name) {
    if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    const double x = PyFloat_AsDouble(value.ptr());
    if (x == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be real number, not %.200s", sig.name().c_str(), name,
                     Py_TYPE(value.ptr())->tp_name);
        throw nb::python_error();
    }
    return x;
}

// Binds the scalar kernel `kernel` of N doubles as `name` with parameter
// names `params`, through the argument binder: Python's wording for missing,
// extra and unexpected arguments, and for a value that is not a real number.
template <size_t N, class... D>
void def_kernel(nb::module_ &m, const char *name, double (*kernel)(D...), std::array<const char *, N> params,
                const char *doc) {
    static_assert(sizeof...(D) == N);
    std::vector<support::Param> list;
    for (const char *p : params) list.push_back(support::required(p));
    auto sig = std::make_shared<const Signature>(name, std::move(list), support::Variadic{}, "float");
    m.def(
        name,
        [sig, kernel, params](nb::args args, nb::kwargs kwargs) {
            Signature::Bound b = sig->bind(args, kwargs);
            double x[N];
            for (size_t i = 0; i < N; ++i) x[i] = real_argument(b[i], *sig, params[i]);
            return
                [&]<size_t... I>(std::index_sequence<I...>) { return kernel(x[I]...); }(std::make_index_sequence<N>());
        },
        nb::sig(support::signature_text(*sig)), doc);
}

}  // namespace

// The declared element fields (the fields of COE_dt, the series of the
// ephemeris) are the columns of the core's N x 7 arrays: the conversions
// hand COE_dt records and the stored series to the core as they are.
static_assert(support::same_names(support::kElementFields, core::kElementsOrder),
              "the element fields must come in the order of core::Elements");

void register_element_kernels(nb::module_ &m) {
    namespace core = astrovelkin::core;

    // Scalar kernels: argument names and orders as in native/core/elements.hpp.
    def_kernel<2>(m, "c_sma_from_orp", &core::sma_from_orp, {"orp", "GM"},
                  "Semimajor axis [m] of the ellipse with period `orp` [s] about `GM` [m^3/s^2].");
    def_kernel<2>(m, "c_sma_from_mnm", &core::sma_from_mnm, {"mnm", "GM"},
                  "Semimajor axis [m] of the ellipse with mean motion `mnm` [rad/s] about `GM`.");
    def_kernel<3>(m, "c_ecc_from_sma_pge", &core::ecc_from_sma_pge, {"sma", "pge", "Re"},
                  "Eccentricity from the semimajor axis and the perigee altitude above `Re` [m]\n"
                  "(1 for sma = +-inf, above 1 for sma < 0).");
    def_kernel<3>(m, "c_ecc_from_sma_apg", &core::ecc_from_sma_apg, {"sma", "apg", "Re"},
                  "Eccentricity of the ellipse from the semimajor axis and the apogee altitude [m].");
    def_kernel<3>(m, "c_sma_from_ecc_pge", &core::sma_from_ecc_pge, {"ecc", "pge", "Re"},
                  "Semimajor axis [m] from the eccentricity and the perigee altitude [m]\n"
                  "(+inf for ecc = 1, negative for ecc > 1).");
    def_kernel<3>(m, "c_sma_from_ecc_apg", &core::sma_from_ecc_apg, {"ecc", "apg", "Re"},
                  "Semimajor axis [m] of the ellipse from the eccentricity and the apogee altitude [m].");
    def_kernel<3>(m, "c_ecc_from_pge_apg", &core::ecc_from_pge_apg, {"pge", "apg", "Re"},
                  "Eccentricity of the ellipse through the perigee and apogee altitudes [m].");
    def_kernel<3>(m, "c_sma_from_pge_apg", &core::sma_from_pge_apg, {"pge", "apg", "Re"},
                  "Semimajor axis [m] of the ellipse through the perigee and apogee altitudes [m].");
    def_kernel<2>(m, "c_tra_from_mea", &core::tra_from_mea, {"mea", "ecc"},
                  "True anomaly [rad] from the mean anomaly [rad] (Kepler's equation, every conic).");
    def_kernel<2>(m, "c_tra_from_eca", &core::tra_from_eca, {"eca", "ecc"},
                  "True anomaly [rad] from the eccentric anomaly (E, H or D = tan(tra/2)) [rad].");
    def_kernel<3>(m, "c_pge_from_sma_ecc", &core::pge_from_sma_ecc, {"sma", "ecc", "Re"},
                  "Perigee altitude [m] above `Re` (NaN for a parabola, sma = +inf).");
    def_kernel<3>(m, "c_apg_from_sma_ecc", &core::apg_from_sma_ecc, {"sma", "ecc", "Re"},
                  "Apogee altitude [m] above `Re` of an ellipse.");

    // Array loops on flat float64 arrays (rows of 3 or 7 values). The outputs
    // are taken as they are (noconvert): a float32 or strided array would be
    // converted into a temporary that receives the results instead, so it is
    // refused (TypeError) as the rotation and geodesy kernels refuse it.
    m.def(
        "_coe_from_sv",
        [](RowsIn r, RowsIn v, double GM, Out coe) {
            double *p = coe.data();
            if (coe.shape(0) != 7 * r.shape(0))
                throw std::invalid_argument("coe must hold " + std::to_string(7 * r.shape(0)) + " values (" +
                                            std::to_string(r.shape(0)) + " samples), got " +
                                            std::to_string(coe.shape(0)));
            core::coe_from_strided_sv(
                rows_of(r), rows_of(v), GM,
                core::ElementColumns<double>{{p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6}, 7, r.shape(0)});
        },
        "r"_a, "v"_a, "GM"_a, "coe"_a.noconvert(), release_gil(),
        "Fills `coe` (N x 7) from `r`, `v` (N x 3, any strides).");
    m.def(
        "_sv_from_coe", [](In coe, double GM, Out r, Out v) { core::sv_from_coe(view(coe), GM, view(r), view(v)); },
        "coe"_a, "GM"_a, "r"_a.noconvert(), "v"_a.noconvert(), release_gil(),
        "Fills `r`, `v` (N x 3) from `coe` (N x 7).");
    // The 1-D inputs of these may have any stride (read in place).
    m.def(
        "_mea_from_tra",
        [](StridedIn tra, StridedIn ecc, Out mea) { core::mea_from_tra(strided(tra), strided(ecc), view(mea)); },
        "tra"_a, "ecc"_a, "mea"_a.noconvert(), release_gil(), "Fills `mea` from `tra` and `ecc` (N or 1 values).");
    m.def(
        "_eca_from_tra",
        [](StridedIn tra, StridedIn ecc, Out eca) { core::eca_from_tra(strided(tra), strided(ecc), view(eca)); },
        "tra"_a, "ecc"_a, "eca"_a.noconvert(), release_gil(), "Fills `eca` from `tra` and `ecc` (N or 1 values).");
    m.def(
        "_orp_from_sma", [](StridedIn sma, double GM, Out orp) { core::orp_from_sma(strided(sma), GM, view(orp)); },
        "sma"_a, "GM"_a, "orp"_a.noconvert(), release_gil(), "Fills `orp` from `sma`.");
    m.def(
        "_mnm_from_sma", [](StridedIn sma, double GM, Out mnm) { core::mnm_from_sma(strided(sma), GM, view(mnm)); },
        "sma"_a, "GM"_a, "mnm"_a.noconvert(), release_gil(), "Fills `mnm` from `sma`.");
}

}  // namespace astrovelkin::siblings
