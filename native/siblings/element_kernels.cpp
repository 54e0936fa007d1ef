// Element kernels and array conversions of astrovelkin._platform, re-exported
// by astrovelkin.state.coe. The scalar kernels are bound as they are
// (std::invalid_argument -> ValueError); the array loops take flat
// C-contiguous float64 arrays prepared by astrovelkin.state.coe, which checks
// shapes and element types and allocates the results.
#include "core/elements.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <span>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

using In = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Out = nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

std::span<const double> view(const In &a) { return {a.data(), a.shape(0)}; }
std::span<double> view(const Out &a) { return {a.data(), a.shape(0)}; }

// The loops read and write only the arrays' memory, which the argument
// casters keep alive: safe without the GIL.
using release_gil = nb::call_guard<nb::gil_scoped_release>;

}  // namespace

void register_element_kernels(nb::module_ &m) {
    namespace core = astrovelkin::core;

    // Scalar kernels: argument names and orders as in native/core/elements.hpp.
    m.def("c_sma_from_orp", &core::sma_from_orp, "orp"_a, "GM"_a,
          "Semimajor axis [m] of the ellipse with period `orp` [s] about `GM` [m^3/s^2].");
    m.def("c_sma_from_mnm", &core::sma_from_mnm, "mnm"_a, "GM"_a,
          "Semimajor axis [m] of the ellipse with mean motion `mnm` [rad/s] about `GM`.");
    m.def("c_ecc_from_sma_pge", &core::ecc_from_sma_pge, "sma"_a, "pge"_a, "Re"_a,
          "Eccentricity from the semimajor axis and the perigee altitude above `Re` [m]\n"
          "(1 for sma = +-inf, above 1 for sma < 0).");
    m.def("c_ecc_from_sma_apg", &core::ecc_from_sma_apg, "sma"_a, "apg"_a, "Re"_a,
          "Eccentricity of the ellipse from the semimajor axis and the apogee altitude [m].");
    m.def("c_sma_from_ecc_pge", &core::sma_from_ecc_pge, "ecc"_a, "pge"_a, "Re"_a,
          "Semimajor axis [m] from the eccentricity and the perigee altitude [m]\n"
          "(+inf for ecc = 1, negative for ecc > 1).");
    m.def("c_sma_from_ecc_apg", &core::sma_from_ecc_apg, "ecc"_a, "apg"_a, "Re"_a,
          "Semimajor axis [m] of the ellipse from the eccentricity and the apogee altitude [m].");
    m.def("c_ecc_from_pge_apg", &core::ecc_from_pge_apg, "pge"_a, "apg"_a, "Re"_a,
          "Eccentricity of the ellipse through the perigee and apogee altitudes [m].");
    m.def("c_sma_from_pge_apg", &core::sma_from_pge_apg, "pge"_a, "apg"_a, "Re"_a,
          "Semimajor axis [m] of the ellipse through the perigee and apogee altitudes [m].");
    m.def("c_tra_from_mea", &core::tra_from_mea, "mea"_a, "ecc"_a,
          "True anomaly [rad] from the mean anomaly [rad] (Kepler's equation, every conic).");
    m.def("c_tra_from_eca", &core::tra_from_eca, "eca"_a, "ecc"_a,
          "True anomaly [rad] from the eccentric anomaly (E, H or D = tan(tra/2)) [rad].");
    m.def("c_pge_from_sma_ecc", &core::pge_from_sma_ecc, "sma"_a, "ecc"_a, "Re"_a,
          "Perigee altitude [m] above `Re` (NaN for a parabola, sma = +inf).");
    m.def("c_apg_from_sma_ecc", &core::apg_from_sma_ecc, "sma"_a, "ecc"_a, "Re"_a,
          "Apogee altitude [m] above `Re` of an ellipse.");

    // Array loops on flat float64 arrays (rows of 3 or 7 values). The outputs
    // are taken as they are (noconvert): a float32 or strided array would be
    // converted into a temporary that receives the results instead, so it is
    // refused (TypeError) as the rotation and geodesy kernels refuse it.
    m.def("_coe_from_sv",
          [](In r, In v, double GM, Out coe) { core::coe_from_sv(view(r), view(v), GM, view(coe)); },
          "r"_a, "v"_a, "GM"_a, "coe"_a.noconvert(), release_gil(), "Fills `coe` (N x 7) from `r`, `v` (N x 3).");
    m.def("_sv_from_coe",
          [](In coe, double GM, Out r, Out v) { core::sv_from_coe(view(coe), GM, view(r), view(v)); },
          "coe"_a, "GM"_a, "r"_a.noconvert(), "v"_a.noconvert(), release_gil(), "Fills `r`, `v` (N x 3) from `coe` (N x 7).");
    m.def("_mea_from_tra", [](In tra, In ecc, Out mea) { core::mea_from_tra(view(tra), view(ecc), view(mea)); },
          "tra"_a, "ecc"_a, "mea"_a.noconvert(), release_gil(), "Fills `mea` from `tra` and `ecc` (N or 1 values).");
    m.def("_eca_from_tra", [](In tra, In ecc, Out eca) { core::eca_from_tra(view(tra), view(ecc), view(eca)); },
          "tra"_a, "ecc"_a, "eca"_a.noconvert(), release_gil(), "Fills `eca` from `tra` and `ecc` (N or 1 values).");
    m.def("_orp_from_sma", [](In sma, double GM, Out orp) { core::orp_from_sma(view(sma), GM, view(orp)); },
          "sma"_a, "GM"_a, "orp"_a.noconvert(), release_gil(), "Fills `orp` from `sma`.");
    m.def("_mnm_from_sma", [](In sma, double GM, Out mnm) { core::mnm_from_sma(view(sma), GM, view(mnm)); },
          "sma"_a, "GM"_a, "mnm"_a.noconvert(), release_gil(), "Fills `mnm` from `sma`.");
}

}  // namespace astrovelkin::siblings
