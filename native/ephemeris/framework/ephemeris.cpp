#include "framework/ephemeris.hpp"

#include "binding/checks.hpp"
#include "interfaces/sibling.hpp"

#include <string>

namespace astrovelkin::ephemeris {

Types &types() {
    static Types t;
    return t;
}

Py_ssize_t Ephemeris::size() const { return nb::cast<Py_ssize_t>(epoch.attr("size")); }

void check_new_type(nb::handle cls, nb::handle own) {
    const std::string own_name = nb::cast<std::string>(own.attr("__name__"));
    if (!PyType_Check(cls.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%s)", own_name.c_str(),
                     type_name_of(cls));
        throw nb::python_error();
    }
    const char *cls_name = ((PyTypeObject *) cls.ptr())->tp_name;
    if (!PyType_IsSubtype((PyTypeObject *) cls.ptr(), (PyTypeObject *) own.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", own_name.c_str(), cls_name,
                     cls_name, own_name.c_str());
        throw nb::python_error();
    }
}

nb::object resolve_frame(nb::handle frame) {
    const Sibling &s = sibling();
    const int is_frame = PyObject_IsInstance(frame.ptr(), s.Frame.ptr());
    if (is_frame < 0) throw nb::python_error();
    if (is_frame) return nb::borrow(frame);
    nb::object found = s.Frame[frame];
    check_convertible(found, s.Frame);
    return found;
}

nb::object make_time(nb::handle epoch) { return sibling().Time(epoch); }

static bool is_instance_of_ns(nb::handle value, const char *abc) {
    const int r = PyObject_IsInstance(value.ptr(), ns("numbers").attr(abc).ptr());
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

Series make_mass(nb::handle mass, Py_ssize_t n) {
    const Sibling &s = sibling();
    if (is_real(mass)) return Series::of(s.np_full(n, mass, "dtype"_a = s.np_float64));
    Series out = Series::of(copy_double_array(mass, 1));
    check_consistent(out.size() == n);
    return out;
}

nb::object full_or_reshaped(nb::handle value, Py_ssize_t n) {
    const Sibling &s = sibling();
    if (is_real(value)) return s.np_full(n, value, "dtype"_a = s.np_float64);
    nb::object arr = s.np_array(value).attr("reshape")(nb::make_tuple(n));
    check_double_array(arr, 1);
    // A reshaped copy of a C-ordered array is C-contiguous; ensure it for
    // inputs NumPy laid out otherwise, so the loops see plain strides.
    if (!nb::cast<bool>(arr.attr("flags").attr("c_contiguous")))
        arr = s.np_array(arr, "order"_a = "C");
    return arr;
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

nb::object epoch_at(const Ephemeris &e, Py_ssize_t i) { return e.epoch[nb::int_(i)]; }

}  // namespace astrovelkin::ephemeris
