// Item access of every ephemeris: the subscript is classified -- an integer,
// a positional slice, an epoch range eph[t0:t1] (a slice of epochs), or a
// selection (mask or positions) -- and handed to one of the three hooks that
// every concrete class supplies; the ephemeris is its own iterator.
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"
#include "framework/overrides.hpp"
#include "framework/records.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include <memory>
#include <new>
#include <stdexcept>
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
    const int r = PyObject_IsInstance(value, numpy().timedelta64.ptr());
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
                return carry_file_data(self, call_hook(self, Hook::integral_slice, "_getitem_integral_slice", item));
        return carry_file_data(self,
                               call_hook(self, Hook::selection, "_getitem_selection", epoch_range_mask(self, item)));
    }
    return carry_file_data(
        self, call_hook(self, Hook::selection, "_getitem_selection", module_attr("numpy").attr("array")(item)));
}

// The next state, or an invalid object at the end of the iteration.
nb::object next_state(nb::handle self) {
    Ephemeris &e = as_ephemeris(self);
    // The native class as it was registered reads its size and fetches the
    // state natively (the state's own guard covers the Python code it may
    // run); anything else through self.size and self[i].
    if (const StateAt at = native_next_hook(self)) {
        Py_ssize_t n;
        if (PyObject *epochs = time_epochs(e.epoch)) {
            n = epochs_size(epochs);
        } else {
            const Reentry reentry;  // the Time's size
            n = e.size();
        }
        if (!(e.index < n)) return nb::object();
        const Py_ssize_t i = e.index++;  // advances before the fetch: a failing hook leaves it past i
        return at(self, i);
    }
    const Reentry reentry;  // self.size, self[i]
    nb::object i = nb::int_(e.index);
    // The comparison's result is taken by its truth, as `while i < self.size`
    // would: a size given as a NumPy integer compares to a NumPy bool.
    if (!truth(compare(i, self.attr("size"), Py_LT))) return nb::object();
    e.index += 1;
    PyObject *r = PyObject_GetItem(self.ptr(), i.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// __next__: StopIteration (without a message) at the end. The cursor stays
// there, so further calls keep signalling the end until __iter__ resets it.
nb::object next(nb::handle self) {
    nb::object state = next_state(self);
    if (!state.is_valid()) {
        PyErr_SetNone(PyExc_StopIteration);
        throw nb::python_error();
    }
    return state;
}

// The pending C++ exception as the Python error that the binding library
// would raise for it when the same function is called as a method.
void raise_current_exception() noexcept {
    try {
        throw;
    } catch (nb::python_error &e) {
        e.restore();
    } catch (const nb::builtin_exception &e) {
        PyObject *type = PyExc_RuntimeError;
        switch (e.type()) {
            case nb::exception_type::stop_iteration: type = PyExc_StopIteration; break;
            case nb::exception_type::index_error: type = PyExc_IndexError; break;
            case nb::exception_type::key_error: type = PyExc_KeyError; break;
            case nb::exception_type::value_error: type = PyExc_ValueError; break;
            case nb::exception_type::type_error: type = PyExc_TypeError; break;
            case nb::exception_type::buffer_error: type = PyExc_BufferError; break;
            case nb::exception_type::import_error: type = PyExc_ImportError; break;
            case nb::exception_type::attribute_error: type = PyExc_AttributeError; break;
            default: break;
        }
        PyErr_SetString(type, e.what());
    } catch (const std::bad_alloc &e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::out_of_range &e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::overflow_error &e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::domain_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::length_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::range_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "an unknown C++ exception was raised");
    }
}

// eph[item] and next(eph) as type slots: what the methods __getitem__ and
// __next__ do, without the method call around them (the protocol always
// passes exactly one item, or none). The end of iteration is signalled by
// a null result without an error, as the iterator protocol allows.
PyObject *subscript_slot(PyObject *self, PyObject *item) noexcept {
    try {
        return getitem(self, item).release().ptr();
    } catch (...) {
        raise_current_exception();
        return nullptr;
    }
}

PyObject *iternext_slot(PyObject *self) noexcept {
    try {
        return next_state(self).release().ptr();
    } catch (...) {
        raise_current_exception();
        return nullptr;
    }
}

}  // namespace

void install_item_slots() {
    const Types &t = types();
    nb::handle base = t.Ephemeris;
    nb::object getitem_method = base.attr("__getitem__"), next_method = base.attr("__next__");
    for (nb::handle type : {t.Ephemeris, t.StateVectorEphemeris, t.COEEphemeris, t.GeoStateEphemeris}) {
        PyTypeObject *tp = (PyTypeObject *) type.ptr();
        // Only where the class reaches the base's methods (which it does
        // unless one was replaced before this step).
        if (tp->tp_as_mapping && type.attr("__getitem__").ptr() == getitem_method.ptr())
            tp->tp_as_mapping->mp_subscript = &subscript_slot;
        if (type.attr("__next__").ptr() == next_method.ptr()) tp->tp_iternext = &iternext_slot;
        PyType_Modified(tp);
    }
}

void register_item_access(EphemerisClass &cls) {
    auto item_sig = std::make_shared<const Signature>("Ephemeris.__getitem__",
                                                      std::vector<Param>{required("self"), required("item", "Any")},
                                                      Variadic{}, "Ephemeris | State");
    def_method(cls, "__getitem__", item_sig, &getitem, nb::scope(cls),
               "One state for an integer; a new ephemeris for a positional slice, an\n"
               "epoch range, a boolean mask or integer positions.");
    def_no_args(
        cls, "__iter__", self_only("Ephemeris.__iter__"),
        [](nb::handle self) {
            as_ephemeris(self).index = 0;
            return nb::borrow(self);
        },
        nb::scope(cls));
    def_no_args(cls, "__next__", self_only("Ephemeris.__next__"), &next, nb::scope(cls));
}

}  // namespace astrovelkin::ephemeris
