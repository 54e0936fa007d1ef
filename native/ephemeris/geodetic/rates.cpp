#include "geodetic/rates.hpp"

#include "binding/checks.hpp"
#include "interfaces/sibling.hpp"

namespace astrovelkin::ephemeris {

nb::object sample_times(nb::handle epoch) { return epoch.attr("tai_seconds_since")(); }

nb::object estimate_rate(nb::handle t, nb::handle y, Py_ssize_t n) {
    const Sibling &s = sibling();
    if (n <= 1) return s.np_full(n, 0.0, "dtype"_a = s.np_float64);
    // t already counts from the first sample, so it is the spline's abscissa.
    nb::object spline = ns("CubicSpline")(t, y);
    nb::object rate = spline.attr("derivative")(1)(t);
    check_double_array(rate, 1);
    check_rows(rate, "the estimated rate", n, -1);
    return rate;
}

}  // namespace astrovelkin::ephemeris
