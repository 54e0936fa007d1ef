#include "elements/coe_ephemeris.hpp"

#include "core/elements.hpp"
#include "core/parallel.hpp"
#include "framework/outside.hpp"
#include "support/checks.hpp"

#include <span>
#include <vector>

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
        core::for_blocks(static_cast<size_t>(n), 10, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) out[i] = kernel(sma[(Py_ssize_t) i], ecc[(Py_ssize_t) i], Re);
        });
    }
    return result;
}

}  // namespace

nb::object perigee_altitudes(const COEEphemeris &e) { return altitudes(e, core::pge_from_sma_ecc); }
nb::object apogee_altitudes(const COEEphemeris &e) { return altitudes(e, core::apg_from_sma_ecc); }

namespace {

// The stored values of one element as a contiguous span (the resolution
// stores fresh C-contiguous arrays of one value per epoch).
std::span<const double> stored_span(const Series &s, Py_ssize_t n) {
    if (!s.is_set()) raise_uninitialized();
    check_consistent(s.size() == n && (s.stride() == 1 || n <= 1));
    return {s.data(), (size_t) n};
}

// A new float64 array of `shape` and its memory.
std::pair<nb::object, std::span<double>> new_array(nb::handle shape, size_t size) {
    const Outside &o = outside();
    nb::object array = o.np_zeros(shape, "dtype"_a = o.np_float64);
    double *data = nb::cast<nb::ndarray<double, nb::c_contig>>(array).data();
    return {array, {data, size}};
}

using PerSma = void (*)(std::span<const double>, double, std::span<double>);
using PerAnomaly = void (*)(std::span<const double>, std::span<const double>, std::span<double>);

nb::object per_sma(const COEEphemeris &e, PerSma loop) {
    // Own references keep the arrays alive while the loop runs without the GIL.
    const Series sma = e.el.sma;
    const Py_ssize_t n = e.size();
    const std::span<const double> in = stored_span(sma, n);
    auto [result, out] = new_array(nb::int_(n), (size_t) n);
    const double GM = e.GM;
    nb::gil_scoped_release unlocked;
    loop(in, GM, out);
    return result;
}

nb::object per_anomaly(const COEEphemeris &e, PerAnomaly loop) {
    const Series tra = e.el.tra, ecc = e.el.ecc;
    const Py_ssize_t n = e.size();
    const std::span<const double> t = stored_span(tra, n), c = stored_span(ecc, n);
    auto [result, out] = new_array(nb::int_(n), (size_t) n);
    nb::gil_scoped_release unlocked;
    loop(t, c, out);
    return result;
}

}  // namespace

nb::object orbital_periods(const COEEphemeris &e) { return per_sma(e, core::orp_from_sma); }
nb::object mean_motions(const COEEphemeris &e) { return per_sma(e, core::mnm_from_sma); }
nb::object mean_anomalies(const COEEphemeris &e) { return per_anomaly(e, core::mea_from_tra); }
nb::object eccentric_anomalies(const COEEphemeris &e) { return per_anomaly(e, core::eca_from_tra); }

std::pair<nb::object, nb::object> state_vectors(const COEEphemeris &e) {
    const ElementSeries el = e.el;  // own references, as above
    const Py_ssize_t n = e.size();
    // The seven stored arrays, in the order of ElementSeries::names (the
    // fields of COE_dt), read in place by the loop.
    core::ElementColumns<const double> columns{{}, 1, (size_t) n};
    for (size_t k = 0; k < ElementSeries::names.size(); ++k) columns.cols[k] = stored_span(el[k], n).data();
    nb::object shape = nb::make_tuple(n, 3);
    auto [r, r_out] = new_array(shape, (size_t) n * 3);
    auto [v, v_out] = new_array(shape, (size_t) n * 3);
    const double GM = e.GM;
    {
        nb::gil_scoped_release unlocked;
        core::sv_from_coe(columns, GM, r_out, v_out);
    }
    return {r, v};
}

}  // namespace astrovelkin::ephemeris
