// The Python glue of the module: the members that are plain Python (the
// generator pairwise, the abstract hooks, the pickle restorer, the module
// functions, the text assembly) live in modules under astrovelkin/state/,
// attached once the native classes exist as astrovelkin/state/_members.py
// lists them.
#include "framework/ephemeris.hpp"
#include "framework/register_class.hpp"
#include "support/reentry.hpp"

namespace astrovelkin::ephemeris {

void attach_glue(nb::module_ &m) {
    nb::dict natives;
    for (const nb::dict &part : {base_natives(), pickling_natives(), functions_natives(), plots_natives()})
        for (auto [key, value] : part) natives[key] = value;
    nb::module_::import_("astrovelkin.state._members").attr("attach")(m, natives, described_rows());
}

nb::object text_body(nb::handle self, const char *cls) {
    const Reentry reentry;  // the formatters may be overridden in Python
    // Looked up once and kept for the life of the interpreter.
    static PyObject *body = nb::object(nb::module_::import_("astrovelkin.state._text").attr("body")).release().ptr();
    return nb::handle(body)(self, cls);
}

nb::object carry_file_data(nb::handle self, nb::object result) {
    // Most ephemerides were not read from a file: one dictionary lookup.
    PyObject *dict = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!dict) {
        PyErr_Clear();  // no instance dictionary: nothing to carry
        return result;
    }
    static PyObject *key = PyUnicode_InternFromString("oem");
    PyObject *value = PyDict_GetItemWithError(dict, key);  // borrowed
    Py_DECREF(dict);
    if (!value) {
        if (PyErr_Occurred()) throw nb::python_error();
        return result;
    }
    const Reentry reentry;  // Python code
    static PyObject *carry = nb::object(nb::module_::import_("astrovelkin.io._carried").attr("carry")).release().ptr();
    return nb::handle(carry)(self, result);
}

}  // namespace astrovelkin::ephemeris
