// The registration that the three concrete classes share: the class object
// on Ephemeris, __new__/__init__ through one Signature, the three item hooks
// (Python-visible and native), copy(), the text hooks _get_header/_get_body,
// and the checked-self accessor. Each family's register.cpp fills a
// ClassSpec and adds what is its own.
#pragma once
#include "framework/ephemeris.hpp"
#include "framework/overrides.hpp"
#include "framework/records.hpp"
#include "support/args.hpp"
#include "support/reentry.hpp"

#include <memory>
#include <string>
#include <vector>

namespace astrovelkin::ephemeris {

// The bound class of the native family T; valid once register_class<T> ran.
template <class T>
nb::handle &class_of() {
    static nb::handle type;
    return type;
}

// The native part of `self` after checking that it is an instance of T's
// class: a method reached through the class (Class.method(x)) may be handed
// any object, and reading it as T would read another object's memory.
template <class T>
T &self_of(nb::handle self) {
    return native_self<T>(self, class_of<T>());
}

// _getitem_integral_slice of a class whose subset hook is `Subset`: the
// slice check, then the same subset by the slice object.
template <ItemHook Subset>
nb::object slice_hook(nb::handle self, nb::handle item) {
    check_slice(item);
    return Subset(self, item);
}

// _getitem_integral of a class whose state at a position is `At`: the
// position normalised (a negative one counts from the end), then that state.
template <class T, StateAt At>
nb::object integral_hook(nb::handle self, nb::handle item) {
    const T &e = self_of<T>(self);
    Py_ssize_t n;
    if (PyObject *epochs = time_epochs(e.epoch)) {
        n = epochs_size(epochs);
    } else {
        const Reentry reentry;  // the size of another Time may be Python code
        n = e.size();
    }
    return At(self, normalise_position(item, n));
}

template <class T>
struct ClassSpec {
    const char *name;                      // "StateVectorEphemeris"
    const char *doc;                       // the class docstring, after its signature line
    const char *record;                    // the state record of one epoch ("StateVector")
    const char *header;                    // the title of the text form
    std::shared_ptr<Signature> signature;  // of the class: __new__, __init__, the docstring's first line
    // How the docstring's first line shows the parameters: plain (names and
    // defaults) for the short signatures, annotated for the long ones.
    Signature::Style line;
    // The new instance of `cls` from the bound arguments.
    nb::object (*make)(nb::handle cls, Signature::Bound &args);
    // __init__'s argument checks beyond binding (the work is done by __new__).
    void (*check_init)(Signature::Bound &args);
    // The copy: a new ephemeris of exactly this class with fresh arrays.
    nb::object (*copy)(nb::handle self);
};

// The body of the text form, assembled by astrovelkin.state._text (glue).
nb::object text_body(nb::handle self, const char *cls);

// Creates the class of family T on Ephemeris with the shared members; the
// item hooks are `At` (one state, at a normalised position) and `Subset` (a
// new ephemeris of the states selected by a slice or a selection array).
template <class T, StateAt At, ItemHook Subset>
nb::class_<T, Ephemeris> register_class(nb::module_ &m, const ClassSpec<T> &desc) {
    constexpr ItemHook Integral = &integral_hook<T, At>;
    auto signature = desc.signature;
    // The docstring opens with the class' signature ("Name(epoch, ...)"),
    // the line that help() and the documentation show.
    const char *doc = kept(signature->name() + signature->text(desc.line) + "\n\n" + desc.doc);
    auto cls = nb::class_<T, Ephemeris>(m, desc.name, nb::type_slots(gc_slots<T>()), doc);
    nb::handle type = cls;
    class_of<T>() = type;
    describe(signature, desc.line);

    auto make = desc.make;
    const char *class_name = desc.name;
    cls.def_static(
        "__new__",
        [type, signature, make, class_name](nb::args all, nb::kwargs kwargs) {
            const Reentry reentry;  // frame lookup, Time, an overriding _resolve_parameters
            // The type is the first positional argument, as for object.__new__.
            auto [cls_, args] = split_new_arguments(class_name, all);
            check_new_type(cls_, type);
            auto a = signature->bind(args, kwargs);
            return make(cls_, a);
        },
        nb::sig("def __new__(cls, *args, **kwargs)"));
    // All work is done at allocation; __init__ checks the arguments and
    // changes nothing. In the class' scope, so that the binding library sees
    // the __init__ (see base.cpp). Its published signature is the class'
    // after self, in the form a stub file takes.
    std::vector<Param> init_params{required("self")};
    init_params.insert(init_params.end(), signature->params().begin(), signature->params().end());
    const Signature init(std::string(desc.name) + ".__init__", std::move(init_params),
                         Variadic{signature->var_args(), signature->var_kwargs(), signature->kwargs_annotation()},
                         signature->returns());
    auto check_init = desc.check_init;
    def_override(
        cls, "__init__",
        [signature, check_init, class_name](nb::args args, nb::kwargs kwargs) {
            auto a = signature->bind(init_arguments(class_name, args), kwargs);
            if (check_init) check_init(a);
        },
        nb::scope(cls), nb::sig(signature_text(init, Signature::Style::stub)));

    // The hooks bind self and their argument through the binder, for
    // Python's wording ("..._getitem_integral() missing 1 required positional
    // argument: 'item'").
    const std::string name = desc.name;
    auto hook_sig = [&name](const char *hook, Param param, const char *returns) {
        return std::make_shared<const Signature>(name + "." + hook, std::vector<Param>{required("self"), param},
                                                 Variadic{}, returns);
    };
    auto call = [](ItemHook f) { return [f](nb::handle self, nb::handle item) { return f(self, item); }; };
    auto integral = hook_sig("_getitem_integral", required("item", "numbers.Integral"), desc.record);
    def_method(cls, "_getitem_integral", integral, call(Integral), nb::scope(cls),
               signature_doc(*integral, "The state at position `item` (negative positions count from the end)."));
    auto slice = hook_sig("_getitem_integral_slice", required("item", "slice"), desc.name);
    def_method(cls, "_getitem_integral_slice", slice, call(&slice_hook<Subset>), nb::scope(cls),
               signature_doc(*slice, "A new ephemeris of the states of the positional slice `item`."));
    auto selection = hook_sig("_getitem_selection", required("selection", "ndarray[bool | int]"), desc.name);
    def_method(cls, "_getitem_selection", selection, call(Subset), nb::scope(cls),
               signature_doc(*selection, "A new ephemeris of the states selected by a boolean mask or positions."));
    register_item_hooks(type, {Integral, &slice_hook<Subset>, Subset, At});

    auto copy = desc.copy;
    def_no_args(
        cls, "copy", self_only(name + ".copy", desc.name),
        [copy](nb::handle self) { return carry_file_data(self, copy(self)); },
        "An independent copy (new arrays; the same Time, Frame and other objects).");
    const char *header = desc.header;
    auto get_header = self_only(name + "._get_header", "str");
    def_no_args(
        cls, "_get_header", get_header, [header](nb::handle) { return nb::str(header); },
        signature_doc(*get_header, "The title of the text form."));
    const char *cls_name = desc.name;
    auto get_body = self_only(name + "._get_body", "str");
    def_no_args(
        cls, "_get_body", get_body,
        [cls_name](nb::handle self) {
            (void) self_of<T>(self);
            return text_body(self, cls_name);
        },
        signature_doc(*get_body, "The body of the text form: frame and size, then a table of the series."));
    return cls;
}

}  // namespace astrovelkin::ephemeris
