// Element kernels: conventions, domains and accuracy in elements.hpp.
#include "core/elements.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/domain.hpp"
#include "core/kepler.hpp"

namespace astrovelkin::core {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool finite_positive(double x) { return x > 0 && x < inf; }

void check_GM(double GM) {
    if (!finite_positive(GM)) throw_domain("GM", "a positive, finite gravitational parameter [m^3/s^2]", GM);
}
void check_Re(double Re) {
    if (!(Re >= 0 && Re < inf)) throw_domain("Re", "a non-negative, finite reference radius [m]", Re);
}
void check_ecc(double ecc) {
    if (!(ecc >= 0 && ecc < inf)) throw_domain("ecc", "a non-negative, finite eccentricity", ecc);
}
void check_elliptic_ecc(double ecc) {
    if (!(ecc >= 0 && ecc < 1)) throw_domain("ecc", "in [0, 1): only an ellipse has an apogee", ecc);
}

// Exact sum hi + lo = a + b (Knuth's two-sum): the periapsis and apoapsis
// radii Re + pge, Re + apg without their rounding, so that 1 - rp / sma keeps
// its digits for near-circular orbits (where sma - rp cancels).
struct TwoSum {
    double hi, lo;
};
TwoSum two_sum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Periapsis radius Re + pge (> 0), checked.
TwoSum periapsis_radius(double pge, double Re) {
    check_Re(Re);
    const TwoSum rp = two_sum(Re, pge);
    if (!(rp.hi > 0 && rp.hi < inf)) throw_domain("pge", "finite and above -Re (perigee radius Re + pge > 0)", pge);
    return rp;
}
// Apoapsis radius Re + apg (> 0), checked.
TwoSum apoapsis_radius(double apg, double Re) {
    check_Re(Re);
    const TwoSum ra = two_sum(Re, apg);
    if (!(ra.hi > 0 && ra.hi < inf)) throw_domain("apg", "finite and above -Re (apogee radius Re + apg > 0)", apg);
    return ra;
}

// cbrt(c * t * t) for c, t > 0, also where the product would overflow or
// underflow (then from the cube roots of the factors, ~1 ulp more).
double cbrt_c_t2(double c, double t) {
    const double q = c * t * t;
    if (q >= std::numeric_limits<double>::min() && q < inf) return std::cbrt(q);
    const double ct = std::cbrt(t);
    return std::cbrt(c) * ct * ct;
}

}  // namespace

double sma_from_orp(double orp, double GM) {
    if (std::isnan(orp) || std::isnan(GM)) return nan;
    if (!finite_positive(orp)) throw_domain("orp", "a positive, finite orbital period [s]", orp);
    check_GM(GM);
    return cbrt_c_t2(GM, orp / two_pi);
}

double sma_from_mnm(double mnm, double GM) {
    if (std::isnan(mnm) || std::isnan(GM)) return nan;
    if (!finite_positive(mnm)) throw_domain("mnm", "a positive, finite mean motion [rad/s]", mnm);
    check_GM(GM);
    return cbrt_c_t2(GM, 1 / mnm);
}

double ecc_from_sma_pge(double sma, double pge, double Re) {
    if (std::isnan(sma) || std::isnan(pge) || std::isnan(Re)) return nan;
    const TwoSum rp = periapsis_radius(pge, Re);
    if (sma == 0) throw_domain("sma", "non-zero", sma);
    if (std::isinf(sma)) return 1;  // parabola: rp / sma -> 0
    // (sma - rp) / sma; sma - rp.hi is exact when they are close (Sterbenz).
    const double ecc = ((sma - rp.hi) - rp.lo) / sma;
    if (!(ecc >= 0)) throw_domain("pge", "at most sma - Re for an ellipse (sma > 0)", pge);
    return ecc;
}

double ecc_from_sma_apg(double sma, double apg, double Re) {
    if (std::isnan(sma) || std::isnan(apg) || std::isnan(Re)) return nan;
    if (!finite_positive(sma)) throw_domain("sma", "positive and finite: only an ellipse has an apogee", sma);
    const TwoSum ra = apoapsis_radius(apg, Re);
    const double ecc = ((ra.hi - sma) + ra.lo) / sma;
    if (!(ecc >= 0 && ecc < 1))
        throw_domain("apg", "in [sma - Re, 2 sma - Re) (apogee radius between sma and 2 sma)", apg);
    return ecc;
}

double sma_from_ecc_pge(double ecc, double pge, double Re) {
    if (std::isnan(ecc) || std::isnan(pge) || std::isnan(Re)) return nan;
    check_ecc(ecc);
    const TwoSum rp = periapsis_radius(pge, Re);
    return rp.hi / (1 - ecc);  // 1 - ecc is exact for ecc in [0.5, 2]; +inf at ecc = 1
}

double sma_from_ecc_apg(double ecc, double apg, double Re) {
    if (std::isnan(ecc) || std::isnan(apg) || std::isnan(Re)) return nan;
    check_elliptic_ecc(ecc);
    const TwoSum ra = apoapsis_radius(apg, Re);
    return ra.hi / (1 + ecc);
}

double ecc_from_pge_apg(double pge, double apg, double Re) {
    if (std::isnan(pge) || std::isnan(apg) || std::isnan(Re)) return nan;
    const TwoSum rp = periapsis_radius(pge, Re), ra = apoapsis_radius(apg, Re);
    if (!(apg >= pge)) throw_domain("apg", "at least pge", apg);
    // apg - pge is the difference of the inputs (one rounding); rp + ra adds
    // two positive numbers.
    return (apg - pge) / (rp.hi + ra.hi);
}

double sma_from_pge_apg(double pge, double apg, double Re) {
    if (std::isnan(pge) || std::isnan(apg) || std::isnan(Re)) return nan;
    const TwoSum rp = periapsis_radius(pge, Re), ra = apoapsis_radius(apg, Re);
    if (!(apg >= pge)) throw_domain("apg", "at least pge", apg);
    return 0.5 * ((rp.hi + ra.hi) + (rp.lo + ra.lo));
}

double tra_from_eca(double eca, double ecc) {
    if (std::isnan(eca) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (ecc < 1) {
        if (std::isinf(eca)) throw_domain("eca", "finite for an ellipse", eca);
        const double x = reduce_angle(eca);
        // tan(tra/2) = sqrt((1 + e) / (1 - e)) tan(E/2), as an atan2 on the
        // half angles (cos(x/2) >= 0 for |x| <= pi: tra in [-pi, pi]).
        const double tra = 2 * std::atan2(std::sqrt(1 + ecc) * std::sin(0.5 * x),
                                          std::sqrt(1 - ecc) * std::cos(0.5 * x));
        return keep_revolutions(eca, x, tra);
    }
    if (ecc == 1) return 2 * std::atan(eca);
    // tan(tra/2) = sqrt((e + 1) / (e - 1)) tanh(H/2)
    return 2 * std::atan(std::sqrt((ecc + 1) / (ecc - 1)) * std::tanh(0.5 * eca));
}

double tra_from_mea(double mea, double ecc) {
    return tra_from_eca(eca_from_mea(mea, ecc), ecc);
}

double eca_from_tra(double tra, double ecc) {
    if (std::isnan(tra) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (std::isinf(tra)) throw_domain("tra", "finite", tra);
    const double x = reduce_angle(tra);
    if (ecc < 1) {
        const double eca = 2 * std::atan2(std::sqrt(1 - ecc) * std::sin(0.5 * x),
                                          std::sqrt(1 + ecc) * std::cos(0.5 * x));
        return keep_revolutions(tra, x, eca);
    }
    const double d = std::tan(0.5 * x);
    if (ecc == 1) return d;
    // tanh(H/2) = sqrt((e - 1) / (e + 1)) tan(tra/2); |.| < 1 inside the asymptotes.
    const double t = std::sqrt((ecc - 1) / (ecc + 1)) * d;
    if (!(std::fabs(t) <= 1))
        throw_domain("tra", "between the asymptotes of the hyperbola, |tra| < acos(-1/ecc) (modulo 2 pi)", tra);
    return 2 * std::atanh(t);
}

double mea_from_tra(double tra, double ecc) {
    return mea_from_eca(eca_from_tra(tra, ecc), ecc);
}

double orp_from_sma(double sma, double GM) {
    if (std::isnan(sma) || std::isnan(GM)) return nan;
    check_GM(GM);
    if (sma == 0) throw_domain("sma", "non-zero", sma);
    if (!(sma > 0 && sma < inf)) return inf;  // parabola or hyperbola: never returns
    return two_pi * sma * std::sqrt(sma / GM);
}

double mnm_from_sma(double sma, double GM) {
    if (std::isnan(sma) || std::isnan(GM)) return nan;
    check_GM(GM);
    if (sma == 0) throw_domain("sma", "non-zero", sma);
    const double a = std::fabs(sma);
    return std::sqrt(GM / a) / a;  // 0 for |sma| = inf
}

double pge_from_sma_ecc(double sma, double ecc, double Re) {
    if (std::isnan(sma) || std::isnan(ecc) || std::isnan(Re)) return nan;
    check_ecc(ecc);
    check_Re(Re);
    if (ecc < 1) {
        if (!finite_positive(sma)) throw_domain("sma", "positive and finite for ecc < 1", sma);
        // sma - sma ecc - Re with one rounding when sma - Re is exact (a low
        // orbit); 1 - ecc is exact from ecc = 0.5 on.
        return ecc < 0.5 ? std::fma(-sma, ecc, sma - Re) : std::fma(sma, 1 - ecc, -Re);
    }
    if (ecc > 1) {
        if (!(sma < 0 && sma > -inf)) throw_domain("sma", "negative and finite for ecc > 1", sma);
        return std::fma(sma, 1 - ecc, -Re);
    }
    if (sma != inf) throw_domain("sma", "+inf for ecc = 1", sma);
    return nan;  // a parabola's size is in slr, not in sma
}

double apg_from_sma_ecc(double sma, double ecc, double Re) {
    if (std::isnan(sma) || std::isnan(ecc) || std::isnan(Re)) return nan;
    check_elliptic_ecc(ecc);
    check_Re(Re);
    if (!finite_positive(sma)) throw_domain("sma", "positive and finite for ecc < 1", sma);
    return std::fma(sma, ecc, sma - Re);
}

}  // namespace astrovelkin::core
