// The trusted constructors of records.hpp. NumPy's array interface is used
// in this file only (its function table is private to it).
#include "framework/records.hpp"

#include "framework/outside.hpp"
#include "support/fields.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_23_API_VERSION
#define NPY_TARGET_VERSION NPY_1_23_API_VERSION
#include <numpy/arrayobject.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

// One class as it was at import: the members that its construction (or, for
// Time, its indexing) reaches, compared by identity. The type's version tag
// changes whenever the class or one of its bases is assigned to, so while it
// is the tag seen at the last comparison nothing needs comparing again.
struct Watched {
    PyTypeObject *type = nullptr;
    PyTypeObject *metatype = nullptr;
    std::vector<std::pair<PyObject *, PyObject *>> members;  // (name, value), kept for good
    unsigned int good_tag = 0;                               // the tag last found unchanged
    unsigned int bad_tag = 0;                                // the tag last found changed

    void watch(nb::handle cls, const std::vector<const char *> &names) {
        type = (PyTypeObject *) cls.ptr();
        metatype = Py_TYPE(cls.ptr());
        for (const char *name : names) {
            PyObject *key = PyUnicode_InternFromString(name);
            if (!key) throw nb::python_error();
            PyObject *value = PyObject_GetAttr(cls.ptr(), key);
            if (!value) throw nb::python_error();
            members.emplace_back(key, value);
        }
        good_tag = current_tag();
    }

    unsigned int current_tag() const { return PyUnstable_Type_AssignVersionTag(type) ? type->tp_version_tag : 0; }

    bool unchanged() {
        if (Py_TYPE((PyObject *) type) != metatype) return false;
        const unsigned int tag = current_tag();
        if (tag != 0 && tag == good_tag) return true;
        if (tag != 0 && tag == bad_tag) return false;
        bool same = true;
        for (auto [key, value] : members) {
            PyObject *now = PyObject_GetAttr((PyObject *) type, key);
            if (!now) {
                PyErr_Clear();
                same = false;
                break;
            }
            Py_DECREF(now);  // only its identity is compared
            if (now != value) {
                same = false;
                break;
            }
        }
        (same ? good_tag : bad_tag) = tag;
        return same;
    }

    // The offset of the object slot `name` (a member descriptor of __slots__
    // that the class or a base defines).
    Py_ssize_t slot(const char *name) const {
        nb::object descr = nb::steal(PyObject_GetAttrString((PyObject *) type, name));
        if (!descr.is_valid()) throw nb::python_error();
        if (Py_TYPE(descr.ptr()) != &PyMemberDescr_Type) throw std::logic_error("a record slot is not a member");
        const PyMemberDef *def = ((PyMemberDescrObject *) descr.ptr())->d_member;
        if (def->type != Py_T_OBJECT_EX || (def->flags & Py_READONLY) || def->offset <= 0 ||
            def->offset + (Py_ssize_t) sizeof(PyObject *) > type->tp_basicsize)
            throw std::logic_error("a record slot is not an object slot");
        return def->offset;
    }
};

// A global of a Python module as it was at import.
struct WatchedGlobal {
    PyObject *dict = nullptr, *key = nullptr, *value = nullptr;
    void watch(const char *module, const char *name) {
        nb::module_ m = nb::module_::import_(module);
        dict = nb::borrow(PyModule_GetDict(m.ptr())).release().ptr();
        key = PyUnicode_InternFromString(name);
        if (!key) throw nb::python_error();
        value = PyDict_GetItemWithError(dict, key);
        if (!value) throw nb::python_error();
        Py_INCREF(value);
    }
    bool unchanged() const { return PyDict_GetItemWithError(dict, key) == value; }  // borrowed, or null
};

PyObject *new_float(double value) {
    PyObject *f = PyFloat_FromDouble(value);
    if (!f) throw nb::python_error();
    return f;
}

// A float of `value` that may be shared: the last one made for the same
// use when its value has the same bits (a float is immutable and records
// compare values, not identities), so that the values that repeat from
// state to state (GM, Re, a constant mass) are not one new
// object per record.
class FloatCache {
public:
    PyObject *get(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (!last_ || bits != bits_) {
            Py_XSETREF(last_, new_float(value));
            bits_ = bits;
        }
        return Py_NewRef(last_);
    }

private:
    PyObject *last_ = nullptr;  // kept for good
    std::uint64_t bits_ = 0;
};

struct Records {
    Watched time, state_vector, coe, geostate;
    FloatCache mass_values, GM_values, Re_values;
    Py_ssize_t time_dt = 0;
    // State (all records): _epoch, _frame, _mass; StateVector: _r, _v;
    // COE: _GM, _Re, _names, _values; GeoState: _ell, _names, _values.
    Py_ssize_t epoch = 0, frame = 0, mass = 0, r = 0, v = 0, GM = 0, Re = 0, coe_names = 0, coe_values = 0, ell = 0,
               geo_names = 0, geo_values = 0;
    // The structured types the records read their field names from.
    WatchedGlobal COE_dt, GeoState_dt;
    PyObject *coe_field_names = nullptr, *geo_field_names = nullptr;  // their names as at import
};
Records *g_records = nullptr;  // allocated once and never freed, as Outside

// Writes the fresh reference `value` into the empty slot at `offset`.
void put(PyObject *obj, Py_ssize_t offset, PyObject *value) {
    PyObject **slot = (PyObject **) ((char *) obj + offset);
    *slot = value;
}

// A new instance of `type` with every slot empty, as object.__new__ gives it.
nb::object allocate(PyTypeObject *type) {
    PyObject *obj = type->tp_alloc(type, 0);
    if (!obj) throw nb::python_error();
    return nb::steal(obj);
}

// A read-only float64 array of its own holding the 3 doubles at `values`.
PyObject *new_vector3(const double *values) {
    npy_intp dims[1] = {3};
    PyObject *a = PyArray_SimpleNew(1, dims, NPY_DOUBLE);
    if (!a) throw nb::python_error();
    std::memcpy(PyArray_DATA((PyArrayObject *) a), values, 3 * sizeof(double));
    PyArray_CLEARFLAGS((PyArrayObject *) a, NPY_ARRAY_WRITEABLE);
    return a;
}

// The doubles `values`, one per name of `names` (a tuple of str), packed
// in machine order as the records keep their fields (state.py: _packed).
PyObject *new_values(PyObject *names, const double *values) {
    const Py_ssize_t n = PyTuple_GET_SIZE(names);
    PyObject *packed = PyBytes_FromStringAndSize((const char *) values, n * (Py_ssize_t) sizeof(double));
    if (!packed) throw nb::python_error();
    return packed;
}

// The field names of the structured type `dtype` when they are exactly
// `expected`, in that order (a tuple of str, kept for good).
template <std::size_t N>
PyObject *field_names(PyObject *dtype, const std::array<const char *, N> &expected) {
    if (!PyArray_DescrCheck(dtype)) throw std::logic_error("a record type is not a NumPy dtype");
    PyObject *names = PyDataType_NAMES((PyArray_Descr *) dtype);
    if (!names || !PyTuple_Check(names) || PyTuple_GET_SIZE(names) != (Py_ssize_t) expected.size())
        throw std::logic_error("a record type does not have the expected fields");
    Py_ssize_t k = 0;
    for (const char *name : expected)
        if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(names, k++), name) != 0)
            throw std::logic_error("a record type does not have the expected fields");
    Py_INCREF(names);
    return names;
}

bool same_names(const WatchedGlobal &g, PyObject *names) {
    return g.unchanged() && PyDataType_NAMES((PyArray_Descr *) g.value) == names;
}

// The common slots of State: the epoch (shared, as State keeps a scalar
// Time), the frame and the mass as a float.
void put_state(PyObject *obj, nb::handle epoch, nb::handle frame, double mass) {
    const Records &g = *g_records;
    put(obj, g.epoch, nb::borrow(epoch).release().ptr());
    put(obj, g.frame, nb::borrow(frame).release().ptr());
    put(obj, g.mass, g_records->mass_values.get(mass));
}

}  // namespace

void load_records() {
    if (_import_array() < 0) throw nb::python_error();
    g_records = new Records();
    Records &g = *g_records;
    const Outside &o = outside();
    g.time.watch(o.Time, {"__getitem__", "_dt", "size"});
    g.time_dt = g.time.slot("_dt");
    g.state_vector.watch(o.StateVector, names_of({"__new__", "__init__"}, kStateSlots, kStateVectorSlots));
    g.coe.watch(o.COE, names_of({"__new__", "__init__"}, kStateSlots, kCOESlots));
    g.geostate.watch(o.GeoState, names_of({"__new__", "__init__"}, kStateSlots, kGeoStateSlots));
    g.epoch = g.state_vector.slot(field_name(kStateSlots, "_epoch"));
    g.frame = g.state_vector.slot(field_name(kStateSlots, "_frame"));
    g.mass = g.state_vector.slot(field_name(kStateSlots, "_mass"));
    g.r = g.state_vector.slot(field_name(kStateVectorSlots, "_r"));
    g.v = g.state_vector.slot(field_name(kStateVectorSlots, "_v"));
    g.GM = g.coe.slot(field_name(kCOESlots, "_GM"));
    g.Re = g.coe.slot(field_name(kCOESlots, "_Re"));
    g.coe_names = g.coe.slot(field_name(kCOESlots, "_names"));
    g.coe_values = g.coe.slot(field_name(kCOESlots, "_values"));
    g.ell = g.geostate.slot(field_name(kGeoStateSlots, "_ell"));
    g.geo_names = g.geostate.slot(field_name(kGeoStateSlots, "_names"));
    g.geo_values = g.geostate.slot(field_name(kGeoStateSlots, "_values"));
    for (const Watched *w : {&g.coe, &g.geostate})
        for (const char *name : kStateSlots)
            if (w->slot(name) != g.state_vector.slot(name)) throw std::logic_error("the records do not share State");
    g.COE_dt.watch("astrovelkin.state.state", "COE_dt");
    g.GeoState_dt.watch("astrovelkin.state.state", "GeoState_dt");
    g.coe_field_names = field_names(g.COE_dt.value, kElementFields);
    g.geo_field_names = field_names(g.GeoState_dt.value, kGeodeticFields);
}

bool trusted(Trusted which) {
    Records &g = *g_records;
    switch (which) {
        case Trusted::time: return g.time.unchanged();
        case Trusted::state_vector: return g.state_vector.unchanged();
        case Trusted::coe: return g.coe.unchanged() && same_names(g.COE_dt, g.coe_field_names);
        case Trusted::geostate: return g.geostate.unchanged() && same_names(g.GeoState_dt, g.geo_field_names);
    }
    return false;
}

PyObject *time_epochs(nb::handle time) {
    if (!g_records) return nullptr;  // during the import
    Records &g = *g_records;
    if ((PyTypeObject *) Py_TYPE(time.ptr()) != g.time.type || !g.time.unchanged()) return nullptr;
    PyObject *dt = *(PyObject **) ((char *) time.ptr() + g.time_dt);
    if (!dt || !PyArray_CheckExact(dt)) return nullptr;
    PyArrayObject *a = (PyArrayObject *) dt;
    PyArray_Descr *d = PyArray_DESCR(a);
    if (PyArray_NDIM(a) != 1 || d->type_num != NPY_DATETIME || !PyArray_ISNOTSWAPPED(a)) return nullptr;
    const auto *meta = (const PyArray_DatetimeDTypeMetaData *) PyDataType_C_METADATA(d);
    if (!meta || meta->meta.base != NPY_FR_ns || meta->meta.num != 1) return nullptr;
    return dt;
}

Py_ssize_t epochs_size(PyObject *epochs) { return PyArray_DIM((PyArrayObject *) epochs, 0); }

nb::object time_at(PyObject *epochs, Py_ssize_t i) {
    PyArrayObject *a = (PyArrayObject *) epochs;
    const Py_ssize_t n = PyArray_DIM(a, 0);
    if (i >= n) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of range for a Time of %zd epochs", i, n);
        throw nb::python_error();
    }
    PyArray_Descr *descr = PyArray_DESCR(a);
    Py_INCREF(descr);  // stolen by the constructor
    PyObject *scalar = PyArray_NewFromDescr(&PyArray_Type, descr, 0, nullptr, nullptr, nullptr, 0, nullptr);
    if (!scalar) throw nb::python_error();
    nb::object held = nb::steal(scalar);
    std::memcpy(PyArray_DATA((PyArrayObject *) scalar), PyArray_BYTES(a) + i * PyArray_STRIDE(a, 0), sizeof(npy_int64));
    PyArray_CLEARFLAGS((PyArrayObject *) scalar, NPY_ARRAY_WRITEABLE);
    nb::object t = allocate(g_records->time.type);
    put(t.ptr(), g_records->time_dt, held.release().ptr());
    return t;
}

nb::object make_state_vector_record(nb::handle epoch, const double *r, const double *v, nb::handle frame, double mass) {
    const Records &g = *g_records;
    nb::object sv = allocate(g.state_vector.type);
    put_state(sv.ptr(), epoch, frame, mass);
    put(sv.ptr(), g.r, new_vector3(r));
    put(sv.ptr(), g.v, new_vector3(v));
    return sv;
}

nb::handle coe_field_names() { return g_records->coe_field_names; }
nb::handle geostate_field_names() { return g_records->geo_field_names; }

nb::object make_coe_record(nb::handle epoch, nb::handle frame, double GM, double Re, double mass,
                           const double *values) {
    const Records &g = *g_records;
    nb::object coe = allocate(g.coe.type);
    put_state(coe.ptr(), epoch, frame, mass);
    put(coe.ptr(), g.GM, g_records->GM_values.get(GM));
    put(coe.ptr(), g.Re, g_records->Re_values.get(Re));
    put(coe.ptr(), g.coe_names, Py_NewRef(g.coe_field_names));
    put(coe.ptr(), g.coe_values, new_values(g.coe_field_names, values));
    return coe;
}

nb::object make_geostate_record(nb::handle epoch, nb::handle frame, nb::handle ell, double mass, const double *values) {
    const Records &g = *g_records;
    nb::object geo = allocate(g.geostate.type);
    put_state(geo.ptr(), epoch, frame, mass);
    put(geo.ptr(), g.ell, nb::borrow(ell).release().ptr());
    put(geo.ptr(), g.geo_names, Py_NewRef(g.geo_field_names));
    put(geo.ptr(), g.geo_values, new_values(g.geo_field_names, values));
    return geo;
}

}  // namespace astrovelkin::ephemeris
