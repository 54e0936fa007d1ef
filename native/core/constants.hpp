#pragma once
// Physical constants read by more than one part of the package, each
// declared once here. astrovelkin._platform exports the ones the Python
// side needs: earth_rotation_rate with the frame kernels, the bodies' GM and
// radii and the WGS 84 ellipsoid with the propagation kernels
// (astrovelkin.bodies and astrovelkin.mathtools.ellipsoid read them there).

namespace astrovelkin::core {

// Julian date of the epoch J2000.0, 2000-01-01T12:00:00 TT [days].
inline constexpr double j2000_jd = 2451545.0;

// Speed of light in vacuum [m/s] (exact, SI).
inline constexpr double speed_of_light = 299792458.0;

// Astronomical unit [m] (exact, IAU 2012 B2).
inline constexpr double astronomical_unit = 149597870700.0;

// Rate of the Earth rotation angle, dERA/dt = 2 pi 1.00273781191135448 per
// day of UT1 [rad/s] (IERS Conventions 2010, eq. 5.15). The literal is the
// double nearest the exact product; evaluating that product in double
// rounds one unit in the last place above it.
inline constexpr double earth_rotation_rate = 7.292115146706979e-5;

// WGS 84: equatorial radius [m] and flattening of the ellipsoid (also the
// Earth's reference radius), and the Earth's GM [m^3/s^2] (WGS 84 / IERS).
inline constexpr double wgs84_a = 6378137.0;
inline constexpr double wgs84_f = 1.0 / 298.257223563;
inline constexpr double earth_gm = 3.986004418e14;

// The Sun: GM [m^3/s^2] and nominal radius [m] (IAU 2015 B3).
inline constexpr double sun_gm = 1.32712440018e20;
inline constexpr double sun_radius = 6.957e8;

// The Moon: GM [m^3/s^2] and mean radius [m].
inline constexpr double moon_gm = 4.9028e12;
inline constexpr double moon_radius = 1.7374e6;

}  // namespace astrovelkin::core
