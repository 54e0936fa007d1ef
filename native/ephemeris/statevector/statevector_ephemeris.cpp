#include "statevector/statevector_ephemeris.hpp"

#include "support/checks.hpp"
#include "framework/outside.hpp"

namespace astrovelkin::ephemeris {

StateVectorEphemeris build_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame,
                                       nb::handle mass) {
    StateVectorEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    e.r = Rows3::of(copy_double_array(r, 2));
    e.v = Rows3::of(copy_double_array(v, 2));
    const Py_ssize_t n = e.size();
    check_consistent(e.r.rows() == e.v.rows() && e.v.rows() == n);
    check_consistent(e.r.cols() == 3 && e.v.cols() == 3);
    e.mass = make_mass(mass, e.r.rows());
    return e;
}

nb::object new_statevector(nb::handle epoch, nb::handle r, nb::handle v, nb::handle frame, nb::handle mass) {
    return make_instance(types().StateVectorEphemeris, build_statevector(epoch, r, v, frame, mass));
}

nb::object adopt_statevector(nb::handle epoch, nb::object r, nb::object v, nb::handle frame, nb::handle mass) {
    StateVectorEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    check_double_array(r, 2);
    check_double_array(v, 2);
    e.r = Rows3::of(std::move(r));
    e.v = Rows3::of(std::move(v));
    const Py_ssize_t n = e.size();
    check_consistent(e.r.rows() == e.v.rows() && e.v.rows() == n);
    check_consistent(e.r.cols() == 3 && e.v.cols() == 3);
    e.mass = make_mass(mass, e.r.rows());
    return make_instance(types().StateVectorEphemeris, std::move(e));
}

}  // namespace astrovelkin::ephemeris
