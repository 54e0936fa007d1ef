// StateVectorEphemeris: the class on the shared registration template, its
// construction, the r/v/x properties and item access. Conversions are in
// conversions.cpp.
#include "framework/outside.hpp"
#include "framework/records.hpp"
#include "framework/register_class.hpp"
#include "statevector/statevector_ephemeris.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include <memory>

namespace astrovelkin::ephemeris {

namespace {

using SVE = StateVectorEphemeris;

SVE &as_sve(nb::handle self) { return self_of<SVE>(self); }

// PySequence_GetItem returns a new reference, which nb::steal takes over without another
// increment. A null result means that Python has already set the error, such as IndexError past
// the last row, and python_error carries it on.
nb::object row(const Rows3 &rows, Py_ssize_t i) {
    PyObject *r = PySequence_GetItem(rows.array().ptr(), i);
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// The stored rows r or v as item access reads them (see overrides.hpp).
nb::object rows(nb::handle self, const char *name, const Rows3 &stored) {
    return native_or_attr(self, class_of<SVE>(), name, [&] { return stored.view(); });
}
// The counterpart of rows() for the masses. subset and copy read through these two helpers, so a
// property that a subclass overrides also decides what the new ephemeris holds.
nb::object masses(nb::handle self, const SVE &e) {
    return native_or_attr(self, class_of<SVE>(), "mass", [&] { return e.mass.view(); });
}

// The state at position 0 <= i.
nb::object state_at(nb::handle self, Py_ssize_t i) {
    const Reentry reentry;  // the Time, overriding properties, the record type
    SVE &e = as_sve(self);
    const bool native_epoch = time_epochs(e.epoch) != nullptr;  // then epoch_at builds the Time itself
    // Taken before any row is read, so an index past the last epoch ends here: with 4 epochs, i =
    // 4 never reaches the code below.
    nb::object epoch = epoch_at(e, i);                          // the Time's IndexError past the end
    const nb::handle own = class_of<SVE>();
    // The stored rows and masses as the record's constructor would copy them.
    static MemberSet stored_rows{"r", "v", "mass"};
    // The short road reads the numbers straight from the stored rows and builds the record without
    // calling its Python class. It needs all three members to be the class's own. The row and
    // column tests come before row(i), so arrays that no longer match the epochs take the general
    // road below.
    if (native_epoch && stored_rows.all_own(self, own) && trusted(Trusted::state_vector) && i < e.r.rows() &&
        i < e.v.rows() && e.r.cols() == 3 && e.v.cols() == 3)
        return make_state_vector_record(epoch, e.r.row(i), e.v.row(i), e.frame, mass_at(e, i));
    // Decided member by member: a subclass that overrides only r still has v and mass read from
    // the stored arrays.
    nb::object r = is_own_member(self, own, "r") ? row(e.r, i) : subscript(self.attr("r"), nb::int_(i));
    nb::object v = is_own_member(self, own, "v") ? row(e.v, i) : subscript(self.attr("v"), nb::int_(i));
    // Both branches end in a Python float, so an element that an overriding mass yields as a NumPy
    // scalar is converted too.
    nb::object mass = is_own_member(self, own, "mass") ? nb::float_(mass_at(e, i))
                                                       : nb::float_(subscript(self.attr("mass"), nb::int_(i)));
    return outside().StateVector(epoch, r, v, "frame"_a = e.frame, "mass"_a = mass);
}

// A new ephemeris of the rows selected by `key` (a slice or a selection array).
nb::object subset(nb::handle self, nb::handle key) {
    const Reentry reentry;  // the Time's subscript, overriding properties
    SVE &e = as_sve(self);
    // The same key goes to the epochs, r, v and mass, which keeps the rows aligned. On 4 epochs,
    // the slice 1:3 gives 2 epochs, r and v of shape (2, 3) and 2 masses; new_statevector then
    // checks the shapes again.
    nb::object epoch = subscript(e.epoch, key);
    nb::object r = subscript(rows(self, "r", e.r), key), v = subscript(rows(self, "v", e.v), key);
    nb::object mass = subscript(masses(self, e), key);
    return new_statevector(epoch, r, v, e.frame, mass);
}

// The indices follow the parameter order of the Signature below: epoch, r, v, frame, mass. Change
// both together. The instance is made of `cls`, so a subclass constructs its own type, whereas
// copy and subset return the base class.
nb::object make(nb::handle cls, Signature::Bound &a) {
    return make_instance(cls, build_statevector(a[0], a[1], a[2], a[3], a[4]));
}

// Goes through build_statevector like a constructor call, so values written through the views
// since construction are checked again: a mass set to -1 makes the copy raise ValueError.
nb::object copy(nb::handle self) {
    const Reentry reentry;  // overriding properties
    SVE &e = as_sve(self);
    return new_statevector(e.epoch, rows(self, "r", e.r), rows(self, "v", e.v), e.frame, masses(self, e));
}

}  // namespace

void register_statevector(nb::module_ &m) {
    const Outside &o = outside();
    // Filled by position, so the entries must keep the order of ClassSpec's fields.
    ClassSpec<SVE> desc{
        "StateVectorEphemeris",
        "Cartesian states: positions r [m] and velocities v [m/s], arrays of\n"
        "shape (N, 3) (one epoch's vector may be given as (3,)), at the N epochs of\n"
        "`epoch` (a Time or anything Time reads), in one reference frame (a Frame,\n"
        "or a name that Frame[...] resolves: 'GCRF', 'itrf ', ...). `mass` [kg] is a\n"
        "real scalar for every epoch or an array of N values (>= 0, finite; NaN\n"
        "where unknown). All arrays are copied; r, v and mass hand out views of the\n"
        "copies.\n\n"
        "Numbers are plain SI values. Any integer or floating-point input (Python\n"
        "numbers, lists, NumPy arrays of any such dtype, byte order or layout) is\n"
        "converted to float64 once; a quantity with units (astropy, pint) is\n"
        "converted when it converts to the stored unit.\n\n"
        "Raises AssertionError naming the argument, the expected and the given\n"
        "shape when r, v or mass do not match the epochs ('r must have shape (N, 3)\n"
        "with N = 4 epochs, got (3, 4)'); ValueError for arrays of the wrong number of\n"
        "dimensions and negative or infinite masses; TypeError for non-real element\n"
        "types and quantities of another dimension; KeyError for an unknown frame\n"
        "name; the errors of Time for epochs it cannot read.\n\n"
        "Threads: shared read-only use is safe; writes through the views r, v and\n"
        "mass are the caller's to synchronise with readers.",
        "StateVector",
        "State Vector Ephemeris",
        std::make_shared<Signature>(
            "StateVectorEphemeris",
            std::vector<Param>{required("epoch", "DatetimeLike"), required("r", "ArrayLike"),
                               required("v", "ArrayLike"), optional("frame", o.GCRF, "Frame | str", "GCRF"),
                               optional("mass", o.nan, "float | ArrayLike", "nan")},
            Variadic{}, "None"),
        Signature::Style::plain,
        &make,
        nullptr,
        &copy,
    };
    // Single positions go to state_at, which expects i >= 0; slices and selection arrays go to
    // subset.
    auto cls = register_class<SVE, &state_at, &subset>(m, desc);
    // new_statevector and adopt_statevector pass this entry to make_instance, so it must be set
    // before either runs.
    types().StateVectorEphemeris = cls;

    def_getter(
        cls, "r", self_only("StateVectorEphemeris.r", "NDArray[float64]"),
        [](nb::handle self) { return as_sve(self).r.view(); },
        "r: ndarray[double]\n\nPositions [m], shape (N, 3): a view of the stored array; any real values, NaN where a\n"
        "propagation failed.");
    def_getter(
        cls, "v", self_only("StateVectorEphemeris.v", "NDArray[float64]"),
        [](nb::handle self) { return as_sve(self).v.view(); },
        "v: ndarray[double]\n\nVelocities [m/s], shape (N, 3): a view of the stored array; any real values, NaN where a\n"
        "propagation failed.");
    // Reads r and v as attributes, not from the stored rows, so x agrees with a subclass's
    // overrides.
    def_getter(
        cls, "x", self_only("StateVectorEphemeris.x", "NDArray[float64]"),
        [](nb::handle self) {
            const Reentry reentry;  // overriding r and v
            (void) as_sve(self);
            nb::list parts;
            parts.append(self.attr("r"));
            parts.append(self.attr("v"));
            // hstack joins along the columns and allocates: columns 0 to 2 come from r, 3 to 5
            // from v, and writing to the result leaves the ephemeris unchanged.
            return numpy().hstack(parts);
        },
        "x: ndarray[double]\n\nA new (N, 6) array of the columns r_x, r_y, r_z [m] and v_x, v_y, v_z [m/s]; any real\n"
        "values, NaN where r or v is.");
}

}  // namespace astrovelkin::ephemeris
