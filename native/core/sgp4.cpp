// SGP4/SDP4: the model and its references in sgp4.hpp. Names of the
// intermediate quantities follow the published equations (Spacetrack Report
// No. 3 and its 2006 revision), so that each line can be checked against them.
#include "core/sgp4.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/constants.hpp"
#include "core/parallel.hpp"

namespace astrovelkin::core::sgp4 {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2 * std::numbers::pi;
// Exponent of Kepler's third law in the model's units: a = (xke / n)^(2/3), with a in Earth radii
// and n in rad/min.
constexpr double x2o3 = 2.0 / 3.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Earth rotation [rad / min] used by the resonance terms.
constexpr double rptim = 4.37526908801129966e-3;
// Lunar and solar mean motions [rad / min] and orbit eccentricities.
constexpr double zns = 1.19459e-5;
constexpr double zes = 0.01675;
constexpr double znl = 1.5835218e-4;
constexpr double zel = 0.05490;
// Guard of the 1 / (1 + cos i) of the long-period term at i = pi.
constexpr double retrograde_guard = 1.5e-12;

// The propagation works in Earth radii and minutes. radius_km converts lengths at the end, and xke
// is sqrt(mu) in those units, so that n = xke / a^1.5.
struct Constants {
    double radius_km, xke, j2, j3, j4;
};

Constants constants(Gravity gravity) {
    switch (gravity) {
        // Here xke is a rounded literal, while the other two sets derive it from mu and the
        // radius: for wgs72, sqrt(re^3 / mu) is about 806.81 s, and 60 / 806.81 gives 0.074367 per
        // minute.
        case Gravity::wgs72old: return {6378.135, 0.0743669161, 0.001082616, -0.00000253881, -0.00000165597};
        case Gravity::wgs72: {
            const double mu = 398600.8, re = 6378.135;
            return {re, 60.0 / std::sqrt(re * re * re / mu), 0.001082616, -0.00000253881, -0.00000165597};
        }
        case Gravity::wgs84: {
            const double mu = 398600.5, re = 6378.137;
            return {re, 60.0 / std::sqrt(re * re * re / mu), 0.00108262998905, -0.00000253215306, -0.00000161098761};
        }
    }
    throw std::invalid_argument("gravity: expected WGS72, WGS72 (old xke) or WGS84");
}

// Greenwich mean sidereal time [rad] (IAU 1982) at a UT1 Julian date.
double gmst_1982(double jd_ut1) {
    const double t = (jd_ut1 - j2000_jd) / 36525.0;
    double s = -6.2e-6 * t * t * t + 0.093104 * t * t + (876600.0 * 3600 + 8640184.812866) * t + 67310.54841;
    // The polynomial is in seconds of time. 240 of them make one degree, so 86400 s become 360
    // degrees before the reduction to one turn.
    s = std::fmod(s * (pi / 180.0) / 240.0, two_pi);
    // fmod keeps the sign of its argument, so dates before J2000 can come out negative; one added
    // turn brings them into [0, 2 pi).
    return s < 0 ? s + two_pi : s;
}

// Sidereal time at epoch as the original operational code computes it (a
// series from 1970 January 0.0).
double gmst_1970(double epoch) {
    // epoch counts days from JD 2433281.5, as the call of gmst_1982 in init shows. The 7305 days
    // are the 20 years to 1970, 20 * 365 plus 5 leap days.
    const double ts70 = epoch - 7305.0;
    // The small offset lets an epoch that rounding left just short of midnight count as the new
    // day; tfrac is then a tiny negative number, which the sum below handles.
    const double ds70 = std::floor(ts70 + 1.0e-8);
    const double tfrac = ts70 - ds70;
    const double c1 = 1.72027916940703639e-2;
    const double thgr70 = 1.7321343856509374;
    const double fk5r = 5.07551419432269442e-15;
    // A whole day turns the Earth by one revolution plus c1, and the revolution can be dropped.
    // For the fraction of a day it must stay, hence c1 + two_pi.
    double g = std::fmod(thgr70 + c1 * ds70 + (c1 + two_pi) * tfrac + ts70 * ts70 * fk5r, two_pi);
    return g < 0 ? g + two_pi : g;
}

// Lunar-solar coefficients common to the periodic and secular deep-space
// terms (evaluated once, at the epoch).
struct Common {
    double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, emsq, gam, rtemsq;
    // Names with an additional leading s belong to the Sun (ss1, sz11), the others to the Moon
    // (s1, z11). The middle terms z2, z12, z22, z32 and s6, s7 are absent because they enter just
    // the periodic coefficients, which deep_common stores in the model.
    double s1, s2, s3, s4, s5, ss1, ss2, ss3, ss4, ss5;
    double sz1, sz3, sz11, sz13, sz21, sz23, sz31, sz33;
    double z1, z3, z11, z13, z21, z23, z31, z33;
};

// Runs the same geometry for the Sun and then the Moon. The periodic coefficients go into m for
// deep_periodics, the inputs of the secular rates into c for deep_secular_init, which therefore
// has to run afterwards. The elements, the epoch and m.n0 must be set before the call.
void deep_common(Model &m, Common &c) {
    const double c1ss = 2.9864797e-6, c1l = 4.7968065e-7;
    const double zsinis = 0.39785416, zcosis = 0.91744867;
    const double zcosgs = 0.1945905, zsings = -0.98088458;

    const double em = m.ecc;
    c.snodm = std::sin(m.raan);
    c.cnodm = std::cos(m.raan);
    c.sinomm = std::sin(m.argp);
    c.cosomm = std::cos(m.argp);
    c.sinim = std::sin(m.inc);
    c.cosim = std::cos(m.inc);
    c.emsq = em * em;
    const double betasq = 1.0 - c.emsq;
    c.rtemsq = std::sqrt(betasq);

    // The Moon's node and the orientation of its orbit at the epoch.
    c.day = m.epoch + 18261.5;
    // c.day counts from JD 2415020.0 (2433281.5 - 18261.5). The node moves backwards by 9.2422e-4
    // rad a day, one turn in about 6798 days or 18.6 years.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * c.day, two_pi);
    const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
    // Cosine of the inclination of the Moon's orbit to the equator. It stays between 0.8781 and
    // 0.9494 (28.6 and 18.3 degrees), so zsinil is at least 0.31 and the divisions by it cannot
    // meet zero.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    // zsinhl is at most 0.0897 / 0.314 = 0.29 in size, so the radicand stays positive.
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    c.gam = 5.8351514 + 0.0019443680 * c.day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = c.gam + zx - xnodce;
    const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

    // Pass 0: the Sun; pass 1: the Moon.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // The first pass uses the satellite's node as it stands, since the Sun's orbit has its node at
    // the origin of right ascension.
    double zcosh = c.cnodm, zsinh = c.snodm, cc = c1ss;
    const double xnoi = 1.0 / m.n0;
    double z[2][12], s[2][7];  // z1 z2 z3 z11 z12 z13 z21 z22 z23 z31 z32 z33; s1..s7
    for (int body = 0; body < 2; ++body) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = c.cosim * a7 + c.sinim * a8;
        const double a4 = c.cosim * a9 + c.sinim * a10;
        const double a5 = -c.sinim * a7 + c.cosim * a8;
        const double a6 = -c.sinim * a9 + c.cosim * a10;

        const double x1 = a1 * c.cosomm + a2 * c.sinomm;
        const double x2 = a3 * c.cosomm + a4 * c.sinomm;
        const double x3 = -a1 * c.sinomm + a2 * c.cosomm;
        const double x4 = -a3 * c.sinomm + a4 * c.cosomm;
        const double x5 = a5 * c.sinomm;
        const double x6 = a6 * c.sinomm;
        const double x7 = a5 * c.cosomm;
        const double x8 = a6 * c.cosomm;

        const double z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        const double z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        const double z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        double z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * c.emsq;
        double z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * c.emsq;
        double z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * c.emsq;
        const double z11 = -6.0 * a1 * a5 + c.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        const double z12 =
            -6.0 * (a1 * a6 + a3 * a5) + c.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        const double z13 = -6.0 * a3 * a6 + c.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        const double z21 = 6.0 * a2 * a5 + c.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        const double z22 =
            6.0 * (a4 * a5 + a2 * a6) + c.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        const double z23 = 6.0 * a4 * a6 + c.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        z1 = z1 + z1 + betasq * z31;
        z2 = z2 + z2 + betasq * z32;
        z3 = z3 + z3 + betasq * z33;
        // s2, s3 and s4 share the strength of the perturbing body over the mean motion, so the
        // effect grows with the orbital period.
        const double s3 = cc * xnoi;
        const double s2 = -0.5 * s3 / c.rtemsq;
        const double s4 = s3 * c.rtemsq;
        // Proportional to the eccentricity: a circular orbit gets s1 = 0 for both bodies, and with
        // it no rate dedt and no periodic change of the eccentricity (se2, se3, ee2, e3).
        const double s1 = -15.0 * em * s4;
        const double s5 = x1 * x3 + x2 * x4;
        const double s6 = x2 * x3 + x1 * x4;
        const double s7 = x2 * x4 - x1 * x3;
        const double zs[12] = {z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33};
        const double ss[7] = {s1, s2, s3, s4, s5, s6, s7};
        for (int k = 0; k < 12; ++k) z[body][k] = zs[k];
        for (int k = 0; k < 7; ++k) s[body][k] = ss[k];

        // Sets up the Moon for the second pass; after that pass the assignments have no further
        // effect.
        zcosg = zcosgl;
        zsing = zsingl;
        zcosi = zcosil;
        zsini = zsinil;
        // Cosine and sine of the satellite's node minus the Moon's node, from the angle-difference
        // formulas, so that the second pass measures the node from the Moon's own.
        zcosh = zcoshl * c.cnodm + zsinhl * c.snodm;
        zsinh = c.snodm * zcoshl - c.cnodm * zsinhl;
        cc = c1l;
    }

    // Mean anomalies of the Moon and the Sun at the epoch, which deep_periodics carries on with
    // znl and zns. The rates agree: (0.22997150 - 0.0019443680) / 1440 = 1.58352e-4 rad/min for
    // the Moon, 0.017201977 / 1440 = 1.19458e-5 for the Sun.
    m.zmol = std::fmod(4.7199672 + 0.22997150 * c.day - c.gam, two_pi);
    m.zmos = std::fmod(6.2565837 + 0.017201977 * c.day, two_pi);

    // Periodic coefficients: solar (s*), lunar (x*, e*).
    const double *zS = z[0], *sS = s[0], *zL = z[1], *sL = s[1];
    // The arrays are read by position: sS[5] is s6, and z1 to z3 sit at 0 to 2, z11 to z13 at 3 to
    // 5, z21 to z23 at 6 to 8, z31 to z33 at 9 to 11. A change of the order in zs or ss would
    // silently mix up the coefficients.
    m.se2 = 2.0 * sS[0] * sS[5];
    m.se3 = 2.0 * sS[0] * sS[6];
    m.si2 = 2.0 * sS[1] * zS[4];
    m.si3 = 2.0 * sS[1] * (zS[5] - zS[3]);
    m.sl2 = -2.0 * sS[2] * zS[1];
    m.sl3 = -2.0 * sS[2] * (zS[2] - zS[0]);
    m.sl4 = -2.0 * sS[2] * (-21.0 - 9.0 * c.emsq) * zes;
    m.sgh2 = 2.0 * sS[3] * zS[10];
    m.sgh3 = 2.0 * sS[3] * (zS[11] - zS[9]);
    m.sgh4 = -18.0 * sS[3] * zes;
    // Node terms still without their division by the sine of the inclination; deep_periodics does
    // that with the perturbed inclination, or avoids it at small ones.
    m.sh2 = -2.0 * sS[1] * zS[7];
    m.sh3 = -2.0 * sS[1] * (zS[8] - zS[6]);
    m.ee2 = 2.0 * sL[0] * sL[5];
    m.e3 = 2.0 * sL[0] * sL[6];
    m.xi2 = 2.0 * sL[1] * zL[4];
    m.xi3 = 2.0 * sL[1] * (zL[5] - zL[3]);
    m.xl2 = -2.0 * sL[2] * zL[1];
    m.xl3 = -2.0 * sL[2] * (zL[2] - zL[0]);
    m.xl4 = -2.0 * sL[2] * (-21.0 - 9.0 * c.emsq) * zel;
    m.xgh2 = 2.0 * sL[3] * zL[10];
    m.xgh3 = 2.0 * sL[3] * (zL[11] - zL[9]);
    m.xgh4 = -18.0 * sL[3] * zel;
    m.xh2 = -2.0 * sL[1] * zL[7];
    m.xh3 = -2.0 * sL[1] * (zL[8] - zL[6]);

    // What the secular terms need.
    c.s1 = sL[0];
    c.s2 = sL[1];
    c.s3 = sL[2];
    c.s4 = sL[3];
    c.s5 = sL[4];
    c.ss1 = sS[0];
    c.ss2 = sS[1];
    c.ss3 = sS[2];
    c.ss4 = sS[3];
    c.ss5 = sS[4];
    c.z1 = zL[0];
    c.z3 = zL[2];
    c.z11 = zL[3];
    c.z13 = zL[5];
    c.z21 = zL[6];
    c.z23 = zL[8];
    c.z31 = zL[9];
    c.z33 = zL[11];
    c.sz1 = zS[0];
    c.sz3 = zS[2];
    c.sz11 = zS[3];
    c.sz13 = zS[5];
    c.sz21 = zS[6];
    c.sz23 = zS[8];
    c.sz31 = zS[9];
    c.sz33 = zS[11];
}

// Lunar-solar secular rates and the resonance terms.
void deep_secular_init(Model &m, const Common &c, double xpidot) {
    const double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
    const double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9;
    const double root32 = 3.7393792e-7, root52 = 1.1428639e-7;
    const double nm = m.n0, em = m.ecc, inclm = m.inc;
    const double emsq = c.emsq, sinim = c.sinim, cosim = c.cosim;

    m.resonance = 0;
    // As periods, the first window is 1200 to 1800 min, around one revolution a day, and the
    // second about 680 to 761 min, around two a day, for eccentricities from 0.5. The windows do
    // not overlap, so an orbit gets at most one kind.
    if (nm < 0.0052359877 && nm > 0.0034906585) m.resonance = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) m.resonance = 2;

    // Within 3 degrees of the equator, prograde or retrograde, the node terms are set to zero,
    // because their division by the sine of the inclination would blow them up.
    const bool near_equatorial = inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2;
    // Solar terms.
    const double ses = c.ss1 * zns * c.ss5;
    const double sis = c.ss2 * zns * (c.sz11 + c.sz13);
    const double sls = -zns * c.ss3 * (c.sz1 + c.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = c.ss4 * zns * (c.sz31 + c.sz33 - 6.0);
    double shs = -zns * c.ss2 * (c.sz21 + c.sz23);
    if (near_equatorial) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    // shs already holds the node rate, divided by the sine, at this point; the perigee loses the
    // part of the node's motion that lies along the orbit.
    const double sgs = sghs - cosim * shs;
    // Lunar terms.
    m.dedt = ses + c.s1 * znl * c.s5;
    m.didt = sis + c.s2 * znl * (c.z11 + c.z13);
    m.dmdt = sls - znl * c.s3 * (c.z1 + c.z3 - 14.0 - 6.0 * emsq);
    const double sghl = c.s4 * znl * (c.z31 + c.z33 - 6.0);
    double shll = -znl * c.s2 * (c.z21 + c.z23);
    if (near_equatorial) shll = 0.0;
    m.domdt = sgs + sghl;
    m.dnodt = shs;
    // An inclination of exactly zero would give 0 / 0 here, and the NaN would spread through the
    // perigee and node into the state.
    if (sinim != 0.0) {
        m.domdt = m.domdt - cosim / sinim * shll;
        m.dnodt = m.dnodt + shll / sinim;
    }

    // deep_secular leaves at the same test, so the coefficients set below are not read for a
    // non-resonant orbit.
    if (m.resonance == 0) return;
    const double theta = m.gsto;
    // The reciprocal of the semi-major axis in Earth radii, (n / xke)^(2/3).
    const double aonv = std::pow(nm / m.xke, x2o3);
    if (m.resonance == 2) {
        // Half-day orbits: the geopotential terms of the 2:1 commensurability.
        const double cosisq = cosim * cosim;
        const double e = m.ecc, e2 = e * e, e3 = e * e2;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        // The eccentricity functions are piecewise fits with separate breaks: 0.65 for this group,
        // 0.715 within g520, and 0.7 for g521, g532 and g533. At e = 0.68, g520 comes from its
        // parabola, 1464.74 - 3172.03 + 1740.31 = 33.02, while g533 still uses its lower fit. The
        // resonance test has already ensured e >= 0.5.
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * e2;
            g310 = -19.302 + 117.3900 * e - 228.4190 * e2 + 156.5910 * e3;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * e2 + 146.5816 * e3;
            g410 = -41.122 + 242.6940 * e - 471.0940 * e2 + 313.9530 * e3;
            g422 = -146.407 + 841.8800 * e - 1629.014 * e2 + 1083.4350 * e3;
            g520 = -532.114 + 3017.977 * e - 5740.032 * e2 + 3708.2760 * e3;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * e2 + 266.724 * e3;
            g310 = -346.844 + 1582.851 * e - 2415.925 * e2 + 1246.113 * e3;
            g322 = -342.585 + 1554.908 * e - 2366.899 * e2 + 1215.972 * e3;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * e2 + 3651.957 * e3;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * e2 + 12422.520 * e3;
            if (e > 0.715)
                g520 = -5149.66 + 29936.92 * e - 54087.36 * e2 + 31324.56 * e3;
            else
                g520 = 1464.74 - 4664.75 * e + 3763.64 * e2;
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * e2 + 5542.21 * e3;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * e2 + 5337.524 * e3;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * e2 + 5341.4 * e3;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * e2 + 109377.94 * e3;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * e2 + 146349.42 * e3;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * e2 + 115605.82 * e3;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 =
            9.84375 * sinim *
            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // Starts at 3 n^2 / a^2 and gains a factor 1 / a for each degree of the geopotential, the
        // first digit in the names: d2201 carries a^-2, d3210 a^-3, d4410 a^-4, d5220 and d5421
        // a^-5. The blocks below depend on this order.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        m.d2201 = temp * f220 * g201;
        m.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        m.d3210 = temp * f321 * g310;
        m.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        // The factor 2 belongs to the terms whose argument holds twice the resonance angle (x2li
        // in deep_secular); the d54 terms get it too.
        temp = 2.0 * temp1 * root44;
        m.d4410 = temp * f441 * g410;
        m.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        m.d5220 = temp * f522 * g520;
        m.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        m.d5421 = temp * f542 * g521;
        m.d5433 = temp * f543 * g533;
        // The resonance angle at the epoch, mean anomaly plus twice the node's angle from
        // Greenwich. deep_secular integrates it and inverts this same sum to get the mean anomaly
        // back.
        m.xlamo = std::fmod(m.mea + m.raan + m.raan - theta - theta, two_pi);
        // The rate of that angle without the mean motion: mdot contains n0, which is subtracted
        // because deep_secular adds the current xni instead. The drifts dmdt and dnodt are
        // included here.
        m.xfact = m.mdot + m.dmdt + 2.0 * (m.nodedot + m.dnodt - rptim) - m.n0;
    } else {
        // One-day orbits: the 1:1 commensurability.
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // This local del1 is just the common factor 3 n^2 / a^2; m.del1 below is the finished
        // coefficient. The two must not be interchanged.
        const double del1 = 3.0 * nm * nm * aonv * aonv;
        m.del2 = 2.0 * del1 * f220 * g200 * q22;
        m.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
        m.del1 = del1 * f311 * g310 * q31 * aonv;
        // For the one-day resonance the angle holds the argument of perigee as well, and the node
        // and sidereal angle once, so deep_secular inverts it with a different sum.
        m.xlamo = std::fmod(m.mea + m.raan + m.argp - theta, two_pi);
        m.xfact = m.mdot + xpidot - rptim + m.dmdt + m.domdt + m.dnodt - m.n0;
    }
}

// Mean elements at time t (deep space): the lunar-solar secular drift and
// the resonance integrated from the epoch in fixed steps of 720 min. The
// integration goes on from `state` when t lies beyond it on the same side
// of the epoch, else it starts again at the epoch: the steps from the epoch
// are the same either way, so a sample's result does not depend on the
// samples computed before it.
struct Secular {
    // On entry the elements with the drift that propagate has computed, and n0 in nm; deep_secular
    // changes them in place.
    double em, argpm, inclm, mm, nodem, nm;
};

void deep_secular(const Model &m, double t, Secular &s, Resonance &state) {
    const double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    const double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    // step2 is half the square of the step, 720 * 720 / 2 = 259200, the same for both directions.
    const double stepp = 720.0, stepn = -720.0, step2 = 259200.0;

    const double theta = std::fmod(m.gsto + t * rptim, two_pi);
    s.em += m.dedt * t;
    s.inclm += m.didt * t;
    s.argpm += m.domdt * t;
    s.nodem += m.dnodt * t;
    s.mm += m.dmdt * t;
    if (m.resonance == 0) return;

    // A sample at t = 2000 leaves atime at 1440. A later one at 1500 goes on from there, while one
    // at 1000 or at -100 starts again from xlamo and n0. The state must come from the same model.
    if (state.atime == 0.0 || t * state.atime <= 0.0 || std::fabs(t) < std::fabs(state.atime))
        state = {0.0, m.xlamo, m.n0};
    double atime = state.atime, xni = state.xni, xli = state.xli;
    const double delt = t > 0.0 ? stepp : stepn;
    double xndt = 0, xldot = 0, xnddt = 0, ft = 0;
    for (;;) {
        if (m.resonance != 2) {
            xndt = m.del1 * std::sin(xli - fasx2) + m.del2 * std::sin(2.0 * (xli - fasx4)) +
                   m.del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + m.xfact;
            xnddt = m.del1 * std::cos(xli - fasx2) + 2.0 * m.del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * m.del3 * std::cos(3.0 * (xli - fasx6));
            // The cosines are derivatives with respect to the angle; multiplying by its rate xldot
            // turns them into a time derivative (chain rule).
            xnddt = xnddt * xldot;
        } else {
            // The perigee is taken at the start of the step, atime, not at t; with t the steps
            // would depend on the sample being computed.
            const double xomi = m.argp + m.argpdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = m.d2201 * std::sin(x2omi + xli - g22) + m.d2211 * std::sin(xli - g22) +
                   m.d3210 * std::sin(xomi + xli - g32) + m.d3222 * std::sin(-xomi + xli - g32) +
                   m.d4410 * std::sin(x2omi + x2li - g44) + m.d4422 * std::sin(x2li - g44) +
                   m.d5220 * std::sin(xomi + xli - g52) + m.d5232 * std::sin(-xomi + xli - g52) +
                   m.d5421 * std::sin(xomi + x2li - g54) + m.d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + m.xfact;
            xnddt = m.d2201 * std::cos(x2omi + xli - g22) + m.d2211 * std::cos(xli - g22) +
                    m.d3210 * std::cos(xomi + xli - g32) + m.d3222 * std::cos(-xomi + xli - g32) +
                    m.d5220 * std::cos(xomi + xli - g52) + m.d5232 * std::cos(-xomi + xli - g52) +
                    2.0 * (m.d4410 * std::cos(x2omi + x2li - g44) + m.d4422 * std::cos(x2li - g44) +
                           m.d5421 * std::cos(xomi + x2li - g54) + m.d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        // Tested after the rates are computed, so that on exit xndt, xldot and xnddt belong to
        // atime, as the remainder below requires. The comparison is strict: t = 720 takes one full
        // step and ends with ft = 0.
        if (std::fabs(t - atime) < stepp) {
            ft = t - atime;
            break;
        }
        // A second-order Taylor step for the angle and the mean motion. Both lines use rates from
        // the start of the step, so the new xli does not leak into xni.
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime = atime + delt;
    }
    // Saves the last grid point, not the values at t; the partial step below stays out of the
    // state, which keeps later samples on the same grid.
    state = {atime, xli, xni};
    const double nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    // Solves the definition of xlamo for the mean anomaly, with the node and perigee that already
    // hold the lunar-solar drift. This replaces s.mm, so the dmdt * t added above is discarded;
    // the drift comes in through xfact instead.
    if (m.resonance != 1)
        s.mm = xl - 2.0 * s.nodem + 2.0 * theta;
    else
        s.mm = xl - s.nodem - s.argpm + theta;
    // As the rate dn/dt = nm - n0 added back to n0 (the rounding of the
    // published form).
    s.nm = m.n0 + (nm - m.n0);
}

// Lunar-solar long-period terms added to the elements at time t.
struct Osculating {
    // Filled by propagate with the mean elements at t, then perturbed in place by deep_periodics;
    // orbits that are not deep pass through unchanged.
    double ep, inclp, nodep, argpp, mp;
};

// Evaluates the solar and then the lunar terms at the position of each body at t, adds the two,
// and applies the sums to the elements. Nothing is subtracted for the epoch, so the corrections
// are in general not zero at t = 0.
void deep_periodics(const Model &m, double t, Osculating &o) {
    double zm = m.zmos + zns * t;
    // True anomaly of the Sun from its mean anomaly, to first order in the eccentricity; the
    // correction reaches at most 2 * 0.01675 = 0.0335 rad, and 0.11 rad for the Moon below.
    double zf = zm + 2.0 * zes * std::sin(zm);
    double sinzf = std::sin(zf);
    // Equal to -cos(2 f) / 4, and f3 to -sin(2 f) / 4, so these terms repeat twice in each
    // revolution of the body.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = m.se2 * f2 + m.se3 * f3;
    const double sis = m.si2 * f2 + m.si3 * f3;
    const double sls = m.sl2 * f2 + m.sl3 * f3 + m.sl4 * sinzf;
    const double sghs = m.sgh2 * f2 + m.sgh3 * f3 + m.sgh4 * sinzf;
    const double shs = m.sh2 * f2 + m.sh3 * f3;
    zm = m.zmol + znl * t;
    zf = zm + 2.0 * zel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = m.ee2 * f2 + m.e3 * f3;
    const double sil = m.xi2 * f2 + m.xi3 * f3;
    const double sll = m.xl2 * f2 + m.xl3 * f3 + m.xl4 * sinzf;
    const double sghl = m.xgh2 * f2 + m.xgh3 * f3 + m.xgh4 * sinzf;
    const double shll = m.xh2 * f2 + m.xh3 * f3;
    const double pe = ses + sel;
    const double pinc = sis + sil;
    const double pl = sls + sll;
    double pgh = sghs + sghl;
    double ph = shs + shll;

    o.inclp += pinc;
    o.ep += pe;
    const double sinip = std::sin(o.inclp), cosip = std::cos(o.inclp);
    // Above 0.2 rad (of the perturbed inclination) the terms are added to the
    // elements; below, through the node vector (Lyddane), which stays regular
    // at small inclinations.
    if (o.inclp >= 0.2) {
        // Makes the division by the sine that deep_common left out; pgh then gives up the part of
        // the node's shift that lies along the orbit.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        o.argpp += pgh;
        o.nodep += ph;
        o.mp += pl;
        return;
    }
    const bool afspc = m.mode == Mode::afspc;
    const double sinop = std::sin(o.nodep), cosop = std::cos(o.nodep);
    // The components sin i sin(node) and sin i cos(node). dalf and dbet are their first-order
    // changes, in which ph stands for sin i times the change of the node, so no division by a
    // small sine is needed.
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    o.nodep = std::fmod(o.nodep, two_pi);
    // The node enters the sum below multiplied by the cosine of the inclination, which is not
    // periodic in a full turn. Wrapping it or leaving it negative therefore changes the result,
    // and the two modes differ here.
    if (o.nodep < 0.0 && afspc) o.nodep += two_pi;
    double xls = o.mp + o.argpp + cosip * o.nodep;
    const double dls = pl + pgh - pinc * o.nodep * sinip;
    xls = xls + dls;
    const double xnoh = o.nodep;
    o.nodep = std::atan2(alfdp, betdp);
    if (o.nodep < 0.0 && afspc) o.nodep += two_pi;
    // atan2 can land a full turn away from the old node. With the old at 3.1 and the new at -3.1,
    // the gap of 6.2 exceeds pi, and adding a turn gives 3.18, next to the old value.
    if (std::fabs(xnoh - o.nodep) > pi) o.nodep += o.nodep < xnoh ? two_pi : -two_pi;
    o.mp += pl;
    // Solves the perturbed sum xls for the argument of perigee, so it must come after the node and
    // the mean anomaly have their final values.
    o.argpp = xls - o.mp - cosip * o.nodep;
}

// The error returns of propagate call this first, so a caller that overlooks the status finds NaN
// and not a plausible state.
void fail(double r[3], double v[3]) {
    for (int k = 0; k < 3; ++k) r[k] = v[k] = nan;
}

}  // namespace

// Turns an element set into the coefficients that propagate evaluates at each time. Unusable
// elements do not throw: init_status is set, the rest of the model is left unfinished, and
// propagate returns that status. An unknown gravity model does throw. The deep-space part comes
// after the secular rates because it reads n0, gsto, mdot and nodedot.
Model init(const MeanElements &el, Gravity gravity, Mode mode) {
    Model m{};
    const Constants k = constants(gravity);
    m.gravity = gravity;
    m.mode = mode;
    m.radius_km = k.radius_km;
    m.xke = k.xke;
    m.j2 = k.j2;
    m.j3oj2 = k.j3 / k.j2;
    m.bstar = el.bstar;
    m.ecc = el.ecc;
    m.inc = el.inc;
    m.raan = el.raan;
    m.argp = el.argp;
    m.mea = el.mea;
    m.epoch = el.epoch;

    const double values[] = {el.epoch, el.bstar, el.ecc, el.inc, el.raan, el.argp, el.mea, el.mean_motion};
    for (double x : values)
        if (!std::isfinite(x)) {
            m.init_status = 1;
            return m;
        }
    // An eccentricity of 1 is refused because omeosq, a divisor further down, would be zero.
    if (!(el.ecc >= 0.0 && el.ecc < 1.0)) {
        m.init_status = 1;
        return m;
    }
    if (!(el.mean_motion > 0.0)) {
        m.init_status = 2;
        return m;
    }

    // Un-Kozai the mean motion (recover the Brouwer mean motion and the
    // semi-major axis from the Kozai mean motion of the element set).
    const double j2 = k.j2, j4 = k.j4, xke = k.xke;
    const double ecco = el.ecc, eccsq = ecco * ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(el.inc), cosio2 = cosio * cosio;
    const double sinio = std::sin(el.inc);
    // A first semi-major axis from the given mean motion. The J2 correction is computed from it,
    // then again from the improved adel, before n0 and ao are fixed; the terms below use these two
    // and not el.mean_motion.
    const double ak = std::pow(xke / el.mean_motion, x2o3);
    const double d1 = 0.75 * j2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    m.n0 = el.mean_motion / (1.0 + del);
    m.ao = std::pow(xke / m.n0, x2o3);
    const double po = m.ao * omeosq;
    // Vanishes where cos^2 i = 1/5, at 63.4 degrees, and with it the leading J2 term of the
    // perigee rate.
    const double con42 = 1.0 - 5.0 * cosio2;
    // Works out to 3 cos^2 i - 1.
    m.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = m.ao * (1.0 - ecco);
    m.gsto = mode == Mode::afspc ? gmst_1970(el.epoch) : gmst_1982(el.epoch + 2433281.5);

    // Atmosphere: the density parameter s and (q0 - s)^4, lowered for
    // perigees below 156 km.
    const double re = k.radius_km;
    // rp is the perigee distance in Earth radii. Below 220 km height just the low-order drag terms
    // are used, and the higher ones at the end of this method are not computed.
    m.simple = rp < 220.0 / re + 1.0;
    double sfour = 78.0 / re + 1.0;
    double qzms24 = std::pow((120.0 - 78.0) / re, 4.0);
    const double perige = (rp - 1.0) * re;
    // Here sfour is in km. A perigee at 120 km gives s = 42 km and (120 - 42)^4 in the density
    // term. The pieces join without a jump: 156 - 78 = 78 and 98 - 78 = 20. qzms24 has to be
    // computed before the last line converts sfour to a distance from the Earth's centre in Earth
    // radii.
    if (perige < 156.0) {
        sfour = perige - 78.0;
        if (perige < 98.0) sfour = 20.0;
        qzms24 = std::pow((120.0 - sfour) / re, 4.0);
        sfour = sfour / re + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (m.ao - sfour);
    m.eta = m.ao * ecco * tsi;
    const double etasq = m.eta * m.eta;
    const double eeta = ecco * m.eta;
    // eta exceeds 1 when the perigee lies below the height s; without the absolute value, the
    // power 3.5 of a negative number would be NaN.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * m.n0 *
                       (m.ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * j2 * tsi / psisq * m.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    // cc1 already contains bstar, whereas cc4 and cc5 do not and are multiplied by it in
    // propagate.
    m.cc1 = el.bstar * cc2;
    double cc3 = 0.0;
    // Divides by the eccentricity, so near-circular orbits keep zero here; xmcof below has the
    // same limit.
    if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * m.j3oj2 * m.n0 * sinio / ecco;
    m.x1mth2 = 1.0 - cosio2;
    m.cc4 = 2.0 * m.n0 * coef1 * m.ao * omeosq *
            (m.eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
             j2 * tsi / (m.ao * psisq) *
                 (-3.0 * m.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                  0.75 * m.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * el.argp)));
    m.cc5 = 2.0 * coef1 * m.ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    // Secular rates of the mean anomaly, perigee and node (J2, J2^2, J4).
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * j2 * pinvsq * m.n0;
    const double temp2 = 0.5 * temp1 * j2 * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * m.n0;
    // The full rate of the mean anomaly, n0 included, unlike argpdot and nodedot, which are
    // perturbations alone.
    m.mdot = m.n0 + 0.5 * temp1 * rteosq * m.con41 + 0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    m.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    m.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    const double xpidot = m.argpdot + m.nodedot;
    m.omgcof = el.bstar * cc3 * std::cos(el.argp);
    m.xmcof = 0.0;
    if (ecco > 1.0e-4) m.xmcof = -x2o3 * coef * el.bstar / eeta;
    m.nodecf = 3.5 * omeosq * xhdot1 * m.cc1;
    // propagate scales the semi-major axis by (1 - cc1 t)^2, so the mean motion grows as 1 + 3 cc1
    // t; its integral adds 1.5 cc1 t^2, in units of n0, to the mean longitude.
    m.t2cof = 1.5 * m.cc1;
    const double one_plus_cos = std::fabs(cosio + 1.0) > retrograde_guard ? 1.0 + cosio : retrograde_guard;
    m.xlcof = -0.25 * m.j3oj2 * sinio * (3.0 + 5.0 * cosio) / one_plus_cos;
    m.aycof = -0.5 * m.j3oj2 * sinio;
    // The cubed factor at the epoch, which propagate subtracts from its value at t so that the
    // correction starts from zero.
    const double delmotemp = 1.0 + m.eta * std::cos(el.mea);
    m.delmo = delmotemp * delmotemp * delmotemp;
    m.sinmao = std::sin(el.mea);
    m.x7thm1 = 7.0 * cosio2 - 1.0;

    // Deep space: period of 225 min or more.
    if (two_pi / m.n0 >= 225.0) {
        m.deep = true;
        // Deep-space orbits use just the low-order drag terms, whatever their perigee, so the
        // block below is skipped for them.
        m.simple = true;
        Common c{};
        deep_common(m, c);
        deep_secular_init(m, c, xpidot);
    }

    if (!m.simple) {
        const double cc1sq = m.cc1 * m.cc1;
        // Higher powers of the drag series: d2, d3 and d4 go with cc1 squared, cubed and to the
        // fourth, and extend the semi-major axis to t^4 and the longitude to t^5. propagate reads
        // them when simple is false.
        m.d2 = 4.0 * m.ao * tsi * cc1sq;
        const double temp = m.d2 * tsi * m.cc1 / 3.0;
        m.d3 = (17.0 * m.ao + sfour) * temp;
        m.d4 = 0.5 * temp * m.ao * tsi * (221.0 * m.ao + 31.0 * sfour) * m.cc1;
        m.t3cof = m.d2 + 2.0 * cc1sq;
        m.t4cof = 0.25 * (3.0 * m.d3 + m.cc1 * (12.0 * m.d2 + 10.0 * cc1sq));
        m.t5cof = 0.2 * (3.0 * m.d4 + 12.0 * m.cc1 * m.d3 + 6.0 * m.d2 * m.d2 + 15.0 * cc1sq * (2.0 * m.d2 + cc1sq));
    }
    return m;
}

// For a single time: the resonance starts from a fresh state, so a distant t repeats the steps
// from the epoch. Many times of one object are cheaper through the version below with a state kept
// between calls.
int propagate(const Model &m, double t, double r[3], double v[3]) {
    Resonance state{};
    return propagate(m, t, r, v, state);
}

// t is in minutes from the epoch, r and v come out in m and m/s. Secular drift and drag come
// first, then the lunar-solar terms, the J3 terms, Kepler's equation and the short-period J2
// terms, each working on the result before it. Returns 0, or a nonzero status with NaN outputs.
// resonance carries the integration between calls and must stay with one model.
int propagate(const Model &m, double t, double r[3], double v[3], Resonance &resonance) {
    if (m.init_status != 0 || !std::isfinite(t)) {
        fail(r, v);
        return m.init_status != 0 ? m.init_status : 1;
    }
    // Secular gravity and drag.
    const double xmdf = m.mea + m.mdot * t;
    const double argpdf = m.argp + m.argpdot * t;
    const double nodedf = m.raan + m.nodedot * t;
    const double t2 = t * t;
    Secular s{m.ecc, argpdf, m.inc, xmdf, nodedf + m.nodecf * t2, m.n0};
    // The drag corrections act in three ways: the semi-major axis is multiplied by tempa squared,
    // tempe is subtracted from the eccentricity, and templ times n0 is added to the mean anomaly.
    double tempa = 1.0 - m.cc1 * t;
    double tempe = m.bstar * m.cc4 * t;
    double templ = m.t2cof * t2;
    if (!m.simple) {
        const double delomg = m.omgcof * t;
        const double delmtemp = 1.0 + m.eta * std::cos(xmdf);
        const double delm = m.xmcof * (delmtemp * delmtemp * delmtemp - m.delmo);
        // Added to the mean anomaly and taken from the perigee, so their sum does not change.
        const double temp = delomg + delm;
        s.mm = xmdf + temp;
        s.argpm = argpdf - temp;
        const double t3 = t2 * t, t4 = t3 * t;
        tempa = tempa - m.d2 * t2 - m.d3 * t3 - m.d4 * t4;
        // Uses the mean anomaly just corrected; subtracting its sine at the epoch makes the term
        // zero at t = 0.
        tempe = tempe + m.bstar * m.cc5 * (std::sin(s.mm) - m.sinmao);
        templ = templ + m.t3cof * t3 + t4 * (m.t4cof + t * m.t5cof);
    }
    if (m.deep) deep_secular(m, t, s, resonance);
    // The resonance integration can change the mean motion, and one that is not positive has no
    // semi-major axis.
    if (s.nm <= 0.0) {
        fail(r, v);
        return 2;
    }
    const double am = std::pow(m.xke / s.nm, x2o3) * tempa * tempa;
    // Recomputed from the decayed axis to keep n = xke / a^1.5. With tempa = 0.99 the axis shrinks
    // by 0.9801 and the mean motion rises by 1 / 0.99^3 = 1.031.
    const double nm = m.xke / std::pow(am, 1.5);
    double em = s.em - tempe;
    if (em >= 1.0 || em < -0.001 || !std::isfinite(am)) {
        fail(r, v);
        return 1;
    }
    // Drag may carry a nearly circular orbit slightly below zero: -0.0005 passes the test above
    // and becomes 1e-6, whereas -0.002 is refused.
    if (em < 1.0e-6) em = 1.0e-6;
    double mm = s.mm + m.n0 * templ;
    double xlm = mm + s.argpm + s.nodem;
    double nodem = std::fmod(s.nodem, two_pi);
    double argpm = std::fmod(s.argpm, two_pi);
    xlm = std::fmod(xlm, two_pi);
    // Rebuilt from the reduced sum, so that wrapping the separate angles does not disturb the mean
    // longitude.
    mm = std::fmod(xlm - argpm - nodem, two_pi);

    // Lunar-solar periodics.
    Osculating o{em, s.inclm, nodem, argpm, mm};
    double sinip = std::sin(s.inclm), cosip = std::cos(s.inclm);
    double aycof = m.aycof, xlcof = m.xlcof, con41 = m.con41, x1mth2 = m.x1mth2, x7thm1 = m.x7thm1;
    if (m.deep) {
        deep_periodics(m, t, o);
        // The same orbit written with a positive inclination: the node moves half a turn forward
        // and the perigee half a turn back, so their sum is kept.
        if (o.inclp < 0.0) {
            o.inclp = -o.inclp;
            o.nodep += pi;
            o.argpp -= pi;
        }
        if (o.ep < 0.0 || o.ep > 1.0) {
            fail(r, v);
            return 3;
        }
        // The inclination has changed, so the values that init derived from the epoch inclination
        // no longer apply.
        sinip = std::sin(o.inclp);
        cosip = std::cos(o.inclp);
        aycof = -0.5 * m.j3oj2 * sinip;
        const double one_plus_cos = std::fabs(cosip + 1.0) > retrograde_guard ? 1.0 + cosip : retrograde_guard;
        xlcof = -0.25 * m.j3oj2 * sinip * (3.0 + 5.0 * cosip) / one_plus_cos;
    }

    // Long-period J3 terms.
    const double axnl = o.ep * std::cos(o.argpp);
    double temp = 1.0 / (am * (1.0 - o.ep * o.ep));
    const double aynl = o.ep * std::sin(o.argpp) + temp * aycof;
    const double xl = o.mp + o.argpp + o.nodep + temp * xlcof * axnl;

    // Kepler's equation in the equinoctial-like variables (E + omega).
    const double u = std::fmod(xl - o.nodep, two_pi);
    double eo1 = u, sineo1 = 0, coseo1 = 1;
    // Any value above the tolerance would do: it makes the loop run at least once.
    double tem5 = 9999.9;
    for (int step = 1; std::fabs(tem5) >= 1.0e-12 && step <= 10; ++step) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        // A Newton step, the residual over the derivative 1 - e cos E from the line before. The
        // limit of 0.95 rad below stops a small derivative at high eccentricity from throwing the
        // iteration far off. sineo1 and coseo1 belong to eo1 before its last correction, a
        // difference under 1e-12 once converged.
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period terms.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // Negative when the eccentricity with the J3 shift exceeds 1; the square root of pl below
    // needs this test first.
    if (pl < 0.0) {
        fail(r, v);
        return 4;
    }
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * m.j2 * temp;
    const double temp2 = temp1 * temp;
    // For deep-space orbits the inclination factors follow the perturbed inclination; other orbits
    // keep those from init.
    if (m.deep) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    // Distance in Earth radii with the J2 short-period terms; the lines below correct the argument
    // of latitude, node, inclination and the two velocity components in the same way.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = o.nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = o.inclp + 1.5 * temp2 * cosip * sinip * cos2u;
    // Dividing by xke brings the rate in rad/min to the velocity unit of rdotl, which vscale later
    // turns into m/s.
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / m.xke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / m.xke;

    // Orientation vectors and the state.
    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    // The u vector points from the Earth's centre to the satellite, the v vector is perpendicular
    // to it in the orbit plane, in the direction of motion.
    const double xmx = -snod * cosi, xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;
    // A distance under one Earth radius counts as decayed.
    if (mrt < 1.0) {
        fail(r, v);
        return 6;
    }
    const double rscale = mrt * m.radius_km * 1000.0;
    // One unit of velocity in m/s: for wgs72, 6378.135 * 0.0743669 / 60 * 1000 is about 7905.
    const double vscale = m.radius_km * m.xke / 60.0 * 1000.0;
    r[0] = rscale * ux;
    r[1] = rscale * uy;
    r[2] = rscale * uz;
    v[0] = (mvt * ux + rvdot * vx) * vscale;
    v[1] = (mvt * uy + rvdot * vy) * vscale;
    v[2] = (mvt * uz + rvdot * vz) * vscale;
    return 0;
}

// Propagates each object to each time. The results are stored object by object: with 5 times, k =
// 7 is object 1 at time 2, and its position goes to r[21] to r[23]. A failed pair gets its status
// and NaN, and the others are unaffected.
void propagate_catalogue(std::span<const double> elements, std::span<const std::int64_t> epoch_ns,
                         std::span<const std::int64_t> time_ns, Gravity gravity, Mode mode, std::span<double> r,
                         std::span<double> v, std::span<std::int8_t> status) {
    const std::size_t n = epoch_ns.size(), m = time_ns.size();
    if (elements.size() != n * mean_element_fields)
        throw std::invalid_argument("elements: expected one row of 8 values per element-set epoch");
    if (r.size() != n * m * 3 || v.size() != n * m * 3 || status.size() != n * m)
        throw std::invalid_argument("r, v, status: expected objects x epochs (x 3) values");
    (void) constants(gravity);  // refuses an unknown model before any work
    std::vector<Model> models(n);
    for_blocks(n, 3000.0, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double *e = elements.data() + i * mean_element_fields;
            models[i] = init({e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]}, gravity, mode);
        }
    });
    // Blocks are cut from the flat object-time range, so one object's times may be shared between
    // threads. Each block has its own resonance state, and since deep_secular gives the same
    // result from any valid state, the cuts do not show in the output.
    for_blocks(n * m, 400.0, [&](std::size_t begin, std::size_t end) {
        Resonance resonance{};
        // n is no valid object number, so the first sample of a block counts as a new object.
        std::size_t object = n;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = k / m, j = k % m;
            // The saved state belongs to the previous object's model; going on from it would mix
            // two orbits, because deep_secular checks the time but not the model.
            if (i != object) {
                resonance = {};
                object = i;
            }
            // Minutes since the element set's epoch, from an exact integer
            // difference of nanoseconds.
            const double tsince = static_cast<double>(time_ns[j] - epoch_ns[i]) / 6.0e10;
            status[k] = static_cast<std::int8_t>(propagate(models[i], tsince, &r[3 * k], &v[3 * k], resonance));
        }
    });
}

}  // namespace astrovelkin::core::sgp4
