// Resolution of the element keywords of COEEphemeris into the seven stored
// arrays: which form wins, the per-epoch conversions, and the checks.
#include "core/domain.hpp"
#include "core/elements.hpp"
#include "core/parallel.hpp"
#include "elements/coe_ephemeris.hpp"
#include "framework/outside.hpp"
#include "support/checks.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace astrovelkin::ephemeris {

namespace {

namespace core = astrovelkin::core;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A fresh float64 array of n values, not set yet: for a loop that writes
// every value (framework/series.hpp: its pages are first touched by the
// threads that fill them, and no serial pass zeroes them first). A loop
// that fails drops the array unread.
Series unset(Py_ssize_t n) { return Series::of(fresh_array(n).array); }

// The data of an array made or copied here (contiguous by construction;
// checked, since the loops step through it without a stride).
double *values(const Series &s) {
    check_consistent(s.stride() == 1 || s.size() <= 1, "a resolved element array is not contiguous");
    return s.data();
}

// The stored SI unit of each element keyword, for quantities with units.
const char *unit_of(const char *name) {
    static const struct {
        const char *name, *unit;
    } units[] = {
        {"sma", "m"},   {"orp", "s"},   {"mnm", "rad/s"}, {"ecc", ""},    {"pge", "m"},   {"apg", "m"},   {"slr", "m"},
        {"tra", "rad"}, {"mea", "rad"}, {"eca", "rad"},   {"inc", "rad"}, {"raa", "rad"}, {"arp", "rad"},
    };
    for (const auto &u : units)
        if (std::strcmp(u.name, name) == 0) return u.unit;
    return "";
}

// Runs f(i) for every epoch i, about cost_ns each, split over the core's
// threads where that pays (core/parallel.hpp: the same results for any
// thread count). The loop bodies touch only the doubles of arrays this
// resolution owns and call the Python-free kernels, so the GIL is released.
// A kernel's exception ends the loop (that of the first failing epoch is
// the one raised) and, once the GIL is held again, reaches Python as
// ValueError.
template <class F>
void each_epoch(Py_ssize_t n, double cost_ns, F &&f) {
    nb::gil_scoped_release unlocked;
    core::for_blocks(static_cast<std::size_t>(n), cost_ns, [&f](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) f(static_cast<Py_ssize_t>(i));
    });
}

// Single-thread cost per epoch of the kernels [ns]: Kepler's equation (the
// block method of core::tra_from_mea_n), the other anomaly and period
// conversions, the plain formulas.
constexpr double kepler_ns = 30, transcendental_ns = 40, formula_ns = 10;

// The keyword inputs of one resolution, read on demand.
class Inputs {
public:
    Inputs(nb::handle kwargs, Py_ssize_t n) : kwargs_(kwargs), n_(n) {}

    bool has(const char *name) const { return find(name) != nullptr; }

    // The value flattened to one dimension, a float64 copy of any real
    // dtype (TypeError for others; quantities with units converted to the
    // element's SI unit), holding one value per epoch: a single value is
    // broadcast to every epoch, another length refused. An input that is
    // only converted (kept = false: orp, mnm, pge, apg, mea, eca) is not
    // copied when it already is a contiguous float64 array.
    Series read(const char *name, bool kept = true) const {
        const NumPy &np = numpy();
        nb::object arr = input_array(nb::handle(find(name)), name, unit_of(name)).attr("reshape")(-1);
        arr = float64_array(arr, 1, name, kept);
        const Py_ssize_t len = nb::cast<Py_ssize_t>(arr.attr("size"));
        if (len != n_) {
            if (len != 1)
                throw nb::value_error(("Element '" + std::string(name) + "' holds " + std::to_string(len) +
                                       " values but the ephemeris has " + std::to_string(n_) +
                                       " epochs: give one value per epoch, or a single value for all")
                                          .c_str());
            arr = np.full(n_, arr[0], "dtype"_a = np.float64);
        }
        return Series::of(arr);
    }

    // KeyError naming the keyword when it is missing; then read as above.
    Series require(const char *name) const {
        if (!has(name)) throw nb::key_error(name);
        return read(name);
    }

private:
    PyObject *find(const char *name) const { return PyDict_GetItemString(kwargs_.ptr(), name); }
    nb::handle kwargs_;
    Py_ssize_t n_;
};

// out[i] = kernel(a[i], b[i], c) for every epoch.
template <class Kernel>
Series convert(Py_ssize_t n, const Series &a, const Series &b, double c, Kernel kernel, double cost_ns = formula_ns) {
    Series out = unset(n);
    double *o = values(out);
    const double *x = values(a), *y = values(b);
    each_epoch(n, cost_ns, [&](Py_ssize_t i) { o[i] = kernel(x[i], y[i], c); });
    return out;
}

// out[i] = kernel(a[i], c) for every epoch.
template <class Kernel>
Series convert(Py_ssize_t n, const Series &a, double c, Kernel kernel, double cost_ns = transcendental_ns) {
    Series out = unset(n);
    double *o = values(out);
    const double *x = values(a);
    each_epoch(n, cost_ns, [&](Py_ssize_t i) { o[i] = kernel(x[i], c); });
    return out;
}

// out[i] = kernel(a[i], b[i]) for every epoch.
template <class Kernel>
Series convert(Py_ssize_t n, const Series &a, const Series &b, Kernel kernel, double cost_ns = formula_ns) {
    Series out = unset(n);
    double *o = values(out);
    const double *x = values(a), *y = values(b);
    each_epoch(n, cost_ns, [&](Py_ssize_t i) { o[i] = kernel(x[i], y[i]); });
    return out;
}

// Semimajor axis from sma, orp or mnm; unset when none is given.
Series semimajor_axis(const Inputs &in, Py_ssize_t n, double GM) {
    if (in.has("sma")) return in.read("sma");
    if (in.has("orp")) return convert(n, in.read("orp", false), GM, core::sma_from_orp);
    if (in.has("mnm")) return convert(n, in.read("mnm", false), GM, core::sma_from_mnm);
    return Series();
}

// Eccentricity from ecc, pge or apg with a known semimajor axis.
Series eccentricity(const Inputs &in, Py_ssize_t n, const Series &sma, double Re) {
    if (in.has("ecc")) return in.read("ecc");
    if (in.has("pge")) return convert(n, sma, in.read("pge", false), Re, core::ecc_from_sma_pge);
    if (in.has("apg")) return convert(n, sma, in.read("apg", false), Re, core::ecc_from_sma_apg);
    throw nb::value_error(
        "ecc value couldn't be resolved from given inputs: expected 'ecc' or 'pge' or 'apg', "
        "but none was given.");
}

// Eccentricity and semimajor axis together, without a semimajor-axis form.
void shape_from_pairs(const Inputs &in, Py_ssize_t n, double Re, Series &ecc, Series &sma) {
    if (in.has("ecc") && in.has("pge")) {
        ecc = in.read("ecc");
        sma = convert(n, ecc, in.read("pge", false), Re, core::sma_from_ecc_pge);
    } else if (in.has("ecc") && in.has("apg")) {
        ecc = in.read("ecc");
        sma = convert(n, ecc, in.read("apg", false), Re, core::sma_from_ecc_apg);
    } else if (in.has("pge") && in.has("apg")) {
        const Series pge = in.read("pge", false), apg = in.read("apg", false);
        ecc = unset(n);
        sma = unset(n);
        double *e = values(ecc), *a = values(sma);
        const double *p = values(pge), *q = values(apg);
        each_epoch(n, formula_ns, [&](Py_ssize_t i) {
            e[i] = core::ecc_from_pge_apg(p[i], q[i], Re);
            a[i] = core::sma_from_pge_apg(p[i], q[i], Re);
        });
    } else {
        throw nb::value_error(
            "ecc and sma value couldn't be resolved from given inputs. Refer to documentation "
            "to understand how they're constructed.");
    }
}

// An ellipse (ecc < 1) needs sma > 0 and a hyperbola (ecc > 1) sma < 0
// (AssertionError otherwise, also under python -O); a parabola, and an
// unknown (NaN) eccentricity, get sma = +inf.
void check_conics(Py_ssize_t n, const Series &ecc, const Series &sma) {
    const double *e = values(ecc);
    double *a = values(sma);
    std::atomic<bool> consistent{true};
    each_epoch(n, formula_ns / 4, [&](Py_ssize_t i) {  // raw doubles only
        if (e[i] < 1) {
            if (!(a[i] > 0)) consistent.store(false, std::memory_order_relaxed);
        } else if (e[i] > 1) {
            if (!(a[i] < 0)) consistent.store(false, std::memory_order_relaxed);
        } else {
            a[i] = inf;
        }
    });
    if (consistent.load()) return;
    // Only on the error path: the first epoch off its conic, for the message.
    Py_ssize_t bad = 0;
    while (bad < n && (e[bad] < 1 ? a[bad] > 0 : e[bad] > 1 ? a[bad] < 0 : true)) ++bad;
    const bool ellipse = e[bad] < 1;
    raise_assertion(std::string("sma must be ") +
                    (ellipse ? "> 0 for an ellipse (ecc < 1)" : "< 0 for a hyperbola (ecc > 1)") + ", got sma = " +
                    number_text(a[bad]) + " with ecc = " + number_text(e[bad]) + " at position " + std::to_string(bad));
}

// Eccentricities: NaN stays (unknown); a value that rounding put at most
// ecc_rounding below 0 becomes 0; a negative one is refused.
void check_eccentricities(Py_ssize_t n, const Series &ecc) {
    double *e = values(ecc);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (e[i] >= 0 || std::isnan(e[i])) continue;
        if (e[i] >= -core::ecc_rounding) {
            e[i] = 0.0;
            continue;
        }
        throw nb::value_error(
            ("ecc must be >= 0, got " + number_text(e[i]) + " at position " + std::to_string(i)).c_str());
    }
}

// check_eccentricities, check_conics and (unless slr is given) the semilatus
// rectum (1 - ecc^2) sma, NaN for a parabola, in one pass over the epochs:
// per epoch the same operations as the three separate loops, in the same
// order, so the stored values are those they give. The pass only tells
// whether every epoch passed; on a refusal the separate checks run again
// over the arrays as the pass left them (an eccentricity rounded to 0 stays
// 0, a parabola's sma +inf; a refused value is never changed), and report
// the first refused epoch: a negative eccentricity before any conic.
template <bool with_slr>
void check_shape(Py_ssize_t n, const Series &ecc, const Series &sma, double *slr) {
    double *e = values(ecc), *a = values(sma);
    std::atomic<bool> eccentricities{true}, conics{true};
    {
        nb::gil_scoped_release unlocked;  // raw doubles of arrays this resolution owns
        core::for_blocks(static_cast<std::size_t>(n), formula_ns / 2, [&](std::size_t begin, std::size_t end) {
            bool ecc_ok = true, conic_ok = true;
            // Chunks of epochs, cache-resident: the pass reads ecc and sma
            // and writes only the semilatus rectum; the rare chunk with an
            // eccentricity to round or a parabola (or NaN) is written back
            // right after it.
            constexpr std::size_t chunk = 512;
            for (std::size_t first = begin; first < end; first += chunk) {
                const std::size_t last = std::min(end, first + chunk);
                bool changed = false;
                for (std::size_t i = first; i < last; ++i) {
                    const double given = e[i];
                    // NaN compares false: kept (unknown).
                    const bool negative = given < 0, rounded = negative && given >= -core::ecc_rounding;
                    ecc_ok &= !negative || rounded;
                    const double x = rounded ? 0.0 : given;
                    const double s = a[i];
                    const bool open = x > 1, closed = x < 1;
                    conic_ok &= closed ? s > 0 : open ? s < 0 : true;
                    changed |= rounded || !(closed || open);
                    const double stored = closed || open ? s : inf;  // a parabola or an unknown conic
                    if constexpr (with_slr) slr[i] = x != 1 ? (1 - x * x) * stored : nan;
                }
                if (!changed) continue;
                for (std::size_t i = first; i < last; ++i) {
                    const double given = e[i];
                    if (given < 0 && given >= -core::ecc_rounding) e[i] = 0.0;
                    if (!(e[i] < 1 || e[i] > 1)) a[i] = inf;
                }
            }
            if (!ecc_ok) eccentricities.store(false, std::memory_order_relaxed);
            if (!conic_ok) conics.store(false, std::memory_order_relaxed);
        });
    }
    if (!eccentricities.load()) check_eccentricities(n, ecc);
    if (!conics.load()) check_conics(n, ecc, sma);
}

// True anomaly from tra, mea or eca (with the eccentricity).
Series true_anomaly(const Inputs &in, Py_ssize_t n, const Series &ecc) {
    if (in.has("tra")) return in.read("tra");
    if (in.has("mea")) {
        // Kepler's equation over blocks of epochs (core::tra_from_mea_n).
        const Series mea = in.read("mea", false);
        Series out = unset(n);
        double *o = values(out);
        const double *m = values(mea), *e = values(ecc);
        nb::gil_scoped_release unlocked;
        core::for_blocks(static_cast<std::size_t>(n), kepler_ns, [&](std::size_t begin, std::size_t end) {
            core::tra_from_mea_n(m + begin, e + begin, o + begin, end - begin);
        });
        return out;
    }
    if (in.has("eca")) return convert(n, in.read("eca", false), ecc, core::tra_from_eca, transcendental_ns);
    throw nb::value_error(
        "tra couldn't be resolved from given inputs: expected 'tra' or 'mea' or 'eca', but "
        "none was given.");
}

}  // namespace

ElementSeries adopt_elements(std::array<nb::object, 7> arrays, Py_ssize_t n) {
    ElementSeries el;
    Series *all[] = {&el.ecc, &el.sma, &el.inc, &el.raa, &el.arp, &el.tra, &el.slr};
    for (size_t k = 0; k < arrays.size(); ++k) {
        check_double_array(arrays[k], 1);
        *all[k] = Series::of(std::move(arrays[k]));
        check_consistent(all[k]->size() == n, "a converted element series does not match the epochs");
    }
    check_conics(n, el.ecc, el.sma);
    return el;
}

ElementSeries resolve_elements(nb::handle kwargs, Py_ssize_t n, double GM, double Re) {
    const Inputs in(kwargs, n);
    ElementSeries el;
    el.sma = semimajor_axis(in, n, GM);
    if (el.sma.is_set())
        el.ecc = eccentricity(in, n, el.sma, Re);
    else
        shape_from_pairs(in, n, Re, el.ecc, el.sma);
    // The checks of ecc and sma, with the semilatus rectum when it is not given.
    if (in.has("slr")) {
        check_shape<false>(n, el.ecc, el.sma, nullptr);
        el.slr = in.read("slr");
    } else {
        Series slr = unset(n);
        check_shape<true>(n, el.ecc, el.sma, values(slr));
        el.slr = std::move(slr);
    }
    el.tra = true_anomaly(in, n, el.ecc);
    el.inc = in.require("inc");
    check_angle_range(values(el.inc), n, "inc", 0.0, std::numbers::pi, "[0, pi]");
    el.raa = in.require("raa");
    el.arp = in.require("arp");
    return el;
}

}  // namespace astrovelkin::ephemeris
