// Views of inputs read in place at any strides (counted in values, either
// sign): a field of records, a slice with a step, the halves of an N x 6
// array. The loops read them where they lie: a copy of a whole input before
// a parallel loop would run on the calling thread.
#pragma once

#include <cstddef>

namespace astrovelkin::core {

// n values, value i at data[i * stride].
struct StridedValues {
    const double *data;
    std::ptrdiff_t stride;
    std::size_t n;
    double operator[](std::size_t i) const { return data[static_cast<std::ptrdiff_t>(i) * stride]; }
};

// n rows of 3 values, value (i, k) at data[i * row + k * col].
struct StridedRows3 {
    const double *data;
    std::ptrdiff_t row, col;
    std::size_t n;
    double operator()(std::size_t i, std::size_t k) const {
        return data[static_cast<std::ptrdiff_t>(i) * row + static_cast<std::ptrdiff_t>(k) * col];
    }
    bool packed() const { return row == 3 && col == 1; }
};

}  // namespace astrovelkin::core
