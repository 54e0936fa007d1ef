// Numerical propagation of Earth satellites: the force models and an
// embedded Runge-Kutta integrator with dense output.
//
// Integrator: Dormand & Prince 8(5,3) (Hairer, Norsett & Wanner, Solving
// Ordinary Differential Equations I, 2nd ed., sec. II.10): 12 stages per
// step, an error estimate of orders 5 and 3 combined, and a continuous
// extension of order 7 from 3 more stages, evaluated only for steps that hold
// output times. Output times never shorten a step; a segment's end (the last
// output, an impulse) does. A fixed-step mode takes steps of one given size.
//
// Time is elapsed TT [s] from the satellite's initial epoch; the state is
// (r, v) in GCRF [m, m/s]. Everything the forces need from the Earth's
// orientation, the Sun and the Moon is read from a table on a uniform grid of
// nodes (ForceTables), interpolated with 8-point Lagrange polynomials: no
// call leaves this file during integration.
//
// Forces (each optional):
// - the geopotential in fully normalised spherical harmonics (Geopotential),
//   evaluated in ITRF with the normalised Cunningham recursion of V_nm, W_nm
//   (Montenbruck & Gill, Satellite Orbits, sec. 3.2.4, with the
//   normalisation factors folded into the recursion coefficients: the
//   columns follow the forward column recursion of normalised Legendre
//   functions, stable to high degree); a point mass when absent;
// - the Sun and the Moon as point masses with the indirect term;
// - drag on a cannonball in an atmosphere co-rotating with the Earth, with
//   the Harris-Priester density (mean solar activity, 100-1000 km; M&G sec.
//   3.5.2), the bulge apex 30 degrees east of the Sun;
// - solar radiation pressure on a cannonball with a conical Earth shadow
//   (the visible fraction of the solar disc);
// - the Schwarzschild term of the relativistic correction (IERS Conventions
//   2010, eq. 10.12, beta = gamma = 1).
#pragma once

#include "core/constants.hpp"
#include "core/geodesy.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace astrovelkin::core::propagation {

// A gravity field: fully normalised coefficients C[n, m], S[n, m] for
// 0 <= m <= n <= degree, m <= order, packed as index(n, m) = n (n + 1) / 2 + m.
class Geopotential {
public:
    // Throws std::invalid_argument for sizes that do not match the degree,
    // a negative degree, order > degree, gm or radius not finite and > 0.
    Geopotential(double gm, double radius, int degree, int order, std::vector<double> c, std::vector<double> s);

    double gm() const { return gm_; }
    double radius() const { return radius_; }
    int degree() const { return degree_; }
    int order() const { return order_; }
    static std::size_t index(int n, int m) { return static_cast<std::size_t>(n) * (n + 1) / 2 + m; }
    // Size of the V, W workspaces that acceleration() needs.
    std::size_t workspace_size() const { return index(degree_ + 2, 0); }

    // Acceleration [m/s^2] at the body-fixed position r [m] (r != 0), in the
    // same axes; v and w are workspaces of workspace_size() each.
    void acceleration(const double r[3], double a[3], double *v, double *w) const;

private:
    double gm_, radius_;
    int degree_, order_;
    std::vector<double> c_, s_;
    // Recursion coefficients (to degree + 1) and the factors of the
    // acceleration sums (to degree), by index(n, m).
    std::vector<double> column_a_, column_b_, sectoral_;
    std::vector<double> up_, down_, same_;
};

// Node tables on the grid t_k = start + k step [s], k < count, with the
// time origin of the satellites' epoch_offset. Each node holds the rotation
// GCRF -> ITRF split as R3(theta) P (theta the Earth rotation angle,
// unwrapped; P the slowly varying rest, 9 values row-major) and the
// geocentric GCRF positions of the Sun and the Moon [m].
struct ForceTables {
    double start = 0, step = 1;
    std::size_t count = 0;
    std::vector<double> rotation;             // 9 per node
    std::vector<double> angle;                // 1 per node
    std::vector<double> sun;                  // 3 per node
    std::vector<double> moon;                 // 3 per node
    double earth_rate = earth_rotation_rate;  // [rad/s], for the co-rotating atmosphere
};

struct ForceModel {
    double gm = earth_gm;                 // central body [m^3/s^2] (used without a field)
    const Geopotential *field = nullptr;  // null: a point mass of gm
    bool sun = false, moon = false, drag = false, srp = false, relativity = false;
    // The binding sets these from astrovelkin.bodies (Sun.GM, Moon.GM; for
    // the shadow Sun.Re and Earth.Re) and, for heights (drag, re-entry),
    // from the WGS84 ellipsoid of astrovelkin.mathtools, which read these
    // defaults' constants (core/constants.hpp).
    double gm_sun = sun_gm, gm_moon = moon_gm;
    double sun_radius = core::sun_radius, earth_radius = wgs84_a;  // [m]
    Ellipsoid ellipsoid{wgs84_a, wgs84_f};
    double bulge_exponent = 4;  // Harris-Priester cos^n of the half angle to the bulge apex
    const ForceTables *tables = nullptr;
};

struct Impulse {
    double t;      // [s] from the initial epoch
    double dv[3];  // [m/s]
    bool rtn;      // dv in (radial, along-track, normal) of the state at t
};

struct Settings {
    double rtol = 1e-10, atol = 1e-4;
    double fixed_step = 0;    // [s] > 0: fixed steps of that size
    double min_altitude = 0;  // [m] geodetic (WGS 84): below it the satellite has re-entered
    std::size_t max_steps = 100000000;
};

enum Status : std::int32_t { complete = 0, reentered = 1, step_too_small = 2, not_finite = 3, too_many_steps = 4 };

struct Satellite {
    double y0[6];
    double epoch_offset = 0;            // [s] from the tables' time origin to the initial epoch
    double drag_factor = 0;             // Cd A / m [m^2/kg]
    double srp_factor = 0;              // Cr A / m [m^2/kg]
    std::span<const double> times;      // output times [s], ascending
    std::span<const Impulse> impulses;  // ascending times
    std::span<double> out;              // 6 per output time
    std::span<std::uint8_t> filled;     // 1 where out holds the state
    // Set by propagate: how it ended and where (the last state reached).
    Status status = complete;
    double stop_t = 0;
    double stop_y[6] = {};
    std::size_t steps = 0;
};

// Acceleration [m/s^2] of the model at time t [s] from the satellite's epoch.
void acceleration(const ForceModel &model, const Satellite &sat, double t, const double y[6], double a[3],
                  std::vector<double> &work);

// Propagates the satellite from y0 at t = 0 backwards to its first output
// time and forwards to its last, filling the outputs on the way, applying
// each impulse at its time (outputs at an impulse's time hold the state after
// it). Stops a direction at re-entry or a failed step (status, stop_t,
// stop_y); the other direction still runs.
void propagate(const ForceModel &model, const Settings &settings, Satellite &sat);

// Many satellites on the thread pool, one task per satellite.
void propagate_many(const ForceModel &model, const Settings &settings, std::span<Satellite> satellites);

// The Harris-Priester density [kg/m^3] at geodetic height h [m] (0 outside
// 100-1000 km) and cosine cos_psi of the angle to the bulge apex.
double harris_priester_density(double h, double cos_psi, double exponent);

// Visible fraction [0, 1] of the solar disc from r (Earth-centred) with the
// Sun of radius rs at s [m], for a spherical Earth of radius re (conical
// shadow).
double sunlit_fraction(const double r[3], const double s[3], double rs, double re);

}  // namespace astrovelkin::core::propagation
