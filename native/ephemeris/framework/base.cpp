// Ephemeris: the base class -- its class object, allocation (__new__) and
// the stored base fields as properties; item access and iteration are in
// item_access.cpp, pickling in pickling.cpp, and the members that are plain
// Python (pairwise, the abstract hooks) in astrovelkin/state/_ephemeris_base.py.
#include "framework/ephemeris.hpp"
#include "framework/records.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

namespace astrovelkin::ephemeris {

EphemerisClass create_ephemeris_class(nb::module_ &m) {
    return EphemerisClass(m, "Ephemeris", nb::type_slots(gc_slots<Ephemeris>()),
                          "Ephemeris: the base of every time series of orbital states.\n\n"
                          "Holds the epochs (a Time), the reference frame and one mass [kg] per\n"
                          "epoch. Subscripts: an integer gives one state record; a positional\n"
                          "slice, an epoch range eph[t0:t1] (t0 <= epoch < t1), a boolean mask or\n"
                          "an array of positions give a new ephemeris of the same kind. The\n"
                          "ephemeris is its own iterator.\n\n"
                          "Threads: an ephemeris may be read from several threads at once. The\n"
                          "iteration cursor is per object, so one ephemeris is iterated by one\n"
                          "loop at a time; writes through the array views (mass, ...) are the\n"
                          "caller's to synchronise with readers.");
}

void register_framework(nb::module_ &m, EphemerisClass &cls) {
    nb::handle type = cls;
    types().Ephemeris = type;

    cls.def_static(
        "__new__",
        [type](nb::args all, nb::kwargs kwargs) {
            const Reentry reentry;  // __init__ lookup on a Python subclass
            // The type is the first positional argument, as for object.__new__.
            auto [cls_, args] = split_new_arguments("Ephemeris", all);
            check_new_type(cls_, type);
            // A subtype of a concrete class has construction work that this
            // allocation would skip: refuse it, as Python refuses an unsafe
            // base __new__.
            if (!nb::type_check(cls_) || &nb::type_info(cls_) != &typeid(Ephemeris)) {
                const char *name = ((PyTypeObject *) cls_.ptr())->tp_name;
                PyErr_Format(PyExc_TypeError, "Ephemeris.__new__(%s) is not safe, use %s.__new__()", name, name);
                throw nb::python_error();
            }
            // Like object.__new__: extra arguments are an error unless the
            // type has an __init__ of its own to take them.
            if ((PyTuple_GET_SIZE(args.ptr()) || PyDict_GET_SIZE(kwargs.ptr())) &&
                nb::getattr(cls_, "__init__").is(nb::getattr(type, "__init__")))
                bind_no_arguments("Ephemeris", args, kwargs);
            return make_instance(cls_, Ephemeris());
        },
        nb::sig("def __new__(cls, *args, **kwargs)"));
    // In the class' scope, so that the binding library sees an __init__ that
    // accepts no arguments and lets Ephemeris() reach __new__.
    def_override(
        cls, "__init__", [](nb::args args, nb::kwargs) { init_arguments("Ephemeris", args); }, nb::scope(cls),
        nb::sig("def __init__(self, *args, **kwargs)"));

    register_item_access(cls);

    def_getter(
        cls, "frame", self_only("Ephemeris.frame", "Frame"), [](nb::handle self) { return as_ephemeris(self).frame; },
        "The reference frame of all states.");
    def_getter(
        cls, "epoch", self_only("Ephemeris.epoch", "Time"), [](nb::handle self) { return as_ephemeris(self).epoch; },
        "The epochs, one per state (a Time).");
    def_getter(
        cls, "size", self_only("Ephemeris.size", "int"),
        [](nb::handle self) {
            const Ephemeris &e = as_ephemeris(self);
            // The imported Time's size, int(self._dt.size), read directly.
            if (PyObject *epochs = time_epochs(e.epoch)) return nb::object(nb::int_(epochs_size(epochs)));
            const Reentry reentry;  // the Time's size may be Python code
            return nb::object(e.epoch.attr("size"));
        },
        "Number of states (the number of epochs).");
    def_getter(
        cls, "mass", self_only("Ephemeris.mass", "NDArray[float64]"),
        [](nb::handle self) { return as_ephemeris(self).mass.view(); },
        "mass: ndarray[double]\n\nMass at each epoch [kg], a view of the stored values: finite and >= 0, NaN where\n"
        "unknown.");
    // len() is the size as `self.size` gives it, so a subclass's size is
    // honoured. An instance without epochs (a bare base) has no length.
    cls.def(
        "__len__",
        [](nb::handle self) {
            PyObject *size = PyObject_GetAttrString(self.ptr(), "size");
            if (!size) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError, "object of type '%s' has no len(): it holds no epochs",
                             Py_TYPE(self.ptr())->tp_name);
                throw nb::python_error();
            }
            nb::object held = nb::steal(size);
            const Py_ssize_t n = PyNumber_AsSsize_t(held.ptr(), PyExc_OverflowError);
            if (n == -1 && PyErr_Occurred()) throw nb::python_error();
            return n;
        },
        "Number of states (the number of epochs), as `size`.");

    (void) m;
}

nb::dict base_natives() {
    nb::dict natives;
    natives["_check_slice"] = nb::cpp_function([](nb::handle item) { check_slice(item); }, "item"_a.none());
    return natives;
}

}  // namespace astrovelkin::ephemeris
