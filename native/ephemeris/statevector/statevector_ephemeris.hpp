// StateVectorEphemeris: positions [m] and velocities [m/s], one row per epoch.
#pragma once
#include "framework/ephemeris.hpp"

namespace astrovelkin::ephemeris {

struct StateVectorEphemeris : Ephemeris {
    Rows3 r;  // (N, 3) positions [m]
    Rows3 v;  // (N, 3) velocities [m/s]

    int traverse(visitproc visit, void *arg) const {
        if (int e = Ephemeris::traverse(visit, arg)) return e;
        if (int e = r.traverse(visit, arg)) return e;
        return v.traverse(visit, arg);
    }
    void clear() { Ephemeris::clear(); }
};

// Builds a validated state-vector ephemeris from the constructor's
// arguments: frame resolved, Time built, r and v copied and checked (two
// dimensions, element type double, N rows equal to epoch.size, 3 columns),
// masses expanded or copied and checked.
StateVectorEphemeris build_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame, nb::handle mass);

// A new instance of exactly StateVectorEphemeris, built as above: what
// slices, selections, copies and conversions return.
nb::object new_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame, nb::handle mass);
// As new_statevector for positions and velocities that the caller made for
// this ephemeris alone (fresh C-contiguous float64 (N, 3) arrays that
// nothing else references): stored as they are, without a copy; so is
// `mass`, a series made for it (see carried_masses).
nb::object adopt_statevector(nb::handle epoch, nb::object r, nb::object v, nb::handle frame, Series mass);

// The masses a conversion result carries over from its source `e` of `n`
// epochs: a new array of its own (the result never shares the source's),
// copied and checked in one pass split over the threads, with the errors
// of make_mass (a mass written negative through the source's view is
// refused as the constructor refuses it). Masses that are not a series of
// n values (unset, or None after a restore of the base state) take the
// constructor's road, make_mass of their view, and its errors.
Series carried_masses(const Ephemeris &e, Py_ssize_t n);
// As above, copied into `into`: n values not set yet (see fresh_columns).
Series carried_masses(const Ephemeris &e, Py_ssize_t n, FreshArray into);

}  // namespace astrovelkin::ephemeris
