// The native checks of the module functions load, save and concatenate
// (astrovelkin/state/_functions.py).
#include "framework/ephemeris.hpp"
#include "support/checks.hpp"

namespace astrovelkin::ephemeris {

nb::dict functions_natives() {
    nb::dict natives;
    nb::handle eph_type = types().Ephemeris;
    natives["_check_ephemeris"] = nb::cpp_function(
        [eph_type](nb::handle value) { check_arg_type(value, eph_type, "ephmeris"); }, "ephmeris"_a.none());
    return natives;
}

}  // namespace astrovelkin::ephemeris
