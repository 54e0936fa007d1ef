// Close-approach kernels of astrovelkin._platform, called by
// astrovelkin.events.close_approaches (events/_approaches.py). The Python
// side checks the caller's ephemerides, puts every object on the primary's
// epochs and converts the epochs to int64 nanoseconds of one uniform scale;
// these functions run the loops of core/approaches.hpp
// (std::invalid_argument -> ValueError).
#include "core/approaches.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/vector.h>

// NumPy's array interface, for reading the arrays of a catalogue in place
// (its function table is private to this file).
#define NPY_NO_DEPRECATED_API NPY_1_23_API_VERSION
#define NPY_TARGET_VERSION NPY_1_23_API_VERSION
#include <numpy/arrayobject.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace astrovelkin::siblings {
namespace {

namespace core = astrovelkin::core;

using Times = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using States = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using OutTimes = nb::ndarray<std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using OutStates = nb::ndarray<double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using OutFlags = nb::ndarray<bool, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

template <class T, class A>
std::span<T> view(const A &a) {
    return {a.data(), a.size()};
}

core::Trajectory trajectory(const Times &t, const States &r, const States &v) {
    return {view<const std::int64_t>(t), view<const double>(r), view<const double>(v)};
}

void check_rows3(const States &a, const char *name) {
    if (a.shape(1) != 3) throw std::invalid_argument(std::string(name) + " must have 3 columns");
}

nb::ndarray<nb::numpy, std::int64_t, nb::ndim<2>> candidate_array(const std::vector<core::Candidate> &found) {
    const std::size_t k = found.size();
    auto *data = new std::int64_t[2 * k];
    for (std::size_t c = 0; c < k; ++c) {
        data[2 * c] = static_cast<std::int64_t>(found[c].object);
        data[2 * c + 1] = static_cast<std::int64_t>(found[c].interval);
    }
    const nb::capsule owner(data, [](void *p) noexcept { delete[] static_cast<std::int64_t *>(p); });
    return {data, {k, 2}, owner};
}

// The n x 3 float64 C-ordered memory of `array` (a NumPy array), or
// nullptr. Read from the array object itself: a buffer export would cost
// more than the rest of the screening of an object. The caller keeps
// `array` alive while it reads.
const double *rows3_data(PyObject *array, std::size_t n) {
    if (!PyArray_Check(array)) return nullptr;
    auto *a = reinterpret_cast<PyArrayObject *>(array);
    const bool ok = PyArray_NDIM(a) == 2 && static_cast<std::size_t>(PyArray_DIM(a, 0)) == n &&
                    PyArray_DIM(a, 1) == 3 && PyArray_TYPE(a) == NPY_DOUBLE && PyArray_IS_C_CONTIGUOUS(a) &&
                    PyArray_ISALIGNED(a) && PyArray_ISNOTSWAPPED(a);
    return ok ? static_cast<const double *>(PyArray_DATA(a)) : nullptr;
}

enum class Name { epoch, frame, r, v };

nb::object attr(PyObject *o, Name name) {
    // Interned once: every object of a catalogue is asked for the same names.
    static PyObject *const names[] = {PyUnicode_InternFromString("epoch"), PyUnicode_InternFromString("frame"),
                                      PyUnicode_InternFromString("r"), PyUnicode_InternFromString("v")};
    PyObject *value = PyObject_GetAttr(o, names[static_cast<int>(name)]);
    if (!value) throw nb::python_error();
    return nb::steal(value);
}

}  // namespace

void register_approach_kernels(nb::module_ &m) {
    m.def(
        "_screen_approaches",
        [](Times time, States r, States v, std::vector<States> rb, std::vector<States> vb, Times offset,
           double threshold) {
            check_rows3(r, "r");
            check_rows3(v, "v");
            if (vb.size() != rb.size() || offset.size() != rb.size())
                throw std::invalid_argument("_screen_approaches: rb, vb and offset must have the same length");
            std::vector<core::GridStates> others(rb.size());
            for (std::size_t j = 0; j < rb.size(); ++j) {
                check_rows3(rb[j], "rb");
                check_rows3(vb[j], "vb");
                const std::int64_t o = offset.data()[j];
                if (o < 0) throw std::invalid_argument("_screen_approaches: offsets must be 0 or more");
                others[j] = {static_cast<std::size_t>(o), view<const double>(rb[j]), view<const double>(vb[j])};
            }
            std::vector<core::Candidate> found;
            {
                // The loop reads only the arrays' memory, which the argument
                // casters keep alive: safe without the GIL.
                const nb::gil_scoped_release release;
                found = core::screen_approaches(trajectory(time, r, v), others, threshold);
            }
            return candidate_array(found);
        },
        "time"_a, "r"_a, "v"_a, "rb"_a, "vb"_a, "offset"_a, "threshold"_a,
        "Candidate intervals (k x 2 int64: object, interval) of the primary's\n"
        "states `r`, `v` (n x 3) at `time` (n int64 ns) against the objects whose\n"
        "states rb[j], vb[j] are given at the primary's rows offset[j] onwards.");
    m.def(
        "_screen_catalogue",
        [](Times time, States r, States v, nb::tuple objects, nb::handle cls, nb::handle frame, nb::handle epoch,
           double threshold) {
            // NumPy's function table, loaded at the first call (under the
            // GIL), so that importing this module does not import NumPy.
            static const bool numpy_ready = [] {
                if (_import_array() < 0) throw nb::python_error();
                return true;
            }();
            (void) numpy_ready;
            check_rows3(r, "r");
            check_rows3(v, "v");
            const std::size_t n = time.size(), count = objects.size();
            // The states of the objects of exactly the class `cls` on the
            // primary's epochs (the same Time) and frame, read in place; the
            // positions of the others are returned for the caller to prepare.
            std::vector<nb::object> keep;
            keep.reserve(2 * count);
            std::vector<core::GridStates> others(count);
            std::vector<std::int64_t> slow;
            for (std::size_t j = 0; j < count; ++j) {
                PyObject *o = PyTuple_GET_ITEM(objects.ptr(), static_cast<Py_ssize_t>(j));
                const double *rd = nullptr, *vd = nullptr;
                if (Py_TYPE(o) == reinterpret_cast<PyTypeObject *>(cls.ptr()) && attr(o, Name::epoch).is(epoch) &&
                    attr(o, Name::frame).is(frame)) {
                    nb::object ro = attr(o, Name::r), vo = attr(o, Name::v);
                    rd = rows3_data(ro.ptr(), n);
                    vd = rows3_data(vo.ptr(), n);
                    keep.push_back(std::move(ro));
                    keep.push_back(std::move(vo));
                }
                if (rd && vd)
                    others[j] = {0, {rd, 3 * n}, {vd, 3 * n}};
                else
                    slow.push_back(static_cast<std::int64_t>(j));
            }
            std::vector<core::Candidate> found;
            {
                // The loop reads only the memory of arrays held by `keep` and
                // the argument casters: safe without the GIL.
                const nb::gil_scoped_release release;
                found = core::screen_approaches(trajectory(time, r, v), others, threshold);
            }
            return nb::make_tuple(candidate_array(found), slow);
        },
        "time"_a, "r"_a, "v"_a, "objects"_a, "cls"_a, "frame"_a, "epoch"_a, "threshold"_a,
        "As _screen_approaches for the ephemerides `objects` (a tuple) of exactly\n"
        "the class `cls` whose `epoch` is `epoch` and `frame` is `frame`, their r\n"
        "and v read in place: (candidates, positions of the other objects).");
    m.def(
        "_refine_approaches",
        [](Times time, States r, States v, std::vector<Times> times, std::vector<States> rb, std::vector<States> vb,
           Times object, Times lo, Times hi, OutTimes tca, OutStates dr, OutStates dv, OutStates ra, OutStates va,
           OutFlags found) {
            const std::size_t k = object.size();
            if (times.size() != rb.size() || vb.size() != rb.size())
                throw std::invalid_argument("_refine_approaches: times, rb and vb must have the same length");
            if (tca.size() != k || found.size() != k)
                throw std::invalid_argument("_refine_approaches: tca and found must hold one value per candidate");
            for (const OutStates *o : {&dr, &dv, &ra, &va})
                if (o->shape(0) != k || o->shape(1) != 3)
                    throw std::invalid_argument("_refine_approaches: the outputs of states must be k x 3");
            std::vector<core::Trajectory> others(rb.size());
            for (std::size_t j = 0; j < rb.size(); ++j) others[j] = trajectory(times[j], rb[j], vb[j]);
            std::vector<std::size_t> which(k);
            for (std::size_t c = 0; c < k; ++c) {
                const std::int64_t j = object.data()[c];
                if (j < 0) throw std::invalid_argument("_refine_approaches: object numbers must be 0 or more");
                which[c] = static_cast<std::size_t>(j);
            }
            std::vector<core::Approach> out(k);
            {
                // Reads and writes only the arrays' memory and local vectors.
                const nb::gil_scoped_release release;
                core::refine_approaches(trajectory(time, r, v), others, which, view<const std::int64_t>(lo),
                                        view<const std::int64_t>(hi), out);
            }
            for (std::size_t c = 0; c < k; ++c) {
                tca.data()[c] = out[c].tca;
                found.data()[c] = out[c].found;
                for (std::size_t i = 0; i < 3; ++i) {
                    dr.data()[3 * c + i] = out[c].dr[i];
                    dv.data()[3 * c + i] = out[c].dv[i];
                    ra.data()[3 * c + i] = out[c].r[i];
                    va.data()[3 * c + i] = out[c].v[i];
                }
            }
        },
        "time"_a, "r"_a, "v"_a, "times"_a, "rb"_a, "vb"_a, "object"_a, "lo"_a, "hi"_a, "tca"_a.noconvert(),
        "dr"_a.noconvert(), "dv"_a.noconvert(), "ra"_a.noconvert(), "va"_a.noconvert(), "found"_a.noconvert(),
        "Closest approaches of the objects `object[c]` (trajectories times[j],\n"
        "rb[j], vb[j]) to the primary (time, r, v) within [lo[c], hi[c]] (int64 ns):\n"
        "fills tca, the relative state dr, dv (b - a), the primary's state ra, va\n"
        "and `found` (False where the range rate does not change sign).");
}

}  // namespace astrovelkin::siblings
