// Classical orbital elements: scalar kernels between their alternative forms
// (called once per epoch by the elements ephemeris), and the vectorised
// conversions between elements and Cartesian states.
//
// Units: SI throughout (m, s, rad, m^3/s^2); pge and apg are perigee and
// apogee altitudes above the reference radius Re >= 0, so the periapsis and
// apoapsis radii are rp = Re + pge and ra = Re + apg.
//
// Conics. Ellipse: 0 <= ecc < 1 and 0 < sma < inf. Hyperbola: ecc > 1 and
// sma < 0. Parabola: ecc = 1 and sma = +inf (the semimajor axis carries no
// size there; the semilatus rectum slr does). The "eccentric anomaly" eca is
// E for an ellipse, the hyperbolic anomaly H for a hyperbola and
// D = tan(tra / 2) for a parabola; the mean anomaly is E - ecc sin E,
// ecc sinh H - H and D + D^3/3 respectively (see kepler.hpp). Elliptic
// anomaly conversions keep revolutions (tra = 2 pi k + x gives
// mea = 2 pi k + mea(x)); hyperbolic and parabolic ones take tra modulo 2 pi.
//
// Errors. A NaN argument gives a NaN result (IEEE style), so that unknown
// values flow through an ephemeris. A value without meaning (a non-positive
// period, an apogee below the perigee, a perigee below the centre, an apogee
// of an orbit with ecc >= 1, a negative eccentricity, ...) throws
// std::invalid_argument (ValueError in Python) with the message
// "<argument> must be <what was expected> (got <value>)". A failed kernel
// returns nothing and changes nothing.
//
// Accuracy, against 40- to 60-digit mpmath evaluations of the same double
// inputs: every kernel within 3 ulp of the exact result on the reference
// cases of tests/core/elements_test.cpp (near-circular orbits and low
// perigees included: radii Re + pge are summed without rounding, and
// sma (1 - ecc) - Re with one rounding); the anomaly conversions within 4 ulp
// times the conditioning of the problem (large only near the asymptotes of a
// hyperbola) on the seeded sweeps of tests/test_coe.py.
#pragma once

#include "core/strided.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace astrovelkin::core {

// ---- Scalar kernels ------------------------------------------------------

// Semimajor axis [m] of the ellipse with orbital period orp [s] (> 0, finite)
// about GM [m^3/s^2] (> 0, finite): cbrt(GM (orp / 2 pi)^2).
double sma_from_orp(double orp, double GM);
// Semimajor axis [m] of the ellipse with mean motion mnm [rad/s] (> 0,
// finite): cbrt(GM / mnm^2). (A hyperbola's mean motion sqrt(GM / -sma^3)
// does not tell its sign: the result is always the ellipse.)
double sma_from_mnm(double mnm, double GM);
// Eccentricity 1 - rp / sma from the semimajor axis and the perigee
// altitude. Ellipse (sma > 0): needs rp <= sma. Hyperbola (sma < 0): > 1.
// sma = +-inf: 1 (parabola). sma = 0 or rp <= 0 throw. An rp above sma by
// at most the rounding of sma (ecc within ecc_rounding of 0, domain.hpp)
// gives 0: a circular orbit whose sma came from a period or a mean motion.
double ecc_from_sma_pge(double sma, double pge, double Re);
// Eccentricity ra / sma - 1 from the semimajor axis (> 0, finite: only an
// ellipse has an apogee) and the apogee altitude, with sma <= ra < 2 sma
// (ra a hair below sma, within rounding, gives 0 as above).
double ecc_from_sma_apg(double sma, double apg, double Re);
// Semimajor axis rp / (1 - ecc) [m] from the eccentricity (>= 0) and the
// perigee altitude: > 0 for an ellipse, < 0 for a hyperbola, +inf for ecc = 1.
double sma_from_ecc_pge(double ecc, double pge, double Re);
// Semimajor axis ra / (1 + ecc) [m] from the eccentricity (in [0, 1): only an
// ellipse has an apogee) and the apogee altitude.
double sma_from_ecc_apg(double ecc, double apg, double Re);
// Eccentricity (ra - rp) / (ra + rp) of the ellipse through the perigee and
// apogee altitudes (rp > 0, apg finite and not below pge).
double ecc_from_pge_apg(double pge, double apg, double Re);
// Semimajor axis (rp + ra) / 2 [m] of the same ellipse.
double sma_from_pge_apg(double pge, double apg, double Re);
// True anomaly [rad] from the mean anomaly [rad] and the eccentricity, by
// Kepler's equation (kepler.hpp). Ellipse: any finite mea, revolutions kept.
// Hyperbola, parabola: any mea, the result within the asymptotes
// (mea = +-inf gives the asymptote directions).
double tra_from_mea(double mea, double ecc);
// out[i] = tra_from_mea(mea[i], ecc[i]) for i < n, on the calling thread:
// the ellipses of kepler.hpp's block domain by elliptic_eca_from_mea_n and
// vectorised tangents, the other samples by the scalar kernel. Throws the
// scalar kernel's exception of the first failing sample (unprefixed).
void tra_from_mea_n(const double *mea, const double *ecc, double *out, std::size_t n);
// True anomaly [rad] from the eccentric anomaly (E, H or D) [rad] and the
// eccentricity. Ellipse: eca finite, revolutions kept. Hyperbola, parabola:
// any eca (+-inf gives the asymptote directions).
double tra_from_eca(double eca, double ecc);
// Perigee altitude sma (1 - ecc) - Re [m]. The pair must be a conic:
// 0 < sma < inf for ecc < 1, sma < 0 (finite) for ecc > 1, and for ecc = 1
// sma = +inf, which gives NaN (sma carries no size for a parabola).
double pge_from_sma_ecc(double sma, double ecc, double Re);
// Apogee altitude sma (1 + ecc) - Re [m] of an ellipse (0 < sma < inf,
// 0 <= ecc < 1); +inf for an open orbit, whose apoapsis is at infinity
// (a hyperbola: sma < 0 finite, ecc > 1; a parabola: sma = +inf, ecc = 1).
double apg_from_sma_ecc(double sma, double ecc, double Re);

// ---- Scalar anomaly and period conversions ------------------------------

// Eccentric anomaly (E, H or D) [rad] from the true anomaly [rad]. Ellipse:
// tra finite, revolutions kept. Hyperbola: tra (modulo 2 pi) must lie
// strictly between the asymptotes, |tra| < acos(-1 / ecc), else throws.
// Parabola: D = tan(tra / 2) with tra reduced to [-pi, pi].
double eca_from_tra(double tra, double ecc);
// Mean anomaly [rad] from the true anomaly [rad] (domain as eca_from_tra).
double mea_from_tra(double tra, double ecc);
// Orbital period 2 pi sqrt(sma^3 / GM) [s] of an ellipse; +inf for a
// parabola (sma = +inf) or a hyperbola (sma < 0): such an orbit never
// returns. sma = 0 throws.
double orp_from_sma(double sma, double GM);
// Mean motion sqrt(GM / |sma|^3) [rad/s]: that of the ellipse, or for a
// hyperbola the rate of its mean anomaly ecc sinh H - H; 0 for sma = +-inf.
// sma = 0 throws.
double mnm_from_sma(double sma, double GM);

// ---- Cartesian states and elements --------------------------------------

// One set of classical elements, in the field order of COE_dt: eccentricity,
// semimajor axis [m], inclination, right ascension of the ascending node,
// argument of periapsis, true anomaly [rad], semilatus rectum [m].
struct Elements {
    double ecc, sma, inc, raa, arp, tra, slr;
};
// The members of Elements by name, in their order: the column order of the
// N x 7 arrays below (the Python-facing layers check at compile time that
// the fields they declare come in this order).
inline constexpr std::array<const char *, 7> kElementsOrder = {"ecc", "sma", "inc", "raa", "arp", "tra", "slr"};
// One Cartesian state: position [m] and velocity [m/s].
struct CartesianState {
    std::array<double, 3> r, v;
};

// Singular orbits, one convention in both directions:
// - circular (ecc = 0): arp = 0, tra is the argument of latitude (measured
//   from the ascending node);
// - equatorial (inc = 0 or pi): raa = 0 and the node is the x axis, so arp
//   (or, if also circular, tra: the true longitude) is measured from the x
//   axis in the sense of motion (counter-clockwise seen from +z for inc = 0,
//   clockwise for inc = pi).
// sv_from_coe needs no special case for them (its rotations reduce to these
// conventions), so it inverts coe_from_sv exactly there too.

// Elements of the state about GM (> 0). Ranges: inc in [0, pi], raa and arp
// in [0, 2 pi), tra in (-pi, pi]; sma = slr / (1 - ecc^2), so its sign always
// agrees with ecc (+inf when ecc is exactly 1); slr = |r x v|^2 / GM.
// An eccentricity below 4e-15 (the rounding noise of a circular state) is
// taken as 0, a sin(inc) below 4e-15 as an equatorial orbit.
// NaN in r or v gives NaN elements; throws for non-finite values, r = 0 and
// r parallel to v (zero angular momentum: a rectilinear orbit has no
// orientation).
// Accuracy: within 1e-14 of mpmath textbook evaluations (sma within 4 ulp
// of vis-viva for the given state, near ecc = 1 too; arp and tra within 1e-14 / ecc:
// for nearly circular orbits they are ill-conditioned separately, their sum
// is not); round trips state -> elements -> state within 2e-14 (1 + ecc) /
// (1 + ecc cos tra) relative (seeded sweeps in tests/core/elements_test.cpp
// and tests/test_coe.py).
Elements coe_from_sv(const CartesianState &sv, double GM);

// Cartesian state of the elements about GM (> 0). Uses ecc, inc, raa, arp,
// tra and slr (> 0), not sma, so that parabolas work (inc, raa, arp and tra
// may be any finite angles). For ecc >= 1, tra must lie strictly between the
// asymptotes (1 + ecc cos tra > 0). NaN in a used element gives NaN.
CartesianState sv_from_coe(const Elements &coe, double GM);

// ---- Array conversions ---------------------------------------------------
// One sample per row, row-major; outputs are caller-owned and hold as many
// rows as the inputs (checked). A sample that fails throws
// std::invalid_argument "sample <i>: <message of the scalar conversion>".

// r, v: N x 3; coe: N x 7 (Elements order).
void coe_from_sv(std::span<const double> r, std::span<const double> v, double GM, std::span<double> coe);
// coe: N x 7; r, v: N x 3.
void sv_from_coe(std::span<const double> coe, double GM, std::span<double> r, std::span<double> v);
// The same with the elements as seven columns (Elements order), value i of
// column k at cols[k][i * stride]: separate arrays (stride 1) or the fields
// of records (stride 7), read or written without a temporary copy.
template <class T>
struct ElementColumns {
    std::array<T *, 7> cols;
    std::size_t stride, n;
};
void coe_from_sv(std::span<const double> r, std::span<const double> v, double GM, const ElementColumns<double> &coe);
// The same reading r and v (N rows each) in place at any strides.
void coe_from_strided_sv(StridedRows3 r, StridedRows3 v, double GM, const ElementColumns<double> &coe);
void sv_from_coe(const ElementColumns<const double> &coe, double GM, std::span<double> r, std::span<double> v);
// tra, ecc, result: N each (ecc may also hold one value for all samples).
void mea_from_tra(std::span<const double> tra, std::span<const double> ecc, std::span<double> mea);
void eca_from_tra(std::span<const double> tra, std::span<const double> ecc, std::span<double> eca);
// sma, result: N each.
void orp_from_sma(std::span<const double> sma, double GM, std::span<double> orp);
void mnm_from_sma(std::span<const double> sma, double GM, std::span<double> mnm);
// The same reading their inputs in place at any stride (core/strided.hpp).
void mea_from_tra(StridedValues tra, StridedValues ecc, std::span<double> mea);
void eca_from_tra(StridedValues tra, StridedValues ecc, std::span<double> eca);
void orp_from_sma(StridedValues sma, double GM, std::span<double> orp);
void mnm_from_sma(StridedValues sma, double GM, std::span<double> mnm);

}  // namespace astrovelkin::core
