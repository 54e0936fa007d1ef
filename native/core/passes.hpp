// Passes of satellites over ground stations: the intervals where the
// elevation of the satellite is above an elevation mask, with their rise,
// culmination and set, searched on the Hermite interpolation of sampled
// Earth-fixed states.
//
// Method (for each (satellite, station) pair)
//   1. The geometry (core/topocentric.hpp, optionally refracted) at every
//      sample.
//   2. Extrema of the elevation: each sign change of el_rate between two
//      consecutive samples is located by root finding on the interpolated
//      el_rate (but see Cost). Samples and extrema, in order of time (a
//      sample before an extremum at the same time), cut the time line into
//      pieces over which the elevation is monotonic, so that a grazing pass
//      between two samples below the mask is found through its maximum.
//   3. Each change of "el >= mask(az)" between consecutive points is one
//      crossing (a NaN counts as below), located by root finding on
//      el - mask(az). Pairs of crossings (in, out) are passes; a pass under
//      way at the first sample has no rise, one under way at the last no set.
//   4. The culmination is the highest of the samples and extrema of the
//      pass (the first of equal ones), with its elevation.
//
// Root finding (find_root): regula falsi with the Illinois modification on
// int64 times, each step evaluating the two points tol / 2 either side of
// the estimate, so that the search ends as soon as they bracket the
// crossing; a step that does not halve the bracket is followed by a
// bisection. The crossing is returned to within tol.
//
// Interpolation: Hermite of degree min(7, 2 n - 1) on the positions and
// their velocities over the window of samples core/interpolation.hpp takes,
// the velocity the interpolant's derivative. The window of a sample interval
// is set up once for all the steps of a root search in it. Times are int64
// ns on one uniform scale (the caller's).
//
// Cost: the angles (two atan2) are the dearest part of the geometry, and
// most samples of a satellite are far below a station's horizon. Without
// refraction, a sample below the lowest point of the mask by more than
// 1e-9 rad (u < rho sin(mask - 1e-9), no angle needed) keeps only its
// el_rate (the same bits as the full geometry) until it ends a crossing,
// and the searches of extrema evaluate el_rate alone. A minimum of the
// elevation between two samples below a fixed mask is not searched (it lies
// below the mask too). About 30 ns per sample, 45 us for a day of 60 s
// samples from one station.
//
// Mask: a fixed elevation, or elevations at azimuths increasing in
// [0, 2 pi], interpolated linearly and periodically (from the last point
// across north to the first).
//
// Refraction (optional): Bennett's formula for the refraction of an
// apparent elevation h [deg], R = 1 / tan(h + 7.31 / (h + 4.4)) arcmin,
// scaled by (P / 1010 hPa) (283 K / (273 K + T)); the apparent elevation
// solving h_a - R(h_a) = el by three Newton steps with a forward-difference
// slope, at geometric elevations above -1 deg; the elevation rate is divided
// by that slope.
//
// Threads: the pairs are split over the thread pool (core/parallel.hpp);
// every pair is computed by the same code, so the results are identical
// bit for bit for any thread count.
#pragma once

#include "core/topocentric.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace astrovelkin::core {

// The samples of one satellite: n times and n x 3 positions and velocities
// (row-major, Earth-fixed, m and m/s).
struct Track {
    std::span<const std::int64_t> time;
    std::span<const double> r, v;
};

// The elevation mask: `fixed` when `az` is empty, else the elevations `el`
// at the azimuths `az` (same length >= 2, increasing in [0, 2 pi]).
struct ElevationMask {
    double fixed = 0.0;
    std::span<const double> az = {}, el = {};
};

struct Refraction {
    bool on = false;
    double pressure = 1010.0;   // [hPa]
    double temperature = 10.0;  // [deg C]
};

struct Pass {
    std::size_t satellite, station;
    std::int64_t rise, culmination, set;  // rise / set meaningless when missing
    bool has_rise, has_set;
    double max_elevation;  // [rad]
};

// Bennett's refraction [rad] at the apparent elevation `apparent` [rad].
double bennett_refraction(double apparent, const Refraction &refraction);

// The mask's elevation at azimuth `az` [rad] in [0, 2 pi).
double mask_elevation(const ElevationMask &mask, double az);

// The crossing of zero of a function in [lo, hi], whose values at lo and hi
// are f_lo and f_hi, of opposite signs (see above); f(t, out) writes the
// values at the two times t[0], t[1] into out[0], out[1].
template <class F>
std::int64_t find_root(F &&f, std::int64_t lo, std::int64_t hi, double f_lo, double f_hi, std::int64_t tol);

// Every pass of every (track, station) pair, in order of satellite, station
// and rise. Each track needs two or more strictly increasing times and
// r.size() == v.size() == 3 n (std::invalid_argument otherwise); tol [ns]
// is the tolerance of the crossings and extrema.
std::vector<Pass> find_passes(std::span<const Track> tracks, std::span<const Station> stations,
                              const ElevationMask &mask, LightTime light, const Refraction &refraction,
                              std::int64_t tol);

// -- implementation of the template ------------------------------------------

template <class F>
std::int64_t find_root(F &&f, std::int64_t lo, std::int64_t hi, double f_lo, double f_hi, std::int64_t tol) {
    const std::int64_t half = tol / 2 > 0 ? tol / 2 : 1;
    int kept = 0;  // the end kept by the last step: -1 lo, 1 hi, 0 none
    bool bisect = false;
    while (hi - lo > 2 * half) {
        const std::int64_t width = hi - lo;
        double share = f_lo / (f_lo - f_hi);
        if (!std::isfinite(share) || bisect) share = 0.5;
        share = share < 0.0 ? 0.0 : (share > 1.0 ? 1.0 : share);
        std::int64_t x = lo + static_cast<std::int64_t>(std::nearbyint(static_cast<double>(width) * share));
        x = x < lo + half ? lo + half : (x > hi - half ? hi - half : x);
        const std::int64_t p1 = x - half, p2 = x + half;
        const std::int64_t pair[2] = {p1, p2};
        double fp[2];
        f(pair, fp);
        const double f1 = fp[0], f2 = fp[1];
        const bool sign_lo = f_lo < 0;
        const bool same1 = (f1 < 0) == sign_lo, same2 = (f2 < 0) == sign_lo;
        int keep = 0;
        if (same1 && !same2) {  // between the two points
            lo = p1, hi = p2, f_lo = f1, f_hi = f2;
        } else if (!same1) {  // between lo and p1
            hi = p1, f_hi = f1, keep = -1;
            if (kept == -1) f_lo /= 2;
        } else {  // between p2 and hi
            lo = p2, f_lo = f2, keep = 1;
            if (kept == 1) f_hi /= 2;
        }
        kept = keep;
        bisect = (hi - lo) * 2 > width;
    }
    return lo + (hi - lo) / 2;
}

}  // namespace astrovelkin::core
