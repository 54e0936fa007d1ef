// StateVectorEphemeris conversions: to another frame, to orbital elements and
// to geodetic states. Each works on the whole series in one call of the
// outside conversion (frame, element conversion, ellipsoid). Arrays made
// here, or made by the frame for this call alone, are kept as they are;
// anything else is copied and checked once by the target constructor.
#include "elements/coe_ephemeris.hpp"
#include "framework/outside.hpp"
#include "framework/register_class.hpp"
#include "geodetic/geostate_ephemeris.hpp"
#include "statevector/statevector_ephemeris.hpp"
#include "support/args.hpp"
#include "support/checks.hpp"
#include "support/reentry.hpp"

#include "core/elements.hpp"
#include "core/geodesy.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace astrovelkin::ephemeris {

namespace {

using SVE = StateVectorEphemeris;

// A view of stored rows that the outside conversion can read but not write:
// the source must stay bit-for-bit unchanged whatever the conversion does.
// A subclass that replaces r or v hands its own arrays over (see overrides.hpp).
nb::object read_only_view(nb::handle self, const char *name, const Rows3 &rows) {
    if (!is_own_member(self, class_of<SVE>(), name)) return self.attr(name);
    nb::object view = rows.view();
    nb::setattr(view.attr("flags"), "writeable", nb::bool_(false));
    return view;
}

nb::object transform_states(nb::handle self, nb::handle frame) {
    const Reentry reentry;  // the frame operation
    // None is refused like any other non-Frame: the frame operation has no
    // meaning for it.
    SVE &e = self_of<SVE>(self);
    check_arg_type(frame, outside().Frame, "frame");
    if (frame.is(e.frame))
        return new_statevector(e.epoch, read_only_view(self, "r", e.r), read_only_view(self, "v", e.v), e.frame,
                               e.mass.view());
    nb::object result =
        e.frame.attr("transform_to")(frame, e.epoch, read_only_view(self, "r", e.r), read_only_view(self, "v", e.v));
    std::vector<nb::object> rv = unpack_exactly(result, 2);
    result.reset();
    // Arrays that the transformation made for this call alone are kept as
    // they are (their rows and type checked); any other result is checked
    // and copied by the constructor (two dimensions, element type double,
    // N rows, 3 columns).
    if (sole_owned_doubles(rv[0]) && sole_owned_doubles(rv[1])) {
        const Py_ssize_t n = e.size();
        return adopt_statevector(e.epoch, std::move(rv[0]), std::move(rv[1]), frame, carried_masses(e, n));
    }
    return new_statevector(e.epoch, rv[0], rv[1], frame, e.mass.view());
}

// The transformation with what the ephemeris kept from its file (its
// covariance rotated to `frame`).
nb::object transform_to(nb::handle self, nb::handle frame) {
    return carry_file_data(self, transform_states(self, frame));
}

// Keyword arguments for a target constructor: `first` (in order), then one
// column of `records` per field of the structured type `dtype_name` (looked
// up in the module namespace). A field that repeats a key of `first` is a
// keyword given twice.
nb::dict record_kwargs(const char *target, nb::dict first, const char *dtype_name, nb::handle records) {
    nb::object names = module_attr(dtype_name).attr("names");
    for (nb::handle name : names) {
        if (first.contains(name)) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", target, name.ptr());
            throw nb::python_error();
        }
        first[name] = records[name];
    }
    return first;
}

// The value of a plain number (a float, NumPy's float64 included, or an int
// that a float64 holds), converted as the COEEphemeris constructor does; none
// for anything else (an int too large for a float64 included: the general
// road then raises the constructor's OverflowError).
std::optional<double> plain_number(nb::handle x) {
    if (PyFloat_Check(x.ptr())) return PyFloat_AS_DOUBLE(x.ptr());
    if (!PyLong_CheckExact(x.ptr())) return std::nullopt;
    const double value = PyLong_AsDouble(x.ptr());
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return value;
}

// to_coe in the ephemeris' own frame with the native conversion: the
// elements computed from the stored rows in place into seven fresh arrays,
// which the result keeps without a copy. None where the general road must
// be taken (a replaced member or conversion, another frame, a GM that the
// conversion would refuse, a GM or Re that is not a plain number).
nb::object to_coe_in_place(nb::handle self, const SVE &e, nb::handle GM, nb::handle Re, nb::handle frame) {
    const std::optional<double> gm_value = plain_number(GM), re_value = plain_number(Re);
    if (!frame.is(e.frame) || !gm_value || !re_value || !module_attr_is_own("coe_from_sv") ||
        !are_own_members(self, class_of<SVE>(), {"transform_to", "r", "v"}))
        return nb::object();
    const double gm = *gm_value, re = *re_value;
    if (!(gm > 0 && std::isfinite(gm))) return nb::object();
    const Py_ssize_t n = e.size();
    const Rows3 r = e.r, v = e.v;  // own references while the loop runs
    check_consistent(r.rows() == n && v.rows() == n && r.cols() == 3 && v.cols() == 3,
                     "the stored r and v do not have shape (N, 3) for the N epochs");
    std::array<nb::object, 7> arrays;
    core::ElementColumns<double> columns{{}, 1, (size_t) n};
    std::vector<FreshArray> fresh = fresh_columns(arrays.size(), n);  // the loop writes every value
    for (size_t k = 0; k < arrays.size(); ++k) {
        columns.cols[k] = fresh[k].data;
        arrays[k] = std::move(fresh[k].array);
    }
    {
        nb::gil_scoped_release unlocked;  // raw doubles and the Python-free loop
        core::coe_from_sv({r.data(), (size_t) n * 3}, {v.data(), (size_t) n * 3}, gm, columns);
    }
    // The masses are carried over, as on the general road.
    COEEphemeris c = build_coe_base(e.epoch, e.frame, gm, re, carried_masses(e, n));
    c.el = adopt_elements(std::move(arrays), n);
    return make_instance(types().COEEphemeris, std::move(c));
}

// States about another body than the Earth (a frame with a `center`, as
// astrovelkin.io's CentredFrame) are refused where the Earth's GM or
// ellipsoid would be applied to them silently.
void refuse_other_centre(nb::handle frame, const char *what) {
    // Only frames: other objects are refused by the argument checks that follow.
    const int is_frame = PyObject_IsInstance(frame.ptr(), outside().Frame.ptr());
    if (is_frame < 0) throw nb::python_error();
    if (is_frame == 1 && PyObject_HasAttrString(frame.ptr(), "center") == 1) {
        const std::string centre = nb::cast<std::string>(nb::str(frame.attr("center")));
        throw nb::value_error(
            ("states about " + centre + " (" + nb::cast<std::string>(nb::str(frame)) + "): " + what).c_str());
    }
}

nb::object to_coe(nb::handle self, nb::handle GM, nb::handle Re, nb::handle frame) {
    const Reentry reentry;  // an overriding transform_to
    const SVE &e = self_of<SVE>(self);
    if (GM.is(outside().Earth_GM))
        refuse_other_centre(frame, "elements need the GM of that body (GM=...), not the Earth's default");
    if (nb::object fast = to_coe_in_place(self, e, GM, Re, frame); fast.is_valid()) return fast;
    nb::object sv = self.attr("transform_to")(frame);
    // The elements are computed with the GM the caller asked for.
    nb::object coe = module_attr("coe_from_sv")(sv.attr("r"), sv.attr("v"), GM);
    nb::dict kwargs;
    kwargs["frame"] = sv.attr("frame");
    kwargs["GM"] = GM;
    kwargs["Re"] = Re;
    // The masses are carried over, as to_geostate does.
    kwargs["mass"] = e.mass.view();
    kwargs = record_kwargs("COEEphemeris", kwargs, "COE_dt", coe);
    return types().COEEphemeris(e.epoch, **kwargs);
}

// to_geostate in the ephemeris' own frame on a plain Ellipsoid: the six
// columns computed from the stored rows in place into fresh arrays that the
// result keeps. None where the general road must be taken.
nb::object to_geostate_in_place(nb::handle self, const SVE &e, nb::handle frame, nb::handle ell) {
    const Outside &o = outside();
    if (!frame.is(e.frame) || Py_TYPE(ell.ptr()) != (PyTypeObject *) o.Ellipsoid.ptr() ||
        !are_own_members(self, class_of<SVE>(), {"transform_to", "r", "v"}))
        return nb::object();
    // The axes by the float conversion, never a failing cast: an instance
    // whose `a` or `f` was replaced by something else takes the general road.
    const double a = PyFloat_AsDouble(nb::object(ell.attr("a")).ptr());
    const double f = a == -1.0 && PyErr_Occurred() ? -1.0 : PyFloat_AsDouble(nb::object(ell.attr("f")).ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return nb::object();
    }
    if (!(std::isfinite(a) && a > 0 && f >= 0 && f < 1)) return nb::object();  // the general road's error
    const Py_ssize_t n = e.size();
    const Rows3 r = e.r, v = e.v;  // own references while the loop runs
    check_consistent(r.rows() == n && v.rows() == n && r.cols() == 3 && v.cols() == 3,
                     "the stored r and v do not have shape (N, 3) for the N epochs");
    GeoStateEphemeris g;
    Series *cols[6] = {&g.lon, &g.lat, &g.alt, &g.lon_dot, &g.lat_dot, &g.alt_dot};
    std::array<double *, 6> columns;
    std::vector<FreshArray> fresh = fresh_columns(7, n);  // the loop writes all but the masses
    for (size_t k = 0; k < 6; ++k) {
        *cols[k] = Series::of(std::move(fresh[k].array));
        columns[k] = fresh[k].data;
    }
    {
        const core::Ellipsoid ellipsoid(a, f);
        nb::gil_scoped_release unlocked;  // raw doubles and the Python-free loop
        core::geodetic_columns_from_state_vectors(ellipsoid, {r.data(), (size_t) n * 3}, {v.data(), (size_t) n * 3},
                                                  columns);
    }
    g.frame = e.frame;
    g.epoch = make_time(e.epoch);
    g.ell = nb::borrow(ell);
    g.mass = carried_masses(e, n, std::move(fresh.back()));
    return make_instance(types().GeoStateEphemeris, std::move(g));
}

nb::object to_geostate(nb::handle self, nb::handle frame, nb::handle ell) {
    const Reentry reentry;  // an overriding transform_to, the ellipsoid
    const SVE &e = self_of<SVE>(self);
    const Outside &o = outside();
    check_arg_type(frame, o.Frame, "frame");
    check_arg_type(ell, o.Ellipsoid, "ell");
    refuse_other_centre(frame, "geodetic coordinates need an Earth-fixed frame about the Earth");
    if (nb::object fast = to_geostate_in_place(self, e, frame, ell); fast.is_valid()) return fast;
    nb::object sv = self.attr("transform_to")(frame);
    nb::object geo = ell.attr("geodetic_state_from_state_vector")(sv.attr("r"), sv.attr("v"));
    nb::dict kwargs;
    kwargs["frame"] = sv.attr("frame");
    kwargs["ell"] = ell;
    kwargs["mass"] = e.mass.view();
    kwargs = record_kwargs("GeoStateEphemeris", kwargs, "GeoState_dt", geo);
    return types().GeoStateEphemeris(sv.attr("epoch"), **kwargs);
}

}  // namespace

void register_conversions(nb::module_ &) {
    const Outside &o = outside();
    nb::handle cls = types().StateVectorEphemeris;
    auto sig = [](const char *name, std::vector<Param> params, const char *returns) {
        params.insert(params.begin(), required("self"));
        return std::make_shared<const Signature>(std::string("StateVectorEphemeris.") + name, std::move(params),
                                                 Variadic{}, returns);
    };
    def_method(cls, "transform_to", sig("transform_to", {required("frame", "Frame")}, "StateVectorEphemeris"),
               &transform_to, nb::scope(cls),
               "The states expressed in `frame`: positions [m] and velocities [m/s] of\n"
               "all epochs transformed in one call of the current frame's transform_to.\n"
               "Epochs and masses are carried over. With the ephemeris' own frame object,\n"
               "an independent copy. Raises TypeError when `frame` is not a Frame (None\n"
               "included); the transformation's own errors pass through, and results of\n"
               "another shape are refused as the constructor refuses them.");
    def_method(cls, "to_coe",
               sig("to_coe",
                   {optional("GM", o.Earth_GM, "float", "Earth.GM"), optional("Re", o.Earth_Re, "float", "Earth.Re"),
                    optional("frame", o.GCRF, "Frame", "GCRF")},
                   "COEEphemeris"),
               &to_coe, nb::scope(cls),
               "Osculating classical orbital elements in `frame` (reached by the\n"
               "ephemeris' transform_to), computed with the gravitational parameter\n"
               "GM [m^3/s^2]; Re [m] is the reference radius of the result. Epochs and\n"
               "masses are carried over. Ranges: inc in [0, pi]; raa, arp in [0, 2 pi);\n"
               "tra in (-pi, pi]. Raises TypeError for a `frame` that is not a Frame and\n"
               "for GM or Re that are not numbers; ValueError for a GM that is not\n"
               "positive and finite.");
    def_method(
        cls, "to_geostate",
        sig("to_geostate", {optional("frame", o.ITRF, "Frame", "ITRF"), optional("ell", o.WGS84, "Ellipsoid", "WGS84")},
            "GeoStateEphemeris"),
        &to_geostate, nb::scope(cls),
        "Geodetic longitude, latitude [rad], altitude [m] and their rates above\n"
        "the ellipsoid `ell`, from the states expressed in `frame` (reached by\n"
        "the ephemeris' transform_to). Masses are carried over. Ranges: lon in\n"
        "[-pi, pi], lat in [-pi/2, pi/2]. Raises TypeError for a `frame` that is\n"
        "not a Frame or an `ell` that is not an Ellipsoid.");
}

}  // namespace astrovelkin::ephemeris
