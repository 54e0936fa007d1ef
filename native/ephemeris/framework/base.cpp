// Ephemeris: the base class -- its class object, allocation (__new__) and
// the stored base fields as properties; item access and iteration are in
// item_access.cpp, pickling in pickling.cpp, and the members that are plain
// Python (pairwise, the abstract hooks) in astrovelkin/state/_ephemeris_base.py.
#include "framework/ephemeris.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"

namespace astrovelkin::ephemeris {


EphemerisClass create_ephemeris_class(nb::module_ &m) {
    return EphemerisClass(m, "Ephemeris", nb::type_slots(gc_slots<Ephemeris>()),
                    "Ephemeris: the base of every time series of orbital states.\n\n"
                    "Holds the epochs (a Time), the reference frame and one mass [kg] per\n"
                    "epoch. Subscripts: an integer gives one state record; a positional\n"
                    "slice, an epoch range eph[t0:t1] (t0 <= epoch < t1), a boolean mask or\n"
                    "an array of positions give a new ephemeris of the same kind. The\n"
                    "ephemeris is its own iterator.");
}

void register_framework(nb::module_ &m, EphemerisClass &cls) {
    nb::handle type = cls;
    types().Ephemeris = type;

    cls.def_static(
        "__new__",
        [type](nb::handle cls_, nb::args args, nb::kwargs kwargs) {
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
        "cls"_a, "args"_a, "kwargs"_a);
    cls.def("__init__", [](nb::handle, nb::args, nb::kwargs) {});

    register_item_access(cls);

    cls.def_prop_ro("frame", [](Ephemeris &e) { return e.frame; }, "The reference frame of all states.");
    cls.def_prop_ro("epoch", [](Ephemeris &e) { return e.epoch; }, "The epochs, one per state (a Time).");
    cls.def_prop_ro("size", [](nb::handle self) { return as_ephemeris(self).epoch.attr("size"); },
                    "Number of states (the number of epochs).");
    cls.def_prop_ro("mass", [](Ephemeris &e) { return e.mass.view(); },
                    "mass: ndarray[double]\n\nMass at each epoch [kg], a view of the stored values.");

    (void) m;
}

nb::dict base_natives() {
    nb::dict natives;
    natives["_check_slice"] = nb::cpp_function([](nb::handle item) { check_slice(item); }, "item"_a.none());
    return natives;
}


}  // namespace astrovelkin::ephemeris
