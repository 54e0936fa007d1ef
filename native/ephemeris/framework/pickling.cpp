// Pickling of Ephemeris: the state tuple (_mass, epoch, frame, index[,
// __dict__]) with its format checksums and the restoring function
// the restoring step behind _unpickle_Ephemeris. The concrete classes pickle
// through their constructors instead (astrovelkin/state/_io.py).
#include "framework/buffer.hpp"
#include "framework/ephemeris.hpp"
#include "framework/outside.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

// The format checksum written, and all three that tag the layout named by
// the fields _mass, epoch, frame, index.
constexpr long long kChecksum = 0x4f9dcfd;
constexpr long long kChecksums[] = {0x4f9dcfd, 0x08ec2c2, 0xa6f6525};

nb::object reduce(nb::handle self) {
    const Ephemeris &e = as_ephemeris(self);
    // AttributeError "Memoryview is not initialized" while the mass is unset.
    nb::object mass = double_buffer(e.mass);
    nb::object dict = nb::getattr(self, "__dict__", nb::none());
    nb::object state = dict.is_none() ? nb::make_tuple(mass, e.epoch, e.frame, e.index)
                                      : nb::make_tuple(mass, e.epoch, e.frame, e.index, dict);
    nb::object restore = module_attr("_unpickle_Ephemeris");
    nb::handle cls = (PyObject *) Py_TYPE(self.ptr());
    if (!dict.is_none() || !e.epoch.is_none() || !e.frame.is_none())
        return nb::make_tuple(restore, nb::make_tuple(cls, kChecksum, nb::none()), state);
    return nb::make_tuple(restore, nb::make_tuple(cls, kChecksum, state));
}

[[noreturn]] void raise_expected_tuple(nb::handle value) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "tuple", type_name_of(value));
    throw nb::python_error();
}

// A restored mass: None (null), or a view sharing the memory of an object
// that exports a one-dimensional float64 buffer. A float64 buffer that the
// native loops cannot step through as doubles (another byte order, or items
// not aligned to 8 bytes: a field of a packed record) is copied once into a
// native contiguous array instead.
Series restored_mass(nb::handle value) {
    if (value.is_none()) return Series::null();
    PyObject *memory = PyMemoryView_FromObject(value.ptr());  // TypeError without a buffer
    if (!memory) throw nb::python_error();
    const NumPy &np = numpy();
    nb::object array = np.asarray(nb::steal(memory));
    nb::handle dtype = array.attr("dtype");
    const bool float64 = nb::cast<std::string>(dtype.attr("kind")) == "f" && nb::cast<int>(dtype.attr("itemsize")) == 8;
    if (float64 && (!truth(dtype.attr("isnative")) || !truth(array.attr("flags").attr("aligned"))))
        array = np.array(array, "dtype"_a = np.float64);
    check_double_array(array, 1);
    return Series::of(std::move(array));
}

// The restore step. Every field is converted and checked before any is
// assigned, so a bad state leaves the object as it was.
void restore(nb::handle self, Ephemeris &e, nb::handle state) {
    const Py_ssize_t n = PyTuple_GET_SIZE(state.ptr());
    if (n < 4) {
        PyErr_Format(PyExc_ValueError,
                     "Ephemeris state must have at least 4 items (_mass, epoch, frame, index), got %zd", n);
        throw nb::python_error();
    }
    nb::handle item[4];
    for (Py_ssize_t i = 0; i < 4; ++i) item[i] = PyTuple_GET_ITEM(state.ptr(), i);
    const Outside &o = outside();
    Series mass = restored_mass(item[0]);
    check_convertible(item[1], o.Time);
    check_convertible(item[2], o.Frame);
    const Py_ssize_t index = PyNumber_AsSsize_t(item[3].ptr(), PyExc_OverflowError);
    if (index == -1 && PyErr_Occurred()) throw nb::python_error();
    nb::object dict;
    nb::dict attributes;
    if (n > 4 && (dict = nb::getattr(self, "__dict__", nb::handle())).is_valid())
        attributes.attr("update")(nb::handle(PyTuple_GET_ITEM(state.ptr(), 4)));

    // Swapped in together; the previous values are released only once all
    // fields hold the new ones (releasing one may run arbitrary code).
    Series old_mass = std::exchange(e.mass, std::move(mass));
    nb::object old_epoch = std::exchange(e.epoch, nb::borrow(item[1]));
    nb::object old_frame = std::exchange(e.frame, nb::borrow(item[2]));
    e.index = index;
    if (dict.is_valid()) dict.attr("update")(attributes);
}

void setstate(nb::handle self, nb::handle state) {
    Ephemeris &e = as_ephemeris(self);
    // None is passed on and fails where the state is first read, as Python
    // words it ("'NoneType' object is not subscriptable").
    if (state.is_none()) {
        PyObject_GetItem(state.ptr(), nb::int_(0).ptr());
        throw nb::python_error();
    }
    if (!PyTuple_Check(state.ptr())) raise_expected_tuple(state);
    restore(self, e, state);
}

// The integer conversion of the number protocol, to a signed 64-bit value.
long long checksum_value(nb::handle value) {
    PyNumberMethods *num = Py_TYPE(value.ptr())->tp_as_number;
    if (!PyLong_Check(value.ptr()) && !(num && (num->nb_int || num->nb_index)))
        throw nb::type_error("an integer is required");
    nb::object as_int = nb::steal(PyNumber_Long(value.ptr()));
    if (!as_int.is_valid()) throw nb::python_error();
    const long long c = PyLong_AsLongLong(as_int.ptr());
    if (c == -1 && PyErr_Occurred()) throw nb::python_error();
    return c;
}

nb::object unpickle(nb::handle cls, nb::handle checksum, nb::handle state) {
    const long long c = checksum_value(checksum);
    if (std::find(std::begin(kChecksums), std::end(kChecksums), c) == std::end(kChecksums)) {
        nb::object message = nb::str(
                                 "Incompatible checksums (0x%x vs (0x4f9dcfd, 0x08ec2c2, 0xa6f6525) = "
                                 "(_mass, epoch, frame, index))") %
                             nb::make_tuple(c);
        nb::object error = nb::module_::import_("pickle").attr("PickleError");
        PyErr_SetObject(error.ptr(), message.ptr());
        throw nb::python_error();
    }
    // Through Ephemeris.__new__, so that its checks on the type apply.
    nb::object obj = types().Ephemeris.attr("__new__")(cls);
    if (!state.is_none()) {
        if (!PyTuple_Check(state.ptr())) raise_expected_tuple(state);
        restore(obj, as_ephemeris(obj), state);
    }
    return obj;
}

}  // namespace

void register_pickling(nb::module_ &m, EphemerisClass &cls) {
    def_no_args(cls, "__reduce__", self_only("Ephemeris.__reduce__"), &reduce, nb::scope(cls),
                "The reduction (_unpickle_Ephemeris, (type, checksum, state)[, state]); the\n"
                "state is (_mass, epoch, frame, index, __dict__).");
    auto state_sig = std::make_shared<const Signature>("Ephemeris.__setstate__",
                                                       std::vector<Param>{required("self"), required("state")});
    def_method(cls, "__setstate__", state_sig, &setstate, nb::scope(cls), "Restores the state made by __reduce__.");

    (void) m;
}

nb::dict pickling_natives() {
    // _unpickle_Ephemeris (astrovelkin/state/_pickling.py) is a Python
    // function, so that pickle can store it by module and name and argument
    // errors read as Python words them; it hands its arguments to this.
    nb::dict natives;
    natives["_native_unpickle"] = nb::cpp_function(&unpickle, "cls"_a.none(), "checksum"_a.none(), "state"_a.none());
    return natives;
}

}  // namespace astrovelkin::ephemeris
