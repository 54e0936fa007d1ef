#include "support/numpy.hpp"

namespace astrovelkin::support {

const NumPy &numpy() {
    // Allocated once and never freed: destroying the handles after the
    // interpreter has shut down would crash.
    static const NumPy *handles = [] {
        nb::module_ np = nb::module_::import_("numpy");
        return new NumPy{np.attr("array"), np.attr("asarray"), np.attr("full"),    np.attr("zeros"),
                         np.attr("empty"), np.attr("hstack"),  np.attr("float64"), np.attr("timedelta64")};
    }();
    return *handles;
}

}  // namespace astrovelkin::support
