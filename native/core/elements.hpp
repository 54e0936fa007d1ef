// Scalar element kernels: conversions between forms of the classical orbital
// elements, one epoch at a time. SI units throughout (m, s, rad, m^3/s^2);
// perigee and apogee are altitudes above the reference radius Re.
//
// Every kernel validates its domain and throws std::invalid_argument
// (ValueError in Python) with a message naming the argument and what was
// expected; a failed kernel returns nothing.
#pragma once

namespace astrovelkin::core {

// Semimajor axis [m] from the orbital period orp [s] > 0 and GM > 0.
double sma_from_orp(double orp, double GM);
// Semimajor axis [m] from the mean motion mnm [rad/s] > 0 and GM > 0.
double sma_from_mnm(double mnm, double GM);
// Eccentricity from the semimajor axis and the perigee altitude.
double ecc_from_sma_pge(double sma, double pge, double Re);
// Eccentricity from the semimajor axis and the apogee altitude.
double ecc_from_sma_apg(double sma, double apg, double Re);
// Semimajor axis [m] from the eccentricity and the perigee altitude.
double sma_from_ecc_pge(double ecc, double pge, double Re);
// Semimajor axis [m] from the eccentricity and the apogee altitude.
double sma_from_ecc_apg(double ecc, double apg, double Re);
// Eccentricity from the perigee and apogee altitudes.
double ecc_from_pge_apg(double pge, double apg, double Re);
// Semimajor axis [m] from the perigee and apogee altitudes.
double sma_from_pge_apg(double pge, double apg, double Re);
// True anomaly [rad] from the mean anomaly [rad] and the eccentricity.
double tra_from_mea(double mea, double ecc);
// True anomaly [rad] from the eccentric (hyperbolic: H) anomaly and the eccentricity.
double tra_from_eca(double eca, double ecc);
// Perigee altitude [m] from the semimajor axis and the eccentricity.
double pge_from_sma_ecc(double sma, double ecc, double Re);
// Apogee altitude [m] from the semimajor axis and the eccentricity.
double apg_from_sma_ecc(double sma, double ecc, double Re);

}  // namespace astrovelkin::core
