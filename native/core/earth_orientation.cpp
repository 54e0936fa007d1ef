/*
 * Interpolates tables of daily rows and sums tidal series into corrections to the pole and UT1;
 * the two jobs share no state. For the tables, interpolate_daily checks the sizes and arguments,
 * then calls daily_at for each argument in parallel blocks; daily_at picks a stencil length and
 * daily_at_n does the sums. For the tides, add_tidal_corrections turns each epoch into five
 * Delaunay angles and one sidereal angle, forms the argument of each selected term from them, and
 * adds the sums to the caller's arrays. Outside its rows a table is held at its nearest end row,
 * with zero rates, and is not extrapolated.
 */
#include "core/earth_orientation.hpp"
#include "core/lagrange.hpp"
#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

namespace {
// Single-thread cost of one column at one argument [ns].
constexpr double kDailyNs = 10;
}  // namespace

namespace {

// daily_at on a stencil of N rows (N a constant, so that the loops unroll;
// the sums keep their order).
template <std::size_t N>
bool daily_at_n(const DailyTable &t, std::size_t rows, double mjd, double *value, double *rate, std::size_t step) {
    const double last = static_cast<double>(rows - 1);
    // mjd must not be NaN here: both comparisons below would be false for it, and its floor would
    // then be converted to an integer. interpolate_daily rejects NaN before it calls this.
    double u = mjd - t.first_mjd;  // in days from the first row
    const bool held = u < 0 || u > last;
    // An argument outside the table is moved to the nearest end row, so the weights below
    // reproduce that row. With 10 rows, u = 12 becomes 9 and u = -0.5 becomes 0; u = 9 exactly is
    // inside and is not held.
    if (held) u = u < 0 ? 0.0 : last;
    // First row of the stencil, kept inside the table.
    const double day = std::floor(u);
    // Centres the stencil on the interval that holds u. For N = 4 and u = 5.25, day is 5 and start
    // is 4, so rows 4 to 7 are used and u lies between the middle two. The arithmetic is signed
    // because start can be negative before the clamp.
    long start = static_cast<long>(day) - static_cast<long>(N / 2) + 1;
    // Near an end the stencil keeps its N rows and shifts inwards, so u is no longer central. With
    // 10 rows and N = 4, u = 0.3 gives -1, clamped to 0, and u = 9 gives 8, clamped to 6. This
    // needs N <= rows, which daily_at ensures; otherwise rows - N would wrap round.
    start = std::clamp(start, 0L, static_cast<long>(rows - N));
    double w[N], dw[N];
    // The basis is evaluated in the stencil's own coordinate, where its rows sit at 0 to N - 1: u
    // = 5.25 with start = 4 becomes 1.25. Rows are one day apart, so the derivative weights give
    // rates per day.
    lagrange_basis(N, u - static_cast<double>(start), w, dw);
    // A held value is constant in time, so its rate is 0, not the slope of the polynomial at the
    // end row.
    if (held)
        for (std::size_t j = 0; j < N; ++j) dw[j] = 0.0;
    // The table is row-major: column c of stencil row j is base[j * columns + c].
    const double *base = t.values.data() + static_cast<std::size_t>(start) * t.columns;
    for (std::size_t c = 0; c < t.columns; ++c) {
        double s = 0.0;
        for (std::size_t j = 0; j < N; ++j) s += w[j] * base[j * t.columns + c];
        value[c * step] = s;
    }
    // A null rate asks for values only.
    if (rate == nullptr) return held;
    for (std::size_t c = 0; c < t.columns; ++c) {
        double s = 0.0;
        for (std::size_t j = 0; j < N; ++j) s += dw[j] * base[j * t.columns + c];
        rate[c * step] = s;
    }
    return held;
}

}  // namespace

// Evaluates all columns at one mjd and returns whether the argument was held at an end row. Column
// c is written to value[c * step], and to rate[c * step] when rate is not null, so step lets the
// caller choose the output layout. t.columns must not be 0, as it divides the table size.
bool daily_at(const DailyTable &t, double mjd, double *value, double *rate, std::size_t step) {
    const std::size_t rows = t.values.size() / t.columns;
    // A table shorter than the requested stencil lowers the order instead of failing: 4 points on
    // a table of 3 rows use N = 3, and a single row gives a constant.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(t.points), rows);
    if (n == 4) return daily_at_n<4>(t, rows, mjd, value, rate, step);
    if (n == 3) return daily_at_n<3>(t, rows, mjd, value, rate, step);
    if (n == 2) return daily_at_n<2>(t, rows, mjd, value, rate, step);
    return daily_at_n<1>(t, rows, mjd, value, rate, step);
}

// Returns how many arguments lay outside the table; these still get values, held at the end rows.
// All checks, including the one for NaN, run before the first output is written, so a throw from
// them leaves out and rates untouched.
std::size_t interpolate_daily(std::span<const double> table, std::size_t columns, double first_mjd, int points,
                              std::span<const double> mjd, std::span<double> out, std::span<double> rates,
                              bool by_column) {
    if (points != 2 && points != 4) throw std::invalid_argument("interpolate_daily: points must be 2 or 4");
    // The test for 0 columns must come first, since the remainder divides by it. Refusing an empty
    // table also keeps the row count minus 1 below from wrapping round.
    if (columns == 0 || table.empty() || table.size() % columns != 0)
        throw std::invalid_argument("interpolate_daily: expected a non-empty table of whole rows");
    if (out.size() != mjd.size() * columns)
        throw std::invalid_argument("interpolate_daily: expected K x columns output values");
    if (!rates.empty() && rates.size() != out.size())
        throw std::invalid_argument("interpolate_daily: expected K x columns rate values, or none");
    const double last = static_cast<double>(table.size() / columns - 1);
    std::size_t outside = 0;
    for (double x : mjd) {
        if (std::isnan(x)) throw std::invalid_argument("interpolate_daily: NaN argument");
        // The same test as in daily_at_n, so the count agrees with the arguments that are held.
        // Counting here, in a serial loop, spares the parallel blocks a shared counter.
        if (x - first_mjd < 0 || x - first_mjd > last) ++outside;
    }
    const DailyTable t{table, columns, first_mjd, points};
    // The cost is per argument: 5 columns at 10 ns each make 50 ns.
    for_blocks(mjd.size(), kDailyNs * static_cast<double>(columns), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            // Value c of argument k: at k C + c, or c K + k by column.
            const std::size_t at = by_column ? k : k * columns, step = by_column ? mjd.size() : 1;
            // With 3 arguments and 2 columns, value 1 of argument 1 goes to index 3 by row and to
            // index 4 by column. Each argument writes its own elements in either layout, so the
            // blocks do not overlap.
            daily_at(t, mjd[k], out.data() + at, rates.empty() ? nullptr : rates.data() + at, step);
        }
    });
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

// Ocean tides in polar motion and UT1, IERS Conventions (2010) Tables 8.2a/b
// (polar motion) and 8.3a/b (UT1): all 71 terms, 41 diurnal and 30
// semi-diurnal (Ray's model), in the order of the tables; the coefficients
// at the two- and three-decimal precision of the IERS interpolation
// routine's table (the printed tables round them to 0.1 uas and 0.01 us).
struct OceanTerm {
    // The first multiplier is 1 in the diurnal rows and 2 in the semi-diurnal ones. Pole and UT1
    // coefficients share a row because they share the argument, so one sine and one cosine serve
    // all three sums.
    int n[6];
    double x_sin, x_cos, y_sin, y_cos;  // microarcseconds
    double ut1_sin, ut1_cos;            // microseconds
};
constexpr OceanTerm kOcean[] = {
    {{1, -1, 0, -2, -2, -2}, -0.05, 0.94, -0.94, -0.05, 0.396, -0.078},
    {{1, -2, 0, -2, 0, -1}, 0.06, 0.64, -0.64, 0.06, 0.195, -0.059},
    {{1, -2, 0, -2, 0, -2}, 0.3, 3.42, -3.42, 0.3, 1.034, -0.314},
    {{1, 0, 0, -2, -2, -1}, 0.08, 0.78, -0.78, 0.08, 0.224, -0.073},
    {{1, 0, 0, -2, -2, -2}, 0.46, 4.15, -4.15, 0.45, 1.187, -0.387},
    {{1, -1, 0, -2, 0, -1}, 1.19, 4.96, -4.96, 1.19, 0.966, -0.474},
    {{1, -1, 0, -2, 0, -2}, 6.24, 26.31, -26.31, 6.23, 5.118, -2.499},
    {{1, 1, 0, -2, -2, -1}, 0.24, 0.94, -0.94, 0.24, 0.172, -0.09},
    {{1, 1, 0, -2, -2, -2}, 1.28, 4.99, -4.99, 1.28, 0.911, -0.475},
    {{1, 0, 0, -2, 0, 0}, -0.28, -0.77, 0.77, -0.28, -0.093, 0.07},
    {{1, 0, 0, -2, 0, -1}, 9.22, 25.06, -25.06, 9.22, 3.025, -2.28},
    {{1, 0, 0, -2, 0, -2}, 48.82, 132.91, -132.9, 48.82, 16.02, -12.069},
    {{1, -2, 0, 0, 0, 0}, -0.32, -0.86, 0.86, -0.32, -0.103, 0.078},
    {{1, 0, 0, 0, -2, 0}, -0.66, -1.72, 1.72, -0.66, -0.194, 0.154},
    {{1, -1, 0, -2, 2, -2}, -0.42, -0.92, 0.92, -0.42, -0.083, 0.074},
    {{1, 1, 0, -2, 0, -1}, -0.3, -0.64, 0.64, -0.3, -0.057, 0.05},
    {{1, 1, 0, -2, 0, -2}, -1.61, -3.46, 3.46, -1.61, -0.308, 0.271},
    {{1, -1, 0, 0, 0, 0}, -4.48, -9.61, 9.61, -4.48, -0.856, 0.751},
    {{1, -1, 0, 0, 0, -1}, -0.9, -1.93, 1.93, -0.9, -0.172, 0.151},
    {{1, 1, 0, 0, -2, 0}, -0.86, -1.81, 1.81, -0.86, -0.161, 0.137},
    {{1, 0, -1, -2, 2, -2}, 1.54, 3.03, -3.03, 1.54, 0.315, -0.189},
    {{1, 0, 0, -2, 2, -1}, -0.29, -0.58, 0.58, -0.29, -0.062, 0.035},
    {{1, 0, 0, -2, 2, -2}, 26.13, 51.25, -51.25, 26.13, 5.512, -3.095},
    {{1, 0, 1, -2, 2, -2}, -0.22, -0.42, 0.42, -0.22, -0.047, 0.025},
    {{1, 0, -1, 0, 0, 0}, -0.61, -1.2, 1.2, -0.61, -0.134, 0.07},
    {{1, 0, 0, 0, 0, 1}, 1.54, 3.0, -3.0, 1.54, 0.348, -0.171},
    {{1, 0, 0, 0, 0, 0}, -77.48, -151.74, 151.74, -77.48, -17.62, 8.548},
    {{1, 0, 0, 0, 0, -1}, -10.52, -20.56, 20.56, -10.52, -2.392, 1.159},
    {{1, 0, 0, 0, 0, -2}, 0.23, 0.44, -0.44, 0.23, 0.052, -0.025},
    {{1, 0, 1, 0, 0, 0}, -0.61, -1.19, 1.19, -0.61, -0.144, 0.065},
    {{1, 0, 0, 2, -2, 2}, -1.09, -2.11, 2.11, -1.09, -0.267, 0.111},
    {{1, -1, 0, 0, 2, 0}, -0.69, -1.43, 1.43, -0.69, -0.288, 0.043},
    {{1, 1, 0, 0, 0, 0}, -3.46, -7.28, 7.28, -3.46, -1.61, 0.187},
    {{1, 1, 0, 0, 0, -1}, -0.69, -1.44, 1.44, -0.69, -0.32, 0.037},
    {{1, 0, 0, 0, 2, 0}, -0.37, -1.06, 1.06, -0.37, -0.407, -0.005},
    {{1, 2, 0, 0, 0, 0}, -0.17, -0.51, 0.51, -0.17, -0.213, -0.005},
    {{1, 0, 0, 2, 0, 2}, -1.1, -3.42, 3.42, -1.09, -1.436, -0.037},
    {{1, 0, 0, 2, 0, 1}, -0.7, -2.19, 2.19, -0.7, -0.921, -0.023},
    {{1, 0, 0, 2, 0, 0}, -0.15, -0.46, 0.46, -0.15, -0.193, -0.005},
    {{1, 1, 0, 2, 0, 2}, -0.03, -0.59, 0.59, -0.03, -0.396, -0.024},
    {{1, 1, 0, 2, 0, 1}, -0.02, -0.38, 0.38, -0.02, -0.253, -0.015},
    {{2, -3, 0, -2, 0, -2}, -0.49, -0.04, 0.63, 0.24, -0.089, -0.011},
    {{2, -1, 0, -2, -2, -2}, -1.33, -0.17, 1.53, 0.68, -0.224, -0.032},
    {{2, -2, 0, -2, 0, -2}, -6.08, -1.61, 3.13, 3.35, -0.637, -0.177},
    {{2, 0, 0, -2, -2, -2}, -7.59, -2.05, 3.44, 4.23, -0.745, -0.222},
    {{2, 0, 1, -2, -2, -2}, -0.52, -0.14, 0.22, 0.29, -0.049, -0.015},
    {{2, -1, -1, -2, 0, -2}, 0.47, 0.11, -0.1, -0.27, 0.033, 0.013},
    {{2, -1, 0, -2, 0, -1}, 2.12, 0.49, -0.41, -1.23, 0.141, 0.058},
    {{2, -1, 0, -2, 0, -2}, -56.87, -12.93, 11.15, 32.88, -3.795, -1.556},
    {{2, -1, 1, -2, 0, -2}, -0.54, -0.12, 0.1, 0.31, -0.035, -0.015},
    {{2, 1, 0, -2, -2, -2}, -11.01, -2.4, 1.89, 6.41, -0.698, -0.298},
    {{2, 1, 1, -2, -2, -2}, -0.51, -0.11, 0.08, 0.3, -0.032, -0.014},
    {{2, -2, 0, -2, 2, -2}, 0.98, 0.11, -0.11, -0.58, 0.05, 0.022},
    {{2, 0, -1, -2, 0, -2}, 1.13, 0.11, -0.13, -0.67, 0.056, 0.025},
    {{2, 0, 0, -2, 0, -1}, 12.32, 1.0, -1.41, -7.31, 0.605, 0.266},
    {{2, 0, 0, -2, 0, -2}, -330.15, -26.96, 37.58, 195.92, -16.195, -7.14},
    {{2, 0, 1, -2, 0, -2}, -1.01, -0.07, 0.11, 0.6, -0.049, -0.021},
    {{2, -1, 0, -2, 2, -2}, 2.47, -0.28, -0.44, -1.48, 0.111, 0.034},
    {{2, 1, 0, -2, 0, -2}, 9.4, -1.44, -1.88, -5.65, 0.425, 0.117},
    {{2, -1, 0, 0, 0, 0}, -2.35, 0.37, 0.47, 1.41, -0.106, -0.029},
    {{2, -1, 0, 0, 0, -1}, -1.04, 0.17, 0.21, 0.62, -0.047, -0.013},
    {{2, 0, -1, -2, 2, -2}, -8.51, 3.5, 3.29, 5.11, -0.437, -0.019},
    {{2, 0, 0, -2, 2, -2}, -144.13, 63.56, 59.23, 86.56, -7.547, -0.159},
    {{2, 0, 1, -2, 2, -2}, 1.19, -0.56, -0.52, -0.72, 0.064, 0.0},
    {{2, 0, 0, 0, 0, 1}, 0.49, -0.25, -0.23, -0.29, 0.027, -0.001},
    {{2, 0, 0, 0, 0, 0}, -38.48, 19.14, 17.72, 23.11, -2.104, 0.041},
    {{2, 0, 0, 0, 0, -1}, -11.44, 5.75, 5.32, 6.87, -0.627, 0.015},
    {{2, 0, 0, 0, 0, -2}, -1.24, 0.63, 0.58, 0.75, -0.068, 0.002},
    {{2, 1, 0, 0, 0, 0}, -1.77, 1.79, 1.71, 1.04, -0.146, 0.037},
    {{2, 1, 0, 0, 0, -1}, -0.77, 0.78, 0.75, 0.45, -0.064, 0.017},
    {{2, 0, 0, 2, 0, 2}, -0.33, 0.62, 0.65, 0.19, -0.049, 0.018},
};

// Libration in polar motion, Table 5.1a: its 10 diurnal terms (the long-period
// terms and the trend are contained in the observed pole, as the Conventions
// say, and are not added).
constexpr PolarTerm kLibrationPolar[] = {
    {{1, -1, 0, -2, 0, -1}, -0.4, 0.3, -0.3, -0.4},  {{1, -1, 0, -2, 0, -2}, -2.3, 1.3, -1.3, -2.3},
    {{1, 1, 0, -2, -2, -2}, -0.4, 0.3, -0.3, -0.4},  {{1, 0, 0, -2, 0, -1}, -2.1, 1.2, -1.2, -2.1},
    {{1, 0, 0, -2, 0, -2}, -11.4, 6.5, -6.5, -11.4}, {{1, -1, 0, 0, 0, 0}, 0.8, -0.5, 0.5, 0.8},
    {{1, 0, 0, -2, 2, -2}, -4.8, 2.7, -2.7, -4.8},   {{1, 0, 0, 0, 0, 0}, 14.3, -8.2, 8.2, 14.3},
    {{1, 0, 0, 0, 0, -1}, 1.9, -1.1, 1.1, 1.9},      {{1, 1, 0, 0, 0, 0}, 0.8, -0.4, 0.4, 0.8},
};

// Libration in UT1, Table 5.1b: its 11 semi-diurnal terms.
constexpr Ut1Term kLibrationUt1[] = {
    {{2, -2, 0, -2, 0, -2}, 0.05, -0.03}, {{2, 0, 0, -2, -2, -2}, 0.06, -0.03}, {{2, -1, 0, -2, 0, -2}, 0.35, -0.20},
    {{2, 1, 0, -2, -2, -2}, 0.07, -0.04}, {{2, 0, 0, -2, 0, -1}, -0.07, 0.04},  {{2, 0, 0, -2, 0, -2}, 1.75, -1.01},
    {{2, 1, 0, -2, 0, -2}, -0.05, 0.03},  {{2, 0, -1, -2, 2, -2}, 0.04, -0.03}, {{2, 0, 0, -2, 2, -2}, 0.76, -0.44},
    {{2, 0, 0, 0, 0, 0}, 0.21, -0.12},    {{2, 0, 0, 0, 0, -1}, 0.06, -0.04},
};

// Half a turn is 180 * 3600 = 648000 arcseconds, and a whole turn is twice that.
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
    // Whole turns are removed while still in arcseconds. fmod keeps the sign of its input, so an
    // angle may come out negative: at t = 0.1 om is about -246128.6 arcseconds, or -1.193 rad.
    // That does no harm, as the angles are used only inside sines and cosines with integer
    // multipliers.
    for (int i = 0; i < 5; ++i) out[i] = std::fmod(args[i], kTurnArcsec) * kArcsecToRad;
}

// The order of a must be the one delaunay writes, l, l', F, D, Omega, to match n[1] to n[5]; n[0]
// belongs to chi. The row {2, 0, 0, -2, 2, -2} gives 2 chi - 2 F + 2 D - 2 Omega.
double argument(const int n[6], double chi, const double a[5]) {
    return n[0] * chi + n[1] * a[0] + n[2] * a[1] + n[3] * a[2] + n[4] * a[3] + n[5] * a[4];
}

// Adds to x and y without clearing them, so the libration terms join the ocean sums already there,
// in microarcseconds.
template <std::size_t N>
void add_polar(const PolarTerm (&terms)[N], double chi, const double a[5], double &x, double &y) {
    for (const PolarTerm &term : terms) {
        const double arg = argument(term.n, chi, a), s = std::sin(arg), c = std::cos(arg);
        x += term.x_sin * s + term.x_cos * c;
        y += term.y_sin * s + term.y_cos * c;
    }
}

}  // namespace

// The corrections are added to what dx, dy [rad] and dut1 [s] already hold, so the caller must
// initialise them. terms is a bit mask: with both bits set the two effects are summed, and with
// neither the corrections are 0. t_tt is in Julian centuries of TT and gmst in radians.
void add_tidal_corrections(std::span<const double> t_tt, std::span<const double> gmst, unsigned terms,
                           std::span<double> dx, std::span<double> dy, std::span<double> dut1) {
    const std::size_t k = t_tt.size();
    if (gmst.size() != k || dx.size() != k || dy.size() != k || dut1.size() != k)
        throw std::invalid_argument("add_tidal_corrections: expected K values in each array");
    constexpr double kMicroarcsec = 1e-6 * kArcsecToRad;
    for (std::size_t i = 0; i < k; ++i) {
        double a[5];
        delaunay(t_tt[i], a);
        // The added half turn reverses the sign of the sine and cosine in terms whose first
        // multiplier is 1, and leaves those with 2 unchanged.
        const double chi = gmst[i] + std::numbers::pi;
        double x = 0.0, y = 0.0, u = 0.0;  // uas, uas, us
        if (terms & kOceanTides)
            for (const OceanTerm &term : kOcean) {
                const double arg = argument(term.n, chi, a), s = std::sin(arg), c = std::cos(arg);
                x += term.x_sin * s + term.x_cos * c;
                y += term.y_sin * s + term.y_cos * c;
                u += term.ut1_sin * s + term.ut1_cos * c;
            }
        if (terms & kLibration) {
            add_polar(kLibrationPolar, chi, a, x, y);
            for (const Ut1Term &term : kLibrationUt1) {
                const double arg = argument(term.n, chi, a);
                u += term.ut1_sin * std::sin(arg) + term.ut1_cos * std::cos(arg);
            }
        }
        // Units are converted once, after summing: x = 100 microarcseconds adds about 4.85e-10
        // rad.
        dx[i] += x * kMicroarcsec;
        dy[i] += y * kMicroarcsec;
        dut1[i] += u * 1e-6;
    }
}

}  // namespace astrovelkin::core
