/*
 * Satisfies the module's register_elements call with an empty body, adding nothing.
 */
#include "platform/register.hpp"

namespace astrovelkin::platform {
void register_elements(nanobind::module_ &) {}
}  // namespace astrovelkin::platform
