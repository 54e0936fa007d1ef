// GeoStateEphemeris: the class on the shared registration template, its
// construction, the coordinate and rate properties, item access, export and
// conversion to state vectors. The rate estimate is in rates.cpp.
#include "framework/buffer.hpp"
#include "framework/outside.hpp"
#include "framework/records.hpp"
#include "framework/register_class.hpp"
#include "geodetic/geostate_ephemeris.hpp"
#include "statevector/statevector_ephemeris.hpp"
#include "support/checks.hpp"
#include "support/fields.hpp"
#include "support/reentry.hpp"

#include "core/geodesy.hpp"

#include <array>
#include <cmath>

#include <memory>
#include <string_view>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

using GSE = GeoStateEphemeris;

GSE &as_gse(nb::handle self) { return self_of<GSE>(self); }

// The six series in the order of kGeodeticFields (support/fields.hpp, the
// order of GeoState_dt): the public property, the typed buffer attribute,
// the storage.
struct Field {
    const char *name, *buffer_name;
    Series GSE::*member;
    const char *doc;
};
constexpr Field kFields[] = {
    {"lon", "_lon", &GSE::lon, "GeoStateEphemeris.lon: ndarray[double]\n\nGeodetic longitude(s) [radians]."},
    {"lat", "_lat", &GSE::lat, "GeoStateEphemeris.lat: ndarray[double]\n\nGeodetic latitude(s) [radians]."},
    {"alt", "_alt", &GSE::alt, "GeoStateEphemeris.alt: ndarray[double]\n\nAltitude(s) above ellipsoid [meters]."},
    {"lon_dot", "_lon_dot", &GSE::lon_dot,
     "GeoStateEphemeris.lon_dot: ndarray[double]\n\nTime derivative(s) of longitude [radians/second]."},
    {"lat_dot", "_lat_dot", &GSE::lat_dot,
     "GeoStateEphemeris.lat_dot: ndarray[double]\n\nTime derivative(s) of latitude [radians/second]."},
    {"alt_dot", "_alt_dot", &GSE::alt_dot,
     "GeoStateEphemeris.alt_dot: ndarray[double]\n\nTime derivative(s) of altitude [meters/second]."},
};

consteval bool in_field_order() {
    if (std::size(kFields) != kGeodeticFields.size()) return false;
    for (std::size_t k = 0; k < kGeodeticFields.size(); ++k)
        if (std::string_view(kFields[k].name) != kGeodeticFields[k]) return false;
    return true;
}
static_assert(in_field_order(), "kFields must list the geodetic fields in the order of kGeodeticFields");

bool own(nb::handle self, const char *name) { return is_own_member(self, class_of<GSE>(), name); }

// A series as the export reads it: the stored array, or the property of a
// subclass that replaces it (see overrides.hpp).
nb::object column(nb::handle self, const Field &f) {
    return native_or_attr(self, class_of<GSE>(), f.name, [&] { return (as_gse(self).*f.member).view(); });
}
nb::object mass_column(nb::handle self) {
    return native_or_attr(self, class_of<GSE>(), "mass", [&] { return as_gse(self).mass.view(); });
}

// One stored value; every series holds `size` values (an inconsistent
// object is refused rather than read past its end).
double at(const Series &s, Py_ssize_t i) {
    check_consistent(i < s.size(), "a stored geodetic series is shorter than the epochs");
    return s[i];
}

// One value of a column as the export holds it (a double).
nb::object value_at(nb::handle self, const Series &s, const char *name, Py_ssize_t i) {
    if (own(self, name)) return nb::float_(at(s, i));
    return nb::float_(subscript(self.attr(name), nb::int_(i)));
}

// The state at position 0 <= i.
nb::object state_at(nb::handle self, Py_ssize_t i) {
    const Reentry reentry;  // overriding properties, the record type
    GSE &e = as_gse(self);
    const bool native_epoch = time_epochs(e.epoch) != nullptr;  // then epoch_at builds the Time itself
    nb::object epoch = epoch_at(e, i);                          // the Time's IndexError past the end
    // The stored values as the record's constructor would convert them (its
    // field names are those of kFields, in that order: framework/records.cpp).
    static MemberSet stored_series(names_of({"mass"}, kGeodeticFields));
    if (native_epoch && stored_series.all_own(self, class_of<GSE>()) && trusted(Trusted::geostate)) {
        const double mass = mass_at(e, i);
        double values[std::size(kFields)];
        for (size_t k = 0; k < std::size(kFields); ++k) values[k] = at(e.*kFields[k].member, i);
        return make_geostate_record(epoch, e.frame, e.ell, mass, values);
    }
    nb::kwargs kw;
    kw["frame"] = e.frame;
    kw["ell"] = e.ell;
    kw["mass"] = own(self, "mass") ? nb::float_(mass_at(e, i)) : nb::float_(subscript(self.attr("mass"), nb::int_(i)));
    for (const Field &f : kFields) kw[f.name] = value_at(self, e.*f.member, f.name, i);
    return outside().GeoState(epoch, **kw);
}

// The position of `ell` among the constructor's arguments.
constexpr size_t kEll = 8;

// A new ephemeris of exactly this class: the epochs, the six series and the
// masses each taken through `pick` (a subscript, or the whole column); all
// three rates are passed, so none is estimated again.
template <class Pick>
nb::object subset_of(nb::handle self, nb::handle epoch, Pick pick) {
    const Reentry reentry;  // overriding properties
    GSE &e = as_gse(self);
    nb::object cols[6];
    for (int k = 0; k < 6; ++k) cols[k] = pick(column(self, kFields[k]));
    nb::object mass = pick(mass_column(self));
    return new_geostate({epoch, cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], e.frame, e.ell, mass});
}

nb::object subset(nb::handle self, nb::handle key) {
    nb::object epoch = subscript(as_gse(self).epoch, key);
    return subset_of(self, epoch, [&](nb::handle col) { return subscript(col, key); });
}

nb::object to_numpy(nb::handle self) {
    const Reentry reentry;  // overriding properties
    nb::object geo = numpy().zeros(as_gse(self).size(), "dtype"_a = module_attr("GeoState_dt"));
    for (const Field &f : kFields) geo[f.name] = column(self, f);
    return geo;
}

// to_sv with the native conversion when nothing it reaches is replaced (the
// ellipsoid is a plain Ellipsoid, the columns and to_numpy are the class'
// own): the stored columns read in place, the fresh r and v kept without a
// copy. None where the general road must be taken.
nb::object to_sv_in_place(nb::handle self, const GSE &e) {
    static const std::vector<const char *> export_members = names_of({"to_numpy"}, kGeodeticFields);
    const Outside &o = outside();
    if (Py_TYPE(e.ell.ptr()) != (PyTypeObject *) o.Ellipsoid.ptr() ||
        !are_own_members(self, class_of<GSE>(), export_members))
        return nb::object();
    const double a = nb::cast<double>(e.ell.attr("a")), f = nb::cast<double>(e.ell.attr("f"));
    if (!(std::isfinite(a) && a > 0 && f >= 0 && f < 1)) return nb::object();  // the general road's error
    const Py_ssize_t n = e.size();
    const Series cols[6] = {e.lon, e.lat, e.alt, e.lon_dot, e.lat_dot, e.alt_dot};  // own references
    std::array<const double *, 6> columns;
    for (int k = 0; k < 6; ++k) {
        if (!cols[k].is_set() || cols[k].size() != n || !(cols[k].stride() == 1 || n <= 1)) return nb::object();
        columns[(size_t) k] = cols[k].data();
    }
    // One allocation; the loop writes every row of r and v.
    FreshStates fresh = fresh_states(n);
    {
        const core::Ellipsoid ellipsoid(a, f);
        nb::gil_scoped_release unlocked;  // raw doubles and the Python-free loop
        core::state_vectors_from_geodetic_columns(ellipsoid, columns, (size_t) n, {fresh.r.data, (size_t) n * 3},
                                                  {fresh.v.data, (size_t) n * 3});
    }
    Series mass = own(self, "mass") ? carried_masses(e, n, std::move(fresh.mass)) : make_mass(mass_column(self), n);
    return adopt_statevector(e.epoch, std::move(fresh.r.array), std::move(fresh.v.array), e.frame, std::move(mass));
}

nb::object to_sv(nb::handle self) {
    const Reentry reentry;  // to_numpy, the ellipsoid
    GSE &e = as_gse(self);
    if (nb::object fast = to_sv_in_place(self, e); fast.is_valid()) return fast;
    nb::object ell = e.ell;
    nb::object geo = self.attr("to_numpy")();
    auto rv = unpack_exactly(ell.attr("state_vector_from_geodetic_state")(geo), 2);
    return new_statevector(e.epoch, rv[0], rv[1], e.frame, mass_column(self));
}

nb::object make(nb::handle cls, Signature::Bound &a) {
    check_ellipsoid(a[kEll]);
    return make_instance(cls, build_geostate({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]}));
}

void check_init(Signature::Bound &a) { check_ellipsoid(a[kEll]); }

nb::object copy(nb::handle self) {
    return subset_of(self, as_gse(self).epoch, [](nb::handle col) { return nb::borrow(col); });
}

}  // namespace

void register_geodetic(nb::module_ &m) {
    const Outside &o = outside();
    nb::object zero = nb::float_(0.0);
    ClassSpec<GSE> desc{
        "GeoStateEphemeris",
        "Geodetic states above a reference ellipsoid: longitude `lon` and latitude\n"
        "`lat` [rad, in [-pi/2, pi/2]], altitude `alt` [m] and their rates `lon_dot`,\n"
        "`lat_dot` [rad/s] and `alt_dot` [m/s] at the N epochs of `epoch`. Each is a\n"
        "real scalar for every epoch or N real numbers in any shape; a rate left\n"
        "out (None) is estimated from its coordinate as the derivative of a\n"
        "not-a-knot cubic spline through the samples, over elapsed TAI seconds\n"
        "(zero for a single epoch; it needs finite coordinates; jumps such\n"
        "as a longitude wrapping at +-pi are not smoothed: pass those rates). `frame`\n"
        "is a Frame or a name that Frame[...] resolves; `ell` an Ellipsoid; `mass`\n"
        "[kg] a real scalar or N values (>= 0, finite; NaN where unknown). All\n"
        "arrays are copied; the properties hand out views of the copies.\n\n"
        "Numbers are plain SI values. Any integer or floating-point input (Python\n"
        "numbers, lists, NumPy arrays of any such dtype, byte order or layout) is\n"
        "converted to float64 once; a quantity with units (astropy, pint) is\n"
        "converted when it converts to the stored unit.\n\n"
        "Raises TypeError for non-real element types (complex, object, text,\n"
        "date-time), quantities of another dimension and an `ell` that is not an\n"
        "Ellipsoid; ValueError for another number of values (NumPy's reshape error),\n"
        "a latitude outside [-pi/2, pi/2] (with a hint when it looks like degrees)\n"
        "and a negative or infinite mass; AssertionError for a mass array of\n"
        "another length; KeyError for an unknown frame name.\n\n"
        "Threads: shared read-only use is safe; writes through the views and the\n"
        "typed buffers (_lon, ...) are the caller's to synchronise with readers.",
        "GeoState",
        "Geodetic Ephemeris",
        std::make_shared<Signature>(
            "GeoStateEphemeris",
            std::vector<Param>{required("epoch", "DatetimeLike"), optional("lon", zero, "float | ArrayLike"),
                               optional("lat", zero, "float | ArrayLike"), optional("alt", zero, "float | ArrayLike"),
                               optional("lon_dot", nb::none(), "float | ArrayLike | None"),
                               optional("lat_dot", nb::none(), "float | ArrayLike | None"),
                               optional("alt_dot", nb::none(), "float | ArrayLike | None"),
                               optional("frame", o.ITRF, "Frame | str", "ITRF"),
                               optional("ell", o.WGS84, "Ellipsoid", "WGS84"),
                               optional("mass", o.nan, "float | ArrayLike", "NAN")},
            Variadic{}, "None"),
        Signature::Style::annotated,
        &make,
        &check_init,
        &copy,
    };
    auto cls = register_class<GSE, &state_at, &subset>(m, desc);
    types().GeoStateEphemeris = cls;

    for (const Field &f : kFields) {
        Series GSE::*member = f.member;
        def_getter(
            cls, f.name, self_only(std::string("GeoStateEphemeris.") + f.name, "NDArray[float64]"),
            [member](nb::handle self) { return (as_gse(self).*member).view(); }, f.doc);
        def_getter(
            cls, f.buffer_name, self_only(std::string("GeoStateEphemeris.") + f.buffer_name),
            [member](nb::handle self) { return double_buffer(as_gse(self).*member); },
            "The stored series as a typed float64 buffer (shares its memory).");
    }
    def_getter(
        cls, "ell", self_only("GeoStateEphemeris.ell", "Ellipsoid"), [](nb::handle self) { return as_gse(self).ell; },
        "The reference ellipsoid of the coordinates.");

    def_no_args(cls, "to_numpy", self_only("GeoStateEphemeris.to_numpy", "ndarray[GeoState_dt]"), &to_numpy,
                "A new structured array of the N states, fields lon, lat [rad], alt [m],\n"
                "lon_dot, lat_dot [rad/s], alt_dot [m/s]; epochs and masses are not part of it.");
    def_no_args(cls, "to_sv", self_only("GeoStateEphemeris.to_sv", "StateVectorEphemeris"), &to_sv,
                "The states as Cartesian positions [m] and velocities [m/s] through the\n"
                "ellipsoid, labelled with this ephemeris' frame (no frame change), with the\n"
                "same Time and masses.");
}

}  // namespace astrovelkin::ephemeris
