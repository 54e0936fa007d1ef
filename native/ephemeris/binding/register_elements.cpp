/*
 * Registers nothing: the function body is empty and the module is left unchanged.
 */
#include "binding/register.hpp"

namespace astrovelkin::ephemeris {

void register_elements(nb::module_ &) {}

}  // namespace astrovelkin::ephemeris
