#include "elements/elements.hpp"

#include "support/checks.hpp"
#include "core/elements.hpp"
#include "framework/outside.hpp"

namespace astrovelkin::ephemeris {

COEEphemeris build_coe_base(nb::handle epoch, nb::handle frame, double GM, double Re, nb::handle mass) {
    COEEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    e.GM = GM;
    e.Re = Re;
    e.mass = make_mass(mass, e.size());
    return e;
}

nb::object new_coe(nb::handle epoch, nb::handle frame, double GM, double Re, nb::handle mass, nb::handle kwargs) {
    COEEphemeris e = build_coe_base(epoch, frame, GM, Re, mass);
    e.el = resolve_elements(kwargs, e.size(), e.GM, e.Re);
    return make_instance(types().COEEphemeris, std::move(e));
}

namespace {

// A new array of kernel(sma[i], ecc[i], Re) over the stored elements.
nb::object altitudes(const COEEphemeris &e, double (*kernel)(double, double, double)) {
    // Own references: the arrays stay alive while the loop runs without the
    // GIL, even if another thread rebuilds the elements meanwhile.
    const Series sma = e.el.sma, ecc = e.el.ecc;
    if (!sma.is_set() || !ecc.is_set()) raise_uninitialized();
    // The resolution gives every element one value per epoch; checked, as
    // the loop reads both arrays without a bound per element.
    check_consistent(sma.size() == ecc.size());
    const Outside &o = outside();
    nb::object result = o.np_zeros(sma.size(), "dtype"_a = o.np_float64);
    double *out = nb::cast<nb::ndarray<double, nb::ndim<1>, nb::c_contig>>(result).data();
    const Py_ssize_t n = sma.size();
    const double Re = e.Re;
    {
        // Raw doubles and a Python-free kernel: safe without the GIL.
        nb::gil_scoped_release unlocked;
        for (Py_ssize_t i = 0; i < n; ++i) out[i] = kernel(sma[i], ecc[i], Re);
    }
    return result;
}

}  // namespace

nb::object perigee_altitudes(const COEEphemeris &e) { return altitudes(e, core::pge_from_sma_ecc); }
nb::object apogee_altitudes(const COEEphemeris &e) { return altitudes(e, core::apg_from_sma_ecc); }

}  // namespace astrovelkin::ephemeris
