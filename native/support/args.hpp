// Argument binding with Python's own wording for argument-count and keyword
// errors, for the functions whose interface promises it (constructors,
// module functions, methods that take no arguments).
#pragma once
#include "support/nb.hpp"

#include <initializer_list>
#include <string>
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
    Signature(std::string display_name, std::vector<Param> params, bool var_args = false,
              bool var_kwargs = false);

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

private:
    [[noreturn]] void fail(const std::string &message) const;
    std::string display_;
    std::vector<Param> params_;
    size_t n_required_;
    bool var_args_, var_kwargs_;
};

// For methods that take no arguments: TypeError
// "Class.method() takes no arguments (1 given)" / "... takes no keyword arguments".
void bind_no_arguments(const char *display_name, nb::handle args, nb::handle kwargs);

// Defines `name` on `cls` as a method of no arguments, f(self), refusing any
// argument with the wording above (`display` is "Class.method"). Extra
// annotations (a docstring, nb::sig) are passed on.
template <class F, class... Extra>
void def_no_args(nb::handle cls, const char *name, const char *display, F f, const Extra &...extra) {
    def_override(
        cls, name,
        [display, f](nb::handle self, nb::args args, nb::kwargs kwargs) {
            bind_no_arguments(display, args, kwargs);
            return f(self);
        },
        extra...);
}

}  // namespace astrovelkin::support
