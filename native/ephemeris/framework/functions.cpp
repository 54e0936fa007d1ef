// The module functions load, save and concatenate: fixed signatures, no
// implementation yet (NotImplementedError after their argument checks).
#include "support/checks.hpp"
#include "framework/ephemeris.hpp"

namespace astrovelkin::ephemeris {

namespace {

// Python functions, so that their annotations are the strings shown and
// argument errors read exactly as Python words them.
const char *kFunctionsSource = R"PY(
def load(path: "Path | str") -> "Ephemeris":
    """Loads an ephemeris from `path` (not implemented yet)."""
    raise NotImplementedError()

def save(ephmeris: "Ephemeris", path: "Path | str") -> "None":
    """Saves `ephmeris` to `path` (not implemented yet)."""
    _check_ephemeris(ephmeris)
    raise NotImplementedError()

def concatenate(cls, *ephemeris: "Ephemeris", **kwargs) -> "Ephemeris":
    """Joins ephemerides of class `cls` into one (not implemented yet)."""
    raise NotImplementedError()

for _f in (load, save, concatenate):
    _f.__module__ = "astrovelkin.state.ephemeris"
)PY";

}  // namespace

void register_functions(nb::module_ &m) {
    nb::dict extra;
    nb::handle eph_type = types().Ephemeris;
    extra["_check_ephemeris"] = nb::cpp_function(
        [eph_type](nb::handle value) { check_arg_type(value, eph_type, "ephmeris"); }, "ephmeris"_a.none());
    nb::dict src = run_private_source(kFunctionsSource, extra);
    for (const char *name : {"load", "save", "concatenate"}) m.attr(name) = src[name];
}

}  // namespace astrovelkin::ephemeris
