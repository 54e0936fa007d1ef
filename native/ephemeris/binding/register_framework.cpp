// Ephemeris: the base class. Item access classifies the subscript and calls
// one of three hooks that every concrete class supplies; the ephemeris is its
// own iterator; pairwise() yields consecutive pairs.
#include "binding/args.hpp"
#include "binding/checks.hpp"
#include "binding/reentry.hpp"
#include "binding/register.hpp"
#include "interfaces/sibling.hpp"

#include <deque>
#include <memory>
#include <string>

namespace astrovelkin::ephemeris {

namespace {

using EphClass = nb::class_<Ephemeris, platform::Representable>;

// Members that must be real Python functions: the generator `pairwise`, and
// the four hooks that `abstractmethod` marks (it sets an attribute on the
// function, which native functions do not take).
const char *kBaseSource = R"PY(
def pairwise(self) -> "Iterator[tuple[State, State]]":
    """Yields the pairs (state i, state i + 1) of consecutive states.

    The second state of one pair is the same object as the first state of
    the next. An ephemeris of fewer than two states yields nothing.
    """
    n = _index(self.size)
    if n == 0:
        return
    sv = self[0]
    for i in range(1, n):
        sv_next = self[i]
        yield (sv, sv_next)
        sv = sv_next

def _getitem_integral(self, item: "numbers.Integral") -> "State":
    """The single state at position `item` (hook of the concrete classes)."""
    raise NotImplementedError()

def _getitem_integral_slice(self, item: "slice") -> "Ephemeris":
    """A new ephemeris of the states selected by the positional slice `item`."""
    _check_slice(item)
    raise NotImplementedError()

def _getitem_selection(self, selection: "ndarray[bool | int]") -> "Ephemeris":
    """A new ephemeris of the states selected by a boolean mask or positions."""
    raise NotImplementedError()

def copy(self) -> "Ephemeris":
    """An independent ephemeris of the same kind."""
    raise NotImplementedError()

for _f in (pairwise, _getitem_integral, _getitem_integral_slice, _getitem_selection, copy):
    _f.__qualname__ = "Ephemeris." + _f.__name__
    _f.__module__ = "astrovelkin.state.ephemeris"
)PY";

Ephemeris &as_ephemeris(nb::handle self) { return native_self<Ephemeris>(self, types().Ephemeris); }

nb::object compare(nb::handle a, nb::handle b, int op) {
    PyObject *r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

nb::object bitand_(nb::handle a, nb::handle b) {
    PyObject *r = PyNumber_And(a.ptr(), b.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// eph[t0:t1]: a boolean mask of the epochs t0 <= epoch < t1 (either bound may
// be None), in storage order, by one vectorised comparison per bound.
nb::object epoch_range_mask(nb::handle self, nb::handle slice) {
    const Sibling &s = sibling();
    nb::object start_bound = slice.attr("start"), stop_bound = slice.attr("stop");
    nb::object epoch_int64 = self.attr("epoch").attr("int64");
    nb::object start = start_bound.is_none() ? nb::none() : s.Time(start_bound).attr("int64");
    nb::object end = stop_bound.is_none() ? nb::none() : s.Time(stop_bound).attr("int64");
    nb::object numpy = ns("numpy");
    nb::object selection = numpy.attr("ones")("shape"_a = self.attr("size"), "dtype"_a = nb::borrow((PyObject *) &PyBool_Type));
    if (!start.is_none()) selection = bitand_(selection, compare(epoch_int64, start, Py_GE));
    if (!end.is_none()) selection = bitand_(selection, compare(epoch_int64, end, Py_LT));
    return selection;
}

// self.<name>(arg), or the class's native hook directly when that is what
// the method call would reach (see native_hook).
nb::object call_hook(nb::handle self, Hook which, const char *name, nb::handle arg) {
    if (ItemHook hook = native_hook(self, which)) return hook(self, arg);
    return self.attr(name)(arg);
}

bool is_timedelta64(PyObject *value) {
    const int r = PyObject_IsInstance(value, sibling().np_timedelta64.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

nb::object getitem(nb::handle self, nb::handle item) {
    const Reentry reentry;  // the hooks may be Python code that indexes again
    if (is_integral(item)) return call_hook(self, Hook::integral, "_getitem_integral", item);
    if (PySlice_Check(item.ptr())) {
        PySliceObject *sl = (PySliceObject *) item.ptr();
        // A NumPy timedelta64 is registered as an integer, but a duration
        // step means an epoch range, whose step is ignored.
        for (PyObject *part : {sl->start, sl->stop, sl->step})
            if (is_integral(part) && !is_timedelta64(part))
                return call_hook(self, Hook::integral_slice, "_getitem_integral_slice", item);
        return call_hook(self, Hook::selection, "_getitem_selection", epoch_range_mask(self, item));
    }
    return call_hook(self, Hook::selection, "_getitem_selection", ns("numpy").attr("array")(item));
}

nb::object next(nb::handle self) {
    const Reentry reentry;  // may re-enter Python
    Ephemeris &e = as_ephemeris(self);
    // The native class as it was registered reads its size and fetches the
    // state natively; anything else through self.size and self[i].
    const ItemHook hook = native_next_hook(self);
    nb::object i = nb::int_(e.index);
    // The comparison's result is taken by its truth, as `while i < self.size`
    // would: a size given as a NumPy integer compares to a NumPy bool.
    const bool more = hook ? e.index < e.size() : truth(compare(i, self.attr("size"), Py_LT));
    if (!more) {
        PyErr_SetNone(PyExc_StopIteration);  // without a message
        throw nb::python_error();
    }
    e.index += 1;  // advances before the fetch: a failing hook leaves it past i
    if (hook) return hook(self, i);
    PyObject *r = PyObject_GetItem(self.ptr(), i.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

}  // namespace

EphClass create_ephemeris_class(nb::module_ &m) {
    return EphClass(m, "Ephemeris", nb::type_slots(gc_slots<Ephemeris>()),
                    "Ephemeris: the base of every time series of orbital states.\n\n"
                    "Holds the epochs (a Time), the reference frame and one mass [kg] per\n"
                    "epoch. Subscripts: an integer gives one state record; a positional\n"
                    "slice, an epoch range eph[t0:t1] (t0 <= epoch < t1), a boolean mask or\n"
                    "an array of positions give a new ephemeris of the same kind. The\n"
                    "ephemeris is its own iterator.\n\n"
                    "Threads: an ephemeris may be read from several threads at once. The\n"
                    "iteration cursor is per object, so one ephemeris is iterated by one\n"
                    "loop at a time; writes through the array views (mass, ...) are the\n"
                    "caller's to synchronise with readers.");
}

void register_framework(nb::module_ &m, EphClass &cls) {
    nb::handle type = cls;
    types().Ephemeris = type;

    cls.def_static(
        "__new__",
        [type](nb::args all, nb::kwargs kwargs) {
            const Reentry reentry;  // __init__ lookup on a Python subclass
            // The type is the first positional argument, as for object.__new__.
            auto [cls_, args] = split_new_arguments("Ephemeris", all);
            check_new_type(cls_, type);
            // A subtype of a concrete class has construction work that this
            // allocation would skip: refuse it, as Python refuses an unsafe
            // base __new__.
            if (!nb::type_check(cls_) || &nb::type_info(cls_) != &typeid(Ephemeris)) {
                const char *name = ((PyTypeObject *) cls_.ptr())->tp_name;
                PyErr_Format(PyExc_TypeError, "Ephemeris.__new__(%s) is not safe, use %s.__new__()", name, name);
                throw nb::python_error();
            }
            // Like object.__new__: extra arguments are an error unless the
            // type has an __init__ of its own to take them.
            if ((PyTuple_GET_SIZE(args.ptr()) || PyDict_GET_SIZE(kwargs.ptr())) &&
                nb::getattr(cls_, "__init__").is(nb::getattr(type, "__init__")))
                bind_no_arguments("Ephemeris", args, kwargs);
            return make_instance(cls_, Ephemeris());
        },
        nb::sig("def __new__(cls, *args, **kwargs)"));
    // In the class' scope, so that the binding library sees an __init__ that
    // accepts no arguments and lets Ephemeris() reach __new__.
    def_override(cls, "__init__", [](nb::args args, nb::kwargs) { init_arguments("Ephemeris", args); }, nb::scope(cls),
                 nb::sig("def __init__(self, *args, **kwargs)"));

    auto item_sig = std::make_shared<const Signature>("Ephemeris.__getitem__",
                                                      std::vector<Param>{required("self"), required("item")});
    def_method(cls, "__getitem__", item_sig, &getitem,
               nb::sig("def __getitem__(self, item: Any) -> Ephemeris | State"),
               "__getitem__(self, item: Any) -> Ephemeris | State\n\n"
               "One state for an integer; a new ephemeris for a positional slice, an\n"
               "epoch range, a boolean mask or integer positions.");
    def_no_args(cls, "__iter__", "Ephemeris.__iter__", [](nb::handle self) {
        as_ephemeris(self).index = 0;
        return nb::borrow(self);
    });
    def_no_args(cls, "__next__", "Ephemeris.__next__", &next);

    def_getter(cls, "frame", "Ephemeris.frame", [](nb::handle self) { return as_ephemeris(self).frame; },
               "The reference frame of all states.");
    def_getter(cls, "epoch", "Ephemeris.epoch", [](nb::handle self) { return as_ephemeris(self).epoch; },
               "The epochs, one per state (a Time).");
    def_getter(
        cls, "size", "Ephemeris.size",
        [](nb::handle self) {
            const Reentry reentry;  // the Time's size may be Python code
            return as_ephemeris(self).epoch.attr("size");
        },
        "Number of states (the number of epochs).");
    def_getter(cls, "mass", "Ephemeris.mass", [](nb::handle self) { return as_ephemeris(self).mass.view(); },
               "mass: ndarray[double]\n\nMass at each epoch [kg], a view of the stored values.");

    nb::dict extra;
    extra["_index"] = nb::module_::import_("operator").attr("index");
    extra["_check_slice"] = nb::cpp_function(
        [](nb::handle item) { check_slice(item); }, "item"_a.none());
    nb::dict src = run_private_source(kBaseSource, extra);
    nb::object abstract = ns("abstractmethod");
    for (const char *name : {"_getitem_integral", "_getitem_integral_slice", "_getitem_selection", "copy"})
        nb::setattr(type, name, abstract(src[name]));
    nb::setattr(type, "pairwise", src["pairwise"]);
    (void) m;
}

void def_item_hooks(nb::handle cls, const char *own, const ItemHooks &hooks, HookNames names,
                    std::initializer_list<const char *> docs) {
    static const char *const hook_names[] = {"_getitem_integral", "_getitem_integral_slice", "_getitem_selection"};
    const ItemHook fns[] = {hooks.integral, hooks.integral_slice, hooks.selection};
    const char *const params[] = {"item", "item", "selection"};
    const std::string annotations[] = {std::string("item: numbers.Integral) -> ") + names.record,
                                       std::string("item: slice) -> ") + names.own,
                                       std::string("selection: ndarray[bool | int]) -> ") + names.own};
    const char *const *doc = docs.begin();
    for (int k = 0; k < 3; ++k) {
        auto sig = std::make_shared<const Signature>(std::string(own) + "." + hook_names[k],
                                                     std::vector<Param>{required("self"), required(params[k])});
        // Published text, e.g. "def _getitem_integral(self, item: numbers.Integral) -> COE"; kept for the
        // module's lifetime like the binder's own texts.
        static std::deque<std::string> texts;
        texts.push_back(std::string("def ") + hook_names[k] + "(self, " + annotations[k]);
        const ItemHook fn = fns[k];
        def_method(cls, hook_names[k], sig, [fn](nb::handle self, nb::handle item) { return fn(self, item); },
                   nb::sig(texts.back().c_str()), doc[k]);
    }
    register_item_hooks(cls, hooks);
}

nb::dict run_private_source(const char *source, nb::dict extra) {
    nb::dict scope;
    scope["__builtins__"] = nb::module_::import_("builtins");
    scope["__name__"] = "astrovelkin.state.ephemeris";
    for (auto [k, v] : extra) scope[k] = v;
    PyObject *code = Py_CompileString(source, "<astrovelkin.state.ephemeris>", Py_file_input);
    if (!code) throw nb::python_error();
    PyObject *result = PyEval_EvalCode(code, scope.ptr(), scope.ptr());
    Py_DECREF(code);
    if (!result) throw nb::python_error();
    Py_DECREF(result);
    return scope;
}

}  // namespace astrovelkin::ephemeris
