/*
 * Wraps NumPy arrays of doubles as raw pointers with their sizes, so that native loops can run
 * over memory that Python objects own. Series and Rows3 keep the array beside the pointer, which
 * holds the buffer alive, and view() gives Python a new array object over the same memory. The
 * fresh_* functions allocate the arrays to be filled, and sole_owned_doubles tells whether an
 * existing array is reachable from one reference only.
 */
#include "framework/series.hpp"

#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"

#include <string>

namespace astrovelkin::ephemeris {

[[noreturn]] void raise_uninitialized() { throw nb::attribute_error("Memoryview is not initialized"); }

Series Series::of(nb::object array) {
    // Read-only buffers (a restored mass) are accepted: the loops only read.
    auto nd = nb::cast<nb::ndarray<const double, nb::ndim<1>, nb::device::cpu>>(array);
    Series s;
    s.data_ = const_cast<double *>(nd.data());
    s.size_ = (Py_ssize_t) nd.shape(0);
    // Counted in doubles, not bytes, so element i is at data_ + i * stride_.
    s.stride_ = (Py_ssize_t) nd.stride(0);
    s.array_ = std::move(array);
    return s;
}

// Holds None rather than an invalid handle, which lets view() tell a deliberately absent series
// from an uninitialised one.
Series Series::null() {
    Series s;
    s.array_ = nb::none();
    return s;
}

nb::object Series::view() const {
    if (!array_.is_valid()) raise_uninitialized();
    if (array_.is_none()) return numpy().asarray(nb::none());
    return array_.attr("view")();
}

Rows3 Rows3::of(nb::object array) {
    auto nd = nb::cast<nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>>(array);
    Rows3 r;
    r.data_ = nd.data();
    r.rows_ = (Py_ssize_t) nd.shape(0);
    r.cols_ = (Py_ssize_t) nd.shape(1);
    r.array_ = std::move(array);
    return r;
}

FreshArray fresh_array(Py_ssize_t rows, Py_ssize_t cols) {
    const NumPy &np = numpy();
    // A negative `cols` asks for a one-dimensional array; zero still gives two dimensions. The
    // contents are uninitialised.
    nb::object shape = cols >= 0 ? nb::object(nb::make_tuple(rows, cols)) : nb::object(nb::int_(rows));
    nb::object array = np.empty(shape, "dtype"_a = np.float64);
    double *data = nb::cast<nb::ndarray<double, nb::c_contig, nb::device::cpu>>(array).data();
    return {std::move(array), data};
}

std::vector<FreshArray> fresh_columns(size_t count, Py_ssize_t n) {
    FreshArray block = fresh_array((Py_ssize_t) count, n);
    std::vector<FreshArray> columns;
    columns.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        PyObject *row = PySequence_GetItem(block.array.ptr(), (Py_ssize_t) k);
        if (!row) throw nb::python_error();
        // Each row is a view that keeps the whole block alive. With n = 4, column 2 starts at
        // block.data + 8.
        columns.push_back({nb::steal(row), block.data + k * (size_t) n});
    }
    return columns;
}

FreshStates fresh_states(Py_ssize_t n) {
    // One allocation serves all three parts: for n = 2, doubles 0-5 and 6-11 become 2x3 arrays and
    // 12-13 a flat one.
    FreshArray block = fresh_array(7 * n);
    auto part = [&](Py_ssize_t from, Py_ssize_t to, bool rows) {
        nb::object slice = subscript(block.array, nb::slice(nb::int_(from), nb::int_(to), nb::none()));
        if (rows) slice = slice.attr("reshape")(n, 3);
        return FreshArray{std::move(slice), block.data + from};
    };
    return {part(0, 3 * n, true), part(3 * n, 6 * n, true), part(6 * n, 7 * n, false)};
}

bool sole_owned_doubles(nb::handle array) {
    static nb::handle ndarray = nb::object(nb::module_::import_("numpy").attr("ndarray")).release();
    PyTypeObject *type = Py_TYPE(array.ptr());
    if (type != (PyTypeObject *) ndarray.ptr() || Py_REFCNT(array.ptr()) != 1) return false;
    // A weak reference would reach it too.
    if (type->tp_weaklistoffset > 0 && *(PyObject **) ((char *) array.ptr() + type->tp_weaklistoffset)) return false;
    // An array with a base is a view, so its memory is reachable through another object whatever
    // its own reference count.
    if (!nb::object(array.attr("base")).is_none()) return false;
    nb::object flags = array.attr("flags"), dtype = array.attr("dtype");
    return truth(flags.attr("c_contiguous")) && truth(flags.attr("writeable")) && truth(flags.attr("owndata")) &&
           nb::cast<std::string>(dtype.attr("char")) == "d" && truth(dtype.attr("isnative"));
}

nb::object Rows3::view() const {
    if (!array_.is_valid()) raise_uninitialized();
    return array_.attr("view")();
}

}  // namespace astrovelkin::ephemeris
