/*
 * Checks Python arguments before native code relies on them and reports mismatches as Python
 * exceptions. Arrays are judged by dimension count, element type and byte order, and fail with
 * ValueError; objects are judged by their class and fail with TypeError. Where an error is raised
 * through the C API, it is set first and then thrown as nb::python_error, which takes over the
 * pending error, so that order must be kept.
 */
#include "binding/checks.hpp"

#include "interfaces/sibling.hpp"

#include <cstring>

namespace astrovelkin::ephemeris {

std::string c_type_name(nb::handle dtype) {
    const std::string ch = nb::cast<std::string>(dtype.attr("char"));
    static const struct { char code; const char *name; } names[] = {
        {'?', "bool"}, {'b', "signed char"}, {'B', "unsigned char"}, {'h', "short"},
        {'H', "unsigned short"}, {'i', "int"}, {'I', "unsigned int"}, {'l', "long"},
        {'L', "unsigned long"}, {'q', "long long"}, {'Q', "unsigned long long"},
        {'e', "half"}, {'f', "float"}, {'d', "double"}, {'g', "long double"},
        {'F', "complex float"}, {'D', "complex double"}, {'G', "complex long double"},
        {'O', "Python object"},
    };
    // Codes outside the table, such as 'U' for strings or 'M' for datetime64, fall through to the
    // dtype's own text.
    if (ch.size() == 1)
        for (const auto &n : names)
            if (n.code == ch[0]) return n.name;
    return nb::cast<std::string>(nb::str(dtype));
}

void check_double_array(nb::handle array, int ndim) {
    const int got = nb::cast<int>(array.attr("ndim"));
    if (got != ndim)
        throw nb::value_error(("Buffer has wrong number of dimensions (expected " + std::to_string(ndim) +
                               ", got " + std::to_string(got) + ")").c_str());
    nb::handle dtype = array.attr("dtype");
    const bool is_double = nb::cast<std::string>(dtype.attr("kind")) == "f" &&
                           nb::cast<int>(dtype.attr("itemsize")) == 8;
    // Byte order needs its own test: a byte-swapped float64 has the same kind and item size as a
    // native one, but its values would be misread as doubles.
    const bool native = dtype.attr("isnative").ptr() == Py_True;
    if (!is_double || !native) {
        std::string found = "'" + c_type_name(dtype) + "'";
        if (is_double) found = "big-endian 'double'";
        throw nb::value_error(("Buffer dtype mismatch, expected 'double' but got " + found).c_str());
    }
}

// No dtype is requested in the conversion, so input that becomes an integer array is refused by
// the check, not cast to double.
nb::object copy_double_array(nb::handle value, int ndim) {
    nb::object arr = sibling().np_array(value, "order"_a = "C");
    check_double_array(arr, ndim);
    return arr;
}

const char *type_name_of(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// Builtins keep their bare name, as in "int"; other types get their module in front, as in
// "collections.OrderedDict".
std::string full_name(nb::handle type) {
    const std::string module = nb::cast<std::string>(type.attr("__module__"));
    const std::string qual = nb::cast<std::string>(type.attr("__qualname__"));
    return module == "builtins" ? qual : module + "." + qual;
}

[[noreturn]] void raise_incorrect_type(nb::handle value, const char *expected, const char *name) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 name, expected, type_name_of(value));
    throw nb::python_error();
}

void check_arg_type(nb::handle value, nb::handle type, const char *name, bool exact, bool none_ok) {
    if (none_ok && value.is_none()) return;
    // The exact form refuses subclasses, so True would fail where int is expected.
    // PyObject_IsInstance can also return -1 with an error pending, which the next line passes on
    // before it could be reported as a wrong type.
    const bool ok = exact ? Py_TYPE(value.ptr()) == (PyTypeObject *) type.ptr()
                          : PyObject_IsInstance(value.ptr(), type.ptr()) == 1;
    if (PyErr_Occurred()) throw nb::python_error();
    if (!ok) raise_incorrect_type(value, full_name(type).c_str(), name);
}

void check_convertible(nb::handle value, nb::handle type) {
    // None is accepted unconditionally here, whereas check_arg_type accepts it only with none_ok.
    if (value.is_none()) return;
    const int ok = PyObject_IsInstance(value.ptr(), type.ptr());
    if (ok < 0) throw nb::python_error();
    if (!ok) {
        PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", type_name_of(value),
                     full_name(type).c_str());
        throw nb::python_error();
    }
}

[[noreturn]] void raise_assertion() {
    PyErr_SetNone(PyExc_AssertionError);
    throw nb::python_error();
}

}  // namespace astrovelkin::ephemeris
