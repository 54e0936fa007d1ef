// StateVectorEphemeris: construction, the r/v/x properties, item access,
// copy and text.
#include "binding/args.hpp"
#include "binding/checks.hpp"
#include "binding/reentry.hpp"
#include "binding/register.hpp"
#include "interfaces/sibling.hpp"
#include "statevector/statevector.hpp"

#include <memory>

namespace astrovelkin::ephemeris {

namespace {

using SVE = StateVectorEphemeris;

SVE &as_sve(nb::handle self) { return native_self<SVE>(self, types().StateVectorEphemeris); }

// Row i through the sequence protocol, which for a two-dimensional NumPy array gives a view of its
// 3 values and not a copy. The call returns a new reference, so steal() takes it over without
// another increment.
nb::object row(const Rows3 &rows, Py_ssize_t i) {
    PyObject *r = PySequence_GetItem(rows.array().ptr(), i);
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

nb::object getitem_integral(nb::handle self, nb::handle item) {
    const Reentry reentry;  // the Time and the record type
    SVE &e = as_sve(self);
    // Negative positions count from the end: with 3 states, -1 becomes 2.
    const Py_ssize_t i = normalise_position(item, e.size());
    // The epoch must be fetched before the rows and the mass: its error is what stops a position
    // out of range from reaching row() and mass_at().
    nb::object epoch = epoch_at(e, i);  // the Time's IndexError past the end
    nb::object r = row(e.r, i), v = row(e.v, i);
    nb::object mass = nb::float_(mass_at(e, i));
    return sibling().StateVector(epoch, r, v, "frame"_a = e.frame, "mass"_a = mass);
}

// A new ephemeris of the rows selected by `key` (a slice or a selection array).
nb::object select(nb::handle self, nb::handle key) {
    const Reentry reentry;  // the Time's subscript
    SVE &e = as_sve(self);
    // The same key is applied to the epochs, r, v and mass, which keeps row i of each array
    // belonging to one state. For three states, the mask [True, False, True] takes rows 0 and 2
    // from all four. The frame is shared by the whole series, so it passes through unselected.
    nb::object epoch = subscript(e.epoch, key);
    nb::object r = subscript(e.r.view(), key), v = subscript(e.v.view(), key);
    nb::object mass = subscript(e.mass.view(), key);
    return new_statevector(epoch, r, v, e.frame, mass);
}

// Equivalent to rows[:, j] in Python: the full slice keeps all N rows and j picks one component,
// giving N values.
nb::object column(const Rows3 &rows, int j) {
    return subscript(rows.view(), nb::make_tuple(nb::slice(nb::none(), nb::none(), nb::none()), j));
}

nb::object text_body(nb::handle self) {
    SVE &e = as_sve(self);
    nb::dict form = body_form(self, e.frame);
    // A dict keeps its insertion order, so these assignments also fix the order of the entries:
    // epoch, position, velocity, then mass.
    nb::dict table;
    table["epoch"] = e.epoch.attr("to_pandas")();
    table["r_x [m]"] = column(e.r, 0);
    table["r_y [m]"] = column(e.r, 1);
    table["r_z [m]"] = column(e.r, 2);
    table["v_x [m/s]"] = column(e.v, 0);
    table["v_y [m/s]"] = column(e.v, 1);
    table["v_z [m/s]"] = column(e.v, 2);
    table["mass [kg]"] = e.mass.view();
    return join_body(self, form, table);
}

}  // namespace

// Ephemeris must already be registered when this runs, because the class is declared with it as
// its base. The defaults GCRF and nan are read from sibling() once, here, and not at each
// construction.
void register_statevector(nb::module_ &m) {
    const Sibling &s = sibling();
    auto cls = nb::class_<SVE, Ephemeris>(
        m, "StateVectorEphemeris", nb::type_slots(gc_slots<SVE>()),
        "StateVectorEphemeris(epoch, r, v, frame=GCRF, mass=nan)\n\n"
        "Cartesian states: positions r [m] and velocities v [m/s], arrays of\n"
        "shape (N, 3) with element type double, at the N epochs of `epoch`, in one\n"
        "reference frame (a Frame, or a name that Frame[...] resolves). `mass` [kg]\n"
        "is a real scalar for every epoch or an array of N values. All arrays are\n"
        "copied; r, v and mass hand out views of the copies.\n\n"
        "Threads: shared read-only use is safe; writes through the views r, v and\n"
        "mass are the caller's to synchronise with readers.");
    nb::handle type = cls;
    // as_sve() looks the class up in types() on each use, so this entry has to be set before a
    // method can run. The handle owns no reference to the class.
    types().StateVectorEphemeris = type;

    // Shared by __new__ and __init__, so both accept exactly the same arguments; the shared
    // pointer keeps it alive for as long as either function exists. The order of the parameters is
    // also the order of the bound values a[0] to a[4] below.
    auto signature = std::make_shared<Signature>(
        "StateVectorEphemeris",
        std::vector<Param>{required("epoch"), required("r"), required("v"), optional("frame", s.GCRF),
                           optional("mass", s.nan)});

    cls.def_static(
        "__new__",
        [type, signature](nb::args all, nb::kwargs kwargs) {
            const Reentry reentry;  // frame lookup, Time
            // __new__ is a static method, so the class being constructed arrives as the first
            // positional argument and has to be split off before the rest can be bound.
            auto [cls_, args] = split_new_arguments("StateVectorEphemeris", all);
            check_new_type(cls_, type);
            auto a = signature->bind(args, kwargs);
            // The instance is made for cls_, the class that was called, and not for type, so that
            // constructing a Python subclass gives an object of that subclass.
            return make_instance(cls_, build_statevector(a[0], a[1], a[2], a[3], a[4]));
        },
        nb::sig("def __new__(cls, *args, **kwargs)"));
    // All work is done at allocation; __init__ checks the arguments and
    // changes nothing.
    def_override(
        cls, "__init__",
        [signature](nb::args args, nb::kwargs kwargs) {
            // Python passes the arguments of a constructor call to __new__ and then to __init__,
            // so they are bound a second time here. The bound values are dropped; the call matters
            // only for the errors it raises.
            signature->bind(init_arguments("StateVectorEphemeris", args), kwargs);
        },
        nb::scope(cls), nb::sig("def __init__(self, *args, **kwargs)"));

    def_getter(cls, "r", "StateVectorEphemeris.r", [](nb::handle self) { return as_sve(self).r.view(); },
               "r: ndarray[double]\n\nPositions [m], shape (N, 3): a view of the stored array.");
    def_getter(cls, "v", "StateVectorEphemeris.v", [](nb::handle self) { return as_sve(self).v.view(); },
               "v: ndarray[double]\n\nVelocities [m/s], shape (N, 3): a view of the stored array.");
    def_getter(
        cls, "x", "StateVectorEphemeris.x",
        [](nb::handle self) {
            const Reentry reentry;  // overriding r and v
            as_sve(self);
            nb::list parts;
            // Both halves are read as Python attributes and not from the native fields, so a
            // subclass that redefines r or v sees its own values in x. Two (N, 3) arrays side by
            // side give the (N, 6) result.
            parts.append(self.attr("r"));
            parts.append(self.attr("v"));
            return sibling().np_hstack(parts);
        },
        "x: ndarray[double]\n\nA new (N, 6) array of the columns r_x, r_y, r_z, v_x, v_y, v_z.");

    // Hooks and docstrings are matched by position: integer, slice, selection. The last two share
    // select(), since subscripting the arrays works alike for a slice and for a selection array;
    // the slice form only goes through slice_hook first.
    def_item_hooks(cls, "StateVectorEphemeris", {&getitem_integral, &slice_hook<&select>, &select},
                   {"StateVector", "StateVectorEphemeris"},
                   {"The state at position `item` (negative positions count from the end).",
                    "A new ephemeris of the states of the positional slice `item`.",
                    "A new ephemeris of the states selected by a boolean mask or positions."});
    def_no_args(
        cls, "copy", "StateVectorEphemeris.copy",
        [](nb::handle self) {
            // Takes the same route as select(), but with the full views in place of selected rows.
            // The independence of the result therefore rests on new_statevector making new arrays
            // from the views it is given.
            SVE &e = as_sve(self);
            return new_statevector(e.epoch, e.r.view(), e.v.view(), e.frame, e.mass.view());
        },
        "An independent copy (new arrays; the same Time and Frame objects).");

    // The title is constant, so self is neither converted nor read, unlike in text_body, which
    // needs the native object.
    def_no_args(cls, "_get_header", "StateVectorEphemeris._get_header",
                [](nb::handle) { return nb::str("State Vector Ephemeris"); }, "The title of the text form.");
    def_no_args(cls, "_get_body", "StateVectorEphemeris._get_body", &text_body,
                "The body of the text form: frame and size, then a table of the series.");
}

}  // namespace astrovelkin::ephemeris
