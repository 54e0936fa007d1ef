// astrovelkin._platform: the native half of the sibling modules. The Python
// modules (utils.representable, state.coe, frames, mathtools.ellipsoid)
// re-export what they need from here.
#include "platform/register.hpp"

namespace nb = nanobind;
using namespace astrovelkin::platform;

NB_MODULE(_platform, m) {
    m.doc() = "Native kernels of the astrovelkin sibling modules";
    register_representable(m);
    register_elements(m);
    register_geodesy(m);
    register_rotations(m);
    register_threads(m);
}
