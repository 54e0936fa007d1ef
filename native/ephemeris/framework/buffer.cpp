// The typed buffer object, written against the CPython API: nanobind has no
// binding for the buffer protocol's export side, and the type needs only a
// handful of slots.
#include "framework/buffer.hpp"

#include "support/reentry.hpp"

namespace astrovelkin::ephemeris {

namespace {

struct DoubleBuffer {
    PyObject_HEAD PyObject *owner;  // the object whose memory is viewed, kept alive
    char *data;                     // the first item
    Py_ssize_t length;              // number of items
    Py_ssize_t stride;              // in bytes, may be negative
    bool readonly;
};

// Created once by register_buffer and never freed (instances may outlive
// the module's teardown).
PyTypeObject *g_type = nullptr;

constexpr Py_ssize_t kItem = (Py_ssize_t) sizeof(double);

DoubleBuffer *as_buffer(PyObject *self) { return (DoubleBuffer *) self; }

double *item_ptr(DoubleBuffer *b, Py_ssize_t i) { return (double *) (b->data + i * b->stride); }

PyObject *new_buffer(PyObject *owner, char *data, Py_ssize_t length, Py_ssize_t stride, bool readonly) {
    DoubleBuffer *b = PyObject_GC_New(DoubleBuffer, g_type);
    if (!b) return nullptr;
    b->owner = Py_NewRef(owner);
    b->data = data;
    b->length = length;
    b->stride = stride;
    b->readonly = readonly;
    PyObject_GC_Track((PyObject *) b);
    return (PyObject *) b;
}

// The position `key` (an object with __index__) as an in-range index, or -1
// with IndexError set.
Py_ssize_t position(DoubleBuffer *b, PyObject *key) {
    Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return -1;
    const Py_ssize_t given = i;
    if (i < 0) i += b->length;
    if (i < 0 || i >= b->length) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for a buffer of %zd items", given, b->length);
        return -1;
    }
    return i;
}

void dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(as_buffer(self)->owner);
    type->tp_free(self);
    Py_DECREF(type);
}

// Immutable references, like a tuple's: traversed, never cleared (clearing
// the owner would leave `data` dangling).
int traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_buffer(self)->owner);
    return 0;
}

Py_ssize_t length(PyObject *self) { return as_buffer(self)->length; }

// For iteration (the sequence protocol); Python has already added the length
// to a negative index.
PyObject *sq_item(PyObject *self, Py_ssize_t i) {
    DoubleBuffer *b = as_buffer(self);
    if (i < 0 || i >= b->length) {
        PyErr_SetString(PyExc_IndexError, "buffer index out of range");
        return nullptr;
    }
    return PyFloat_FromDouble(*item_ptr(b, i));
}

// RecursionError when the C stack is nearly used up: a key's __index__ may
// be Python code that subscripts the buffer again.
bool stack_exhausted() {
    try {
        check_stack(" while indexing a buffer");
        return false;
    } catch (nb::python_error &e) {
        e.restore();
        return true;
    }
}

PyObject *subscript(PyObject *self, PyObject *key) {
    if (stack_exhausted()) return nullptr;
    DoubleBuffer *b = as_buffer(self);
    if (PySlice_Check(key)) {
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
        const Py_ssize_t n = PySlice_AdjustIndices(b->length, &start, &stop, step);
        // The step only matters between two items: an empty or one-item
        // slice keeps the stride, so a huge step (2**63 - 1) cannot overflow
        // the product. Otherwise both products are bounded by the memory
        // viewed; they are checked all the same.
        Py_ssize_t offset = 0, stride = b->stride;
        if ((n > 0 && __builtin_mul_overflow(start, b->stride, &offset)) ||
            (n > 1 && __builtin_mul_overflow(b->stride, step, &stride))) {
            PyErr_SetString(PyExc_OverflowError, "slice step too large for the buffer");
            return nullptr;
        }
        return new_buffer(b->owner, b->data + offset, n, stride, b->readonly);
    }
    if (!PyIndex_Check(key)) {
        PyErr_Format(PyExc_TypeError, "buffer indices must be integers or slices, not %.200s", Py_TYPE(key)->tp_name);
        return nullptr;
    }
    const Py_ssize_t i = position(b, key);
    if (i < 0) return nullptr;
    return PyFloat_FromDouble(*item_ptr(b, i));
}

int ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
    if (stack_exhausted()) return -1;
    DoubleBuffer *b = as_buffer(self);
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "cannot delete buffer items");
        return -1;
    }
    if (b->readonly) {
        PyErr_SetString(PyExc_TypeError, "cannot modify read-only memory");
        return -1;
    }
    if (!PyIndex_Check(key)) {
        PyErr_Format(PyExc_TypeError, "buffer indices must be integers, not %.200s", Py_TYPE(key)->tp_name);
        return -1;
    }
    const Py_ssize_t i = position(b, key);
    if (i < 0) return -1;
    const double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    *item_ptr(b, i) = x;
    return 0;
}

int get_buffer(PyObject *self, Py_buffer *view, int flags) {
    DoubleBuffer *b = as_buffer(self);
    if ((flags & PyBUF_WRITABLE) && b->readonly) {
        PyErr_SetString(PyExc_BufferError, "buffer is read-only");
        return -1;
    }
    const bool contiguous = b->length <= 1 || b->stride == kItem;
    const bool strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES;
    const int contiguity = PyBUF_C_CONTIGUOUS | PyBUF_F_CONTIGUOUS | PyBUF_ANY_CONTIGUOUS;
    if (!contiguous && (!strides || (flags & contiguity & ~PyBUF_STRIDES))) {
        PyErr_SetString(PyExc_BufferError, "buffer is not contiguous");
        return -1;
    }
    view->buf = b->data;
    view->obj = Py_NewRef(self);
    view->len = b->length * kItem;
    view->itemsize = kItem;
    view->readonly = b->readonly;
    view->ndim = 1;
    view->format = (flags & PyBUF_FORMAT) ? (char *) "d" : nullptr;
    view->shape = (flags & PyBUF_ND) ? &b->length : nullptr;
    view->strides = strides ? &b->stride : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

PyObject *refuse_reduce(PyObject *, PyObject *) {
    PyErr_SetString(PyExc_TypeError, "no default __reduce__ due to non-trivial __cinit__");
    return nullptr;
}

PyObject *repr(PyObject *self) {
    return PyUnicode_FromFormat("<float64 buffer of %zd items>", as_buffer(self)->length);
}

PyMethodDef methods[] = {
    {"__reduce__", (PyCFunction) refuse_reduce, METH_NOARGS, nullptr},
    {"__reduce_ex__", (PyCFunction) refuse_reduce, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, (void *) dealloc},
    {Py_tp_traverse, (void *) traverse},
    {Py_tp_repr, (void *) repr},
    {Py_tp_methods, (void *) methods},
    {Py_tp_doc, (void *) "A one-dimensional float64 view of a stored series (shares its memory)."},
    {Py_sq_length, (void *) length},
    {Py_sq_item, (void *) sq_item},
    {Py_mp_length, (void *) length},
    {Py_mp_subscript, (void *) subscript},
    {Py_mp_ass_subscript, (void *) ass_subscript},
    {Py_bf_getbuffer, (void *) get_buffer},
    {0, nullptr},
};

PyType_Spec buffer_type_spec = {
    "astrovelkin.state.ephemeris._DoubleBuffer",
    (int) sizeof(DoubleBuffer),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

}  // namespace

nb::object double_buffer(const Series &series) {
    if (series.is_unset()) raise_uninitialized();
    if (!series.is_set()) return nb::none();
    PyObject *owner = series.array().ptr();
    // Writable exactly when the owner exports its memory for writing.
    Py_buffer probe;
    bool readonly = true;
    if (PyObject_GetBuffer(owner, &probe, PyBUF_WRITABLE | PyBUF_STRIDES) == 0) {
        readonly = false;
        PyBuffer_Release(&probe);
    } else {
        PyErr_Clear();
    }
    PyObject *b = new_buffer(owner, (char *) series.data(), series.size(), series.stride() * kItem, readonly);
    if (!b) throw nb::python_error();
    return nb::steal(b);
}

void register_buffer(nb::module_ &m) {
    // The type is not bound in the module namespace: it is reached only
    // through the attributes that hand out its instances.
    PyObject *type = PyType_FromModuleAndSpec(m.ptr(), &buffer_type_spec, nullptr);
    if (!type) throw nb::python_error();
    g_type = (PyTypeObject *) type;
}

}  // namespace astrovelkin::ephemeris
