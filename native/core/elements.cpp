// First cut of the scalar element kernels (straightforward formulas; the
// numerical core replaces them with the accurate versions).
#include "core/elements.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace astrovelkin::core {

namespace {
constexpr double two_pi = 2.0 * std::numbers::pi;

void require(bool ok, const char *message) {
    if (!ok) throw std::invalid_argument(message);
}
}  // namespace

double sma_from_orp(double orp, double GM) {
    require(orp > 0 && std::isfinite(orp), "orp must be a positive, finite orbital period");
    require(GM > 0, "GM must be positive");
    const double n = two_pi / orp;
    return std::cbrt(GM / (n * n));
}

double sma_from_mnm(double mnm, double GM) {
    require(mnm > 0 && std::isfinite(mnm), "mnm must be a positive, finite mean motion");
    require(GM > 0, "GM must be positive");
    return std::cbrt(GM / (mnm * mnm));
}

double ecc_from_sma_pge(double sma, double pge, double Re) { return 1.0 - (Re + pge) / sma; }
double ecc_from_sma_apg(double sma, double apg, double Re) { return (Re + apg) / sma - 1.0; }
double sma_from_ecc_pge(double ecc, double pge, double Re) { return (Re + pge) / (1.0 - ecc); }
double sma_from_ecc_apg(double ecc, double apg, double Re) { return (Re + apg) / (1.0 + ecc); }

double ecc_from_pge_apg(double pge, double apg, double Re) {
    require(apg >= pge, "apg must not be below pge");
    return (apg - pge) / (2.0 * Re + pge + apg);
}

double sma_from_pge_apg(double pge, double apg, double Re) {
    require(apg >= pge, "apg must not be below pge");
    return Re + 0.5 * (pge + apg);
}

double tra_from_eca(double eca, double ecc) {
    require(ecc >= 0, "ecc must not be negative");
    if (ecc < 1) return 2.0 * std::atan2(std::sqrt(1 + ecc) * std::sin(eca / 2), std::sqrt(1 - ecc) * std::cos(eca / 2));
    if (ecc > 1) return 2.0 * std::atan(std::sqrt((ecc + 1) / (ecc - 1)) * std::tanh(eca / 2));
    return 2.0 * std::atan(eca);
}

double tra_from_mea(double mea, double ecc) {
    require(ecc >= 0, "ecc must not be negative");
    double E = mea;
    if (ecc < 1) {
        for (int i = 0; i < 50; ++i) E -= (E - ecc * std::sin(E) - mea) / (1 - ecc * std::cos(E));
    } else if (ecc > 1) {
        E = std::asinh(mea / ecc);
        for (int i = 0; i < 50; ++i) E -= (ecc * std::sinh(E) - E - mea) / (ecc * std::cosh(E) - 1);
    } else {
        const double w = std::cbrt(1.5 * mea + std::sqrt(1 + 2.25 * mea * mea));
        E = w - 1 / w;
    }
    return tra_from_eca(E, ecc);
}

double pge_from_sma_ecc(double sma, double ecc, double Re) { return sma * (1.0 - ecc) - Re; }
double apg_from_sma_ecc(double sma, double ecc, double Re) { return sma * (1.0 + ecc) - Re; }

}  // namespace astrovelkin::core
