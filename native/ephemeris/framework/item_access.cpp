// Item access of every ephemeris: the subscript is classified -- an integer,
// a positional slice, an epoch range eph[t0:t1] (a slice of epochs), or a
// selection (mask or positions) -- and handed to one of the three hooks that
// every concrete class supplies; the ephemeris is its own iterator.
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"
#include "framework/overrides.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include <memory>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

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
    nb::object selection =
        numpy.attr("ones")("shape"_a = self.attr("size"), "dtype"_a = nb::borrow((PyObject *) &PyBool_Type));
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
    const Reentry reentry;  // the hooks may be Python code that indexes again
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
    const Reentry reentry;  // self.size, self[i]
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

void register_item_access(EphemerisClass &cls) {
    auto item_sig = std::make_shared<const Signature>("Ephemeris.__getitem__",
                                                      std::vector<Param>{required("self"), required("item")});
    def_method(cls, "__getitem__", item_sig, &getitem, nb::scope(cls),
               nb::sig("def __getitem__(self, item: Any) -> Ephemeris | State"),
               "__getitem__(self, item: Any) -> Ephemeris | State\n\n"
               "One state for an integer; a new ephemeris for a positional slice, an\n"
               "epoch range, a boolean mask or integer positions.");
    def_no_args(
        cls, "__iter__", "Ephemeris.__iter__",
        [](nb::handle self) {
            as_ephemeris(self).index = 0;
            return nb::borrow(self);
        },
        nb::scope(cls));
    def_no_args(cls, "__next__", "Ephemeris.__next__", &next, nb::scope(cls));
}

}  // namespace astrovelkin::ephemeris
