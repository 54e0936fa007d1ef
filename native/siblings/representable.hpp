// Representable: the native base of every object that shows itself as a
// header and a body (the ephemerides). The type lives in astrovelkin._platform;
// extension modules that derive from it include this header so that nanobind
// can find the base by its C++ type.
#pragma once

namespace astrovelkin::siblings {

// No C++ state: instances carry an attribute dictionary (nb::dynamic_attr),
// and the text form is assembled from the _get_header()/_get_body() hooks.
struct Representable {};

}  // namespace astrovelkin::siblings
