// The bottom layer of the Python-facing native code: included first by every
// source above it. The nanobind alias and literals, and the CPython API.
#pragma once
#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::support {

// Defines a method `name` on `cls` that replaces an inherited member which is
// a Python function (nanobind's def() refuses to shadow those; the base's
// abstract hooks are Python functions).
template <class F, class... Extra>
void def_override(nb::handle cls, const char *name, F &&f, const Extra &...extra) {
    nb::setattr(cls, name, nb::cpp_function(std::forward<F>(f), nb::is_method(), nb::name(name), extra...));
}

}  // namespace astrovelkin::support
