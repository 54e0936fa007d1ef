/*
 * Matches the arguments of native functions to declared parameters and writes the texts that
 * publish the same declarations. Signature::bind turns a call's tuple and dict into one owned
 * value per parameter, or raises TypeError; the free functions below it cover calls that take
 * nothing, only self, or self and a remainder. Signature::text renders the parameters, and
 * signature_text and signature_doc store the result through kept, so that the pointers stay
 * usable. Two process-wide stores back this: the kept texts and the signatures recorded by
 * describe, which described_rows converts to Python tuples.
 */
#include "support/args.hpp"

#include <cstring>
#include <deque>

namespace astrovelkin::support {

// Counts the leading parameters without a default: (self, frame, units=None) gives 2, because None
// is a valid object and ends the run. The count serves only the wording of the "takes from ... to
// ..." error in bind.
Signature::Signature(std::string display_name, std::vector<Param> params, Variadic variadic, const char *returns)
    : display_(std::move(display_name)), params_(std::move(params)), n_required_(0), variadic_(variadic),
      returns_(returns) {
    while (n_required_ < params_.size() && !params_[n_required_].default_value.is_valid()) ++n_required_;
}

void Signature::fail(const std::string &message) const { throw nb::type_error((display_ + "() " + message).c_str()); }

// Formats in two steps: `format` takes the name as a Python string object, then the display name
// is put in front. The name never passes through a C string, so one that UTF-8 cannot encode still
// appears in the message.
void Signature::fail_with_name(const char *format, nb::handle name) const {
    nb::object text = nb::steal(PyUnicode_FromFormat(format, name.ptr()));
    if (!text.is_valid()) throw nb::python_error();
    PyErr_Format(PyExc_TypeError, "%s() %U", display_.c_str(), text.ptr());
    throw nb::python_error();
}

static std::string quoted_list(const std::vector<const char *> &names) {
    // 'a'; 'a' and 'b'; 'a', 'b', and 'c' -- as Python lists missing arguments.
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // For three names, i = 1 adds ", " and i = 2 adds ", and "; for exactly two the separator
        // is " and " without a comma.
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        // Appended piecewise: GCC 12 warns wrongly (-Wrestrict) on "'" + std::string(...).
        out.append(1, '\'').append(names[i]).append(1, '\'');
    }
    return out;
}

Signature::Bound Signature::bind(nb::handle args, nb::handle kwargs) const {
    Bound b;
    b.values.resize(params_.size());
    const size_t n_params = params_.size();
    const size_t n_args = args.is_valid() ? (size_t) PyTuple_GET_SIZE(args.ptr()) : 0;

    // Positional values go in before the keywords, so that a keyword for a filled slot is
    // recognised as a duplicate. Surplus ones wait for the count check after the keyword loop, so
    // a bad keyword is reported ahead of too many arguments.
    for (size_t i = 0; i < n_args && i < n_params; ++i)
        b.values[i] = nb::borrow(PyTuple_GET_ITEM(args.ptr(), (Py_ssize_t) i));

    if (kwargs.is_valid() && !kwargs.is_none()) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs.ptr(), &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) fail("keywords must be strings");
            // Compared and shown as text, never encoded: a keyword need not be
            // valid UTF-8 (a lone surrogate).
            size_t j = 0;
            while (j < n_params && PyUnicode_CompareWithASCIIString(key, params_[j].name) != 0) ++j;
            if (j == n_params) {
                if (!variadic_.kwargs) fail_with_name("got an unexpected keyword argument '%U'", key);
                if (!b.extra_kwargs.is_valid()) b.extra_kwargs = nb::dict();
                b.extra_kwargs[key] = nb::borrow(value);
            } else if (b.values[j].is_valid()) {
                fail(std::string("got multiple values for argument '") + params_[j].name + "'");
            } else {
                // PyDict_Next hands out borrowed references; the slot takes its own, so the value
                // stays alive independently of the dict.
                b.values[j] = nb::borrow(value);
            }
        }
    }
    if (!b.extra_kwargs.is_valid()) b.extra_kwargs = nb::dict();

    if (n_args > n_params) {
        // With two required parameters and three values the text reads "takes 2 positional
        // arguments but 3 were given"; with no parameters and one value, "takes 0 positional
        // arguments but 1 was given". Self counts on both sides when it is a declared parameter.
        if (!variadic_.args) {
            std::string takes;
            if (n_required_ < n_params)
                takes = "takes from " + std::to_string(n_required_) + " to " + std::to_string(n_params) +
                        " positional arguments";
            else
                takes = "takes " + std::to_string(n_params) + " positional argument" + (n_params == 1 ? "" : "s");
            fail(takes + " but " + std::to_string(n_args) + (n_args == 1 ? " was" : " were") + " given");
        }
        b.extra_args = nb::steal<nb::tuple>(PyTuple_GetSlice(args.ptr(), (Py_ssize_t) n_params, (Py_ssize_t) n_args));
    } else {
        b.extra_args = nb::tuple();
    }

    // Names are gathered first so that one error lists them all. A default is shared by reference
    // between calls, not copied, so a mutable one would carry changes over, as in Python.
    std::vector<const char *> missing;
    for (size_t i = 0; i < n_params; ++i) {
        if (b.values[i].is_valid()) continue;
        if (params_[i].default_value.is_valid())
            b.values[i] = params_[i].default_value;
        else
            missing.push_back(params_[i].name);
    }
    if (!missing.empty())
        fail("missing " + std::to_string(missing.size()) + " required positional argument" +
             (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing));
    return b;
}

// Keywords are checked first, so a call with both kinds of argument gets the keyword message. Null
// handles count as empty.
void bind_no_arguments(const char *display_name, nb::handle args, nb::handle kwargs) {
    if (kwargs.is_valid() && !kwargs.is_none() && PyDict_GET_SIZE(kwargs.ptr()) > 0)
        throw nb::type_error((std::string(display_name) + "() takes no keyword arguments").c_str());
    const Py_ssize_t n = args.is_valid() ? PyTuple_GET_SIZE(args.ptr()) : 0;
    if (n > 0)
        throw nb::type_error(
            (std::string(display_name) + "() takes no arguments (" + std::to_string(n) + " given)").c_str());
}

// `args` must be a valid tuple. The returned self is a borrowed handle, usable only while that
// tuple lives.
nb::handle bind_self_only(const char *display_name, nb::handle args, nb::handle kwargs) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args.ptr());
    if (n == 0) {
        PyErr_Format(PyExc_TypeError, "unbound method %s() needs an argument", display_name);
        throw nb::python_error();
    }
    nb::tuple rest = nb::steal<nb::tuple>(PyTuple_GetSlice(args.ptr(), 1, n));
    bind_no_arguments(display_name, rest, kwargs);
    return PyTuple_GET_ITEM(args.ptr(), 0);
}

// The type is borrowed from `args`, while the second element is a new tuple that owns its items.
std::pair<nb::handle, nb::tuple> split_new_arguments(const char *class_name, nb::handle args) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args.ptr());
    if (n == 0) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(): not enough arguments", class_name);
        throw nb::python_error();
    }
    return {PyTuple_GET_ITEM(args.ptr(), 0), nb::steal<nb::tuple>(PyTuple_GetSlice(args.ptr(), 1, n))};
}

nb::tuple init_arguments(const char *class_name, nb::handle args) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args.ptr());
    if (n == 0) {
        PyErr_Format(PyExc_TypeError, "descriptor '__init__' of '%s' object needs an argument", class_name);
        throw nb::python_error();
    }
    return nb::steal<nb::tuple>(PyTuple_GetSlice(args.ptr(), 1, n));
}

std::string Signature::text(Style style) const {
    const bool typed = style != Style::plain;
    std::string text = "(";
    auto separate = [&text] {
        // A size above 1 means something already follows the opening parenthesis, so the first
        // entry gets no comma, even when it is *args or **kwargs.
        if (text.size() > 1) text += ", ";
    };
    for (const Param &p : params_) {
        separate();
        text += p.name;
        if (typed && p.annotation) text.append(": ").append(p.annotation);
        if (!p.default_value.is_valid()) continue;
        text += typed && p.annotation ? " = " : "=";
        // Without a default text the repr is written in all styles, stub included: a default of 3
        // on an int parameter gives "n: int = 3". Taking the repr runs Python code, so the caller
        // must hold the GIL.
        if (!p.default_text)
            text += nb::cast<std::string>(nb::repr(p.default_value));
        else
            text += style == Style::stub ? "..." : p.default_text;
    }
    if (variadic_.args) {
        separate();
        text += "*args";
    }
    if (variadic_.kwargs) {
        separate();
        text += "**kwargs";
        if (typed && variadic_.kwargs_annotation) text.append(": ").append(variadic_.kwargs_annotation);
    }
    text += ")";
    if (typed && returns_) text.append(" -> ").append(returns_);
    return text;
}

std::shared_ptr<const Signature> self_only(std::string display, const char *returns) {
    return std::make_shared<const Signature>(std::move(display), std::vector<Param>{required("self")}, Variadic{},
                                             returns);
}

const char *kept(std::string text) {
    // Never freed: the modules' functions refer to these texts for good.
    static std::deque<std::string> *texts = new std::deque<std::string>();
    // Appending to a deque leaves existing elements in place. A vector could move its strings when
    // it grows, which would invalidate pointers into short ones stored inline.
    return texts->emplace_back(std::move(text)).c_str();
}

const char *signature_text(const Signature &sig, Signature::Style style) {
    const std::string &display = sig.name();
    // "Class.method" yields "def method(...)"; a name without a dot is used whole.
    const size_t dot = display.rfind('.');
    return kept("def " + (dot == std::string::npos ? display : display.substr(dot + 1)) + sig.text(style));
}

const char *signature_doc(const Signature &sig, const char *text) {
    return kept(sig.name() + sig.text(Signature::Style::annotated) + "\n\n" + text);
}

namespace {
struct Described {
    std::shared_ptr<const Signature> signature;
    Signature::Style style;
};
// The list is never destroyed, since its signatures hold Python objects as defaults and releasing
// those at process exit could come after the interpreter has shut down.
std::vector<Described> &described() {
    static std::vector<Described> *rows = new std::vector<Described>();
    return *rows;
}
nb::object text_or_none(const char *text) { return text ? nb::object(nb::str(text)) : nb::none(); }
}  // namespace

void describe(std::shared_ptr<const Signature> sig, Signature::Style style) {
    described().push_back({std::move(sig), style});
}

nb::list described_rows() {
    nb::list rows;
    for (const Described &d : described()) {
        const Signature &sig = *d.signature;
        nb::list params;
        for (const Param &p : sig.params()) {
            // The flag is passed separately because a default of None would otherwise look the
            // same as no default.
            const bool has_default = p.default_value.is_valid();
            params.append(nb::make_tuple(p.name, text_or_none(p.annotation), has_default,
                                         has_default ? p.default_value : nb::none()));
        }
        nb::object kwargs =
            sig.var_kwargs() ? nb::object(nb::str(sig.kwargs_annotation() ? sig.kwargs_annotation() : "")) : nb::none();
        rows.append(nb::make_tuple(sig.name(), nb::tuple(params), sig.var_args(), kwargs, text_or_none(sig.returns()),
                                   d.style != Signature::Style::plain));
    }
    return rows;
}

}  // namespace astrovelkin::support
