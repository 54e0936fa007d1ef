#include "core/earth_orientation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

std::size_t interpolate_daily(std::span<const double> table, std::size_t columns, double first_mjd, int points,
                              std::span<const double> mjd, std::span<double> out) {
    if (points != 2 && points != 4) throw std::invalid_argument("interpolate_daily: points must be 2 or 4");
    if (columns == 0 || table.empty() || table.size() % columns != 0)
        throw std::invalid_argument("interpolate_daily: expected a non-empty table of whole rows");
    if (out.size() != mjd.size() * columns)
        throw std::invalid_argument("interpolate_daily: expected K x columns output values");
    for (double x : mjd)
        if (std::isnan(x)) throw std::invalid_argument("interpolate_daily: NaN argument");
    const std::size_t rows = table.size() / columns;
    const double last = static_cast<double>(rows - 1);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(points), rows);
    std::size_t outside = 0;
    double w[4];
    for (std::size_t k = 0; k < mjd.size(); ++k) {
        double u = mjd[k] - first_mjd;  // in days from the first row
        if (u < 0 || u > last) {
            ++outside;
            u = u < 0 ? 0.0 : last;
        }
        // First row of the stencil, kept inside the table.
        const double day = std::floor(u);
        long start = static_cast<long>(day) - static_cast<long>(n / 2) + 1;
        start = std::clamp(start, 0L, static_cast<long>(rows - n));
        for (std::size_t j = 0; j < n; ++j) {
            double num = 1.0, den = 1.0;
            const double xj = static_cast<double>(start) + static_cast<double>(j);
            for (std::size_t i = 0; i < n; ++i) {
                if (i == j) continue;
                const double xi = static_cast<double>(start) + static_cast<double>(i);
                num *= u - xi;
                den *= xj - xi;
            }
            w[j] = num / den;
        }
        const double *base = table.data() + static_cast<std::size_t>(start) * columns;
        double *o = out.data() + k * columns;
        for (std::size_t c = 0; c < columns; ++c) {
            double s = 0.0;
            for (std::size_t j = 0; j < n; ++j) s += w[j] * base[j * columns + c];
            o[c] = s;
        }
    }
    return outside;
}

namespace {

// One tidal term: multipliers of (GMST + pi, l, l', F, D, Omega) and the
// coefficients of sin and cos of the argument.
struct PolarTerm {
    int n[6];
    double x_sin, x_cos, y_sin, y_cos;  // microarcseconds
};
struct Ut1Term {
    int n[6];
    double ut1_sin, ut1_cos;  // microseconds
};

// Ocean tides in polar motion, IERS Conventions (2010) Table 8.2a (diurnal):
// the first 28 of its 41 terms, in the table's order from the longest period
// (Doodson 117.655) to the term after K1 (165.565), which include the largest
// ones (O1, P1, K1, Q1). The remaining 13 diurnal terms, the semi-diurnal
// terms of Table 8.2b and the UT1 terms of Tables 8.3a/b are not carried yet.
constexpr PolarTerm kOceanPolar[] = {
    {{1, -1, 0, -2, -2, -2}, 0.0, 0.9, -0.9, -0.1},     {{1, -2, 0, -2, 0, -1}, 0.1, 0.6, -0.6, 0.1},
    {{1, -2, 0, -2, 0, -2}, 0.3, 3.4, -3.4, 0.3},       {{1, 0, 0, -2, -2, -1}, 0.1, 0.8, -0.8, 0.1},
    {{1, 0, 0, -2, -2, -2}, 0.5, 4.2, -4.1, 0.5},       {{1, -1, 0, -2, 0, -1}, 1.2, 5.0, -5.0, 1.2},
    {{1, -1, 0, -2, 0, -2}, 6.2, 26.3, -26.3, 6.2},     {{1, 1, 0, -2, -2, -1}, 0.2, 0.9, -0.9, 0.2},
    {{1, 1, 0, -2, -2, -2}, 1.3, 5.0, -5.0, 1.3},       {{1, 0, 0, -2, 0, 0}, -0.3, -0.8, 0.8, -0.3},
    {{1, 0, 0, -2, 0, -1}, 9.2, 25.1, -25.1, 9.2},      {{1, 0, 0, -2, 0, -2}, 48.8, 132.9, -132.9, 48.8},
    {{1, -2, 0, 0, 0, 0}, -0.3, -0.9, 0.9, -0.3},       {{1, 0, 0, 0, -2, 0}, -0.7, -1.7, 1.7, -0.7},
    {{1, -1, 0, -2, 2, -2}, -0.4, -0.9, 0.9, -0.4},     {{1, 1, 0, -2, 0, -1}, -0.3, -0.6, 0.6, -0.3},
    {{1, 1, 0, -2, 0, -2}, -1.6, -3.5, 3.5, -1.6},      {{1, -1, 0, 0, 0, 0}, -4.5, -9.6, 9.6, -4.5},
    {{1, -1, 0, 0, 0, -1}, -0.9, -1.9, 1.9, -0.9},      {{1, 1, 0, 0, -2, 0}, -0.9, -1.8, 1.8, -0.9},
    {{1, 0, -1, -2, 2, -2}, 1.5, 3.0, -3.0, 1.5},       {{1, 0, 0, -2, 2, -1}, -0.3, -0.6, 0.6, -0.3},
    {{1, 0, 0, -2, 2, -2}, 26.1, 51.2, -51.2, 26.1},    {{1, 0, 1, -2, 2, -2}, -0.2, -0.4, 0.4, -0.2},
    {{1, 0, -1, 0, 0, 0}, -0.6, -1.2, 1.2, -0.6},       {{1, 0, 0, 0, 0, 1}, 1.5, 3.0, -3.0, 1.5},
    {{1, 0, 0, 0, 0, 0}, -77.5, -151.7, 151.7, -77.5},  {{1, 0, 0, 0, 0, -1}, -10.5, -20.6, 20.6, -10.5},
};

// Libration in polar motion, Table 5.1a: its 10 diurnal terms (the long-period
// terms and the trend are contained in the observed pole, as the Conventions
// say, and are not added).
constexpr PolarTerm kLibrationPolar[] = {
    {{1, -1, 0, -2, 0, -1}, -0.4, 0.3, -0.3, -0.4}, {{1, -1, 0, -2, 0, -2}, -2.3, 1.3, -1.3, -2.3},
    {{1, 1, 0, -2, -2, -2}, -0.4, 0.3, -0.3, -0.4}, {{1, 0, 0, -2, 0, -1}, -2.1, 1.2, -1.2, -2.1},
    {{1, 0, 0, -2, 0, -2}, -11.4, 6.5, -6.5, -11.4}, {{1, -1, 0, 0, 0, 0}, 0.8, -0.5, 0.5, 0.8},
    {{1, 0, 0, -2, 2, -2}, -4.8, 2.7, -2.7, -4.8},  {{1, 0, 0, 0, 0, 0}, 14.3, -8.2, 8.2, 14.3},
    {{1, 0, 0, 0, 0, -1}, 1.9, -1.1, 1.1, 1.9},     {{1, 1, 0, 0, 0, 0}, 0.8, -0.4, 0.4, 0.8},
};

// Libration in UT1, Table 5.1b (semi-diurnal): its first 6 of 11 terms, from
// Doodson 235.755 to M2 (255.555, the largest at 2 us).
constexpr Ut1Term kLibrationUt1[] = {
    {{2, -2, 0, -2, 0, -2}, 0.05, -0.03}, {{2, 0, 0, -2, -2, -2}, 0.06, -0.03},
    {{2, -1, 0, -2, 0, -2}, 0.35, -0.20}, {{2, 1, 0, -2, -2, -2}, 0.07, -0.04},
    {{2, 0, 0, -2, 0, -1}, -0.07, 0.04},  {{2, 0, 0, -2, 0, -2}, 1.75, -1.01},
};

constexpr double kArcsecToRad = std::numbers::pi / 648000.0;
constexpr double kTurnArcsec = 1296000.0;

// Delaunay arguments [rad] at t Julian centuries of TT (IERS 2003 expressions).
void delaunay(double t, double out[5]) {
    const double l = 485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * (0.051635 + t * -0.00024470)));
    const double lp = 1287104.793048 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * -0.00001149)));
    const double f = 335779.526232 + t * (1739527262.8478 + t * (-12.7512 + t * (-0.001037 + t * 0.00000417)));
    const double d = 1072260.703692 + t * (1602961601.2090 + t * (-6.3706 + t * (0.006593 + t * -0.00003169)));
    const double om = 450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * -0.00005939)));
    const double args[5] = {l, lp, f, d, om};
    for (int i = 0; i < 5; ++i) out[i] = std::fmod(args[i], kTurnArcsec) * kArcsecToRad;
}

double argument(const int n[6], double chi, const double a[5]) {
    return n[0] * chi + n[1] * a[0] + n[2] * a[1] + n[3] * a[2] + n[4] * a[3] + n[5] * a[4];
}

template <std::size_t N>
void add_polar(const PolarTerm (&terms)[N], double chi, const double a[5], double &x, double &y) {
    for (const PolarTerm &term : terms) {
        const double arg = argument(term.n, chi, a), s = std::sin(arg), c = std::cos(arg);
        x += term.x_sin * s + term.x_cos * c;
        y += term.y_sin * s + term.y_cos * c;
    }
}

}  // namespace

void add_tidal_corrections(std::span<const double> t_tt, std::span<const double> gmst, unsigned terms,
                           std::span<double> dx, std::span<double> dy, std::span<double> dut1) {
    const std::size_t k = t_tt.size();
    if (gmst.size() != k || dx.size() != k || dy.size() != k || dut1.size() != k)
        throw std::invalid_argument("add_tidal_corrections: expected K values in each array");
    constexpr double kMicroarcsec = 1e-6 * kArcsecToRad;
    for (std::size_t i = 0; i < k; ++i) {
        double a[5];
        delaunay(t_tt[i], a);
        const double chi = gmst[i] + std::numbers::pi;
        double x = 0.0, y = 0.0, u = 0.0;  // uas, uas, us
        if (terms & kOceanTides) add_polar(kOceanPolar, chi, a, x, y);
        if (terms & kLibration) {
            add_polar(kLibrationPolar, chi, a, x, y);
            for (const Ut1Term &term : kLibrationUt1) {
                const double arg = argument(term.n, chi, a);
                u += term.ut1_sin * std::sin(arg) + term.ut1_cos * std::cos(arg);
            }
        }
        dx[i] += x * kMicroarcsec;
        dy[i] += y * kMicroarcsec;
        dut1[i] += u * 1e-6;
    }
}

}  // namespace astrovelkin::core
