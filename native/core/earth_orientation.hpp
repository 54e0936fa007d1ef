// Earth-orientation parameters per epoch: interpolation of daily IERS series
// and the sub-daily tidal corrections to polar motion and UT1.
//
// Interpolation
//   A table holds M days (row d at MJD first + d, 0h UTC) of C columns, row
//   major. Each argument (an MJD, fractional) takes Lagrange interpolation
//   on `points` consecutive rows around it: 4 (cubic, the IERS
//   recommendation) or 2 (linear). The stencil of an argument in [d, d + 1)
//   is d - points/2 + 1 ... d + points/2, shifted inwards at the ends of the
//   table (and shortened to M rows where the table is shorter). Arguments
//   before the first or after the last row take that row's values (held
//   constant); their number is returned so that the caller can warn.
//
// Tidal corrections (IERS Conventions 2010)
//   Sums sum_i a_i sin(arg_i) + b_i cos(arg_i) with
//   arg_i = n1 (GMST + pi) + n2 l + n3 l' + n4 F + n5 D + n6 Omega, the
//   Delaunay arguments l, l', F, D, Omega of the IERS 2003 expressions in
//   Julian centuries of TT from J2000:
//     ocean tides   (ch. 8, Tables 8.2a/b and 8.3a/b): the 71 diurnal and
//                   semi-diurnal terms in polar motion and UT1;
//     libration     (ch. 5, Table 5.1a: the 10 diurnal terms in polar
//                   motion; Table 5.1b: the 11 semi-diurnal terms in UT1).
//   Outputs are in radians (x_p, y_p) and seconds (UT1).
#pragma once

#include <cstddef>
#include <span>

namespace astrovelkin::core {

// Interpolates the C = table.size() / M columns at each argument: out holds
// K x C values (row-major), K = mjd.size(). Returns how many arguments lie
// outside [first_mjd, first_mjd + M - 1]. `rates`, where not empty, receives
// the derivatives of the interpolants [per day] in the same layout (zero
// where a value is held). `by_column` lays out and rates as C x K (each
// column contiguous) instead of K x C. Throws std::invalid_argument for
// points other than 2 or 4, an empty table or a table size not a multiple of
// `columns`, an output of the wrong size, or a NaN argument (before writing).
std::size_t interpolate_daily(std::span<const double> table, std::size_t columns, double first_mjd, int points,
                              std::span<const double> mjd, std::span<double> out, std::span<double> rates = {},
                              bool by_column = false);

// A table of interpolate_daily, checked by the caller (points 2 or 4, whole
// rows, not empty).
struct DailyTable {
    std::span<const double> values;
    std::size_t columns = 0;
    double first_mjd = 0;
    int points = 4;
};

// The columns at one argument, as interpolate_daily: value c at
// value[c * step], its rate [per day] at rate[c * step] (rate may be null).
// Returns whether the argument lies outside the table (its values held).
bool daily_at(const DailyTable &table, double mjd, double *value, double *rate, std::size_t step = 1);

enum TidalTerms : unsigned { kOceanTides = 1u, kLibration = 2u };

// Adds the selected corrections (a combination of TidalTerms) at K epochs,
// given as TT Julian centuries from J2000 and GMST [rad], to dx, dy [rad]
// and dut1 [s] (each K values). Throws std::invalid_argument on mismatched
// sizes.
void add_tidal_corrections(std::span<const double> t_tt, std::span<const double> gmst, unsigned terms,
                           std::span<double> dx, std::span<double> dy, std::span<double> dut1);

}  // namespace astrovelkin::core
