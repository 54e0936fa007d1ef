#include "framework/ephemeris.hpp"

#include "framework/outside.hpp"
#include "framework/records.hpp"
#include "support/blocks.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace astrovelkin::ephemeris {

Types &types() {
    static Types t;
    return t;
}

Py_ssize_t Ephemeris::size() const {
    // The Time class as imported: its size is the length of its epochs.
    if (PyObject *epochs = time_epochs(epoch)) return epochs_size(epochs);
    // Any integer the Time hands back (a NumPy integer too), in Python's
    // wording for anything else ("'str' object cannot be interpreted as an
    // integer"), never a failed cast.
    nb::object n = epoch.attr("size");
    const Py_ssize_t value = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    return value;
}

void check_new_type(nb::handle cls, nb::handle own) {
    const std::string own_name = nb::cast<std::string>(own.attr("__name__"));
    if (!PyType_Check(cls.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%s)", own_name.c_str(),
                     type_name_of(cls));
        throw nb::python_error();
    }
    const char *cls_name = ((PyTypeObject *) cls.ptr())->tp_name;
    if (!PyType_IsSubtype((PyTypeObject *) cls.ptr(), (PyTypeObject *) own.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", own_name.c_str(), cls_name, cls_name,
                     own_name.c_str());
        throw nb::python_error();
    }
}

void check_self(nb::handle self, nb::handle type) { check_arg_type(self, type, "self"); }

void check_slice(nb::handle item) { check_arg_type(item, (PyObject *) &PySlice_Type, "item", true); }

nb::object subscript(nb::handle obj, nb::handle key) {
    PyObject *r = PyObject_GetItem(obj.ptr(), key.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

nb::object resolve_frame(nb::handle frame) {
    const Reentry reentry;  // Frame[...] runs Python code
    const Outside &o = outside();
    const int is_frame = PyObject_IsInstance(frame.ptr(), o.Frame.ptr());
    if (is_frame < 0) throw nb::python_error();
    if (is_frame) return nb::borrow(frame);
    nb::object found = o.Frame[frame];
    check_convertible(found, o.Frame);
    return found;
}

nb::object make_time(nb::handle epoch) {
    nb::object t = outside().Time(epoch);
    nb::object ndim = nb::getattr(t, "ndim", nb::none());
    if (!ndim.is_none() && !truth(ndim)) t = outside().Time(t.attr("datetime64").attr("reshape")(1));
    return t;
}

double mass_at(const Ephemeris &e, Py_ssize_t i) {
    if (!e.mass.is_set() || i < 0 || i >= e.mass.size()) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for the %zd stored masses", i,
                     e.mass.is_set() ? e.mass.size() : (Py_ssize_t) 0);
        throw nb::python_error();
    }
    return e.mass[i];
}

bool truth(nb::handle value) {
    const int r = PyObject_IsTrue(value.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

static bool is_instance_of_ns(nb::handle value, const char *abc) {
    const int r = PyObject_IsInstance(value.ptr(), module_attr("numbers").attr(abc).ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

bool is_real(nb::handle value) {
    if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr())) return true;
    return is_instance_of_ns(value, "Real");
}

bool is_integral(nb::handle value) {
    if (PyLong_Check(value.ptr())) return true;  // int and bool are always Integral
    return is_instance_of_ns(value, "Integral");
}

Series make_mass(nb::handle given, Py_ssize_t n) {
    const NumPy &np = numpy();
    nb::object mass = plain_si(given, "mass", "kg"), arr;
    if (is_real(mass) && n > 0) {
        // One value for every epoch: converted as numpy.full converts it and
        // checked once (the first of n equal masses is at position 0), then
        // written to every epoch on the block loops, whose threads first
        // touch the new array's pages.
        nb::object one = np.full(1, mass, "dtype"_a = np.float64);
        const double x = Series::of(one)[0];
        check_masses(&x, 1);
        FreshArray fresh = fresh_array(n);
        double *out = fresh.data;
        {
            nb::gil_scoped_release unlocked;  // raw doubles of the new array only
            // About 2 ns per value on one thread, the first touch of the pages included.
            for_each_block((size_t) n, 2.0,
                           [out, x](size_t begin, size_t end) { std::fill(out + begin, out + end, x); });
        }
        return Series::of(std::move(fresh.array));
    }
    if (is_real(mass)) {
        arr = np.full(n, mass, "dtype"_a = np.float64);
    } else {
        arr = float64_array(np.asarray(mass), 1, "mass");
        check_rows(arr, "mass", n, -1);
    }
    Series out = Series::of(std::move(arr));
    check_masses(out.data(), out.size());
    return out;
}

nb::object full_or_reshaped(nb::handle given, Py_ssize_t n, const char *name, const char *unit) {
    const NumPy &np = numpy();
    nb::object value = plain_si(given, name, unit);
    if (is_real(value)) return np.full(n, value, "dtype"_a = np.float64);
    nb::object arr = np.asarray(value).attr("reshape")(nb::make_tuple(n));
    return float64_array(arr, 1, name);
}

Py_ssize_t normalise_position(nb::handle item, Py_ssize_t n) {
    const Py_ssize_t i = PyNumber_AsSsize_t(item.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    if (i >= 0) return i;
    if (i + n < 0) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for an ephemeris of %zd state%s", i, n,
                     n == 1 ? "" : "s");
        throw nb::python_error();
    }
    return i + n;
}

nb::object epoch_at(const Ephemeris &e, Py_ssize_t i) {
    if (PyObject *epochs = time_epochs(e.epoch); epochs && i >= 0) return time_at(epochs, i);
    return e.epoch[nb::int_(i)];
}

}  // namespace astrovelkin::ephemeris
