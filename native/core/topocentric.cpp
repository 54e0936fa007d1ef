#include "core/topocentric.hpp"

#include "core/parallel.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void aer_one(const Station &station, const double r[3], const double v[3], LightTime light, double out[6]) {
    double d[3] = {r[0] - station.r[0], r[1] - station.r[1], r[2] - station.r[2]};
    if (light.on) {
        // Inertial velocity in Earth-fixed axes: v + omega x r, omega along z.
        const double u[3] = {v[0] - light.earth_rate * r[1], v[1] + light.earth_rate * r[0], v[2]};
        double tau = 0.0;
        for (int k = 0; k < 2; ++k) {
            const double x[3] = {d[0] - tau * u[0], d[1] - tau * u[1], d[2] - tau * u[2]};
            tau = std::sqrt(dot(x, x)) / speed_of_light;
        }
        for (int k = 0; k < 3; ++k) d[k] -= tau * u[k];
    }
    const double e = dot(station.east, d), n = dot(station.north, d), up = dot(station.up, d);
    const double ve = dot(station.east, v), vn = dot(station.north, v), vu = dot(station.up, v);
    const double h2 = e * e + n * n;
    const double h = std::sqrt(h2);
    const double rho2 = h2 + up * up;
    const double rho = std::sqrt(rho2);
    double az = std::atan2(e, n);
    if (az < 0) az += 2 * std::numbers::pi;
    // atan2 may round a tiny negative angle up to exactly 2 pi.
    if (az >= 2 * std::numbers::pi) az = 0.0;
    out[0] = az;
    out[1] = std::atan2(up, h);
    out[2] = rho;
    out[3] = h2 > 0 ? (n * ve - e * vn) / h2 : 0.0;
    out[4] = h2 > 0 ? (vu * h2 - up * (e * ve + n * vn)) / (h * rho2) : 0.0;
    out[5] = rho > 0 ? (e * ve + n * vn + up * vu) / rho : 0.0;
}

void aer_from_earth_fixed(std::span<const Station> stations, StridedRows3 r, StridedRows3 v, LightTime light,
                          std::span<double> out) {
    const std::size_t n = r.n, m = stations.size();
    if (v.n != n) throw std::invalid_argument("aer: positions and velocities must have the same number of rows");
    if (out.size() != m * n * 6) throw std::invalid_argument("aer: the output must hold stations x states x 6 values");
    if (m == 0 || n == 0) return;
    for_blocks(n, 40.0 * static_cast<double>(m), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double ri[3] = {r(i, 0), r(i, 1), r(i, 2)};
            const double vi[3] = {v(i, 0), v(i, 1), v(i, 2)};
            for (std::size_t s = 0; s < m; ++s) aer_one(stations[s], ri, vi, light, &out[(s * n + i) * 6]);
        }
    });
}

}  // namespace astrovelkin::core
