// Element kernels: conventions, domains and accuracy in elements.hpp.
#include "core/elements.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "core/domain.hpp"
#include "core/hypotenuse.hpp"
#include "core/kepler.hpp"
#include "core/parallel.hpp"
#include "core/two_part.hpp"
#include "core/vector_math.hpp"

namespace astrovelkin::core {

// The block loops below use std::fma, which is a call into the C library
// unless the processor's instruction may be used: they are compiled twice,
// with and without it, and the loader picks the one the processor runs (the
// results are the same: fma rounds once either way).
#define AV_FMA_CLONES __attribute__((target_clones("fma", "default")))

namespace {

constexpr double pi = std::numbers::pi;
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
void check_elliptic_ecc(double ecc) {
    if (!(ecc >= 0 && ecc < 1)) throw_domain("ecc", "in [0, 1): only an ellipse has an apogee", ecc);
}

// Periapsis radius Re + pge (> 0), checked, as an exact two-part sum: so
// that 1 - rp / sma keeps its digits for near-circular orbits (where
// sma - rp cancels).
TwoPart periapsis_radius(double pge, double Re) {
    check_Re(Re);
    const TwoPart rp = two_sum(Re, pge);
    if (!(rp.hi > 0 && rp.hi < inf)) throw_domain("pge", "finite and above -Re (perigee radius Re + pge > 0)", pge);
    return rp;
}
// Apoapsis radius Re + apg (> 0), checked.
TwoPart apoapsis_radius(double apg, double Re) {
    check_Re(Re);
    const TwoPart ra = two_sum(Re, apg);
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
    const TwoPart rp = periapsis_radius(pge, Re);
    if (sma == 0) throw_domain("sma", "non-zero", sma);
    if (std::isinf(sma)) return 1;  // parabola: rp / sma -> 0
    // (sma - rp) / sma; sma - rp.hi is exact when they are close (Sterbenz).
    const double ecc = ((sma - rp.hi) - rp.lo) / sma;
    return ecc_rounded(ecc, pge, "pge", "at most sma - Re for an ellipse (sma > 0)");
}

double ecc_from_sma_apg(double sma, double apg, double Re) {
    if (std::isnan(sma) || std::isnan(apg) || std::isnan(Re)) return nan;
    if (!finite_positive(sma)) throw_domain("sma", "positive and finite: only an ellipse has an apogee", sma);
    const TwoPart ra = apoapsis_radius(apg, Re);
    const double ecc = ecc_rounded(((ra.hi - sma) + ra.lo) / sma, apg, "apg",
                                   "in [sma - Re, 2 sma - Re) (apogee radius between sma and 2 sma)");
    if (!(ecc < 1)) throw_domain("apg", "in [sma - Re, 2 sma - Re) (apogee radius between sma and 2 sma)", apg);
    return ecc;
}

double sma_from_ecc_pge(double ecc, double pge, double Re) {
    if (std::isnan(ecc) || std::isnan(pge) || std::isnan(Re)) return nan;
    check_ecc(ecc);
    const TwoPart rp = periapsis_radius(pge, Re);
    return rp.hi / (1 - ecc);  // 1 - ecc is exact for ecc in [0.5, 2]; +inf at ecc = 1
}

double sma_from_ecc_apg(double ecc, double apg, double Re) {
    if (std::isnan(ecc) || std::isnan(apg) || std::isnan(Re)) return nan;
    check_elliptic_ecc(ecc);
    const TwoPart ra = apoapsis_radius(apg, Re);
    return ra.hi / (1 + ecc);
}

double ecc_from_pge_apg(double pge, double apg, double Re) {
    if (std::isnan(pge) || std::isnan(apg) || std::isnan(Re)) return nan;
    const TwoPart rp = periapsis_radius(pge, Re), ra = apoapsis_radius(apg, Re);
    if (!(apg >= pge)) throw_domain("apg", "at least pge", apg);
    // apg - pge is the difference of the inputs (one rounding); rp + ra adds
    // two positive numbers.
    return (apg - pge) / (rp.hi + ra.hi);
}

double sma_from_pge_apg(double pge, double apg, double Re) {
    if (std::isnan(pge) || std::isnan(apg) || std::isnan(Re)) return nan;
    const TwoPart rp = periapsis_radius(pge, Re), ra = apoapsis_radius(apg, Re);
    if (!(apg >= pge)) throw_domain("apg", "at least pge", apg);
    return 0.5 * ((rp.hi + ra.hi) + (rp.lo + ra.lo));
}

double tra_from_eca(double eca, double ecc) {
    if (std::isnan(eca) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (ecc < 1) {
        if (std::isinf(eca)) throw_domain("eca", "finite for an ellipse", eca);
        // tan(tra/2) = sqrt((1 + e) / (1 - e)) tan(E/2); |x/2| <= pi/2, so
        // tan is finite (x = +-pi in double is just inside) and tra in [-pi, pi].
        const double x = reduce_angle(eca);
        const double tra = 2 * std::atan(std::sqrt((1 + ecc) / (1 - ecc)) * std::tan(0.5 * x));
        return keep_revolutions(eca, x, tra);
    }
    if (ecc == 1) return 2 * std::atan(eca);
    // tan(tra/2) = sqrt((e + 1) / (e - 1)) tanh(H/2)
    return 2 * std::atan(std::sqrt((ecc + 1) / (ecc - 1)) * std::tanh(0.5 * eca));
}

double tra_from_mea(double mea, double ecc) { return tra_from_eca(eca_from_mea(mea, ecc), ecc); }

namespace {
// The steps of tra_from_mea_n around its tangents and arc tangents: loops
// the compiler vectorises (tra_from_eca's formula, every lane the same). They
// run on every lane, also those the block solver left (whose values are
// then not used: NaN and inf there are harmless).
AV_FMA_CLONES void half_reduced(const double *eca, double *x, double *half, std::size_t n) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = reduce_angle_below_2_50(eca[j]);
        half[j] = 0.5 * x[j];
    }
}
AV_FMA_CLONES void scaled_tangents(const double *ecc, const double *t, double *arg, std::size_t n) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) arg[j] = std::sqrt((1 + ecc[j]) / (1 - ecc[j])) * t[j];
}
AV_FMA_CLONES void with_revolutions(const double *eca, const double *x, const double *at, double *out, std::size_t n) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) out[j] = keep_revolutions(eca[j], x[j], 2 * at[j]);
}
}  // namespace

void tra_from_mea_n(const double *mea, const double *ecc, double *out, std::size_t n) {
    // Blocks of samples: the eccentric anomalies of the block, then
    // tra_from_eca's formula with the tangents and arc tangents of the block
    // in vectorised calls (core/vector_math.hpp; within 1 ulp, like the C
    // library's).
    constexpr std::size_t block = 64;
    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t count = std::min(block, n - first);
        bool solved[block];
        double eca[block], x[block], half[block], t[block], arg[block], at[block];
        elliptic_eca_from_mea_n(mea + first, ecc + first, eca, solved, count);
        half_reduced(eca, x, half, count);
        tan_n(half, t, count);
        scaled_tangents(ecc + first, t, arg, count);
        atan_n(arg, at, count);
        with_revolutions(eca, x, at, out + first, count);
        for (std::size_t j = 0; j < count; ++j)
            if (!solved[j]) out[first + j] = tra_from_mea(mea[first + j], ecc[first + j]);
    }
}

double eca_from_tra(double tra, double ecc) {
    if (std::isnan(tra) || std::isnan(ecc)) return nan;
    check_ecc(ecc);
    if (std::isinf(tra)) throw_domain("tra", "finite", tra);
    const double x = reduce_angle(tra);
    const double d = std::tan(0.5 * x);  // finite: |x/2| <= pi/2 in double
    if (ecc < 1) return keep_revolutions(tra, x, 2 * std::atan(std::sqrt((1 - ecc) / (1 + ecc)) * d));
    if (ecc == 1) return d;
    // tanh(H/2) = sqrt((e - 1) / (e + 1)) tan(tra/2); |.| < 1 inside the asymptotes.
    const double t = std::sqrt((ecc - 1) / (ecc + 1)) * d;
    if (!(std::fabs(t) <= 1))
        throw_domain("tra", "between the asymptotes of the hyperbola, |tra| < acos(-1/ecc) (modulo 2 pi)", tra);
    return 2 * std::atanh(t);
}

double mea_from_tra(double tra, double ecc) { return mea_from_eca(eca_from_tra(tra, ecc), ecc); }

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

namespace {
// The sign convention of sma for the conic of ecc (checked, finite values
// only): positive and finite for an ellipse, negative and finite for a
// hyperbola, +inf for a parabola.
void check_sma_of_conic(double sma, double ecc) {
    if (ecc < 1) {
        if (!finite_positive(sma)) throw_domain("sma", "positive and finite for ecc < 1", sma);
    } else if (ecc > 1) {
        if (!(sma < 0 && sma > -inf)) throw_domain("sma", "negative and finite for ecc > 1", sma);
    } else if (sma != inf) {
        throw_domain("sma", "+inf for ecc = 1", sma);
    }
}
}  // namespace

double pge_from_sma_ecc(double sma, double ecc, double Re) {
    if (std::isnan(sma) || std::isnan(ecc) || std::isnan(Re)) return nan;
    check_ecc(ecc);
    check_Re(Re);
    check_sma_of_conic(sma, ecc);
    // sma - sma ecc - Re with one rounding when sma - Re is exact (a low
    // orbit); 1 - ecc is exact from ecc = 0.5 on.
    if (ecc < 0.5) return std::fma(-sma, ecc, sma - Re);
    if (ecc == 1) return nan;  // a parabola's size is in slr, not in sma
    return std::fma(sma, 1 - ecc, -Re);
}

double apg_from_sma_ecc(double sma, double ecc, double Re) {
    if (std::isnan(sma) || std::isnan(ecc) || std::isnan(Re)) return nan;
    check_ecc(ecc);
    check_Re(Re);
    check_sma_of_conic(sma, ecc);
    // An open orbit recedes without bound: its apoapsis is at infinity, so
    // series of mixed conics (a plot of an escape) stay computable.
    if (ecc >= 1) return inf;
    return std::fma(sma, ecc, sma - Re);
}

// ---- Cartesian states and elements --------------------------------------

namespace {

using Vec3 = std::array<double, 3>;

double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3 &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// An atan2 result moved from (-pi, pi] to [0, 2 pi) (and -0 to +0). A tiny
// negative angle whose sum with 2 pi rounds to 2 pi becomes 0: the same
// angle to rounding, shown as users expect.
double to_0_2pi(double x) {
    if (!(x < 0)) return x + 0.0;
    const double y = x + two_pi;
    return y < two_pi ? y : 0.0;
}

// Relative size below which the eccentricity vector, or the equatorial part
// of the angular momentum, is rounding noise: circular states built by
// sv_from_coe show eccentricities up to 1.5e-15 (10^6 random sizes and
// orientations; elements_test.cpp checks 10^4 of them), and a real orbit
// that close to circular or equatorial differs from one by less than 4e-15
// of its radius.
constexpr double singular_noise = 4e-15;

void check_finite(double x, const char *name) {
    if (!std::isfinite(x)) throw_domain(name, "finite", x);
}

// x * y = hi + lo exactly by a fused multiply-add (in the FMA clones below
// an instruction; the same result as two_prod's splitting).
[[gnu::always_inline]] inline TwoPart fma_prod(double x, double y) {
    const double p = x * y;
    return {p, std::fma(x, y, -p)};
}

// x^2 + y^2 + z^2 as hi + lo: the squares error-free, their sum by
// two-sums (the low parts added once, rounded).
[[gnu::always_inline]] inline TwoPart norm2_two_part(double x, double y, double z) {
    const TwoPart a = fma_prod(x, x), b = fma_prod(y, y), c = fma_prod(z, z);
    const TwoPart s = two_sum(a.hi, b.hi), t = two_sum(s.hi, c.hi);
    return two_sum(t.hi, t.lo + (s.lo + (a.lo + b.lo + c.lo)));
}

// The semimajor axes of n states (coordinates by columns) by vis-viva,
// GM r / (2 GM - r v^2), with r v^2 carried in two parts. Near ecc = 1 the
// difference cancels to |1 - ecc| of its terms: in two parts it keeps its
// digits, where slr / (1 - ecc^2) loses them to the rounding of ecc (a
// relative error of about 1e-16 / |1 - ecc|). NaN where |r|^2 or |v|^2
// reaches 1e300 (the caller then keeps the other form). One loop without
// branches, so that the FMA clone runs it in vector registers.
AV_FMA_CLONES void sma_vis_viva_n(const double *const r[3], const double *const v[3], double GM, double *out,
                                  std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        const TwoPart rr = norm2_two_part(r[0][j], r[1][j], r[2][j]);
        const TwoPart vv = norm2_two_part(v[0][j], v[1][j], v[2][j]);
        // sqrt(rr) in two parts: the correction (rr - hi^2) / (2 hi).
        const double rn = std::sqrt(rr.hi);
        const TwoPart sq = fma_prod(rn, rn);
        const double rn_lo = ((rr.hi - sq.hi) - sq.lo + rr.lo) / (2 * rn);
        const TwoPart p = fma_prod(rn, vv.hi);
        const double p_lo = p.lo + (rn * vv.lo + rn_lo * vv.hi);
        const TwoPart d = two_diff(2 * GM, p.hi);
        const double a = rn * (GM / (d.hi + (d.lo - p_lo)));
        out[j] = (rr.hi < 1e300 && vv.hi < 1e300) ? a : nan;
    }
}

}  // namespace

namespace {

// coe_from_sv in two steps around its four angles, so that the array loop
// evaluates the angles of a block of samples in one vectorised call:
// `prepare` computes everything else and the atan2 arguments (y[k], x[k])
// of inc, raa, arp and tra (k = 0..3); `finish` sets the angles from their
// atan2 values, with the conventions of the singular orbits.
struct Pending {
    Elements coe;
    double y[4], x[4];
    bool circular, equatorial, nan;
};

void prepare(const CartesianState &sv, double GM, Pending &out) {
    const Vec3 &r = sv.r, &v = sv.v;
    Elements &coe = out.coe;
    out.nan = false;
    for (int k = 0; k < 4; ++k) out.y[k] = 0, out.x[k] = 1;  // unused angles: atan2(0, 1)
    bool any_nan = std::isnan(GM);
    for (int i = 0; i < 3; ++i) any_nan = any_nan || std::isnan(r[i]) || std::isnan(v[i]);
    if (any_nan) {
        coe = {nan, nan, nan, nan, nan, nan, nan};
        out.nan = true;
        return;
    }
    check_GM(GM);
    for (int i = 0; i < 3; ++i) {
        check_finite(r[i], "r");
        check_finite(v[i], "v");
    }
    const double rn = std::sqrt(dot(r, r));
    if (rn == 0) throw std::invalid_argument("r must be non-zero (a position at the centre has no orbital elements)");
    const Vec3 h = cross(r, v);
    const double hn = std::sqrt(dot(h, h));
    if (hn == 0)
        throw std::invalid_argument(
            "r and v must not be parallel (zero angular momentum: a rectilinear orbit has no orbital elements)");

    coe.slr = hn * (hn / GM);
    // Eccentricity vector ((v^2 - GM/r) r - (r.v) v) / GM.
    const double c1 = dot(v, v) - GM / rn, c2 = dot(r, v);
    Vec3 ev;
    for (int i = 0; i < 3; ++i) ev[i] = (c1 * r[i] - c2 * v[i]) / GM;
    coe.ecc = std::sqrt(dot(ev, ev));
    out.circular = coe.ecc <= singular_noise;
    if (out.circular) coe.ecc = 0;
    // slr / (1 - e^2): the sign follows ecc, +inf for ecc == 1, slr for a
    // circle; `finish` takes vis-viva instead where it may.
    coe.sma = coe.slr / ((1 - coe.ecc) * (1 + coe.ecc));

    // Orbit plane: unit normal hu, node direction n, and m = hu x n, 90
    // degrees ahead of n in the sense of motion.
    const double hxy = hypotenuse(std::fabs(h[0]), std::fabs(h[1]));
    out.equatorial = hxy <= singular_noise * hn;
    const Vec3 hu = scaled(h, 1 / hn);
    Vec3 n;
    if (out.equatorial) {
        coe.inc = h[2] > 0 ? 0 : pi;
        coe.raa = 0;
        n = {1, 0, 0};
    } else {
        out.y[0] = hxy, out.x[0] = h[2];    // inc
        out.y[1] = h[0], out.x[1] = -h[1];  // raa
        n = {-h[1] / hxy, h[0] / hxy, 0};
    }
    const Vec3 m = cross(hu, n);

    // tra is measured from periapsis, or from the node for a circle.
    Vec3 p = n, q = m;
    if (out.circular) {
        coe.arp = 0;
    } else {
        out.y[2] = dot(ev, m), out.x[2] = dot(ev, n);  // arp
        p = scaled(ev, 1 / coe.ecc);
        q = cross(hu, p);
    }
    out.y[3] = dot(r, q), out.x[3] = dot(r, p);  // tra
}

// `vis_viva`: the semimajor axis of sma_vis_viva_n, taken where it is
// finite, the orbit no circle and of the sign ecc gives (they can disagree
// only where 1 - ecc is rounding noise, which then decides, as documented).
void finish(Pending &in, const double angle[4], double vis_viva) {
    Elements &coe = in.coe;
    if (in.nan) return;
    if (!in.circular && coe.ecc != 1 && std::isfinite(vis_viva) && (vis_viva > 0) == (coe.ecc < 1)) coe.sma = vis_viva;
    if (!in.equatorial) {
        coe.inc = angle[0];
        coe.raa = to_0_2pi(angle[1]);
    }
    if (!in.circular) coe.arp = to_0_2pi(angle[2]);
    coe.tra = angle[3];
}

}  // namespace

Elements coe_from_sv(const CartesianState &sv, double GM) {
    Pending p;
    prepare(sv, GM, p);
    double angle[4], a;
    for (int k = 0; k < 4; ++k) angle[k] = std::atan2(p.y[k], p.x[k]);
    const double *r[3] = {&sv.r[0], &sv.r[1], &sv.r[2]}, *v[3] = {&sv.v[0], &sv.v[1], &sv.v[2]};
    sma_vis_viva_n(r, v, GM, &a, 1);
    finish(p, angle, a);
    return p.coe;
}

namespace {

// sv_from_coe in two steps around the sines and cosines of its four angles
// (tra, raa, inc, arp), so that the array loop evaluates those of a block of
// samples in one vectorised call: `admit` checks the elements (false: a NaN
// gives NaN), `place` builds the state from the sines and cosines.
bool admit(const Elements &coe, double GM) {
    if (std::isnan(coe.ecc) || std::isnan(coe.inc) || std::isnan(coe.raa) || std::isnan(coe.arp) ||
        std::isnan(coe.tra) || std::isnan(coe.slr) || std::isnan(GM))
        return false;
    check_GM(GM);
    check_ecc(coe.ecc);
    if (!finite_positive(coe.slr)) throw_domain("slr", "a positive, finite semilatus rectum [m]", coe.slr);
    check_finite(coe.inc, "inc");
    check_finite(coe.raa, "raa");
    check_finite(coe.arp, "arp");
    check_finite(coe.tra, "tra");
    return true;
}

// sc: sin and cos of tra, raa, inc, arp (in that order, sine first).
CartesianState place(const Elements &coe, double GM, const double sc[8]) {
    const double st = sc[0], ct = sc[1];
    const double den = std::fma(coe.ecc, ct, 1);
    if (!(den > 0)) throw_domain("tra", "between the asymptotes (1 + ecc cos tra > 0)", coe.tra);
    const double radius = coe.slr / den, speed = std::sqrt(GM / coe.slr);

    // Perifocal axes: P towards periapsis, Q 90 degrees ahead in the plane.
    const double sr = sc[2], cr = sc[3], si = sc[4], ci = sc[5], sa = sc[6], ca = sc[7];
    const Vec3 P = {cr * ca - sr * sa * ci, sr * ca + cr * sa * ci, sa * si};
    const Vec3 Q = {-cr * sa - sr * ca * ci, -sr * sa + cr * ca * ci, ca * si};
    const double x = radius * ct, y = radius * st;
    const double vx = -speed * st, vy = speed * (coe.ecc + ct);
    CartesianState sv;
    for (int i = 0; i < 3; ++i) {
        sv.r[i] = x * P[i] + y * Q[i];
        sv.v[i] = vx * P[i] + vy * Q[i];
    }
    return sv;
}

const CartesianState nan_state = {{nan, nan, nan}, {nan, nan, nan}};

}  // namespace

CartesianState sv_from_coe(const Elements &coe, double GM) {
    if (!admit(coe, GM)) return nan_state;
    double sc[8];
    const double angle[4] = {coe.tra, coe.raa, coe.inc, coe.arp};
    for (int k = 0; k < 4; ++k) sc[2 * k] = std::sin(angle[k]), sc[2 * k + 1] = std::cos(angle[k]);
    return place(coe, GM, sc);
}

// ---- Array conversions ---------------------------------------------------

// The block buffers of the loops below are filled up to each block's count
// before anything reads them; GCC cannot follow that through the count and
// warns that they may be read uninitialized. (Zeroing them instead costs up
// to 15 % of a loop's time.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

void check_rows(std::size_t size, std::size_t width, std::size_t n, const char *name) {
    if (size != width * n)
        throw std::invalid_argument(std::string(name) + " must hold " + std::to_string(width * n) + " values (" +
                                    std::to_string(n) + " samples), got " + std::to_string(size));
}

// Runs f(i) for every sample (about cost_ns each), in parallel blocks where
// that pays (core/parallel.hpp), prefixing a domain error with its index.
template <class F>
void for_each_sample(std::size_t n, double cost_ns, F f) {
    for_blocks(n, cost_ns, [&f](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                f(i);
            } catch (const std::invalid_argument &e) {
                throw std::invalid_argument("sample " + std::to_string(i) + ": " + e.what());
            }
        }
    });
}

// Single-thread cost per sample of the loops below [ns], measured on 10^6
// samples (bench/bench_elements.py): what decides how many threads a loop of
// a given length is worth.
constexpr double coe_from_sv_ns = 190, sv_from_coe_ns = 25, anomaly_ns = 80, sma_ns = 5;

// GM is the same for every sample: refused once, before the loop (a NaN GM
// gives NaN samples).
void check_GM_once(double GM) {
    if (!std::isnan(GM)) check_GM(GM);
}

StridedValues strided(std::span<const double> x) { return {x.data(), 1, x.size()}; }

template <class Kernel>
void sma_loop(StridedValues sma, double GM, std::span<double> out, Kernel kernel) {
    check_rows(out.size(), 1, sma.n, "the result");
    check_GM_once(GM);
    for_each_sample(sma.n, sma_ns, [&](std::size_t i) { out[i] = kernel(sma[i], GM); });
}

}  // namespace

namespace {

// sv_from_coe over a block of samples as loops the compiler vectorises
// (every lane the same operations: a sample's result does not depend on its
// place in the block): the elements, their sines and cosines, the states.
constexpr std::size_t sv_block = 64;
struct SvBlock {
    double valid[sv_block];  // 1 or 0: a double, like the other lanes, for the vectoriser
    double ecc[sv_block], inc[sv_block], raa[sv_block], arp[sv_block], tra[sv_block], slr[sv_block];
    double st[sv_block], ct[sv_block], sr[sv_block], cr[sv_block], si[sv_block], ci[sv_block], sa[sv_block],
        ca[sv_block];
    double r[3][sv_block], v[3][sv_block];
};

// admit() for every lane without a branch: false when some lane would throw
// (the caller then runs the block sample by sample, for the message). Lanes
// with a NaN get valid = false and the angles 0.
AV_FMA_CLONES bool sv_block_admit(SvBlock &k, double GM, std::size_t count) {
    const bool gm_nan = std::isnan(GM);
    long refused = 0;
#pragma omp simd reduction(| : refused)
    for (std::size_t j = 0; j < count; ++j) {
        // Bitwise | and & (not || and &&): no branch, so the loop vectorises.
        const bool nan_in = gm_nan | std::isnan(k.ecc[j]) | std::isnan(k.inc[j]) | std::isnan(k.raa[j]) |
                            std::isnan(k.arp[j]) | std::isnan(k.tra[j]) | std::isnan(k.slr[j]);
        const bool sound = (k.ecc[j] >= 0) & (k.ecc[j] < inf) & (k.slr[j] > 0) & (k.slr[j] < inf) &
                           (std::fabs(k.inc[j]) < inf) & (std::fabs(k.raa[j]) < inf) & (std::fabs(k.arp[j]) < inf) &
                           (std::fabs(k.tra[j]) < inf);
        refused |= long(!nan_in & !sound);
        k.valid[j] = nan_in ? 0.0 : 1.0;
        k.inc[j] = nan_in ? 0.0 : k.inc[j];
        k.raa[j] = nan_in ? 0.0 : k.raa[j];
        k.arp[j] = nan_in ? 0.0 : k.arp[j];
        k.tra[j] = nan_in ? 0.0 : k.tra[j];
    }
    return refused == 0;
}

// place() for every lane: false when some valid lane is outside the
// asymptotes (the caller then runs the block sample by sample).
AV_FMA_CLONES bool sv_block_place(SvBlock &k, double GM, std::size_t count) {
    long refused = 0;
#pragma omp simd reduction(| : refused)
    for (std::size_t j = 0; j < count; ++j) {
        const double e = k.ecc[j], st = k.st[j], ct = k.ct[j];
        const double den = std::fma(e, ct, 1);
        const bool valid = k.valid[j] != 0;
        refused |= long(valid & !(den > 0));
        const double radius = k.slr[j] / den, speed = std::sqrt(GM / k.slr[j]);
        const double sr = k.sr[j], cr = k.cr[j], si = k.si[j], ci = k.ci[j], sa = k.sa[j], ca = k.ca[j];
        const double P[3] = {cr * ca - sr * sa * ci, sr * ca + cr * sa * ci, sa * si};
        const double Q[3] = {-cr * sa - sr * ca * ci, -sr * sa + cr * ca * ci, ca * si};
        const double x = radius * ct, y = radius * st;
        const double vx = -speed * st, vy = speed * (e + ct);
        for (int i = 0; i < 3; ++i) {
            k.r[i][j] = valid ? x * P[i] + y * Q[i] : nan;
            k.v[i][j] = valid ? vx * P[i] + vy * Q[i] : nan;
        }
    }
    return refused == 0;
}

}  // namespace

void coe_from_sv(std::span<const double> r, std::span<const double> v, double GM, const ElementColumns<double> &coe) {
    check_rows(r.size(), 3, coe.n, "r");
    check_rows(v.size(), 3, coe.n, "v");
    coe_from_strided_sv(StridedRows3{r.data(), 3, 1, coe.n}, StridedRows3{v.data(), 3, 1, coe.n}, GM, coe);
}

void coe_from_strided_sv(StridedRows3 r, StridedRows3 v, double GM, const ElementColumns<double> &coe) {
    const std::size_t n = coe.n;
    check_rows(r.n, 1, n, "r");
    check_rows(v.n, 1, n, "v");
    check_GM_once(GM);
    // Blocks of samples: the scalar steps of each, then the four angles of
    // the whole block in one vectorised atan2 (core/vector_math.hpp; within
    // 1 ulp, like the C library's).
    constexpr std::size_t block = 64;
    const std::size_t blocks = (n + block - 1) / block;
    const auto convert_block = [&](std::size_t b) {
        const std::size_t first = b * block, count = std::min(block, n - first);
        Pending pending[block];
        double y[4 * block], x[4 * block], angle[4 * block], columns[6][block], sma[block];
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = first + j;
            const CartesianState sv = {{r(i, 0), r(i, 1), r(i, 2)}, {v(i, 0), v(i, 1), v(i, 2)}};
            for (std::size_t k = 0; k < 3; ++k) columns[k][j] = sv.r[k], columns[3 + k][j] = sv.v[k];
            try {
                prepare(sv, GM, pending[j]);
            } catch (const std::invalid_argument &e) {
                throw std::invalid_argument("sample " + std::to_string(i) + ": " + e.what());
            }
            for (std::size_t k = 0; k < 4; ++k) y[4 * j + k] = pending[j].y[k], x[4 * j + k] = pending[j].x[k];
        }
        atan2_n(y, x, angle, 4 * count);
        const double *rc[3] = {columns[0], columns[1], columns[2]}, *vc[3] = {columns[3], columns[4], columns[5]};
        sma_vis_viva_n(rc, vc, GM, sma, count);
        for (std::size_t j = 0; j < count; ++j) {
            finish(pending[j], angle + 4 * j, sma[j]);
            const Elements &e = pending[j].coe;
            const std::size_t at = (first + j) * coe.stride;
            coe.cols[0][at] = e.ecc, coe.cols[1][at] = e.sma, coe.cols[2][at] = e.inc, coe.cols[3][at] = e.raa;
            coe.cols[4][at] = e.arp, coe.cols[5][at] = e.tra, coe.cols[6][at] = e.slr;
        }
    };
    for_blocks(blocks, block * coe_from_sv_ns, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) convert_block(b);
    });
}

void coe_from_sv(std::span<const double> r, std::span<const double> v, double GM, std::span<double> coe) {
    const std::size_t n = r.size() / 3;
    check_rows(r.size(), 3, n, "r");
    check_rows(v.size(), 3, n, "v");
    check_rows(coe.size(), 7, n, "coe");
    double *p = coe.data();
    coe_from_sv(r, v, GM, ElementColumns<double>{{p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6}, 7, n});
}

void sv_from_coe(const ElementColumns<const double> &coe, double GM, std::span<double> r, std::span<double> v) {
    const std::size_t n = coe.n;
    check_rows(r.size(), 3, n, "r");
    check_rows(v.size(), 3, n, "v");
    check_GM_once(GM);
    const auto elements = [&](std::size_t i) -> Elements {
        const std::size_t at = i * coe.stride;
        return {coe.cols[0][at], coe.cols[1][at], coe.cols[2][at], coe.cols[3][at],
                coe.cols[4][at], coe.cols[5][at], coe.cols[6][at]};
    };
    const auto store = [&](std::size_t i, const CartesianState &sv) {
        for (std::size_t k = 0; k < 3; ++k) {
            r[3 * i + k] = sv.r[k];
            v[3 * i + k] = sv.v[k];
        }
    };
    const auto with_index = [](std::size_t i, const std::invalid_argument &e) {
        return std::invalid_argument("sample " + std::to_string(i) + ": " + e.what());
    };
    // Blocks of samples: the checks of each, the sines and cosines of the
    // whole block in one vectorised call (core/vector_math.hpp; within 1 ulp,
    // like the C library's), then the states. A block with a refused sample
    // runs sample by sample, so that the first refused sample is reported.
    constexpr std::size_t block = 64;
    const std::size_t blocks = (n + block - 1) / block;
    const auto convert_block = [&](std::size_t b) {
        const std::size_t first = b * block, count = std::min(block, n - first);
        const auto one_by_one = [&] {
            for (std::size_t j = 0; j < count; ++j) {
                try {
                    store(first + j, sv_from_coe(elements(first + j), GM));
                } catch (const std::invalid_argument &e) {
                    throw with_index(first + j, e);
                }
            }
        };
        SvBlock k;
        static_assert(block == sv_block);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t at = (first + j) * coe.stride;
            k.ecc[j] = coe.cols[0][at], k.inc[j] = coe.cols[2][at], k.raa[j] = coe.cols[3][at];
            k.arp[j] = coe.cols[4][at], k.tra[j] = coe.cols[5][at], k.slr[j] = coe.cols[6][at];
        }
        if (!sv_block_admit(k, GM, count)) return one_by_one();
        sincos_n(k.tra, k.st, k.ct, count);
        sincos_n(k.raa, k.sr, k.cr, count);
        sincos_n(k.inc, k.si, k.ci, count);
        sincos_n(k.arp, k.sa, k.ca, count);
        if (!sv_block_place(k, GM, count)) return one_by_one();
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = first + j;
            r[3 * i] = k.r[0][j], r[3 * i + 1] = k.r[1][j], r[3 * i + 2] = k.r[2][j];
            v[3 * i] = k.v[0][j], v[3 * i + 1] = k.v[1][j], v[3 * i + 2] = k.v[2][j];
        }
    };
    for_blocks(blocks, block * sv_from_coe_ns, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) convert_block(b);
    });
}

void sv_from_coe(std::span<const double> coe, double GM, std::span<double> r, std::span<double> v) {
    const std::size_t n = coe.size() / 7;
    check_rows(coe.size(), 7, n, "coe");
    const double *p = coe.data();
    sv_from_coe(ElementColumns<const double>{{p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6}, 7, n}, GM, r, v);
}

namespace {

// eca_from_tra (mean = false) or mea_from_tra (mean = true) over blocks of
// samples, the elliptic ones with their tangents, arc tangents and sines
// taken for the whole block in vectorised calls (core/vector_math.hpp;
// within 1 ulp, like the C library's); parabolas and hyperbolas by the
// scalar steps. The arithmetic around the functions is that of the scalar
// kernels. A block with a refused sample runs sample by sample, so that the
// first refused sample is reported.
void anomalies(StridedValues tra, StridedValues ecc, std::span<double> out, bool mean) {
    const std::size_t n = tra.n;
    if (ecc.n != 1) check_rows(ecc.n, 1, n, "ecc");
    check_rows(out.size(), 1, n, "the result");
    const std::size_t step = ecc.n == 1 ? 0 : 1;
    const auto scalar = [mean](double t, double e) { return mean ? mea_from_tra(t, e) : eca_from_tra(t, e); };
    constexpr std::size_t block = 64;
    const std::size_t blocks = (n + block - 1) / block;
    const auto convert_block = [&](std::size_t b) {
        const std::size_t first = b * block, count = std::min(block, n - first);
        // 1: elliptic samples whose result is still open; arguments of tan.
        bool open[block];
        double x[block], half[block], d[block], arg[block], at[block];
        try {
            for (std::size_t j = 0; j < count; ++j) {
                const double t = tra[first + j], e = ecc[(first + j) * step];
                open[j] = false;
                half[j] = 0.0;
                if (std::isnan(t) || std::isnan(e)) {
                    out[first + j] = nan;
                    continue;
                }
                check_ecc(e);
                if (std::isinf(t)) throw_domain("tra", "finite", t);
                if (e >= 1) {
                    out[first + j] = scalar(t, e);  // parabola, hyperbola
                    continue;
                }
                open[j] = true;
                x[j] = reduce_angle(t);
                half[j] = 0.5 * x[j];
            }
        } catch (const std::invalid_argument &) {
            for (std::size_t j = 0; j < count; ++j) {
                try {
                    out[first + j] = scalar(tra[first + j], ecc[(first + j) * step]);
                } catch (const std::invalid_argument &e) {
                    throw std::invalid_argument("sample " + std::to_string(first + j) + ": " + e.what());
                }
            }
            return;
        }
        // 2: E = 2 atan(sqrt((1 - e) / (1 + e)) tan(x / 2)), revolutions kept.
        tan_n(half, d, count);
        for (std::size_t j = 0; j < count; ++j) {
            const double e = ecc[(first + j) * step];
            arg[j] = open[j] ? std::sqrt((1 - e) / (1 + e)) * d[j] : 0.0;
        }
        atan_n(arg, at, count);
        if (!mean) {
            for (std::size_t j = 0; j < count; ++j)
                if (open[j]) out[first + j] = keep_revolutions(tra[first + j], x[j], 2 * at[j]);
            return;
        }
        // 3: M = E - e sin E (core/kepler.hpp) with the sines of the block.
        EllipticMean em[block];
        double eca[block], e[block], sarg[block], sine[block], series[block];
        for (std::size_t j = 0; j < count; ++j) {
            sarg[j] = 0.0;
            if (!open[j]) continue;
            eca[j] = keep_revolutions(tra[first + j], x[j], 2 * at[j]);
            e[j] = ecc[(first + j) * step];
            em[j] = elliptic_mean_start(eca[j], e[j]);
            sarg[j] = em[j].a;
        }
        sin_n(sarg, sine, count);
        x_minus_sin_n(sarg, series, count);
        elliptic_mean_finish_n(eca, e, em, sine, series, open, out.data() + first, count);
    };
    for_blocks(blocks, block * anomaly_ns, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) convert_block(b);
    });
}

}  // namespace

void mea_from_tra(std::span<const double> tra, std::span<const double> ecc, std::span<double> mea) {
    anomalies(strided(tra), strided(ecc), mea, true);
}

void eca_from_tra(std::span<const double> tra, std::span<const double> ecc, std::span<double> eca) {
    anomalies(strided(tra), strided(ecc), eca, false);
}

void mea_from_tra(StridedValues tra, StridedValues ecc, std::span<double> mea) { anomalies(tra, ecc, mea, true); }

void eca_from_tra(StridedValues tra, StridedValues ecc, std::span<double> eca) { anomalies(tra, ecc, eca, false); }

void orp_from_sma(StridedValues sma, double GM, std::span<double> orp) {
    sma_loop(sma, GM, orp, [](double a, double gm) { return orp_from_sma(a, gm); });
}

void mnm_from_sma(StridedValues sma, double GM, std::span<double> mnm) {
    sma_loop(sma, GM, mnm, [](double a, double gm) { return mnm_from_sma(a, gm); });
}

void orp_from_sma(std::span<const double> sma, double GM, std::span<double> orp) {
    orp_from_sma(strided(sma), GM, orp);
}

void mnm_from_sma(std::span<const double> sma, double GM, std::span<double> mnm) {
    mnm_from_sma(strided(sma), GM, mnm);
}

#pragma GCC diagnostic pop

}  // namespace astrovelkin::core
