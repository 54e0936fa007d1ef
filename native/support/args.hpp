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
    nb::object default_value;            // invalid (default-constructed) when required
    const char *annotation = nullptr;    // its type as signatures show it ("Frame | str"), or none
    const char *default_text = nullptr;  // its default as signatures show it ("GCRF"); else the repr
};

inline Param required(const char *name, const char *annotation = nullptr) { return {name, nb::object(), annotation}; }
inline Param optional(const char *name, nb::object value, const char *annotation = nullptr,
                      const char *default_text = nullptr) {
    return {name, std::move(value), annotation, default_text};
}

// The variadic parameters that follow the named ones.
struct Variadic {
    bool args = false;                        // *args
    bool kwargs = false;                      // **kwargs
    const char *kwargs_annotation = nullptr;  // the type of each keyword value, or none
};

// A Python-style signature of positional-or-keyword parameters, optionally
// followed by *args and/or **kwargs, with the types and return type that
// its texts show. It is the one description of a native function's
// interface: the binder matches arguments by it, and the published texts
// (nb::sig, the first line of a class docstring, the stubs) and the
// signatures `inspect` reads (`described_rows`) are made from it.
class Signature {
public:
    Signature(std::string display_name, std::vector<Param> params, Variadic variadic = {},
              const char *returns = nullptr);

    struct Bound {
        std::vector<nb::object> values;  // one per parameter, in order
        nb::tuple extra_args;            // the *args (empty unless var_args)
        nb::dict extra_kwargs;           // the **kwargs (empty unless var_kwargs)
        nb::object &operator[](size_t i) { return values[i]; }
    };

    // Matches `args`/`kwargs` to the parameters; raises TypeError worded as
    // Python words it for a function of this signature.
    Bound bind(nb::handle args, nb::handle kwargs) const;

    // How a text of the signature writes the parameters.
    enum class Style {
        plain,      // names and defaults, no return: "(epoch, frame=GCRF, **kwargs)"
        annotated,  // with the types and the return: "(epoch: T, frame: F = GCRF) -> None"
        stub,       // annotated, a default shown by name written "...", as a stub file needs it
    };
    // The parenthesised parameters in `style`, and " -> T" unless plain.
    std::string text(Style style) const;

    const std::string &name() const { return display_; }
    const std::vector<Param> &params() const { return params_; }
    bool var_args() const { return variadic_.args; }
    bool var_kwargs() const { return variadic_.kwargs; }
    const char *kwargs_annotation() const { return variadic_.kwargs_annotation; }
    const char *returns() const { return returns_; }

private:
    [[noreturn]] void fail(const std::string &message) const;
    // TypeError "Name() " + `format` (one %U, filled with the text `name`).
    [[noreturn]] void fail_with_name(const char *format, nb::handle name) const;
    std::string display_;
    std::vector<Param> params_;
    size_t n_required_;
    Variadic variadic_;
    const char *returns_;
};

// A signature of the method `display` ("Class.method") that takes self only.
std::shared_ptr<const Signature> self_only(std::string display, const char *returns = nullptr);

// A text kept for the life of the process (the binding library keeps the
// pointers it is given for names, signatures and docstrings).
const char *kept(std::string text);

// A published signature text "def method(self, frame: Frame = GCRF) -> T"
// made from `sig` (its display name's last component), kept for good.
const char *signature_text(const Signature &sig, Signature::Style style = Signature::Style::annotated);

// A docstring that opens with the qualified signature line
// ("Class.method(self) -> str"), a blank line, then `text`; kept for good.
const char *signature_doc(const Signature &sig, const char *text);

// Records `sig` as the interface of the member (or, for a display name
// without a dot, the class) it names, for `described_rows`. `style` is how
// a class shows its parameters (plain: no types); methods show their types.
void describe(std::shared_ptr<const Signature> sig, Signature::Style style = Signature::Style::annotated);

// The recorded interfaces, in the order of registration, one tuple per
// member: (display name, ((name, annotation or None, has_default, default),
// ...), *args?, **kwargs annotation or None when there are no **kwargs (""
// when they have no type), return annotation or None, annotated?).
nb::list described_rows();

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
// 'units'". The published signature (nb::sig) is made from `sig` and `sig`
// is recorded (describe); `extra` adds the docstring and the scope. A
// method reached through the class may be handed any object as self: `f`
// checks it (native_self).
template <class F, class... Extra>
void def_method(nb::handle cls, const char *name, std::shared_ptr<const Signature> sig, F f, const Extra &...extra) {
    describe(sig);
    const char *text = signature_text(*sig);
    def_override(
        cls, name, [sig, f](nb::args args, nb::kwargs kwargs) { return invoke_bound(*sig, f, args, kwargs); },
        nb::sig(text), extra...);
}

// Defines the read-only property `name` on `cls` with the getter f(self) of
// the signature `sig` (self_only: its display name and the type it
// returns): a Python property whose fget takes exactly one argument,
// `self`, bound with the wording above ("Class.name() missing 1 required
// positional argument: 'self'"); `f` checks the type of self itself. The
// getter is a method, with the published signature and the docstring, so
// that the stubs show a typed property.
template <class F>
void def_getter(nb::handle cls, const char *name, std::shared_ptr<const Signature> sig, F f, const char *doc) {
    nb::object fget = nb::cpp_function(
        [sig, f](nb::args args, nb::kwargs kwargs) -> nb::object {
            // The property's own call, fget(self): the binder would match
            // the one positional argument to `self` unchanged.
            if (PyTuple_GET_SIZE(args.ptr()) == 1 && PyDict_GET_SIZE(kwargs.ptr()) == 0)
                return nb::object(f(nb::handle(PyTuple_GET_ITEM(args.ptr(), 0))));
            return nb::object(invoke_bound(*sig, f, args, kwargs));
        },
        nb::is_method(), nb::name(name), nb::sig(signature_text(*sig)), doc);
    nb::object property = nb::module_::import_("builtins").attr("property");
    nb::setattr(cls, name, property(fget, nb::none(), nb::none(), doc));
}

// Defines `name` on `cls` as a method of no arguments, f(self), refusing any
// argument with the wording above; `sig` (self_only) names it and gives the
// type it returns, and is published and recorded as def_method does.
// Extra annotations (a docstring, the scope) are passed on.
template <class F, class... Extra>
void def_no_args(nb::handle cls, const char *name, std::shared_ptr<const Signature> sig, F f, const Extra &...extra) {
    describe(sig);
    const char *text = signature_text(*sig);
    def_override(
        cls, name,
        [sig, f](nb::args args, nb::kwargs kwargs) { return f(bind_self_only(sig->name().c_str(), args, kwargs)); },
        nb::sig(text), extra...);
}

}  // namespace astrovelkin::support
