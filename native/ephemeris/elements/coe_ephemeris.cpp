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

COEEphemeris build_coe_base(nb::handle epoch, nb::handle frame, double GM, double Re, Series mass) {
    COEEphemeris e;
    e.frame = resolve_frame(frame);
    e.epoch = make_time(epoch);
    e.GM = GM;
    e.Re = Re;
    check_consistent(mass.is_set() && mass.size() == e.size(), "the carried masses do not match the epochs");
    e.mass = std::move(mass);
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
    check_consistent(sma.size() == ecc.size(), "the stored sma and ecc differ in length");
    auto [result, out] = fresh_array(sma.size());  // the loop writes every value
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
    check_consistent(s.size() == n && (s.stride() == 1 || n <= 1), "a stored element series does not match the epochs");
    return {s.data(), (size_t) n};
}

// A new float64 array of n values and its memory, not set yet: every loop
// below writes each value.
std::pair<nb::object, std::span<double>> new_array(Py_ssize_t n) {
    FreshArray fresh = fresh_array(n);
    return {std::move(fresh.array), {fresh.data, (size_t) n}};
}

using PerSma = void (*)(std::span<const double>, double, std::span<double>);
using PerAnomaly = void (*)(std::span<const double>, std::span<const double>, std::span<double>);

nb::object per_sma(const COEEphemeris &e, PerSma loop) {
    // Own references keep the arrays alive while the loop runs without the GIL.
    const Series sma = e.el.sma;
    const Py_ssize_t n = e.size();
    const std::span<const double> in = stored_span(sma, n);
    auto [result, out] = new_array(n);
    const double GM = e.GM;
    nb::gil_scoped_release unlocked;
    loop(in, GM, out);
    return result;
}

nb::object per_anomaly(const COEEphemeris &e, PerAnomaly loop) {
    const Series tra = e.el.tra, ecc = e.el.ecc;
    const Py_ssize_t n = e.size();
    const std::span<const double> t = stored_span(tra, n), c = stored_span(ecc, n);
    auto [result, out] = new_array(n);
    nb::gil_scoped_release unlocked;
    loop(t, c, out);
    return result;
}

}  // namespace

nb::object orbital_periods(const COEEphemeris &e) { return per_sma(e, core::orp_from_sma); }
nb::object mean_motions(const COEEphemeris &e) { return per_sma(e, core::mnm_from_sma); }
nb::object mean_anomalies(const COEEphemeris &e) { return per_anomaly(e, core::mea_from_tra); }
nb::object eccentric_anomalies(const COEEphemeris &e) { return per_anomaly(e, core::eca_from_tra); }

void state_vectors(const COEEphemeris &e, const FreshArray &r, const FreshArray &v) {
    const ElementSeries el = e.el;  // own references, as above
    const Py_ssize_t n = e.size();
    // The seven stored arrays, in the order of ElementSeries::names (the
    // fields of COE_dt), read in place by the loop.
    core::ElementColumns<const double> columns{{}, 1, (size_t) n};
    for (size_t k = 0; k < ElementSeries::names.size(); ++k) columns.cols[k] = stored_span(el[k], n).data();
    const double GM = e.GM;
    {
        nb::gil_scoped_release unlocked;
        core::sv_from_coe(columns, GM, {r.data, (size_t) n * 3}, {v.data, (size_t) n * 3});
    }
}

}  // namespace astrovelkin::ephemeris
