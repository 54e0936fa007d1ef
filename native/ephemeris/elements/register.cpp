// COEEphemeris: the class on the shared registration template, its
// construction, the stored and derived element properties, item access,
// structured export and conversion to state vectors. The resolution of the
// constructor's keywords (mean -> true anomaly, ...) is in resolution.cpp.
#include "elements/coe_ephemeris.hpp"
#include "framework/outside.hpp"
#include "framework/records.hpp"
#include "framework/register_class.hpp"
#include "statevector/statevector_ephemeris.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

using COEE = COEEphemeris;

COEE &as_coe(nb::handle self) { return self_of<COEE>(self); }

// Python's float conversion of an argument (TypeError in Python's wording),
// after converting a quantity with units to `unit` (or refusing it).
double to_double(nb::handle given, const char *name, const char *unit) {
    nb::object value = plain_si(given, name, unit);
    const double x = PyFloat_AsDouble(value.ptr());
    if (x == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return x;
}

// True when `self` replaces the member `name` of COEEphemeris (see
// overrides.hpp), so that it must be reached by attribute lookup.
bool overrides_member(nb::handle self, const char *name) { return !is_own_member(self, class_of<COEE>(), name); }

// The stored array of element k of `el` (a snapshot of an ephemeris'
// elements, see snapshot()); AttributeError while the elements are unset (a
// subclass whose _resolve_parameters did not fill them).
const nb::object &stored(const ElementSeries &el, size_t k) {
    const Series &s = el[k];
    if (!s.is_set()) raise_uninitialized();
    return s.array();
}

// The seven element arrays as they are now, taken at once (a copy holding
// its own references): _resolve_parameters in another thread swaps in a new
// set while NumPy copies with the GIL released, and a reader that took
// element after element could mix the two sets. Readers of more than one
// element read them from one snapshot.
ElementSeries snapshot(nb::handle self) { return as_coe(self).el; }

// The values of element k as its property gives them: a new copy of the
// array in `el`, or the overriding property of a subclass.
nb::object element(nb::handle self, size_t k, const ElementSeries &el) {
    const Reentry reentry;  // an overriding property
    const char *name = ElementSeries::names[k];
    if (overrides_member(self, name)) return self.attr(name);
    return numpy().array(stored(el, k));
}

constexpr size_t kSma = field_index(ElementSeries::names, "sma"), kTra = field_index(ElementSeries::names, "tra"),
                 kEcc = field_index(ElementSeries::names, "ecc");

// The members that the export reads: to_numpy and the element properties.
const std::vector<const char *> &export_members() {
    static const std::vector<const char *> names = names_of({"to_numpy"}, ElementSeries::names);
    return names;
}

nb::object to_numpy(nb::handle self) {
    const Reentry reentry;  // overriding element properties
    COEE &e = as_coe(self);
    const ElementSeries el = e.el;  // one set, whatever another thread swaps in meanwhile
    nb::object coe = numpy().zeros(e.size(), "dtype"_a = module_attr("COE_dt"));
    for (size_t k = 0; k < ElementSeries::names.size(); ++k) {
        const char *name = ElementSeries::names[k];
        // Field assignment copies, so the stored array itself is handed over
        // when no subclass property stands in between.
        nb::object values = overrides_member(self, name) ? self.attr(name) : nb::object(stored(el, k));
        coe[name] = values;
    }
    return coe;
}

nb::object to_numpy_of(nb::handle self) {
    const Reentry reentry;  // an overriding to_numpy
    return overrides_member(self, "to_numpy") ? self.attr("to_numpy")() : to_numpy(self);
}

// Where each field of COE_dt comes from when item access reads the stored
// arrays directly: the element index per field, in field order. Empty when
// the values must come from to_numpy() instead (a subclass overrides it or
// an element property, or COE_dt has a field that is not a stored element),
// so that a record always holds what to_numpy()[i] holds.
std::vector<size_t> direct_fields(nb::handle self, nb::handle names) {
    for (const char *m : export_members())
        if (overrides_member(self, m)) return {};
    std::vector<size_t> index;
    for (nb::handle name : names) {
        if (!PyUnicode_Check(name.ptr())) {
            PyErr_Format(PyExc_TypeError, "field names of COE_dt must be str, not '%.200s'", type_name_of(name));
            throw nb::python_error();
        }
        // Compared as text without encoding it: a name need not be valid UTF-8
        // (a lone surrogate), and such a name is simply no element's.
        size_t k = 0;
        while (k < ElementSeries::names.size() &&
               PyUnicode_CompareWithASCIIString(name.ptr(), ElementSeries::names[k]) != 0)
            ++k;
        if (k == ElementSeries::names.size()) return {};
        index.push_back(k);
    }
    return index;
}

// COE_dt.names of the module namespace, looked up at each call.
nb::object coe_dt_names() {
    static PyObject *const dtype_name = PyUnicode_InternFromString("COE_dt");
    static PyObject *const names_name = PyUnicode_InternFromString("names");
    if (!dtype_name || !names_name) throw nb::python_error();
    nb::object dtype = nb::steal(PyObject_GetAttr(outside().module.ptr(), dtype_name));
    if (!dtype.is_valid()) throw nb::python_error();
    nb::object names = nb::steal(PyObject_GetAttr(dtype.ptr(), names_name));
    if (!names.is_valid()) throw nb::python_error();
    return names;
}

// One state at position 0 <= i: reads only that position.
nb::object state_at(nb::handle self, Py_ssize_t i) {
    const Reentry reentry;  // overriding members, the record type
    COEE &e = as_coe(self);
    const ElementSeries el = e.el;  // one set (see snapshot)
    nb::object names = coe_dt_names();
    // The stored values as the record's constructor would convert them, when
    // the record keeps them under the very names the module's COE_dt gives
    // (the names of ElementSeries, in that order: framework/records.cpp).
    static MemberSet stored_elements(names_of({"to_numpy", "mass"}, ElementSeries::names));
    if (names.ptr() == coe_field_names().ptr() && stored_elements.all_own(self, class_of<COEE>()) &&
        time_epochs(e.epoch) && trusted(Trusted::coe)) {
        nb::object epoch = epoch_at(e, i);  // the Time's IndexError past the end
        const double mass = mass_at(e, i);
        double values[ElementSeries::names.size()];
        for (size_t k = 0; k < ElementSeries::names.size(); ++k) {
            const Series &series = el[k];
            if (!series.is_set()) raise_uninitialized();
            check_consistent(i < series.size(), "a stored element series is shorter than the epochs");
            values[k] = series[i];
        }
        return make_coe_record(epoch, e.frame, e.GM, e.Re, mass, values);
    }
    const std::vector<size_t> direct = direct_fields(self, names);
    nb::object coe = direct.empty() ? to_numpy_of(self) : nb::object();

    nb::object epoch = epoch_at(e, i);  // the Time's IndexError past the end
    const bool own_mass = !overrides_member(self, "mass");
    nb::dict kwargs;
    kwargs["frame"] = e.frame;
    kwargs["GM"] = nb::float_(e.GM);
    kwargs["Re"] = nb::float_(e.Re);
    // The mass as the property gives it (a subclass may replace it).
    kwargs["mass"] = own_mass ? nb::float_(mass_at(e, i)) : nb::float_(subscript(self.attr("mass"), nb::int_(i)));
    // The elements hold one value per epoch.
    size_t f = 0;
    for (nb::handle name : names) {
        if (direct.empty()) {
            kwargs[name] = subscript(subscript(coe, name), nb::int_(i));
        } else {
            const Series &values = el[direct[f++]];
            if (!values.is_set()) raise_uninitialized();
            check_consistent(i < values.size(), "a stored element series is shorter than the epochs");
            kwargs[name] = nb::float_(values[i]);
        }
    }
    PyObject *r = PyObject_Call(outside().COE.ptr(), nb::make_tuple(epoch).ptr(), kwargs.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// A new COEEphemeris of the element sets selected by `key` (a slice or a
// selection array), or of all of them when `key` is not valid (copy).
// Built through the constructor with the seven elements as keywords, so
// every array is fresh and slr is kept as it is.
nb::object subset(nb::handle self, nb::handle key) {
    const Reentry reentry;  // overriding members, the Time's subscript
    COEE &e = as_coe(self);
    const ElementSeries el = e.el;  // one set (see snapshot)
    nb::object names = module_attr("COE_dt").attr("names");
    const std::vector<size_t> direct = direct_fields(self, names);
    nb::object coe = direct.empty() ? to_numpy_of(self) : nb::object();
    auto part = [&](nb::handle values) { return key.is_valid() ? subscript(values, key) : nb::borrow(values); };

    nb::object epoch = part(e.epoch);
    nb::object mass = part(e.mass.view());
    nb::dict kwargs;
    size_t f = 0;
    for (nb::handle name : names) kwargs[name] = part(direct.empty() ? subscript(coe, name) : stored(el, direct[f++]));
    return new_coe(epoch, e.frame, e.GM, e.Re, mass, kwargs);
}

// A derived series: the C++ loop over the stored elements when the module
// namespace holds its own `function` and the class its own `inputs` (see
// overrides.hpp); else function(inputs..., GM) through the namespace.
nb::object derived(nb::handle self, const char *function, nb::object (*native)(const COEE &),
                   std::initializer_list<const char *> inputs) {
    const Reentry reentry;  // the namespace's function, overriding properties
    COEE &e = as_coe(self);
    if (module_attr_is_own(function) && are_own_members(self, class_of<COEE>(), inputs)) return native(e);
    const ElementSeries el = e.el;  // one set (see snapshot)
    if (*inputs.begin() == std::string("sma")) return module_attr(function)(element(self, kSma, el), nb::float_(e.GM));
    return module_attr(function)(element(self, kTra, el), element(self, kEcc, el));
}

nb::object to_sv(nb::handle self) {
    const Reentry reentry;  // an overriding to_numpy
    COEE &e = as_coe(self);
    if (module_attr_is_own("sv_from_coe") && module_attr_is_own("COE_dt") &&
        are_own_members(self, class_of<COEE>(), export_members())) {
        // Fresh arrays, one allocation: stored without a copy.
        FreshStates fresh = fresh_states(e.size());
        state_vectors(e, fresh.r, fresh.v);
        Series mass = carried_masses(e, e.size(), std::move(fresh.mass));
        return adopt_statevector(e.epoch, std::move(fresh.r.array), std::move(fresh.v.array), e.frame, std::move(mass));
    }
    nb::object rv = module_attr("sv_from_coe")(to_numpy_of(self), nb::float_(e.GM));
    const std::vector<nb::object> rv_items = unpack_exactly(rv, 2);
    return new_statevector(e.epoch, rv_items[0], rv_items[1], e.frame, e.mass.view());
}

const char *kClassDoc =
    "Classical orbital elements at the N epochs of `epoch`, in one reference\n"
    "frame (a Frame, or a name that Frame[...] resolves), about a central body of\n"
    "gravitational parameter GM [m^3/s^2] and reference radius Re [m]. `mass`\n"
    "[kg] is a real scalar for every epoch or an array of N values.\n\n"
    "The elements are given as keywords, each N real numbers (a single value is\n"
    "used for every epoch):\n\n"
    "- semimajor axis: `sma` [m], else `orp` [s] or `mnm` [rad/s] (with GM);\n"
    "- eccentricity: `ecc`, else the perigee or apogee altitude above Re,\n"
    "  `pge` or `apg` [m]; without a semimajor-axis form one of the pairs\n"
    "  ecc+pge, ecc+apg or pge+apg gives both;\n"
    "- true anomaly: `tra`, else `mea` or `eca` [rad] (hyperbolic anomaly for\n"
    "  ecc > 1);\n"
    "- `inc` in [0, pi], `raa`, `arp` [rad] (required) and, optionally, `slr` [m].\n\n"
    "Ellipses have 0 <= ecc < 1 and sma > 0, hyperbolas ecc > 1 and sma < 0,\n"
    "parabolas (ecc == 1) sma = +inf. An eccentricity that rounding puts a few\n"
    "ulp below 0 (a circular orbit given by mnm or orp and pge) is taken as 0.\n"
    "`mass` values are >= 0 and finite (NaN where unknown). All arrays are\n"
    "copied; the element properties return new copies.\n\n"
    "Numbers are plain SI values. Any integer or floating-point input (Python\n"
    "numbers, lists, NumPy arrays of any such dtype, byte order or layout) is\n"
    "converted to float64 once; a quantity with units (astropy, pint) is\n"
    "converted when it converts to the stored unit.\n\n"
    "Raises ValueError for an element of another length than the epochs, a form\n"
    "that cannot be resolved, values outside a kernel's domain, inc outside\n"
    "[0, pi] (with a hint when it looks like degrees), a negative ecc and a\n"
    "negative or infinite mass; AssertionError when sma and ecc disagree on the\n"
    "conic ('sma must be < 0 for a hyperbola (ecc > 1), got ...') or a mass array\n"
    "has another length; TypeError for non-real element types and quantities of\n"
    "another dimension; KeyError for a missing inc, raa or arp, or an unknown\n"
    "frame name.\n\n"
    "Threads: shared read-only use is safe. _resolve_parameters builds a whole\n"
    "new element set and swaps it in at once, and every reader takes the\n"
    "elements it needs together, so a reader in another thread sees the old\n"
    "set or the new one, never a mix. Writes through the mass view are the\n"
    "caller's to synchronise.";

nb::object make(nb::handle cls, Signature::Bound &a) {
    const double GM = to_double(a[2], "GM", "m**3/s**2"), Re = to_double(a[3], "Re", "m");
    COEE e = build_coe_base(a[0], a[1], GM, Re, a[4]);
    if (!class_replaces(cls, class_of<COEE>(), "_resolve_parameters")) {
        e.el = resolve_elements(a.extra_kwargs, e.size(), e.GM, e.Re);
        return make_instance(cls, std::move(e));
    }
    // A subclass' own resolution runs on the allocated instance; if it
    // fails, the instance is dropped and nothing is returned.
    nb::object obj = make_instance(cls, std::move(e));
    PyObject *r = PyObject_Call(obj.attr("_resolve_parameters").ptr(), nb::tuple().ptr(), a.extra_kwargs.ptr());
    if (!r) throw nb::python_error();
    Py_DECREF(r);
    return obj;
}

void check_init(Signature::Bound &a) {
    (void) to_double(a[2], "GM", "m**3/s**2");
    (void) to_double(a[3], "Re", "m");
}

nb::object copy(nb::handle self) { return subset(self, nb::handle()); }

}  // namespace

void register_elements(nb::module_ &m) {
    const Outside &o = outside();
    ClassSpec<COEE> desc{
        "COEEphemeris",
        kClassDoc,
        "COE",
        "COE Ephemeris",
        std::make_shared<Signature>(
            "COEEphemeris",
            std::vector<Param>{required("epoch", "DatetimeLike"), optional("frame", o.GCRF, "Frame | str", "GCRF"),
                               optional("GM", nb::float_(o.GM_default), "float", "Earth.GM"),
                               optional("Re", nb::float_(o.Re_default), "float", "Earth.Re"),
                               optional("mass", o.nan, "float | ArrayLike", "nan")},
            Variadic{.kwargs = true, .kwargs_annotation = "float | ArrayLike"}, "None"),
        Signature::Style::plain,
        &make,
        &check_init,
        &copy,
    };
    auto cls = register_class<COEE, &state_at, &subset>(m, desc);
    types().COEEphemeris = cls;

    auto resolve_signature = std::make_shared<Signature>(
        "COEEphemeris._resolve_parameters", std::vector<Param>{required("self")}, Variadic{.kwargs = true}, "None");
    def_method(
        cls, "_resolve_parameters", resolve_signature,
        [](Signature::Bound &a) {
            COEE &e = as_coe(a[0]);
            // Built aside and swapped in whole: a failure keeps the elements,
            // and a reader in another thread sees the old set or the new one
            // (the swap moves references only; the old set is released after).
            ElementSeries fresh = resolve_elements(a.extra_kwargs, e.size(), e.GM, e.Re);
            std::swap(e.el, fresh);
        },
        nb::scope(cls),
        signature_doc(*resolve_signature,
                      "Rebuilds the seven elements from the keywords (the constructor's element\n"
                      "keywords), with this ephemeris' GM and Re; epochs, frame, masses, GM and\n"
                      "Re stay. All or nothing: on an error the previous elements are kept."));

    // Stored elements: each read returns a new copy of the stored array.
    static const struct {
        const char *name, *doc;
    } element_docs[] = {
        {"ecc", "ecc: ndarray[double]\n\nEccentricity (unitless, >= 0; 1 for a parabola), a new copy per read."},
        {"sma",
         "sma: ndarray[double]\n\nSemimajor axis [m] (> 0 ellipse, < 0 hyperbola, +inf parabola), a new copy per read."},
        {"inc", "inc: ndarray[double]\n\nInclination [rad], in [0, pi], a new copy per read."},
        {"raa",
         "raa: ndarray[double]\n\nRight ascension of the ascending node [rad], a new copy per read: any\n"
         "real value as given (to_coe gives it in [0, 2 pi))."},
        {"arp",
         "arp: ndarray[double]\n\nArgument of periapsis [rad], a new copy per read: any real value as\n"
         "given (to_coe gives it in [0, 2 pi))."},
        {"tra",
         "tra: ndarray[double]\n\nTrue anomaly [rad], a new copy per read: any real value as given\n"
         "(to_coe gives it in (-pi, pi])."},
        {"slr",
         "slr: ndarray[double]\n\nSemilatus rectum [m], sma (1 - ecc^2): > 0, NaN for a parabola stored\n"
         "with sma = +inf; a new copy per read."},
    };
    for (size_t k = 0; k < ElementSeries::names.size(); ++k) {
        const char *name = ElementSeries::names[k], *doc = nullptr;
        for (const auto &d : element_docs)
            if (std::strcmp(d.name, name) == 0) doc = d.doc;
        if (!doc) throw std::logic_error("an element field without its docstring");
        def_getter(
            cls, name, self_only(std::string("COEEphemeris.") + name, "NDArray[float64]"),
            [k](nb::handle self) { return numpy().array(stored(snapshot(self), k)); }, doc);
    }

    // Derived quantities, recomputed on every read.
    def_getter(
        cls, "orp", self_only("COEEphemeris.orp", "NDArray[float64]"),
        [](nb::handle self) { return derived(self, "orp_from_sma", &orbital_periods, {"sma"}); },
        "orp: ndarray[double]\n\nOrbital period [s] from sma and this ephemeris' GM: > 0, +inf for an\n"
        "open orbit (ecc >= 1).");
    def_getter(
        cls, "mnm", self_only("COEEphemeris.mnm", "NDArray[float64]"),
        [](nb::handle self) { return derived(self, "mnm_from_sma", &mean_motions, {"sma"}); },
        "mnm: ndarray[double]\n\nMean motion [rad/s] from sma and this ephemeris' GM: > 0, 0 for a\n"
        "parabola stored with sma = +inf.");
    def_getter(
        cls, "mea", self_only("COEEphemeris.mea", "NDArray[float64]"),
        [](nb::handle self) { return derived(self, "mea_from_tra", &mean_anomalies, {"tra", "ecc"}); },
        "mea: ndarray[double]\n\nMean anomaly [rad] from tra and ecc, in the same turn as tra\n"
        "(in (-pi, pi] when tra is).");
    def_getter(
        cls, "eca", self_only("COEEphemeris.eca", "NDArray[float64]"),
        [](nb::handle self) { return derived(self, "eca_from_tra", &eccentric_anomalies, {"tra", "ecc"}); },
        "eca: ndarray[double]\n\nEccentric anomaly [rad] from tra and ecc (hyperbolic anomaly for ecc\n"
        "> 1), in the same turn as tra (in (-pi, pi] when tra is).");
    def_getter(
        cls, "pge", self_only("COEEphemeris.pge", "NDArray[float64]"),
        [](nb::handle self) { return perigee_altitudes(as_coe(self)); },
        "pge: ndarray[double]\n\nPerigee altitude above Re [m], sma (1 - ecc) - Re: negative below the\n"
        "datum, NaN for a parabola stored with sma = +inf.");
    def_getter(
        cls, "apg", self_only("COEEphemeris.apg", "NDArray[float64]"),
        [](nb::handle self) { return apogee_altitudes(as_coe(self)); },
        "apg: ndarray[double]\n\nApogee altitude above Re [m], sma (1 + ecc) - Re: finite for an\n"
        "ellipse, +inf for an open orbit.");
    def_getter(
        cls, "GM", self_only("COEEphemeris.GM", "float"), [](nb::handle self) { return nb::float_(as_coe(self).GM); },
        "GM: float\n\nGravitational parameter [m^3/s^2], > 0 for meaningful results (Earth's by default; the\n"
        "value given is kept unchecked).");
    def_getter(
        cls, "Re", self_only("COEEphemeris.Re", "float"), [](nb::handle self) { return nb::float_(as_coe(self).Re); },
        "Re: float\n\nReference equatorial radius [m], the datum of pge and apg: > 0 for meaningful\n"
        "altitudes (Earth's by default; the value given is kept unchecked).");

    def_no_args(cls, "to_numpy", self_only("COEEphemeris.to_numpy", "ndarray[COE_dt]"), &to_numpy,
                "The elements as a new structured array of COE_dt records, one per epoch.");
    def_no_args(cls, "to_sv", self_only("COEEphemeris.to_sv", "StateVectorEphemeris"), &to_sv,
                "The states as Cartesian vectors (sv_from_coe with this ephemeris' GM), in\n"
                "the same frame, with the same epochs and masses.");
}

}  // namespace astrovelkin::ephemeris
