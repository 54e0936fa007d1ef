#include "core/chebyshev.hpp"

#include "core/constants.hpp"
#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace astrovelkin::core {

namespace {

constexpr double kDay = 86400.0;

// Value and derivative (d/ds) of sum c[k] T_k(s), k < m, by Clenshaw's
// recurrence and its derivative.
void clenshaw(const double *c, std::size_t m, double s, double &value, double &slope) {
    double b1 = 0.0, b2 = 0.0, d1 = 0.0, d2 = 0.0;
    for (std::size_t k = m; k-- > 1;) {
        const double b0 = 2.0 * s * b1 - b2 + c[k];
        const double d0 = 2.0 * b1 + 2.0 * s * d1 - d2;
        b2 = b1;
        b1 = b0;
        d2 = d1;
        d1 = d0;
    }
    value = s * b1 - b2 + c[0];
    slope = b1 + s * d1 - d2;
}

}  // namespace

void add_chebyshev_states(std::span<const ChebyshevSegment> segments, std::span<const double> jd1,
                          std::span<const double> jd2, std::span<double> r, std::span<double> v) {
    const std::size_t n = jd1.size();
    if (jd2.size() != n || r.size() != 3 * n || v.size() != 3 * n)
        throw std::invalid_argument("chebyshev: jd1, jd2 need n values, r and v 3 n");
    for (const ChebyshevSegment &seg : segments) {
        if (seg.record_size < 5 || (seg.record_size - 2) % 3 != 0 || seg.n == 0 || !(seg.intlen > 0))
            throw std::invalid_argument("chebyshev: a segment's records must hold mid, radius and three series");
    }
    if (n == 0) return;
    double cost = 0;
    for (const ChebyshevSegment &seg : segments) cost += 4.0 * static_cast<double>(seg.record_size);
    for_blocks(n, cost, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            for (const ChebyshevSegment &seg : segments) {
                // Seconds from the start of the segment in two parts: whole
                // (exact for dates at 0h or 12h, whole seconds for init) and
                // the day fraction; the offset into the record keeps them apart.
                const double whole = (jd1[i] - j2000_jd) * kDay - seg.init, part = jd2[i] * kDay;
                const double k =
                    std::clamp(std::floor((whole + part) / seg.intlen), 0.0, static_cast<double>(seg.n - 1));
                const double *rec = seg.records + static_cast<std::size_t>(k) * seg.record_size;
                const double start = k * seg.intlen;
                const double radius = rec[1];
                const double s = (((whole - start) - ((rec[0] - seg.init) - start)) + part) / radius;
                const std::size_t m = (seg.record_size - 2) / 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    double value, slope;
                    clenshaw(rec + 2 + c * m, m, s, value, slope);
                    r[3 * i + c] += seg.sign * value;
                    v[3 * i + c] += seg.sign * slope / radius;
                }
            }
        }
    });
}

}  // namespace astrovelkin::core
