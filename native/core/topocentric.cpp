/*
 * Computes azimuth, elevation, range and their rates for Earth-fixed states seen from ground
 * stations. Each state goes through local_view, which projects the line of sight and velocity onto
 * the station's axes. Then atan2_n yields the two angles, and finish derives the range and rates.
 * The scalar and bulk paths share these steps and differ only in how many angles enter atan2_n per
 * call.
 */
#include "core/topocentric.hpp"

#include "core/constants.hpp"
#include "core/parallel.hpp"
#include "core/vector_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

std::vector<Station> stations_from_rows(std::span<const double> rows) {
    std::vector<Station> sites(rows.size() / 12);
    for (std::size_t s = 0; s < sites.size(); ++s) {
        const double *row = rows.data() + 12 * s;
        std::copy(row, row + 3, sites[s].r);
        std::copy(row + 3, row + 6, sites[s].east);
        std::copy(row + 6, row + 9, sites[s].north);
        std::copy(row + 9, row + 12, sites[s].up);
    }
    return sites;
}

LocalView local_view(const Station &station, const double r[3], const double v[3], LightTime light) {
    double d[3] = {r[0] - station.r[0], r[1] - station.r[1], r[2] - station.r[2]};
    if (light.on) {
        // Inertial velocity in Earth-fixed axes: v + omega x r, omega along z.
        const double u[3] = {v[0] - light.earth_rate * r[1], v[1] + light.earth_rate * r[0], v[2]};
        // Starting from zero, the first pass gives the geometric range over c and the second
        // refines it at the shifted position. A range of 3000 km gives about 0.01 s, in which a
        // satellite at 7.5 km/s moves 75 m.
        double tau = 0.0;
        for (int k = 0; k < 2; ++k) {
            const double x[3] = {d[0] - tau * u[0], d[1] - tau * u[1], d[2] - tau * u[2]};
            tau = std::sqrt(dot(x, x)) / speed_of_light;
        }
        // The shift is applied once, after the loop; each pass above starts from the unshifted d,
        // so the shifts do not add up.
        for (int k = 0; k < 3; ++k) d[k] -= tau * u[k];
    }
    // The rates use v, not the inertial u, because the station is at rest in the rotating frame.
    return {dot(station.east, d), dot(station.north, d), dot(station.up, d),
            dot(station.east, v), dot(station.north, v), dot(station.up, v)};
}

double elevation_rate(const LocalView &l) {
    const double h2 = l.e * l.e + l.n * l.n;
    const double h = std::sqrt(h2);
    const double rho2 = h2 + l.u * l.u;
    // This is (h vu - u h') / rho2 with h' = (e ve + n vn) / h, multiplied through by h. For e =
    // 3, n = 4, u = 0, vu = 10 it gives 250 / 125 = 2.
    return h2 > 0 ? (l.vu * h2 - l.u * (l.e * l.ve + l.n * l.vn)) / (h * rho2) : 0.0;
}

namespace {

double horizontal(const LocalView &l) { return std::sqrt(l.e * l.e + l.n * l.n); }

// Fills out from the local vectors and the two angles atan2(e, n), atan2(u, h).
void finish(const LocalView &l, double az, double el, double out[6]) {
    const double h2 = l.e * l.e + l.n * l.n;
    const double rho2 = h2 + l.u * l.u;
    const double rho = std::sqrt(rho2);
    if (az < 0) az += 2 * std::numbers::pi;
    // A tiny negative angle plus 2 pi may round up to exactly 2 pi.
    if (az >= 2 * std::numbers::pi) az = 0.0;
    // Here a due west direction, -pi/2 from atan2, has become 3 pi/2.
    out[0] = az;
    out[1] = el;
    out[2] = rho;
    out[3] = h2 > 0 ? (l.n * l.ve - l.e * l.vn) / h2 : 0.0;
    out[4] = elevation_rate(l);
    out[5] = rho > 0 ? (l.e * l.ve + l.n * l.vn + l.u * l.vu) / rho : 0.0;
}

}  // namespace

void aer_one(const Station &station, const double r[3], const double v[3], LightTime light, double out[6]) {
    const LocalView l = local_view(station, r, v, light);
    // The angles by the same vectorised atan2 as the bulk loop, so that both
    // give the same bits.
    const double y[2] = {l.e, l.u}, x[2] = {l.n, horizontal(l)};
    double angles[2];
    atan2_n(y, x, angles, 2);
    finish(l, angles[0], angles[1], out);
}

void aer_from_earth_fixed(std::span<const Station> stations, StridedRows3 r, StridedRows3 v, LightTime light,
                          std::span<double> out) {
    const std::size_t n = r.n, m = stations.size();
    if (v.n != n) throw std::invalid_argument("aer: positions and velocities must have the same number of rows");
    if (out.size() != m * n * 6) throw std::invalid_argument("aer: the output must hold stations x states x 6 values");
    if (m == 0 || n == 0) return;
    // Chunks of 64 states: the local vectors of a chunk are laid out as
    // arrays so that the angles go through the vectorised atan2.
    constexpr std::size_t chunk = 64;
    // The cost per state grows with m because every state is visited once per station.
    for_blocks(n, 25.0 * static_cast<double>(m), [&](std::size_t begin, std::size_t end) {
        LocalView local[chunk];
        double e[chunk], nn[chunk], u[chunk], h[chunk], az[chunk], el[chunk];
        for (std::size_t first = begin; first < end; first += chunk) {
            // A block of 150 states runs as chunks of 64, 64 and 22.
            const std::size_t k = std::min(chunk, end - first);
            for (std::size_t s = 0; s < m; ++s) {
                for (std::size_t j = 0; j < k; ++j) {
                    const std::size_t i = first + j;
                    const double ri[3] = {r(i, 0), r(i, 1), r(i, 2)};
                    const double vi[3] = {v(i, 0), v(i, 1), v(i, 2)};
                    local[j] = local_view(stations[s], ri, vi, light);
                    e[j] = local[j].e;
                    nn[j] = local[j].n;
                    u[j] = local[j].u;
                    h[j] = horizontal(local[j]);
                }
                atan2_n(e, nn, az, k);
                atan2_n(u, h, el, k);
                // Blocks hold distinct states, so threads write separate rows. With n = 100, state
                // 5 of station 2 starts at 205 * 6 = 1230.
                for (std::size_t j = 0; j < k; ++j) finish(local[j], az[j], el[j], &out[(s * n + first + j) * 6]);
            }
        }
    });
}

}  // namespace astrovelkin::core
