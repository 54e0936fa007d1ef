// Pickling of Ephemeris (state tuple, checksums, _unpickle_Ephemeris).
#include "binding/register.hpp"

namespace astrovelkin::ephemeris {

void register_pickling(nb::module_ &, nb::class_<Ephemeris, platform::Representable> &) {}

}  // namespace astrovelkin::ephemeris
