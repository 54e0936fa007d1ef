// The SGP4/SDP4 analytical orbit model of the two-line element sets.
//
// Mean elements (Kozai mean motion, Brouwer-like mean elements fitted by the
// element set's producer) are turned into osculating TEME positions and
// velocities: secular gravity (J2, J4) and drag (B*) terms, long- and
// short-period J2/J3 terms, and for orbits of period >= 225 min the
// deep-space terms (lunar-solar secular and long-period terms, and the
// resonance of 12 h and 24 h orbits integrated from the epoch).
//
// References: F. R. Hoots and R. L. Roehrich, Models for Propagation of NORAD
// Element Sets, Spacetrack Report No. 3 (1980); D. A. Vallado, P. Crawford,
// R. Hujsak and T. S. Kelso, Revisiting Spacetrack Report #3, AIAA 2006-6753
// (the improved mode of this model, with the original operational choices
// kept as `Mode::afspc`).
//
// Status of a sample (the codes of the model):
//   0 success, 1 mean eccentricity out of [0, 1) (or < -0.001 after drag),
//   2 mean motion not positive, 3 perturbed eccentricity out of [0, 1],
//   4 semi-latus rectum negative, 6 decayed (radius below one Earth radius).
// Failed samples get NaN positions and velocities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace astrovelkin::core::sgp4 {

// Earth constants of the model: WGS72 as the element sets are fitted with,
// WGS72 with the operational rounded xke, or WGS84.
enum class Gravity : int { wgs72 = 0, wgs72old = 1, wgs84 = 2 };
// The improved mode of the 2006 revision, or the original operational one
// (sidereal time at epoch from the 1970 series, node kept in [0, 2 pi) in
// the Lyddane form of the lunar-solar periodics).
enum class Mode : int { improved = 0, afspc = 1 };

// One element set, in the model's units.
struct MeanElements {
    double epoch;        // days since 1949-12-31 00:00 UTC
    double bstar;        // drag term [1 / Earth radii]
    double ecc;          // eccentricity
    double inc;          // inclination [rad]
    double raan;         // right ascension of the ascending node [rad]
    double argp;         // argument of perigee [rad]
    double mea;          // mean anomaly [rad]
    double mean_motion;  // Kozai mean motion [rad / min]
};
// The order of the fields of a row of elements handed in from Python.
constexpr std::size_t mean_element_fields = 8;

// Everything the model derives from an element set once.
struct Model {
    Gravity gravity;
    Mode mode;
    int init_status;  // non-zero: every sample fails with this status
    bool deep;        // period >= 225 min
    bool simple;      // perigee below 220 km: truncated drag terms
    int resonance;    // deep space: 0 none, 1 one day, 2 half day
    // Constants of the gravity model.
    double radius_km, xke, j2, j3oj2;
    // Elements.
    double bstar, ecc, inc, raan, argp, mea, n0;  // n0: un-Kozai'd mean motion
    double epoch, gsto;
    // Secular and drag coefficients.
    double ao, con41, x1mth2, x7thm1, eta, cc1, cc4, cc5, d2, d3, d4, delmo, sinmao;
    double mdot, argpdot, nodedot, omgcof, xmcof, nodecf, t2cof, t3cof, t4cof, t5cof;
    double xlcof, aycof;
    // Deep space: lunar-solar periodic coefficients.
    double e3, ee2, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4;
    double xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, zmol, zmos;
    // Deep space: secular rates and resonance terms.
    double dedt, didt, dmdt, dnodt, domdt;
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
    double del1, del2, del3, xfact, xlamo;
};

// Derives the model of one element set. A set the model cannot propagate
// (eccentricity outside [0, 1), mean motion not positive, a non-finite value)
// gets `init_status` 1 or 2 and propagates to that status at every time.
Model init(const MeanElements &elements, Gravity gravity, Mode mode);

// Position [m] and velocity [m/s] in TEME at `tsince` minutes since the
// epoch of the element set; returns the status (r, v NaN unless 0).
int propagate(const Model &model, double tsince, double r[3], double v[3]);

// The resonance integration of one object, carried from one sample to the
// next so that a run of samples in time order steps on from the previous
// one (the result is the same as from the epoch: the steps are fixed).
struct Resonance {
    double atime = 0.0, xli = 0.0, xni = 0.0;
};
int propagate(const Model &model, double tsince, double r[3], double v[3], Resonance &resonance);

// A catalogue at common epochs: `elements` holds n rows of
// `mean_element_fields` values, `epoch_ns` the n element-set epochs and
// `time_ns` the m epochs (int64 ns on the UTC time line, leap seconds not
// counted, as the model counts time). Fills r and v (n x m x 3, row-major)
// and status (n x m). The samples run on the thread pool; each result is
// independent of the thread count.
void propagate_catalogue(std::span<const double> elements, std::span<const std::int64_t> epoch_ns,
                         std::span<const std::int64_t> time_ns, Gravity gravity, Mode mode, std::span<double> r,
                         std::span<double> v, std::span<std::int8_t> status);

}  // namespace astrovelkin::core::sgp4
