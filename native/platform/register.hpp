// Registration functions of astrovelkin._platform, one per area.
#pragma once
#include <nanobind/nanobind.h>

namespace astrovelkin::platform {
void register_representable(nanobind::module_ &m);
void register_elements(nanobind::module_ &m);
void register_geodesy(nanobind::module_ &m);
void register_rotations(nanobind::module_ &m);
void register_threads(nanobind::module_ &m);
}  // namespace astrovelkin::platform
