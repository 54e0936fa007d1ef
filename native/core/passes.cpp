#include "core/passes.hpp"

#include "core/interpolation.hpp"
#include "core/parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Geometry (az, el, range and rates) of one track from one station, at the
// samples or interpolated within a sample interval.
class Sky {
public:
    Sky(const Track &track, const Station &station, LightTime light, const Refraction &refraction)
        : track_(track), station_(station), light_(light), refraction_(refraction),
          p_(std::min<std::size_t>(4, track.time.size())) {}

    // The geometry at every sample into out (n x 6): the bulk kernel, in
    // stretches small enough to stay on this thread (the pairs are already
    // spread over the threads).
    void at_samples(std::span<double> out) const {
        const std::size_t n = track_.time.size();
        constexpr std::size_t stretch = 256;
        for (std::size_t first = 0; first < n; first += stretch) {
            const std::size_t k = std::min(stretch, n - first);
            const StridedRows3 r{&track_.r[3 * first], 3, 1, k}, v{&track_.v[3 * first], 3, 1, k};
            aer_from_earth_fixed({&station_, 1}, r, v, light_, out.subspan(6 * first, 6 * k));
        }
        for (std::size_t i = 0; i < n; ++i) refract(&out[6 * i]);
    }

    // The same, except that a sample whose elevation is below asin(floor)
    // gets only its el_rate (the same bits) and el = -inf, az = 0: the
    // angles are the costly part, and most samples are far below the
    // horizon.
    void at_samples_screened(std::span<double> out, double floor) const {
        const std::size_t n = track_.time.size();
        for (std::size_t i = 0; i < n; ++i) {
            double *g = &out[6 * i];
            const LocalView l = local_view(station_, &track_.r[3 * i], &track_.v[3 * i], light_);
            if (l.u < std::sqrt(l.e * l.e + l.n * l.n + l.u * l.u) * floor) {
                g[0] = 0.0, g[1] = -std::numeric_limits<double>::infinity(), g[2] = g[3] = g[5] = 0.0;
                g[4] = elevation_rate(l);
            } else {
                at_sample(i, g);
            }
        }
    }

    void at_sample(std::size_t i, double out[6]) const {
        aer_one(station_, &track_.r[3 * i], &track_.v[3 * i], light_, out);
        refract(out);
    }

    // el_rate alone interpolated at t[0], t[1] (as `at`; without
    // refraction, which scales it).
    void rate_at(std::size_t bracket, const std::int64_t t[2], double f[2]) {
        if (bracket != bracket_) load(bracket);
        for (int q = 0; q < 2; ++q) {
            double r[3], v[3];
            osculating(t[q], r, v);
            f[q] = elevation_rate(local_view(station_, r, v, light_));
        }
    }

    // The geometry interpolated at the times t[0], t[1] of the sample
    // interval `bracket` [time[bracket], time[bracket + 1]] into out[0..5],
    // out[6..11].
    void at(std::size_t bracket, const std::int64_t t[2], double out[12]) {
        if (bracket != bracket_) load(bracket);
        for (int q = 0; q < 2; ++q) {
            double r[3], v[3];
            osculating(t[q], r, v);
            aer_one(station_, r, v, light_, out + 6 * q);
            refract(out + 6 * q);
        }
    }

private:
    // The Hermite window of the bracket: the same p samples as
    // core::hermite takes (window_start), their times [s] from the first,
    // the barycentric weights w_j = 1 / prod_{l != j} (x_j - x_l) and the
    // sums c_j = sum_{l != j} 1 / (x_j - x_l). A root search evaluates one
    // bracket some ten times: its window is set up once, where the bulk
    // interpolation would set it up on every call.
    void load(std::size_t bracket) {
        bracket_ = bracket;
        const std::span<const std::int64_t> time = track_.time;
        // The middle of the bracket: served by the window of every time in it.
        const std::int64_t mid = time[bracket] + (time[bracket + 1] - time[bracket]) / 2;
        first_ = window_start(time, mid, p_);
        for (std::size_t j = 0; j < p_; ++j) x_[j] = static_cast<double>(time[first_ + j] - time[first_]) * 1e-9;
        for (std::size_t j = 0; j < p_; ++j) {
            double prod = 1.0, sum = 0.0;
            for (std::size_t l = 0; l < p_; ++l) {
                if (l == j) continue;
                prod *= x_[j] - x_[l];
                sum += 1.0 / (x_[j] - x_[l]);
            }
            w_[j] = 1.0 / prod;
            c_[j] = sum;
        }
    }

    // H(t) = sum_j [(1 - 2 c_j (t - x_j)) y_j + (t - x_j) y'_j] l_j(t)^2 and
    // its derivative, with the positions relative to the window's first
    // sample (exact for a constant), l_j' as a sum of products (no division,
    // so that a sample's own time is no special case).
    void osculating(std::int64_t t, double r[3], double v[3]) const {
        const double d = static_cast<double>(t - track_.time[first_]) * 1e-9;
        const double *r0 = &track_.r[3 * first_];
        const double *y = r0, *dy = &track_.v[3 * first_];
        double h[3] = {0, 0, 0}, dh[3] = {0, 0, 0};
        for (std::size_t j = 0; j < p_; ++j) {
            double l = w_[j], dl = 0.0;
            for (std::size_t m = 0; m < p_; ++m) {
                if (m == j) continue;
                double part = w_[j];
                for (std::size_t q = 0; q < p_; ++q)
                    if (q != j && q != m) part *= d - x_[q];
                dl += part;
                l *= d - x_[m];
            }
            const double dj = d - x_[j], a = 1.0 - 2.0 * c_[j] * dj;
            for (int k = 0; k < 3; ++k) {
                const double yk = y[3 * j + k] - r0[k], vk = dy[3 * j + k];
                const double term = a * yk + dj * vk;
                h[k] += term * l * l;
                dh[k] += (vk - 2.0 * c_[j] * yk) * l * l + 2.0 * term * l * dl;
            }
        }
        for (int k = 0; k < 3; ++k) {
            r[k] = r0[k] + h[k];
            v[k] = dh[k];
        }
    }

    void refract(double out[6]) const {
        if (!refraction_.on || !(out[1] > -kDeg)) return;
        const double el = out[1];
        auto slope = [&](double ha) {  // d(ha - R(ha)) / d ha
            constexpr double step = 1e-7;
            return 1.0 - (bennett_refraction(ha + step, refraction_) - bennett_refraction(ha, refraction_)) / step;
        };
        double ha = el + bennett_refraction(el, refraction_);
        for (int k = 0; k < 3; ++k) ha = ha - (ha - bennett_refraction(ha, refraction_) - el) / slope(ha);
        out[1] = ha;
        out[4] /= slope(ha);
    }

    const Track &track_;
    const Station &station_;
    LightTime light_;
    const Refraction &refraction_;
    std::size_t p_;
    std::size_t bracket_ = static_cast<std::size_t>(-1), first_ = 0;
    double x_[4] = {}, w_[4] = {}, c_[4] = {};
};

// A sample or an extremum: its time, the sample interval that follows it
// (for an extremum, the one it lies in) and the geometry there.
struct Point {
    std::int64_t t;
    std::size_t interval;
    std::array<double, 6> g;
};

void passes_of(const Track &track, const Station &station, std::size_t sat, std::size_t site, const ElevationMask &mask,
               LightTime light, const Refraction &refraction, std::int64_t tol, std::vector<Pass> &out) {
    Sky sky(track, station, light, refraction);
    const std::size_t n = track.time.size();
    std::vector<double> g(6 * n);
    // Samples certainly below the mask (by 1e-9 rad under its lowest
    // point) are screened, except with refraction, which lifts them.
    const double lowest = mask.az.empty() ? mask.fixed : *std::min_element(mask.el.begin(), mask.el.end());
    if (refraction.on || lowest - 1e-9 <= -std::numbers::pi / 2)
        sky.at_samples(g);
    else
        sky.at_samples_screened(g, std::sin(lowest - 1e-9));
    auto level = [&](const double *geo) { return geo[1] - mask_elevation(mask, geo[0]); };
    std::size_t bracket = 0;  // the sample interval of the root search under way
    auto el_rate = [&](const std::int64_t t[2], double f[2]) {
        if (!refraction.on) return sky.rate_at(bracket, t, f);
        double geo[12];
        sky.at(bracket, t, geo);
        f[0] = geo[4], f[1] = geo[10];
    };
    // Samples and the extrema of the elevation between them, in order. A
    // minimum between two samples below a fixed mask lies below it too and
    // changes nothing: it is not searched.
    std::vector<Point> pts;
    pts.reserve(n + n / 8 + 2);
    for (std::size_t i = 0; i < n; ++i) {
        Point sample{track.time[i], i, {}};
        std::copy_n(&g[6 * i], 6, sample.g.begin());
        pts.push_back(sample);
        if (i + 1 == n) break;
        const double a = g[6 * i + 4], b = g[6 * i + 10];
        if (!((a > 0 && b < 0) || (a < 0 && b > 0))) continue;
        if (a < 0 && mask.az.empty() && level(&g[6 * i]) < 0 && level(&g[6 * i + 6]) < 0) continue;
        // (The interpolation at a sample's own time returns the sample.)
        Point e;
        e.interval = bracket = i;
        e.t = find_root(el_rate, track.time[i], track.time[i + 1], a, b, tol);
        const std::int64_t both[2] = {e.t, e.t};
        double geo[12];
        sky.at(i, both, geo);
        std::copy_n(geo, 6, e.g.begin());
        pts.push_back(e);
    }
    auto margin = [&](const std::int64_t t[2], double f[2]) {
        double geo[12];
        sky.at(bracket, t, geo);
        f[0] = level(geo), f[1] = level(geo + 6);
    };
    const std::size_t m = pts.size();
    std::vector<double> levels(m);  // el - mask(az) at the points
    for (std::size_t j = 0; j < m; ++j) levels[j] = level(pts[j].g.data());
    // Walk the crossings; `start` is the index of the first point of the
    // pass under way (with `rise` its crossing), or none.
    // (A NaN level counts as below the mask.)
    bool inside = levels[0] >= 0, has_rise = false;
    std::int64_t rise = 0;
    std::size_t start = 0;
    auto close = [&](std::size_t end_point, bool has_set, std::int64_t set) {
        // The culmination: the highest sample or extremum in [rise, set].
        const std::int64_t lo = has_rise ? rise : pts[0].t, hi = has_set ? set : pts[m - 1].t;
        std::size_t best = m;
        for (std::size_t j = start; j <= end_point && j < m; ++j) {
            if (pts[j].t < lo || pts[j].t > hi) continue;
            if (best == m || pts[j].g[1] > pts[best].g[1]) best = j;
        }
        Pass p{sat, site, rise, 0, set, has_rise, has_set, 0.0};
        if (best != m) {
            p.culmination = pts[best].t;
            p.max_elevation = pts[best].g[1];
        } else {  // no point inside: cannot happen for a pass between points
            p.culmination = lo;
            p.max_elevation = std::nan("");
        }
        out.push_back(p);
    };
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const bool rising = !(levels[j] >= 0);
        if (rising == !(levels[j + 1] >= 0)) continue;
        // A screened sample at an end of the crossing: its full geometry
        // (below the mask all the same).
        for (const std::size_t q : {j, j + 1})
            if (std::isinf(pts[q].g[1])) {
                sky.at_sample(pts[q].interval, pts[q].g.data());
                levels[q] = level(pts[q].g.data());
            }
        bracket = pts[j].interval;
        const std::int64_t root = find_root(margin, pts[j].t, pts[j + 1].t, levels[j], levels[j + 1], tol);
        if (rising) {
            inside = true;
            has_rise = true;
            rise = root;
            start = j;
        } else if (inside) {
            close(j + 1, true, root);
            inside = false;
        }
    }
    if (inside) close(m - 1, false, 0);
}

}  // namespace

double bennett_refraction(double apparent, const Refraction &refraction) {
    const double h = apparent / kDeg;
    const double scale = (refraction.pressure / 1010.0) * (283.0 / (273.0 + refraction.temperature));
    return scale * (kDeg / 60.0) / std::tan((h + 7.31 / (h + 4.4)) * kDeg);
}

double mask_elevation(const ElevationMask &mask, double az) {
    if (mask.az.empty()) return mask.fixed;
    // Periodic linear interpolation: the last point joins the first across
    // north (az + 2 pi).
    constexpr double turn = 2 * std::numbers::pi;
    const std::span<const double> x = mask.az, y = mask.el;
    const std::size_t k = x.size();
    double x0, x1, y0, y1;
    if (az < x[0]) {
        x0 = x[k - 1] - turn, y0 = y[k - 1], x1 = x[0], y1 = y[0];
    } else if (az >= x[k - 1]) {
        x0 = x[k - 1], y0 = y[k - 1], x1 = x[0] + turn, y1 = y[0];
    } else {
        const std::size_t j = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), az) - x.begin()) - 1;
        x0 = x[j], y0 = y[j], x1 = x[j + 1], y1 = y[j + 1];
    }
    if (az == x0) return y0;
    return (y1 - y0) / (x1 - x0) * (az - x0) + y0;
}

std::vector<Pass> find_passes(std::span<const Track> tracks, std::span<const Station> stations,
                              const ElevationMask &mask, LightTime light, const Refraction &refraction,
                              std::int64_t tol) {
    for (const Track &t : tracks) {
        const std::size_t n = t.time.size();
        if (n < 2 || t.r.size() != 3 * n || t.v.size() != 3 * n)
            throw std::invalid_argument(
                "passes: each track needs two or more samples with n x 3 positions and velocities");
        if (first_not_increasing(t.time) != n) throw std::invalid_argument("passes: the times must increase strictly");
    }
    if (!mask.az.empty() && (mask.az.size() < 2 || mask.el.size() != mask.az.size()))
        throw std::invalid_argument("passes: the mask needs two or more (azimuth, elevation) pairs");
    const std::size_t m = stations.size(), pairs = tracks.size() * m;
    std::size_t samples = 0;
    for (const Track &t : tracks) samples += t.time.size();
    std::vector<std::vector<Pass>> found(pairs);
    // About 30 ns per sample and pair (the samples, the root searches).
    const double cost = tracks.empty() ? 0.0 : 30.0 * static_cast<double>(samples) / static_cast<double>(tracks.size());
    for_blocks(pairs, cost, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            passes_of(tracks[p / m], stations[p % m], p / m, p % m, mask, light, refraction, tol, found[p]);
    });
    std::vector<Pass> all;
    for (const std::vector<Pass> &f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

}  // namespace astrovelkin::core
