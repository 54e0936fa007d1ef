// Estimation of geodetic rates that the caller leaves out: the derivative of
// a not-a-knot cubic spline through the samples of one coordinate.
#pragma once
#include "support/nb.hpp"

namespace astrovelkin::ephemeris {

// Sample times of the estimation [s]: elapsed seconds of every epoch since
// the first one, counted on TAI (a leap second inside the series counts), in
// storage order. Computed from the ephemeris' own `Time`.
nb::object sample_times(nb::handle epoch);

// The rate of the coordinate series `y` (N doubles) at its N sample times
// `t` (elapsed seconds since the first sample, strictly increasing): the
// first derivative of CubicSpline(t, y) (the name CubicSpline looked up in
// the module namespace, default settings: not-a-knot ends), evaluated at t.
// Units: those of y per second. Two samples give the slope of the line
// through them; samples on a cubic give its exact derivative. Jumps are
// interpolated through as they are: the caller unwraps a longitude first.
// For N <= 1 the rate is zero (N zeros) and `t` is not read.
// Repeated or unsorted times: the spline's ValueError.
nb::object estimate_rate(nb::handle t, nb::handle y, Py_ssize_t n);

}  // namespace astrovelkin::ephemeris
