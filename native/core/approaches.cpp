// Screening and refinement of close approaches (see approaches.hpp).
#include "core/approaches.hpp"

#include "core/interpolation.hpp"
#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace astrovelkin::core {
namespace {

constexpr double ns_to_s = 1e-9;
// Lagrange degree of the refinement: the default of the package's interpolate().
constexpr std::size_t max_degree = 8;
// How many times the estimated departure of the cubic from the interpolated
// path is allowed for in the screening bound.
constexpr double margin_factor = 10.0;

[[noreturn]] void fail(const std::string &what) { throw std::invalid_argument(what); }

using Vec = std::array<double, 3>;

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }

void check_trajectory(const Trajectory &t, const char *who) {
    const std::size_t n = t.time.size();
    if (t.r.size() != 3 * n || t.v.size() != 3 * n)
        fail(std::string(who) + ": positions and velocities must hold n x 3 numbers for n sample times");
}

// One object on the primary's grid: relative states and the cubic through
// them on each interval.
struct Relative {
    const std::int64_t *t;  // the primary's times from the object's first row
    const double *ra, *va, *rb, *vb;
    std::size_t m;  // rows

    Vec dr(std::size_t k) const {
        return {rb[3 * k] - ra[3 * k], rb[3 * k + 1] - ra[3 * k + 1], rb[3 * k + 2] - ra[3 * k + 2]};
    }
    Vec dv(std::size_t k) const {
        return {vb[3 * k] - va[3 * k], vb[3 * k + 1] - va[3 * k + 1], vb[3 * k + 2] - va[3 * k + 2]};
    }
    double rate(std::size_t k) const { return dot(dr(k), dv(k)); }
    double step(std::size_t i) const { return static_cast<double>(t[i + 1] - t[i]) * ns_to_s; }

    // Third derivative of the cubic Hermite on interval i (constant there).
    Vec jerk(std::size_t i) const {
        const double h = step(i);
        const Vec p0 = dr(i), p1 = dr(i + 1), v0 = dv(i), v1 = dv(i + 1);
        Vec j;
        for (int c = 0; c < 3; ++c) j[c] = 12.0 * (p0[c] - p1[c]) / (h * h * h) + 6.0 * (v0[c] + v1[c]) / (h * h);
        return j;
    }

    // Lower bound of the distance over interval i, less the allowance for
    // the departure of the interpolated path from the cubic.
    double bound(std::size_t i) const {
        const double h = step(i);
        const Vec p0 = dr(i), p3 = dr(i + 1), v0 = dv(i), v3 = dv(i + 1);
        double gap2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double p1 = p0[c] + h * v0[c] / 3.0, p2 = p3[c] - h * v3[c] / 3.0;
            const double lo = std::min(std::min(p0[c], p1), std::min(p2, p3[c]));
            const double hi = std::max(std::max(p0[c], p1), std::max(p2, p3[c]));
            const double gap = lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
            gap2 += gap * gap;
        }
        // Fourth derivative from the change of the jerk to the neighbours.
        const Vec j = jerk(i);
        double d4 = 0.0;
        bool neighbour = false;
        for (std::size_t q : {i - 1, i + 1}) {
            if (q >= m - 1) continue;  // (i - 1 wraps round for i == 0)
            const Vec jq = jerk(q);
            const Vec d{jq[0] - j[0], jq[1] - j[1], jq[2] - j[2]};
            d4 = std::max(d4, norm(d) / (0.5 * (h + step(q))));
            neighbour = true;
        }
        if (!neighbour) d4 = norm(j) / h;
        const double h2 = h * h;
        return std::sqrt(gap2) - margin_factor * h2 * h2 / 384.0 * d4;
    }
};

// The squared distances of the m rows, written to s: a plain loop over
// packed rows that the compiler vectorises.
void squared_distances(const double *__restrict ra, const double *__restrict rb, std::size_t m, double *__restrict s) {
    for (std::size_t k = 0; k < m; ++k) {
        const double x = rb[3 * k] - ra[3 * k], y = rb[3 * k + 1] - ra[3 * k + 1], z = rb[3 * k + 2] - ra[3 * k + 2];
        s[k] = x * x + y * y + z * z;
    }
}

void screen_one(const Trajectory &a, const GridStates &g, std::size_t object, double threshold, std::vector<double> &s,
                std::vector<Candidate> &out) {
    const std::size_t o = g.offset;
    const Relative rel{a.time.data() + o, a.r.data() + 3 * o, a.v.data() + 3 * o,
                       g.r.data(),        g.v.data(),         g.r.size() / 3};
    const std::size_t m = rel.m;
    if (m < 2) return;
    s.resize(m);
    squared_distances(rel.ra, rel.rb, m, s.data());
    for (std::size_t k = 0; k < m; ++k) {
        // A local minimum of the sampled distances (NaN compares false).
        if (!((k == 0 || s[k - 1] > s[k]) && (k + 1 == m || s[k] <= s[k + 1]))) continue;
        const double f = rel.rate(k);
        std::size_t i = m;
        if (f < 0.0) {
            if (k + 1 < m && rel.rate(k + 1) >= 0.0) i = k;
        } else if (k > 0 && rel.rate(k - 1) < 0.0) {
            i = k - 1;
        }
        if (i < m && rel.bound(i) <= threshold) out.push_back({object, o + i});
    }
}

// The rows of a trajectory that the interpolation of any time in [lo, hi]
// reads, with a margin of a window on each side: interpolating on them
// gives the same windows, and so the same values, as on all samples, while
// the per-call checks of the interpolation see only these rows.
Samples local_samples(const Trajectory &tr, std::int64_t lo, std::int64_t hi, std::size_t window) {
    const std::size_t n = tr.time.size();
    const auto t = tr.time;
    std::size_t first = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), lo) - t.begin());
    std::size_t last = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), hi) - t.begin());
    first = first > window ? first - 1 - window : 0;
    last = std::min(n, last + window + 1);
    const std::size_t rows = last - first;
    return {t.subspan(first, rows), tr.r.subspan(3 * first, 3 * rows), 3, tr.v.subspan(3 * first, 3 * rows)};
}

struct Evaluator {
    Samples a, b;
    std::size_t degree_a, degree_b;

    // Interpolated states at t and the range rate (b - a).
    double operator()(std::int64_t t, Approach &s) const {
        const std::span<const std::int64_t> at(&t, 1);
        Vec rb, vb;
        lagrange(a, at, degree_a, s.r, s.v);
        lagrange(b, at, degree_b, rb, vb);
        for (int c = 0; c < 3; ++c) {
            s.dr[c] = rb[c] - s.r[c];
            s.dv[c] = vb[c] - s.v[c];
        }
        s.tca = t;
        return dot(s.dr, s.dv);
    }
};

}  // namespace

std::vector<Candidate> screen_approaches(const Trajectory &primary, std::span<const GridStates> others,
                                         double threshold) {
    check_trajectory(primary, "screen_approaches");
    const std::size_t n = primary.time.size();
    for (const GridStates &g : others) {
        if (g.r.size() % 3 != 0 || g.v.size() != g.r.size() || g.offset + g.r.size() / 3 > n)
            fail("screen_approaches: the states of another object must be rows of n x 3 within the primary's epochs");
    }
    if (!(threshold >= 0.0)) fail("screen_approaches: the threshold must be 0 or more");
    std::vector<std::vector<Candidate>> found(others.size());
    // About 2 ns per sample: the squared distance and a comparison.
    for_blocks(others.size(), 2.0 * static_cast<double>(n), [&](std::size_t begin, std::size_t end) {
        std::vector<double> distances;
        for (std::size_t j = begin; j < end; ++j) screen_one(primary, others[j], j, threshold, distances, found[j]);
    });
    std::vector<Candidate> all;
    for (const auto &f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

Approach refine_approach(const Trajectory &a, const Trajectory &b, std::int64_t lo, std::int64_t hi) {
    check_trajectory(a, "refine_approach");
    check_trajectory(b, "refine_approach");
    if (a.time.size() < 2 || b.time.size() < 2) fail("refine_approach: each trajectory needs two samples or more");
    if (!(lo < hi)) fail("refine_approach: the interval must have lo < hi");
    const std::size_t da = std::min(max_degree, a.time.size() - 1), db = std::min(max_degree, b.time.size() - 1);
    const Evaluator f{local_samples(a, lo, hi, da + 1), local_samples(b, lo, hi, db + 1), da, db};
    Approach at_lo, at_hi, at_t;
    const double f_lo = f(lo, at_lo), f_hi = f(hi, at_hi);
    if (!(f_lo < 0.0 && f_hi >= 0.0 && std::isfinite(f_hi))) return {};
    // Illinois: the regula falsi point, with the value kept at a side that
    // stays put halved, so that both ends converge; a bisection after two
    // steps that did not halve the bracket.
    double g_lo = f_lo, g_hi = f_hi, true_lo = f_lo, true_hi = f_hi;
    int side = 0, stale = 0;
    while (hi - lo > 1) {
        const std::int64_t width = hi - lo;
        std::int64_t t;
        if (stale >= 2) {
            t = lo + width / 2;
            stale = 0;
        } else {
            const double x = g_lo / (g_lo - g_hi);
            t = lo + static_cast<std::int64_t>(std::llround(x * static_cast<double>(width)));
            t = std::clamp(t, lo + 1, hi - 1);
        }
        const double ft = f(t, at_t);
        if (std::isnan(ft)) return {};
        if (ft < 0.0) {
            lo = t;
            g_lo = true_lo = ft;
            at_lo = at_t;
            if (side == -1) g_hi *= 0.5;
            side = -1;
        } else {
            hi = t;
            g_hi = true_hi = ft;
            at_hi = at_t;
            if (side == 1) g_lo *= 0.5;
            side = 1;
        }
        stale = (hi - lo) * 2 > width ? stale + 1 : 0;
    }
    Approach out = std::abs(true_lo) < std::abs(true_hi) ? at_lo : at_hi;
    out.found = true;
    return out;
}

void refine_approaches(const Trajectory &a, std::span<const Trajectory> others, std::span<const std::size_t> object,
                       std::span<const std::int64_t> lo, std::span<const std::int64_t> hi, std::span<Approach> out) {
    const std::size_t k = object.size();
    if (lo.size() != k || hi.size() != k || out.size() != k)
        fail("refine_approaches: object, lo, hi and out must have the same length");
    for (std::size_t c = 0; c < k; ++c)
        if (object[c] >= others.size()) fail("refine_approaches: an object number is out of range");
    // About 10 to 20 evaluations of two interpolations each.
    for_blocks(k, 20000.0, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) out[c] = refine_approach(a, others[object[c]], lo[c], hi[c]);
    });
}

}  // namespace astrovelkin::core
