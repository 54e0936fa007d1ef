// Storage of per-epoch series: a NumPy float64 array owned (or, for a
// restored mass, viewed) by an ephemeris, with its data pointer cached for
// the native loops.
#pragma once
#include "support/nb.hpp"

#include <vector>

namespace astrovelkin::ephemeris {
// The module is written on the helpers of the support layer.
using namespace astrovelkin::support;
}  // namespace astrovelkin::ephemeris

namespace astrovelkin::ephemeris {

// A one-dimensional float64 series. Three states: unset (no array), null
// (None, only after a pickling restore), or set (a 1-D float64 ndarray,
// possibly strided).
class Series {
public:
    Series() = default;

    // `array` must be a checked one-dimensional float64 ndarray.
    static Series of(nb::object array);
    static Series null();

    bool is_set() const { return array_.is_valid() && !array_.is_none(); }
    bool is_unset() const { return !array_.is_valid(); }
    Py_ssize_t size() const { return size_; }
    double operator[](Py_ssize_t i) const { return data_[i * stride_]; }
    double *data() const { return data_; }
    Py_ssize_t stride() const { return stride_; }  // in elements
    // The stored array object itself (invalid when unset, None when null).
    const nb::object &array() const { return array_; }

    // A new ndarray sharing memory with the storage (its base keeps the
    // storage alive); numpy.asarray(None) when null; AttributeError
    // "Memoryview is not initialized" when unset.
    nb::object view() const;

    int traverse(visitproc visit, void *arg) const {
        Py_VISIT(array_.ptr());
        return 0;
    }
    void clear() { *this = Series(); }

private:
    nb::object array_;
    double *data_ = nullptr;
    Py_ssize_t size_ = 0, stride_ = 1;
};

// A C-contiguous (N, 3) float64 array owned by an ephemeris.
class Rows3 {
public:
    Rows3() = default;
    // `array` must be a checked two-dimensional C-contiguous float64 ndarray.
    static Rows3 of(nb::object array);

    bool is_set() const { return array_.is_valid(); }
    Py_ssize_t rows() const { return rows_; }
    Py_ssize_t cols() const { return cols_; }
    const double *row(Py_ssize_t i) const { return data_ + i * cols_; }
    const double *data() const { return data_; }
    const nb::object &array() const { return array_; }
    nb::object view() const;

    int traverse(visitproc visit, void *arg) const {
        Py_VISIT(array_.ptr());
        return 0;
    }

private:
    nb::object array_;
    double *data_ = nullptr;
    Py_ssize_t rows_ = 0, cols_ = 0;
};

[[noreturn]] void raise_uninitialized();

// A new C-contiguous float64 array of `rows` values (of `rows` x `cols`
// when cols >= 0) whose values are not set yet, and its memory: for a native
// loop that writes every value. Nothing zeroes the memory first, so a fresh
// array's pages are first touched by that loop, on the threads that fill
// them, instead of by one serial pass.
struct FreshArray {
    nb::object array;
    double *data;
};
FreshArray fresh_array(Py_ssize_t rows, Py_ssize_t cols = -1);

// `count` series of n values each, not set yet, for loops that write every
// value of each: the rows of one new (count, n) array, so that they take
// one allocation, as one table of the results would (their pages are first
// touched by the loops that fill them).
std::vector<FreshArray> fresh_columns(size_t count, Py_ssize_t n);

// The (n, 3) positions, (n, 3) velocities and n masses of a new state-vector
// ephemeris, not set yet, as the parts of one allocation (as above).
struct FreshStates {
    FreshArray r, v, mass;
};
FreshStates fresh_states(Py_ssize_t n);

// True when `array` is a plain ndarray of native float64 values,
// C-contiguous and writeable, that owns its memory (no base) and that
// nothing holds but the one reference of the caller (no other reference,
// no weak one): an outside function's
// result that no other object can reach, which an ephemeris may keep
// instead of copying it.
bool sole_owned_doubles(nb::handle array);

}  // namespace astrovelkin::ephemeris
