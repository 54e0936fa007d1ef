/*
 * Satisfies the module's register_rotations call with an empty body, adding nothing.
 */
#include "platform/register.hpp"

namespace astrovelkin::platform {
void register_rotations(nanobind::module_ &) {}
}  // namespace astrovelkin::platform
