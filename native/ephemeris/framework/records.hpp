// Trusted construction of what item access returns: the one-epoch Time of
// `epoch[i]` and the state records StateVector, COE and GeoState. The
// ephemeris hands over values it has stored and checked already, so the
// records are allocated and their slots filled directly, as their Python
// constructors would fill them (a read-only float64 copy for r and v, floats,
// the shared Time, Frame and Ellipsoid, the field names and the packed
// doubles of the elements or coordinates),
// without running those constructors' conversions again.
//
// Each path stands for a Python call and is taken only while the class it
// replaces is as it was at import (its members that construction or
// indexing reach are the same objects, see `trusted`); otherwise the caller
// makes the call itself, so a replaced constructor or __getitem__ is
// honoured.
#pragma once
#include "support/nb.hpp"

namespace astrovelkin::ephemeris {

// Step 4 of the import (after load_outside): NumPy's array interface, the
// slot layout and members of Time and the records.
void load_records();

enum class Trusted { time, state_vector, coe, geostate };

// True while the class of `which` (astrovelkin.time.time.Time, or the record
// class of astrovelkin.state.state) is unchanged since import. For COE and
// GeoState, also while the structured type of its fields is: the record
// keeps its values under the field names of COE_dt or GeoState_dt.
bool trusted(Trusted which);

// -- Time -------------------------------------------------------------------

// The epochs of `time` when it is exactly the Time class as imported and
// holds its usual one-dimensional datetime64[ns] array; nullptr otherwise
// (then the caller goes through the Time's own members). Borrowed.
PyObject *time_epochs(nb::handle time);

// The number of epochs of an array from time_epochs.
Py_ssize_t epochs_size(PyObject *epochs);

// time[i] for a Time whose epochs `epochs` came from time_epochs: a new
// one-epoch Time holding its own read-only 0-d copy, as Time.__getitem__
// builds it; the Time's IndexError ("index 5 is out of range for a Time of
// 3 epochs") for a position past the end. 0 <= i is required.
nb::object time_at(PyObject *epochs, Py_ssize_t i);

// -- records ------------------------------------------------------------------

// StateVector(epoch, r, v, frame=frame, mass=mass) with r and v three
// doubles each; trusted(Trusted::state_vector) must hold.
nb::object make_state_vector_record(nb::handle epoch, const double *r, const double *v, nb::handle frame, double mass);

// The field names of COE_dt / GeoState_dt as the record class reads them
// (a tuple of str); valid while trusted() holds for that record.
nb::handle coe_field_names();
nb::handle geostate_field_names();

// COE(epoch, frame=frame, GM=GM, Re=Re, mass=mass, **{names[k]: values[k]})
// with one value per name of coe_field_names(), in that order;
// trusted(Trusted::coe) must hold.
nb::object make_coe_record(nb::handle epoch, nb::handle frame, double GM, double Re, double mass, const double *values);

// GeoState(epoch, frame=frame, ell=ell, mass=mass, **{names[k]: values[k]})
// with one value per name of geostate_field_names(); trusted(Trusted::geostate)
// must hold.
nb::object make_geostate_record(nb::handle epoch, nb::handle frame, nb::handle ell, double mass, const double *values);

}  // namespace astrovelkin::ephemeris
