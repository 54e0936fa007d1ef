// COEEphemeris: classical orbital elements, one set per epoch, with the
// gravitational parameter GM and the reference radius Re of the central body.
#pragma once
#include "framework/ephemeris.hpp"
#include "support/fields.hpp"

#include <array>
#include <utility>

namespace astrovelkin::ephemeris {

// The seven stored elements; their order is that of kElementFields
// (support/fields.hpp), the order of the fields of COE_dt. Each array is a
// fresh C-contiguous float64 array of one value per epoch, owned by the
// ephemeris.
struct ElementSeries {
    Series ecc;  // eccentricity
    Series sma;  // semimajor axis [m]: > 0 ellipse, < 0 hyperbola, +inf parabola
    Series inc;  // inclination [rad]
    Series raa;  // right ascension of the ascending node [rad]
    Series arp;  // argument of periapsis [rad]
    Series tra;  // true anomaly [rad]
    Series slr;  // semilatus rectum [m]

    static constexpr const auto &names = kElementFields;

    // The k-th element in the order of `names`.
    const Series &operator[](size_t k) const { return this->*members[k]; }

    bool is_set() const {
        for (size_t k = 0; k < names.size(); ++k)
            if (!(*this)[k].is_set()) return false;
        return true;
    }

    int traverse(visitproc visit, void *arg) const {
        for (size_t k = 0; k < names.size(); ++k)
            if (int e = (*this)[k].traverse(visit, arg)) return e;
        return 0;
    }

private:
    // Each member at the position of its name.
    static constexpr std::array<Series ElementSeries::*, names.size()> members = [] {
        std::array<Series ElementSeries::*, names.size()> m{};
        m[field_index(names, "ecc")] = &ElementSeries::ecc;
        m[field_index(names, "sma")] = &ElementSeries::sma;
        m[field_index(names, "inc")] = &ElementSeries::inc;
        m[field_index(names, "raa")] = &ElementSeries::raa;
        m[field_index(names, "arp")] = &ElementSeries::arp;
        m[field_index(names, "tra")] = &ElementSeries::tra;
        m[field_index(names, "slr")] = &ElementSeries::slr;
        for (auto member : m)
            if (!member) throw "an element field without its series";
        return m;
    }();
};

struct COEEphemeris : Ephemeris {
    ElementSeries el;  // unset until _resolve_parameters has run
    double GM = 0.0;   // gravitational parameter [m^3/s^2]
    double Re = 0.0;   // reference equatorial radius [m], datum of pge and apg

    int traverse(visitproc visit, void *arg) const {
        if (int e = Ephemeris::traverse(visit, arg)) return e;
        return el.traverse(visit, arg);
    }
    void clear() { Ephemeris::clear(); }
};

// -- resolution ------------------------------------------------------------

// The seven elements from the keywords `kwargs` (a dict, not modified) for
// `n` epochs, by the fixed precedence:
//   sma, else orp, else mnm (with GM); then ecc, else pge, else apg (with Re);
//   without a semimajor-axis form: ecc+pge, else ecc+apg, else pge+apg;
//   conic check (ecc < 1 needs sma > 0, ecc > 1 needs sma < 0, otherwise
//   sma = +inf); slr as given, else (1 - ecc^2) sma (NaN for ecc == 1);
//   tra, else mea, else eca (with ecc); inc, raa, arp required (KeyError).
// Each input is copied once with numpy.array, flattened, checked for element
// type double and for length: one value is broadcast to every epoch, any
// other length than n is refused (ValueError naming the keyword). The
// conversions run as native loops over the epochs without the GIL.
// Nothing is returned on error, so a caller that assigns the result keeps
// its previous elements when resolution fails.
ElementSeries resolve_elements(nb::handle kwargs, Py_ssize_t n, double GM, double Re);
// The seven elements from fresh C-contiguous float64 arrays of n values that
// the caller computed for this ephemeris alone (in the order of
// ElementSeries::names): stored as they are, with the conic rule of the
// resolution (sma = +inf where ecc is 1 or NaN; AssertionError where the
// sign of sma does not fit ecc).
ElementSeries adopt_elements(std::array<nb::object, 7> arrays, Py_ssize_t n);

// -- construction -----------------------------------------------------------

// The base fields and constants of a new ephemeris: frame resolved, Time
// built, GM and Re stored, masses expanded or copied and checked. The
// elements are left unset for the resolution.
COEEphemeris build_coe_base(nb::handle epoch, nb::handle frame, double GM, double Re, nb::handle mass);
// As above with masses made for the new ephemeris alone (a conversion's
// carried masses, see carried_masses), stored as they are.
COEEphemeris build_coe_base(nb::handle epoch, nb::handle frame, double GM, double Re, Series mass);

// A new instance of exactly COEEphemeris, built through the constructor
// steps with the element keywords `kwargs`: what slices, selections and
// copies return.
nb::object new_coe(nb::handle epoch, nb::handle frame, double GM, double Re, nb::handle mass, nb::handle kwargs);

// -- derived quantities -----------------------------------------------------

// Perigee (apogee) altitudes above Re, one per epoch, as a new array.
nb::object perigee_altitudes(const COEEphemeris &e);
nb::object apogee_altitudes(const COEEphemeris &e);

// The conversions of astrovelkin.state.coe over the stored elements, by the
// C++ loops of native/core directly (the same loops the Python functions
// run): orp_from_sma / mnm_from_sma with GM, mea_from_tra / eca_from_tra,
// and sv_from_coe written into r and v, (N, 3) arrays not set yet.
nb::object orbital_periods(const COEEphemeris &e);
nb::object mean_motions(const COEEphemeris &e);
nb::object mean_anomalies(const COEEphemeris &e);
nb::object eccentric_anomalies(const COEEphemeris &e);
void state_vectors(const COEEphemeris &e, const FreshArray &r, const FreshArray &v);

}  // namespace astrovelkin::ephemeris
