/*
 * Satisfies the module's register_geodesy call with an empty body, adding nothing.
 */
#include "platform/register.hpp"

namespace astrovelkin::platform {
void register_geodesy(nanobind::module_ &) {}
}  // namespace astrovelkin::platform
