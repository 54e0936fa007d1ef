// Ephemeris: the base class. Item access classifies the subscript and calls
// one of three hooks that every concrete class supplies; the ephemeris is its
// own iterator; pairwise() yields consecutive pairs.
#include "support/args.hpp"
#include "support/checks.hpp"
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"

namespace astrovelkin::ephemeris {

namespace {


// Members that must be real Python functions: the generator `pairwise`, and
// the four hooks that `abstractmethod` marks (it sets an attribute on the
// function, which native functions do not take).
const char *kBaseSource = R"PY(
def pairwise(self) -> "Iterator[tuple[State, State]]":
    """Yields the pairs (state i, state i + 1) of consecutive states.

    The second state of one pair is the same object as the first state of
    the next. An ephemeris of fewer than two states yields nothing.
    """
    n = _index(self.size)
    if n == 0:
        return
    sv = self[0]
    for i in range(1, n):
        sv_next = self[i]
        yield (sv, sv_next)
        sv = sv_next

def _getitem_integral(self, item: "numbers.Integral") -> "State":
    """The single state at position `item` (hook of the concrete classes)."""
    raise NotImplementedError()

def _getitem_integral_slice(self, item: "slice") -> "Ephemeris":
    """A new ephemeris of the states selected by the positional slice `item`."""
    _check_slice(item)
    raise NotImplementedError()

def _getitem_selection(self, selection: "ndarray[bool | int]") -> "Ephemeris":
    """A new ephemeris of the states selected by a boolean mask or positions."""
    raise NotImplementedError()

def copy(self) -> "Ephemeris":
    """An independent ephemeris of the same kind."""
    raise NotImplementedError()

for _f in (pairwise, _getitem_integral, _getitem_integral_slice, _getitem_selection, copy):
    _f.__qualname__ = "Ephemeris." + _f.__name__
    _f.__module__ = "astrovelkin.state.ephemeris"
)PY";

Ephemeris &as_ephemeris(nb::handle self) { return native_self<Ephemeris>(self, types().Ephemeris); }

nb::object compare(nb::handle a, nb::handle b, int op) {
    PyObject *r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

nb::object bitand_(nb::handle a, nb::handle b) {
    PyObject *r = PyNumber_And(a.ptr(), b.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// eph[t0:t1]: a boolean mask of the epochs t0 <= epoch < t1 (either bound may
// be None), in storage order, by one vectorised comparison per bound.
nb::object epoch_range_mask(nb::handle self, nb::handle slice) {
    const Outside &o = outside();
    nb::object start_bound = slice.attr("start"), stop_bound = slice.attr("stop");
    nb::object epoch_int64 = self.attr("epoch").attr("int64");
    nb::object start = start_bound.is_none() ? nb::none() : o.Time(start_bound).attr("int64");
    nb::object end = stop_bound.is_none() ? nb::none() : o.Time(stop_bound).attr("int64");
    nb::object numpy = module_attr("numpy");
    nb::object selection = numpy.attr("ones")("shape"_a = self.attr("size"), "dtype"_a = nb::borrow((PyObject *) &PyBool_Type));
    if (!start.is_none()) selection = bitand_(selection, compare(epoch_int64, start, Py_GE));
    if (!end.is_none()) selection = bitand_(selection, compare(epoch_int64, end, Py_LT));
    return selection;
}

// self.<name>(arg), or the class's native hook directly when that is what
// the method call would reach (see native_hook).
nb::object call_hook(nb::handle self, Hook which, const char *name, nb::handle arg) {
    if (ItemHook hook = native_hook(self, which)) return hook(self, arg);
    return self.attr(name)(arg);
}

bool is_timedelta64(PyObject *value) {
    const int r = PyObject_IsInstance(value, outside().np_timedelta64.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

nb::object getitem(nb::handle self, nb::handle item) {
    if (is_integral(item)) return call_hook(self, Hook::integral, "_getitem_integral", item);
    if (PySlice_Check(item.ptr())) {
        PySliceObject *sl = (PySliceObject *) item.ptr();
        // A NumPy timedelta64 is registered as an integer, but a duration
        // step means an epoch range, whose step is ignored.
        for (PyObject *part : {sl->start, sl->stop, sl->step})
            if (is_integral(part) && !is_timedelta64(part))
                return call_hook(self, Hook::integral_slice, "_getitem_integral_slice", item);
        return call_hook(self, Hook::selection, "_getitem_selection", epoch_range_mask(self, item));
    }
    return call_hook(self, Hook::selection, "_getitem_selection", module_attr("numpy").attr("array")(item));
}

nb::object next(nb::handle self) {
    Ephemeris &e = as_ephemeris(self);
    // The native class as it was registered reads its size and fetches the
    // state natively; anything else through self.size and self[i].
    const ItemHook hook = native_next_hook(self);
    nb::object i = nb::int_(e.index);
    // The comparison's result is taken by its truth, as `while i < self.size`
    // would: a size given as a NumPy integer compares to a NumPy bool.
    const bool more = hook ? e.index < e.size() : truth(compare(i, self.attr("size"), Py_LT));
    if (!more) {
        PyErr_SetNone(PyExc_StopIteration);  // without a message
        throw nb::python_error();
    }
    e.index += 1;  // advances before the fetch: a failing hook leaves it past i
    if (hook) return hook(self, i);
    PyObject *r = PyObject_GetItem(self.ptr(), i.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

}  // namespace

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

    cls.def("__getitem__", &getitem, "item"_a.none(),
            "__getitem__(self, item: Any) -> Ephemeris | State\n\n"
            "One state for an integer; a new ephemeris for a positional slice, an\n"
            "epoch range, a boolean mask or integer positions.");
    cls.def("__iter__", [](nb::handle self) {
        as_ephemeris(self).index = 0;
        return nb::borrow(self);
    });
    cls.def("__next__", &next);

    cls.def_prop_ro("frame", [](Ephemeris &e) { return e.frame; }, "The reference frame of all states.");
    cls.def_prop_ro("epoch", [](Ephemeris &e) { return e.epoch; }, "The epochs, one per state (a Time).");
    cls.def_prop_ro("size", [](nb::handle self) { return as_ephemeris(self).epoch.attr("size"); },
                    "Number of states (the number of epochs).");
    cls.def_prop_ro("mass", [](Ephemeris &e) { return e.mass.view(); },
                    "mass: ndarray[double]\n\nMass at each epoch [kg], a view of the stored values.");

    nb::dict extra;
    extra["_index"] = nb::module_::import_("operator").attr("index");
    extra["_check_slice"] = nb::cpp_function(
        [](nb::handle item) { check_slice(item); }, "item"_a.none());
    nb::dict src = run_private_source(kBaseSource, extra);
    nb::object abstract = module_attr("abstractmethod");
    for (const char *name : {"_getitem_integral", "_getitem_integral_slice", "_getitem_selection", "copy"})
        nb::setattr(type, name, abstract(src[name]));
    nb::setattr(type, "pairwise", src["pairwise"]);
    (void) m;
}


}  // namespace astrovelkin::ephemeris
