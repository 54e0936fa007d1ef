// States of bodies from Chebyshev series of JPL ephemerides (SPK segments of
// data type 2: position coefficients only, the velocity their derivative).
//
// A segment holds n records of `record_size` values covering consecutive
// intervals of `intlen` seconds from `init` (seconds of TDB from J2000):
// each record is (mid, radius, x coefficients, y, z), with
// (record_size - 2) / 3 coefficients per component, in km over the scaled
// time s = (t - mid) / radius in [-1, 1] (NAIF's SPK Required Reading).
// Components are summed by Clenshaw's recurrence, the derivative by the
// recurrence of the derivative series; the velocity is d/dt = (d/ds) / radius.
//
// Epochs come as two-part TDB Julian dates (jd1, jd2), converted to seconds
// from J2000 as ((jd1 - 2451545) 86400 - init) + jd2 86400 so that the large
// part is formed without rounding. An epoch outside the segment takes the
// first or last record (callers check the span).
//
// Cost: about 50 ns per epoch and segment of 13 coefficients on one core,
// split over the thread pool; results do not depend on the thread count.
#pragma once

#include <cstddef>
#include <span>

namespace astrovelkin::core {

struct ChebyshevSegment {
    const double *records;  // n * record_size values
    std::size_t n;
    std::size_t record_size;
    double init, intlen;  // [s of TDB from J2000]
    double sign;          // +1 or -1: how the segment adds to the sum
};

// r[i] += sum of sign * position [km], v[i] += sign * velocity [km/s] over
// the segments, for the epochs (jd1[i], jd2[i]); r and v hold 3 values an
// epoch. std::invalid_argument for inconsistent sizes or a record size
// that does not hold three series.
void add_chebyshev_states(std::span<const ChebyshevSegment> segments, std::span<const double> jd1,
                          std::span<const double> jd2, std::span<double> r, std::span<double> v);

}  // namespace astrovelkin::core
