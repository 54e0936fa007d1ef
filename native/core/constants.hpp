#pragma once
// Physical constants read by more than one part of the package, each
// declared once here. astrovelkin._platform exports the ones the Python
// side needs (earth_rotation_rate, bound with the frame kernels).

namespace astrovelkin::core {

// Speed of light in vacuum [m/s] (exact, SI).
inline constexpr double speed_of_light = 299792458.0;

// Astronomical unit [m] (exact, IAU 2012 B2).
inline constexpr double astronomical_unit = 149597870700.0;

// Rate of the Earth rotation angle, dERA/dt = 2 pi 1.00273781191135448 per
// day of UT1 [rad/s] (IERS Conventions 2010, eq. 5.15). The literal is the
// double nearest the exact product; evaluating that product in double
// rounds one unit in the last place above it.
inline constexpr double earth_rotation_rate = 7.292115146706979e-5;

}  // namespace astrovelkin::core
