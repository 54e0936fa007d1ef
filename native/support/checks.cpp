#include "support/checks.hpp"

#include "support/blocks.hpp"
#include "support/numpy.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace astrovelkin::support {

std::string c_type_name(nb::handle dtype) {
    const std::string ch = nb::cast<std::string>(dtype.attr("char"));
    static const struct {
        char code;
        const char *name;
    } names[] = {
        {'?', "bool"},
        {'b', "signed char"},
        {'B', "unsigned char"},
        {'h', "short"},
        {'H', "unsigned short"},
        {'i', "int"},
        {'I', "unsigned int"},
        {'l', "long"},
        {'L', "unsigned long"},
        {'q', "long long"},
        {'Q', "unsigned long long"},
        {'e', "half"},
        {'f', "float"},
        {'d', "double"},
        {'g', "long double"},
        {'F', "complex float"},
        {'D', "complex double"},
        {'G', "complex long double"},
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
        throw nb::value_error(("Buffer has wrong number of dimensions (expected " + std::to_string(ndim) + ", got " +
                               std::to_string(got) + ")")
                                  .c_str());
    nb::handle dtype = array.attr("dtype");
    const bool is_double =
        nb::cast<std::string>(dtype.attr("kind")) == "f" && nb::cast<int>(dtype.attr("itemsize")) == 8;
    const bool native = dtype.attr("isnative").ptr() == Py_True;
    if (!is_double || !native) {
        // Appended piecewise: GCC 12 warns wrongly (-Wrestrict) on "'" + std::string.
        std::string found = std::string(1, '\'').append(c_type_name(dtype)).append(1, '\'');
        if (is_double) found = "big-endian 'double'";
        throw nb::value_error(("Buffer dtype mismatch, expected 'double' but got " + found).c_str());
    }
}

const char *type_name_of(nb::handle value) { return Py_TYPE(value.ptr())->tp_name; }

std::string full_name(nb::handle type) {
    const std::string module = nb::cast<std::string>(type.attr("__module__"));
    const std::string qual = nb::cast<std::string>(type.attr("__qualname__"));
    return module == "builtins" ? qual : module + "." + qual;
}

[[noreturn]] void raise_incorrect_type(nb::handle value, const char *expected, const char *name) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name, expected,
                 type_name_of(value));
    throw nb::python_error();
}

void check_arg_type(nb::handle value, nb::handle type, const char *name, bool exact, bool none_ok) {
    if (none_ok && value.is_none()) return;
    const bool ok =
        exact ? Py_TYPE(value.ptr()) == (PyTypeObject *) type.ptr() : PyObject_IsInstance(value.ptr(), type.ptr()) == 1;
    if (PyErr_Occurred()) throw nb::python_error();
    if (!ok) raise_incorrect_type(value, full_name(type).c_str(), name);
}

void check_convertible(nb::handle value, nb::handle type) {
    if (value.is_none()) return;
    const int ok = PyObject_IsInstance(value.ptr(), type.ptr());
    if (ok < 0) throw nb::python_error();
    if (!ok) {
        PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", type_name_of(value), full_name(type).c_str());
        throw nb::python_error();
    }
}

static void check_unpacked(size_t got, size_t n) {
    if (got < n)
        throw nb::value_error(
            ("need more than " + std::to_string(got) + " value" + (got == 1 ? "" : "s") + " to unpack").c_str());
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

[[noreturn]] void raise_assertion(const std::string &message) {
    PyErr_SetString(PyExc_AssertionError, message.c_str());
    throw nb::python_error();
}

std::string shape_text(nb::handle array) { return nb::cast<std::string>(nb::repr(array.attr("shape"))); }

void check_rows(nb::handle array, const char *name, Py_ssize_t n, Py_ssize_t cols) {
    nb::object shape = array.attr("shape");
    const size_t ndim = nb::len(shape);
    const bool ok = cols < 0
                        ? ndim == 1 && nb::cast<Py_ssize_t>(shape[0]) == n
                        : ndim == 2 && nb::cast<Py_ssize_t>(shape[0]) == n && nb::cast<Py_ssize_t>(shape[1]) == cols;
    if (ok) return;
    const std::string expected = cols < 0 ? "(N,)" : "(N, " + std::to_string(cols) + ")";
    raise_assertion(std::string(name) + " must have shape " + expected + " with N = " + std::to_string(n) + " epoch" +
                    (n == 1 ? "" : "s") + ", got " + shape_text(array));
}

namespace {

// Exact types that are never quantities: no call into Python for them.
bool plain_type(nb::handle value) {
    PyObject *v = value.ptr();
    if (PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyList_CheckExact(v) || PyTuple_CheckExact(v)) return true;
    return std::strcmp(Py_TYPE(v)->tp_name, "numpy.ndarray") == 0;
}

nb::handle quantities() {
    // Imported once, kept for the life of the interpreter.
    static PyObject *mod = nullptr;
    if (!mod) mod = nb::module_::import_("astrovelkin.units._quantities").release().ptr();
    return mod;
}

}  // namespace

std::string number_text(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", x);
    return buf;
}

nb::object plain_si(nb::handle value, const char *name, const char *unit) {
    if (plain_type(value)) return nb::borrow(value);
    return quantities().attr("plain_si")(value, name, unit);
}

namespace {

// Below this many values a loop runs with the GIL held: releasing it costs
// more than the loop.
constexpr std::size_t kReleaseAbove = 1 << 14;

// Single-thread cost per value [ns] of the copy into a new array (its
// pages first touched, so zeroed by the system, by the copy: about 1.8 ns
// at 10^6 values, four times a copy into memory already touched) and of a
// check that only reads, which set how many threads these loops take.
constexpr double copy_ns = 2.0, check_ns = 1.0;

// A new C-contiguous copy of `array` when it holds native float64 values
// that are C-contiguous or one-dimensional (any stride, also one that is
// not a multiple of 8 bytes, as in a packed record); invalid otherwise, for
// NumPy's conversion. The copy runs on the block loops, so the pages of
// the new array are first touched by the threads that fill them, and keeps
// every bit (NaN payloads, signed zeros).
nb::object copy_of_doubles(nb::handle array) {
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return nb::object();
    }
    struct Release {
        Py_buffer *view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    if (view.itemsize != 8 || !view.format || std::strcmp(view.format, "d") != 0) return nb::object();
    const bool contiguous = PyBuffer_IsContiguous(&view, 'C') != 0;
    if (!contiguous && view.ndim != 1) return nb::object();
    nb::list shape;
    for (int k = 0; k < view.ndim; ++k) shape.append(view.shape[k]);
    const NumPy &np = numpy();
    nb::object copy = np.empty(nb::tuple(shape), "dtype"_a = np.float64);
    double *to = nb::cast<nb::ndarray<double, nb::c_contig, nb::device::cpu>>(copy).data();
    const char *from = static_cast<const char *>(view.buf);
    const std::size_t n = static_cast<std::size_t>(view.len / 8);
    const Py_ssize_t stride = contiguous ? 8 : view.strides[0];
    auto loop = [&](std::size_t begin, std::size_t end) {
        if (stride == 8) {
            if (end > begin) std::memcpy(to + begin, from + 8 * begin, 8 * (end - begin));
            return;
        }
        for (std::size_t i = begin; i < end; ++i) std::memcpy(to + i, from + (Py_ssize_t) i * stride, 8);
    };
    if (n > kReleaseAbove) {
        nb::gil_scoped_release unlocked;  // raw memory of two arrays held by reference
        for_each_block(n, copy_ns, loop);
    } else {
        loop(0, n);
    }
    return copy;
}

// True when pred(values[i]) holds for every i of [0, n), tested on the
// block loops (the GIL released for a large array).
template <class Pred>
bool all_values(const double *values, Py_ssize_t n, Pred pred) {
    std::atomic<bool> all{true};
    auto loop = [&](std::size_t begin, std::size_t end) {
        bool ok = true;
        for (std::size_t i = begin; i < end; ++i) ok &= pred(values[i]);
        if (!ok) all.store(false, std::memory_order_relaxed);
    };
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (count > kReleaseAbove) {
        nb::gil_scoped_release unlocked;
        for_each_block(count, check_ns, loop);
    } else {
        loop(0, count);
    }
    return all.load();
}

}  // namespace

nb::object input_array(nb::handle value, const char *name, const char *unit) {
    return numpy().asarray(plain_si(value, name, unit));
}

nb::object float64_array(nb::handle array, int ndim, const char *name, bool fresh) {
    const int got = nb::cast<int>(array.attr("ndim"));
    if (ndim >= 0 && got != ndim)
        throw nb::value_error(("Buffer has wrong number of dimensions (expected " + std::to_string(ndim) + ", got " +
                               std::to_string(got) + ")")
                                  .c_str());
    nb::handle dtype = array.attr("dtype");
    const std::string kind = nb::cast<std::string>(dtype.attr("kind"));
    if (kind != "i" && kind != "u" && kind != "f") {
        PyErr_Format(PyExc_TypeError,
                     "%s must hold real numbers, got an array of dtype %S "
                     "(Buffer dtype mismatch, expected 'double' but got '%s')",
                     name, dtype.ptr(), c_type_name(dtype).c_str());
        throw nb::python_error();
    }
    // One copy in every case where the array is kept: the ephemeris owns
    // its arrays. An array only read is taken as it is when it can be.
    const NumPy &np = numpy();
    if (!fresh) return np.asarray(array, "dtype"_a = np.float64, "order"_a = "C");
    if (nb::object copy = copy_of_doubles(array); copy.is_valid()) return copy;
    return np.array(array, "dtype"_a = np.float64, "order"_a = "C");
}

void check_angle_range(const double *values, Py_ssize_t n, const char *name, double lo, double hi,
                       const char *range_text) {
    // Tested on the block loops; only a refusal looks for the first value out of range.
    if (all_values(values, n, [lo, hi](double x) { return !(x < lo || x > hi); })) return;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double x = values[i];
        if (!(x < lo || x > hi)) continue;  // in range, or NaN
        std::string message = std::string(name) + " must be in " + range_text + " (radians), got " + number_text(x) +
                              " at position " + std::to_string(i) + ": radians expected";
        constexpr double deg = 3.14159265358979323846 / 180;
        if (std::isfinite(x) && x * deg >= lo && x * deg <= hi)
            message += "; " + number_text(x) + " looks like degrees (" + number_text(x) +
                       " deg = " + number_text(x * deg) + " rad): multiply degrees by astrovelkin.units.deg";
        throw nb::value_error(message.c_str());
    }
}

void check_masses(const double *values, Py_ssize_t n) {
    // Tested on the block loops; only a refusal looks for the first bad mass.
    if (all_values(values, n, [](double x) { return std::isnan(x) || (x >= 0 && std::isfinite(x)); })) return;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double x = values[i];
        if (std::isnan(x) || (x >= 0 && std::isfinite(x))) continue;
        throw nb::value_error(("mass must be finite and >= 0 [kg] (NaN where unknown), got " + number_text(x) +
                               " at position " + std::to_string(i))
                                  .c_str());
    }
}

}  // namespace astrovelkin::support
