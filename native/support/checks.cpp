#include "support/checks.hpp"

#include <cstring>

namespace astrovelkin::support {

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
    const bool native = dtype.attr("isnative").ptr() == Py_True;
    if (!is_double || !native) {
        // Appended piecewise: GCC 12 warns wrongly (-Wrestrict) on "'" + std::string.
        std::string found = std::string(1, '\'').append(c_type_name(dtype)).append(1, '\'');
        if (is_double) found = "big-endian 'double'";
        throw nb::value_error(("Buffer dtype mismatch, expected 'double' but got " + found).c_str());
    }
}

nb::object copy_double_array(nb::handle value, int ndim) {
    // numpy.array, looked up once and kept for the life of the interpreter
    // (never released: NumPy outlives every caller).
    static PyObject *np_array = nb::object(nb::module_::import_("numpy").attr("array")).release().ptr();
    nb::object arr = nb::handle(np_array)(value, "order"_a = "C");
    check_double_array(arr, ndim);
    return arr;
}

const char *type_name_of(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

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
    const bool ok = exact ? Py_TYPE(value.ptr()) == (PyTypeObject *) type.ptr()
                          : PyObject_IsInstance(value.ptr(), type.ptr()) == 1;
    if (PyErr_Occurred()) throw nb::python_error();
    if (!ok) raise_incorrect_type(value, full_name(type).c_str(), name);
}

void check_convertible(nb::handle value, nb::handle type) {
    if (value.is_none()) return;
    const int ok = PyObject_IsInstance(value.ptr(), type.ptr());
    if (ok < 0) throw nb::python_error();
    if (!ok) {
        PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", type_name_of(value),
                     full_name(type).c_str());
        throw nb::python_error();
    }
}

static void check_unpacked(size_t got, size_t n) {
    if (got < n)
        throw nb::value_error(("need more than " + std::to_string(got) + " value" + (got == 1 ? "" : "s") +
                               " to unpack").c_str());
    if (got > n) throw nb::value_error(("too many values to unpack (expected " + std::to_string(n) + ")").c_str());
}

std::vector<nb::object> unpack_exactly(nb::handle value, size_t n) {
    std::vector<nb::object> items;
    if (PyTuple_CheckExact(value.ptr()) || PyList_CheckExact(value.ptr())) {
        const size_t got = (size_t) PySequence_Fast_GET_SIZE(value.ptr());
        check_unpacked(got, n);
        for (size_t i = 0; i < n; ++i)
            items.push_back(nb::borrow(PySequence_Fast_GET_ITEM(value.ptr(), (Py_ssize_t) i)));
        return items;
    }
    nb::object it = nb::steal(PyObject_GetIter(value.ptr()));
    if (!it.is_valid()) throw nb::python_error();
    // Reads at most n + 1 items: enough to tell "exactly n" from "more".
    while (items.size() <= n) {
        PyObject *item = PyIter_Next(it.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw nb::python_error();
            break;
        }
        items.push_back(nb::steal(item));
    }
    check_unpacked(items.size(), n);
    return items;
}

[[noreturn]] void raise_assertion() {
    PyErr_SetNone(PyExc_AssertionError);
    throw nb::python_error();
}

}  // namespace astrovelkin::support
