// The native check that plot() (astrovelkin/state/_plots.py) uses for `self`
// and `units`, so that its messages read as every other argument check's.
#include "framework/ephemeris.hpp"
#include "support/checks.hpp"

namespace astrovelkin::ephemeris {

nb::dict plots_natives() {
    nb::dict natives;
    natives["_check_arg_type"] = nb::cpp_function([](nb::handle value, nb::handle type, const char *name,
                                                     bool exact) { check_arg_type(value, type, name, exact); },
                                                  "value"_a.none(), "type"_a, "name"_a, "exact"_a = false);
    return natives;
}

}  // namespace astrovelkin::ephemeris
