// Argument binding with Python's own wording for argument-count and keyword
// errors, for the functions whose interface promises it (constructors,
// module functions, methods that take no arguments).
#pragma once
#include "support/nb.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace astrovelkin::support {

struct Param {
    const char *name;
    nb::object default_value;  // invalid (default-constructed) when required
};

inline Param required(const char *name) { return {name, nb::object()}; }
inline Param optional(const char *name, nb::object value) { return {name, std::move(value)}; }

// A Python-style signature of positional-or-keyword parameters, optionally
// followed by *args and/or **kwargs.
class Signature {
public:
    Signature(std::string display_name, std::vector<Param> params, bool var_args = false, bool var_kwargs = false);

    struct Bound {
        std::vector<nb::object> values;  // one per parameter, in order
        nb::tuple extra_args;            // the *args (empty unless var_args)
        nb::dict extra_kwargs;           // the **kwargs (empty unless var_kwargs)
        nb::object &operator[](size_t i) { return values[i]; }
    };

    // Matches `args`/`kwargs` to the parameters; raises TypeError worded as
    // Python words it for a function of this signature.
    Bound bind(nb::handle args, nb::handle kwargs) const;

    const std::string &name() const { return display_; }
    const std::vector<Param> &params() const { return params_; }
    bool var_args() const { return var_args_; }
    bool var_kwargs() const { return var_kwargs_; }

private:
    [[noreturn]] void fail(const std::string &message) const;
    // TypeError "Name() " + `format` (one %U, filled with the text `name`).
    [[noreturn]] void fail_with_name(const char *format, nb::handle name) const;
    std::string display_;
    std::vector<Param> params_;
    size_t n_required_;
    bool var_args_, var_kwargs_;
};

// For methods that take no arguments: TypeError
// "Class.method() takes no arguments (1 given)" / "... takes no keyword arguments".
void bind_no_arguments(const char *display_name, nb::handle args, nb::handle kwargs);

// The first positional argument of a method that takes no others (`args`
// holds self and the rest): TypeError "unbound method Class.method() needs
// an argument" without one, then the wording above for any other.
nb::handle bind_self_only(const char *display_name, nb::handle args, nb::handle kwargs);

// The arguments of a static __new__ taken as (*args, **kwargs): the type
// (the first positional argument) and the rest. TypeError
// "Class.__new__(): not enough arguments" without one, as object.__new__.
std::pair<nb::handle, nb::tuple> split_new_arguments(const char *class_name, nb::handle args);

// The arguments after self of an __init__ taken as (*args, **kwargs):
// TypeError "descriptor '__init__' of 'Class' object needs an argument"
// without a self.
nb::tuple init_arguments(const char *class_name, nb::handle args);

// A published signature text "def name(self, frame, units='op')" made from
// `sig` (its display name's last component, its parameters and defaults),
// kept alive for the lifetime of the module.
const char *signature_text(const Signature &sig, const char *returns = nullptr);

namespace detail {
template <class F>
struct arity : arity<decltype(&F::operator())> {};
template <class R, class... A>
struct arity<R (*)(A...)> {
    static constexpr size_t value = sizeof...(A);
};
template <class C, class R, class... A>
struct arity<R (C::*)(A...) const> {
    static constexpr size_t value = sizeof...(A);
};
template <class C, class R, class... A>
struct arity<R (C::*)(A...)> {
    static constexpr size_t value = sizeof...(A);
};

template <class F, size_t... I>
decltype(auto) call_bound(const F &f, Signature::Bound &b, std::index_sequence<I...>) {
    return f(nb::handle(b.values[I])...);
}
}  // namespace detail

// Calls f with the bound values of `args`/`kwargs`: f(Bound &) when it takes
// the bound arguments whole (for *args/**kwargs), else f(handle, ...) with one
// handle per parameter of `sig`.
template <class F>
decltype(auto) invoke_bound(const Signature &sig, const F &f, nb::handle args, nb::handle kwargs) {
    Signature::Bound b = sig.bind(args, kwargs);
    if constexpr (std::is_invocable_v<const F &, Signature::Bound &>) {
        return f(b);
    } else {
        return detail::call_bound(f, b, std::make_index_sequence<detail::arity<F>::value>());
    }
}

// Defines `name` on `cls` as a method whose every argument, self included,
// is matched by `sig` (its first parameter is "self"), so that argument
// errors read as Python words them for a function of that signature:
// "Class.method() missing 1 required positional argument: 'frame'",
// "... takes from 1 to 4 positional arguments but 5 were given", "... got an
// unexpected keyword argument 'x'", "... got multiple values for argument
// 'units'". Without a published signature text in `extra` (nb::sig), pass
// `signature_text(*sig)`. A method reached through the class may be handed
// any object as self: `f` checks it (native_self).
template <class F, class... Extra>
void def_method(nb::handle cls, const char *name, std::shared_ptr<const Signature> sig, F f, const Extra &...extra) {
    def_override(
        cls, name, [sig, f](nb::args args, nb::kwargs kwargs) { return invoke_bound(*sig, f, args, kwargs); },
        extra...);
}

// Defines the read-only property `name` on `cls` with the getter f(self):
// a Python property whose fget takes exactly one argument, `self`, bound
// with the wording above ("Class.name() missing 1 required positional
// argument: 'self'"); `f` checks the type of self itself.
template <class F>
void def_getter(nb::handle cls, const char *name, const char *display, F f, const char *doc) {
    auto sig = std::make_shared<const Signature>(display, std::vector<Param>{required("self")});
    nb::object fget = nb::cpp_function(
        [sig, f](nb::args args, nb::kwargs kwargs) -> nb::object {
            // The property's own call, fget(self): the binder would match
            // the one positional argument to `self` unchanged.
            if (PyTuple_GET_SIZE(args.ptr()) == 1 && PyDict_GET_SIZE(kwargs.ptr()) == 0)
                return nb::object(f(nb::handle(PyTuple_GET_ITEM(args.ptr(), 0))));
            return nb::object(invoke_bound(*sig, f, args, kwargs));
        },
        nb::name(name), nb::sig(signature_text(*sig)));
    nb::object property = nb::module_::import_("builtins").attr("property");
    nb::setattr(cls, name, property(fget, nb::none(), nb::none(), doc));
}

// Defines `name` on `cls` as a method of no arguments, f(self), refusing any
// argument with the wording above (`display` is "Class.method"). Extra
// annotations (a docstring, nb::sig) are passed on.
template <class F, class... Extra>
void def_no_args(nb::handle cls, const char *name, const char *display, F f, const Extra &...extra) {
    def_override(
        cls, name, [display, f](nb::args args, nb::kwargs kwargs) { return f(bind_self_only(display, args, kwargs)); },
        extra...);
}

}  // namespace astrovelkin::support
