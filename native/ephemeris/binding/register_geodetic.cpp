/*
 * Adds nothing to the module, as its registration function has an empty body.
 */
#include "binding/register.hpp"

namespace astrovelkin::ephemeris {

void register_geodetic(nb::module_ &) {}

}  // namespace astrovelkin::ephemeris
