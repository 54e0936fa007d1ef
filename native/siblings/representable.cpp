// Representable: a native type with an instance __dict__, so that native
// types in other extension modules can derive from it. Its text form comes
// from the subclass hooks _get_header() and _get_body(); the formatting of
// values and tables is done by astrovelkin.utils._formatting (pandas), which
// is imported lazily on first use.
#include "siblings/representable.hpp"
#include "support/args.hpp"
#include "support/reentry.hpp"

#include <memory>
#include <vector>

namespace astrovelkin::siblings {
namespace {

nb::handle formatting() {
    // Imported once and kept for the life of the interpreter (a strong
    // reference that is never released: a static nb::object would be
    // destroyed after the interpreter has shut down).
    static PyObject *mod = nullptr;
    if (!mod) mod = nb::module_::import_("astrovelkin.utils._formatting").release().ptr();
    return mod;
}

// The text (or HTML) form from the two hooks; an object whose hooks are not
// implemented (a bare base instance) shows Python's default form instead.
nb::object render(nb::handle self, const char *how) {
    const support::Reentry reentry;  // the hooks may be Python code that renders self again
    if (nb::hasattr(self, "_get_header") && nb::hasattr(self, "_get_body")) {
        try {
            return formatting().attr(how)(self.attr("_get_header")(), self.attr("_get_body")());
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_NotImplementedError)) throw;
        }
    }
    PyObject *r = PyBaseObject_Type.tp_repr(self.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

}  // namespace

void register_representable(nb::module_ &m) {
    nb::class_<Representable>(m, "Representable", nb::dynamic_attr(),
                              "Base of objects shown as a header and a body.\n\n"
                              "Subclasses supply ``_get_header()`` and ``_get_body()``; the body\n"
                              "may hold a line ``{fence}``, shown as a rule as wide as the text.")
        .def(nb::init<>());
    // Through the support layer's binder, for Python's wording of argument
    // errors (these members are inherited by every ephemeris).
    nb::handle cls = m.attr("Representable");
    using support::def_method;
    using support::def_no_args;
    def_no_args(
        cls, "__repr__", support::self_only("Representable.__repr__"),
        [](nb::handle self) { return render(self, "render_text"); }, nb::scope(cls));
    def_no_args(
        cls, "__str__", support::self_only("Representable.__str__"),
        [](nb::handle self) { return render(self, "render_text"); }, nb::scope(cls));
    def_no_args(
        cls, "_repr_html_", support::self_only("Representable._repr_html_"),
        [](nb::handle self) { return render(self, "render_html"); }, nb::scope(cls));
    auto sig = [](const char *name) {
        return std::make_shared<const support::Signature>(
            name, std::vector<support::Param>{support::required("self"), support::required("d")});
    };
    def_method(
        cls, "_create_formatted_form", sig("Representable._create_formatted_form"),
        [](nb::handle, nb::handle d) { return formatting().attr("formatted_form")(d); }, nb::scope(cls),
        "Aligned 'label: value' lines of the mapping `d`.");
    def_method(
        cls, "_create_formatted_frame", sig("Representable._create_formatted_frame"),
        [](nb::handle, nb::handle d) { return formatting().attr("formatted_frame")(d); }, nb::scope(cls),
        "A text table of the columns of the mapping `d` (label -> column); long\n"
        "tables are shown as head and tail rows around an ellipsis row.");
}

}  // namespace astrovelkin::siblings
