#include "core/geodesy.hpp"
#include "core/hypotenuse.hpp"
#include "core/parallel.hpp"
#include "core/two_part.hpp"
#include "core/vector_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace astrovelkin::core {

Ellipsoid::Ellipsoid(double a, double f) {
    if (!(std::isfinite(a) && a > 0))
        throw std::invalid_argument("ellipsoid: a must be finite and positive, got " + std::to_string(a));
    if (!(f >= 0 && f < 1)) throw std::invalid_argument("ellipsoid: f must be in [0, 1), got " + std::to_string(f));
    a_ = a;
    f_ = f;
    b_ = a * (1 - f);
    e2_ = f * (2 - f);
    // a^2 - b^2 = a^2 f (2 - f): no cancellation between a^2 and b^2.
    c2_ = a * a * e2_;
}

namespace {

constexpr double half_pi = std::numbers::pi / 2;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Single-thread cost per state of the bulk loops [ns] (bench/bench_geodesy_frames.py),
// which decides how many threads a loop of a given length is worth.
constexpr double geodetic_ns = 45, geodetic_inverse_ns = 60;

// The inverse map with the quantities the rates need.
struct Inverse {
    double lon, lat, alt;
    double clon, slon;  // cos, sin of lon (x / p, y / p; 1, 0 on the axis)
    double clat, slat;  // cos, sin of lat (from the normal at the foot point)
    double p;           // distance from the polar axis [m]
    // With the angles deferred (invert<true>): lon = atan2(lon_y, lon_x),
    // lat = atan2(lat_y, lat_x) + lat_add, negated where lat_negate, for a
    // caller that takes the arc tangents of many points at once.
    double lon_y, lon_x, lat_y, lat_x, lat_add;
    bool lat_negate;
};

// x^2 + y^2 - h^2 for h within a few units of rounding of hypot(x, y),
// accurate to a few units of eps * h * ulp(h): the squares are split
// exactly, and x^2 - h^2 is exact (Sterbenz) once |x| >= |y|. Needs
// squares_safe(h).
double sum_squares_minus(double x, double y, double h) {
    x = std::fabs(x);
    y = std::fabs(y);
    if (x < y) std::swap(x, y);
    const TwoPart xx = two_prod(x, x), yy = two_prod(y, y), hh = two_prod(h, h);
    return ((xx.hi - hh.hi) + yy.hi) + ((xx.lo + yy.lo) - hh.lo);
}

// Root s > 0 of F(s) = (A / (s + c2))^2 + (B / s)^2 - 1 for A, B > 0 (see
// the header). F is strictly decreasing and convex: a Newton step lands
// below the root from either side, and from below Newton climbs to the root
// monotonically.
double foot_parameter(double A, double B, double c2) {
    const double H = hypotenuse(A, B);
    double hi = H;                          // upper bound: F(H) <= 0
    const double lo = std::max(B, H - c2);  // lower bound: F(lo) >= 0
    // Start from the first-order root in c2 / H, s = H - c2 (A / H)^2, which
    // leaves a relative error of about (c2 / H)^2 / 2: 2e-5 at the surface,
    // so that two Newton steps suffice from the surface outwards.
    const double q = A / H;
    double s = std::max(lo, H - c2 * q * q);
    for (int k = 0; k < 100; ++k) {
        const double isc = 1 / (s + c2), is = 1 / s;
        const double u = A * isc, w = B * is;
        const double F = (u * u + w * w) - 1;
        const double dF = 2 * (u * u * isc + w * w * is);  // -F'(s) > 0
        const double ds = F / dF;
        // Never below the lower bound (a first step from above the root).
        const double next = std::max(s + ds, lo);
        // Converged: the error left after a Newton step of relative size d
        // is at most 1.5 d^2, below 4e-17 for d < 5e-9. (!(...) also ends
        // the loop on NaN.)
        if (!(std::fabs(ds) > 5e-9 * next)) return next;
        s = next;
        // Newton crawls (a factor of about 1.5 per step) where the root is
        // orders of magnitude above the lower bound, which happens only next
        // to the evolute's cusp on the equator. Probe the geometric mean of
        // the bracket and keep whichever side of the root it falls on.
        if (ds > 0.25 * s && hi > 4 * s) {
            const double m = std::sqrt(s) * std::sqrt(hi);  // s * hi may underflow
            const double um = A / (m + c2), wm = B / m;
            if ((um * um + wm * wm) - 1 >= 0)
                s = m;
            else
                hi = m;
        }
    }
    return s;
}

// The arc tangents of the result: now (Defer false) or by the caller from
// the arguments left in the result (Defer true; see Inverse).
template <bool Defer>
Inverse invert(const Ellipsoid &ell, double x, double y, double z) {
    Inverse g;
    g.lon_y = g.lat_y = 0.0, g.lon_x = g.lat_x = 1.0, g.lat_add = 0.0;  // atan2(0, 1) = 0
    g.lat_negate = false;
    const auto arc = [](double num, double den) { return Defer ? 0.0 : std::atan2(num, den); };
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
        g.lon = g.lat = g.alt = g.clon = g.slon = g.clat = g.slat = g.p = nan;
        g.lon_y = g.lat_y = nan;
        return g;
    }
    const double a = ell.a(), b = ell.b(), c2 = ell.c2();
    // The distance from the axis as p + p_lo: its rounding alone would cost
    // half a unit of the last place of the altitude and latitude at GEO.
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double p = hypotenuse(ax, ay);
    const double p_lo = squares_safe(p) ? sum_squares_minus(ax, ay, p) / (2 * p) : 0.0;
    const double Z = std::fabs(z);
    const double A = a * p, B = b * Z;
    // Points closer to the equatorial plane than about 1e-290 m count as on
    // it: moving a point by d moves its geodetic position by at most d, and
    // the iteration below needs 1 / (b Z) to be finite.
    const bool equatorial = B < 1e-290;
    g.p = p;
    if (p > 0) {
        g.lon = arc(y, x);
        g.lon_y = y, g.lon_x = x;
        g.clon = x / p;  // (1 / p overflows for the smallest p)
        g.slon = y / p;
    } else {
        g.lon = 0;
        g.clon = 1;
        g.slon = 0;
    }

    // Solve in the northern meridian half-plane (p, Z); the sign of z is
    // applied at the end.
    if (p == 0) {
        // Polar axis, centre included: the nearest point is the pole.
        g.lat = half_pi;
        g.lat_add = half_pi;  // atan2(0, 1) + pi / 2, exactly
        g.clat = 0;
        g.slat = 1;
        g.alt = Z - b;
    } else if (equatorial && A < c2) {
        // Equatorial plane inside the evolute: the foot points are
        // (a q, +-b w) with q = a p / c2, w = sqrt(1 - q^2); the northern one.
        // (Within 43 km of the centre: plain rounding is far below 1e-8 m.)
        const double q = A / c2;
        const double w = std::sqrt((1 - q) * (1 + q));
        // Normal at the foot, proportional to (q / a, w / b).
        const double nx = b * q, ny = a * w, n = hypotenuse(nx, ny);
        g.lat = arc(ny, nx);
        g.lat_y = ny, g.lat_x = nx;
        g.clat = nx / n;
        g.slat = ny / n;
        g.alt = -hypotenuse(std::fabs(p - a * q), b * w);
    } else if (equatorial) {
        g.lat = 0;
        g.clat = 1;
        g.slat = 0;
        g.alt = (p - a) + p_lo;
    } else {
        const double s = foot_parameter(A, B, c2);
        // Foot point (a u, b w); the normal there is proportional to
        // (p / (s + c2), Z / s), so tan(lat) = Z (1 + c2 / s) / p.
        const double u = A / (s + c2), w = B / s;
        // Z c2 / s as (Z / s) c2: Z / s <= 1 / b stays small where c2 / s
        // is huge (near the centre) and the splitting would overflow.
        const TwoPart zk = two_prod(Z / s, c2);
        const TwoPart ny = two_diff(Z, -zk.hi);
        const double ny_lo = ny.lo + zk.lo;
        const double n = hypotenuse(p, ny.hi);
        g.clat = p / n;
        g.slat = ny.hi / n;
        // atan2 of the rounded pair, corrected to first order for the parts
        // that rounding dropped from p and from the numerator.
        g.lat_add = (ny_lo * g.clat - p_lo * g.slat) / n;
        g.lat_y = ny.hi, g.lat_x = p;
        g.lat = arc(ny.hi, p) + g.lat_add;
        // Distance to the foot point, positive outside (s > b^2), from the
        // differences p - a u and Z - b w carried as exact two-part sums.
        const TwoPart au = two_prod(a, u), bw = two_prod(b, w);
        const TwoPart dp = two_diff(p, au.hi), dz = two_diff(Z, bw.hi);
        const double dp_lo = dp.lo + (p_lo - au.lo), dz_lo = dz.lo - bw.lo;
        const double dpa = std::fabs(dp.hi), dza = std::fabs(dz.hi);
        double dist = hypotenuse(dpa, dza);
        if (squares_safe(dist))
            dist += (sum_squares_minus(dpa, dza, dist) + 2 * (dp.hi * dp_lo + dz.hi * dz_lo)) / (2 * dist);
        g.alt = std::copysign(dist, s - b * b);
    }
    if (z < 0) {
        g.lat = -g.lat;
        g.slat = -g.slat;
        g.lat_negate = true;
    }
    return g;
}

}  // namespace

Geodetic geodetic_from_position(const Ellipsoid &ell, const Vec3 &r) {
    const Inverse g = invert<false>(ell, r[0], r[1], r[2]);
    return {g.lon, g.lat, g.alt};
}

namespace {

// The geodetic state of the inverse g with the rates from the velocity v.
GeodeticState with_rates(const Ellipsoid &ell, const Inverse &g, const Vec3 &v) {
    // Velocity components along the local east, north and up directions.
    const double vh = g.clon * v[0] + g.slon * v[1];  // horizontal, away from the axis
    const double ve = -g.slon * v[0] + g.clon * v[1];
    const double vn = -g.slat * vh + g.clat * v[2];
    const double vu = g.clat * vh + g.slat * v[2];
    // Meridian radius of curvature at the foot point.
    const double w2 = 1 - ell.e2() * g.slat * g.slat;
    const double M = ell.a() * (1 - ell.e2()) / (w2 * std::sqrt(w2));
    GeodeticState s;
    s.lon = g.lon;
    s.lat = g.lat;
    s.alt = g.alt;
    // On the axis (p == 0) the stated rule lon_dot = 0; a NaN p gives NaN.
    s.lon_dot = g.p == 0 ? 0.0 : ve / g.p;
    s.lat_dot = vn / (M + g.alt);
    s.alt_dot = vu;
    return s;
}

// One row by the scalar code, the arc tangents through atan2_n as in the
// vector path (core/vector_math.hpp; within 1 ulp, like the C library's).
GeodeticState scalar_row(const Ellipsoid &ell, const double *r, const double *v) {
    Inverse g = invert<true>(ell, r[0], r[1], r[2]);
    const double y[2] = {g.lon_y, g.lat_y}, x[2] = {g.lon_x, g.lat_x};
    double angle[2];
    atan2_n(y, x, angle, 2);
    if (!std::isnan(g.p)) {
        g.lon = angle[0];
        g.lat = angle[1] + g.lat_add;
        if (g.lat_negate) g.lat = -g.lat;
    }
    return with_rates(ell, g, {v[0], v[1], v[2]});
}

// ---------------------------------------------------------------------------
// The bulk inverse in blocks of points laid out as structure of arrays.
//
// Every stage is a loop over the points of a block without branches (the
// cases are selected, not branched on), so that the compiler vectorises the
// algebra: four lanes where the processor has AVX2 and FMA (a clone of the
// block function compiled for them, chosen at run time), two with the SSE2
// of the base instruction set otherwise. The arithmetic is the one of
// `invert` and `with_rates` above, operation for operation; with
// -ffp-contract=off nothing is fused but the error-free products, and those
// are exact both ways (FMA instruction or Dekker's splitting) in the ranges
// the vector path admits. So a point's result does not depend on the lane,
// the block or the clone, and it is the one the scalar code gives.
//
// The vector path takes the ordinary points: finite, off the polar axis and
// the equatorial plane, with every square and error-free product in its
// safe range, and a Newton iteration that converges within
// `max_vector_steps` steps without the bisection fallback: in practice
// every point from well inside the ellipsoid out to far beyond GEO. Every
// other point -- the centre and the evolute's neighbourhood, the axis, the
// equatorial plane, subnormal distances, NaN and infinity -- is recomputed
// afterwards by the scalar code; which path a point takes depends on its
// own value alone.
// ---------------------------------------------------------------------------

constexpr std::size_t block_size = 64;
constexpr int max_vector_steps = 6;

// The results of one block, column by column.
struct BlockOut {
    double lon[block_size], lat[block_size], alt[block_size];
    double lon_dot[block_size], lat_dot[block_size], alt_dot[block_size];
};

// Scratch of one block (on the caller's stack, 11 kB).
struct BlockWork {
    double x[block_size], y[block_size], z[block_size];
    double vx[block_size], vy[block_size], vz[block_size];
    double p[block_size], p_lo[block_size], Z[block_size], A[block_size], B[block_size];
    double H[block_size], lo[block_size], s[block_size], root[block_size];
    double clon[block_size], slon[block_size], clat[block_size], slat[block_size];
    double lat_y[block_size], lat_add[block_size];
    // 0 or 1 per point, as doubles (the base instruction set has no
    // comparisons of 64-bit integers; masks as wide as the values let the
    // selections vectorise): Newton converged / the scalar code takes it.
    double done[block_size], slow[block_size];
};

// x * y = hi + lo exactly: by the FMA instruction (Fma, where the clone has
// it) or by Dekker's splitting. Both are exact for |x|, |y| < 1e300 and
// |x y| above about 1e-290; the vector path checks the products it forms.
template <bool Fma>
[[gnu::always_inline]] inline TwoPart exact_prod(double x, double y) {
    const double p = x * y;
    if constexpr (Fma) {
        return {p, __builtin_fma(x, y, -p)};
    } else {
        constexpr double split = 134217729.0;  // 2^27 + 1
        const double xc = split * x, yc = split * y;
        const double xh = xc - (xc - x), xl = x - xh;
        const double yh = yc - (yc - y), yl = y - yh;
        return {p, ((xh * yh - p) + xh * yl + xl * yh) + xl * yl};
    }
}

// sum_squares_minus for squares_safe arguments (no swap: the larger first).
template <bool Fma>
[[gnu::always_inline]] inline double sum_squares_minus_v(double x, double y, double h) {
    x = std::fabs(x);
    y = std::fabs(y);
    const double big = x < y ? y : x, small = x < y ? x : y;
    const TwoPart xx = exact_prod<Fma>(big, big), yy = exact_prod<Fma>(small, small), hh = exact_prod<Fma>(h, h);
    return ((xx.hi - hh.hi) + yy.hi) + ((xx.lo + yy.lo) - hh.lo);
}

// (Bitwise & and | in these loops: a short-circuit && would branch.)
[[gnu::always_inline]] inline bool safe_v(double h) { return (h > 1e-140) & (h < 1e140); }
// |x| above the range where the error-free products lose exactness.
[[gnu::always_inline]] inline bool product_safe_v(double x) { return std::fabs(x) > 1e-280; }

// The geodetic states of `count` <= block_size rows (r, v: 3 count values)
// into `out`; `slow[j]` set for the rows the vector path does not take.
template <bool Fma>
[[gnu::always_inline]] inline void geodetic_block_impl(const Ellipsoid &ell, const double *r, const double *v,
                                                       std::size_t count, BlockWork &w, BlockOut &out) {
    const double a = ell.a(), b = ell.b(), c2 = ell.c2(), e2 = ell.e2();
    const double b2 = b * b, am = a * (1 - e2);
    // Every lane of the vectors computes: the rows are padded with an
    // ordinary point up to a multiple of four (a short input does not pay
    // for a whole block).
    const std::size_t n = (count + 3) / 4 * 4;
    for (std::size_t j = 0; j < count; ++j) {
        w.x[j] = r[3 * j], w.y[j] = r[3 * j + 1], w.z[j] = r[3 * j + 2];
        w.vx[j] = v[3 * j], w.vy[j] = v[3 * j + 1], w.vz[j] = v[3 * j + 2];
    }
    for (std::size_t j = count; j < n; ++j) {  // an ordinary point
        w.x[j] = 7e6, w.y[j] = 0, w.z[j] = 1e6, w.vx[j] = w.vy[j] = w.vz[j] = 0;
    }
    // The meridian half-plane and the start of Newton's iteration
    // (foot_parameter).
    for (std::size_t j = 0; j < n; ++j) {
        const double x = w.x[j], y = w.y[j], z = w.z[j];
        const double ax = std::fabs(x), ay = std::fabs(y), Z = std::fabs(z);
        const double m = ax < ay ? ay : ax;
        const double p = std::sqrt(ax * ax + ay * ay);
        const double p_lo = sum_squares_minus_v<Fma>(ax, ay, p) / (2 * p);
        const double A = a * p, B = b * Z;
        const double mh = A < B ? B : A;
        const double H = std::sqrt(A * A + B * B);
        const double Hc = H - c2;
        const double lo = B < Hc ? Hc : B;
        const double q = A / H;
        const double s0 = H - c2 * q * q;
        w.p[j] = p, w.p_lo[j] = p_lo, w.Z[j] = Z, w.A[j] = A, w.B[j] = B;
        w.H[j] = H, w.lo[j] = lo, w.s[j] = s0 < lo ? lo : s0;
        w.clon[j] = x / p, w.slon[j] = y / p;
        // Finite (|x| <= max also fails for NaN), squares safe, off the
        // equatorial plane (B >= 1e-290, see invert).
        constexpr double big = std::numeric_limits<double>::max();
        const bool ordinary =
            (ax <= big) & (ay <= big) & (Z <= big) & safe_v(m) & safe_v(p) & safe_v(mh) & (B >= 1e-290);
        w.slow[j] = ordinary ? 0.0 : 1.0;
        w.done[j] = 0.0;
        w.root[j] = 0;
    }
    // Newton's steps of foot_parameter, lane by lane until each converges;
    // a lane that would need the bisection step goes to the scalar code.
    for (int k = 0; k < max_vector_steps; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            const double s = w.s[j], A = w.A[j], B = w.B[j];
            const double isc = 1 / (s + c2), is = 1 / s;
            const double u = A * isc, wv = B * is;
            const double F = (u * u + wv * wv) - 1;
            const double dF = 2 * (u * u * isc + wv * wv * is);
            const double ds = F / dF;
            const double sd = s + ds;
            const double next = sd < w.lo[j] ? w.lo[j] : sd;
            const bool converged = !(std::fabs(ds) > 5e-9 * next);
            const bool running = w.done[j] == 0;
            const bool crawls = (ds > 0.25 * next) & (w.H[j] > 4 * next);
            const bool slow = (w.slow[j] != 0) | (running & !converged & crawls);
            w.root[j] = (running & converged) ? next : w.root[j];
            w.s[j] = running ? next : s;
            w.slow[j] = slow ? 1.0 : 0.0;
            const bool done = !running | converged | slow;
            w.done[j] = done ? 1.0 : 0.0;
        }
        bool open = false;
        for (std::size_t j = 0; j < n; ++j) open |= w.done[j] == 0;
        if (!open) break;
    }
    // The foot point, the latitude's arguments, the altitude (invert).
    for (std::size_t j = 0; j < n; ++j) {
        const double s = w.root[j], p = w.p[j], p_lo = w.p_lo[j], Z = w.Z[j];
        const double u = w.A[j] / (s + c2), wv = w.B[j] / s;
        const TwoPart zk = exact_prod<Fma>(Z / s, c2);
        const TwoPart ny = two_diff(Z, -zk.hi);
        const double ny_lo = ny.lo + zk.lo;
        const double mn = p < ny.hi ? ny.hi : p;
        const double nn = std::sqrt(p * p + ny.hi * ny.hi);
        const double clat = p / nn, slat = ny.hi / nn;
        w.lat_add[j] = (ny_lo * clat - p_lo * slat) / nn;
        w.lat_y[j] = ny.hi;
        const TwoPart au = exact_prod<Fma>(a, u), bw = exact_prod<Fma>(b, wv);
        const TwoPart dp = two_diff(p, au.hi), dz = two_diff(Z, bw.hi);
        const double dp_lo = dp.lo + (p_lo - au.lo), dz_lo = dz.lo - bw.lo;
        const double dpa = std::fabs(dp.hi), dza = std::fabs(dz.hi);
        const double md = dpa < dza ? dza : dpa;
        double dist = std::sqrt(dpa * dpa + dza * dza);
        const bool safe = safe_v(mn) & safe_v(md) & safe_v(dist) & product_safe_v(zk.hi) & product_safe_v(au.hi) &
                          product_safe_v(bw.hi);
        dist += (sum_squares_minus_v<Fma>(dpa, dza, dist) + 2 * (dp.hi * dp_lo + dz.hi * dz_lo)) / (2 * dist);
        const double alt = s - b2 < 0 ? -dist : dist;
        const bool south = w.z[j] < 0;
        w.clat[j] = clat;
        w.slat[j] = south ? -slat : slat;
        out.alt[j] = alt;
        w.slow[j] = safe ? w.slow[j] : 1.0;
    }
    atan2_n(w.y, w.x, out.lon, n);
    atan2_n(w.lat_y, w.p, out.lat, n);
    // The latitude and the rates (with_rates).
    for (std::size_t j = 0; j < n; ++j) {
        const double lat = out.lat[j] + w.lat_add[j];
        out.lat[j] = w.z[j] < 0 ? -lat : lat;
        const double clon = w.clon[j], slon = w.slon[j], clat = w.clat[j], slat = w.slat[j];
        const double vx = w.vx[j], vy = w.vy[j], vz = w.vz[j];
        const double vh = clon * vx + slon * vy;
        const double ve = -slon * vx + clon * vy;
        const double vn = -slat * vh + clat * vz;
        const double vu = clat * vh + slat * vz;
        const double w2 = 1 - e2 * slat * slat;
        const double M = am / (w2 * std::sqrt(w2));
        out.lon_dot[j] = ve / w.p[j];
        out.lat_dot[j] = vn / (M + out.alt[j]);
        out.alt_dot[j] = vu;
    }
}

[[gnu::target("avx2,fma")]] void geodetic_block_avx2(const Ellipsoid &ell, const double *r, const double *v,
                                                     std::size_t count, BlockWork &w, BlockOut &out) {
    geodetic_block_impl<true>(ell, r, v, count, w, out);
}

void geodetic_block_base(const Ellipsoid &ell, const double *r, const double *v, std::size_t count, BlockWork &w,
                         BlockOut &out) {
    geodetic_block_impl<false>(ell, r, v, count, w, out);
}

using BlockFunction = void (*)(const Ellipsoid &, const double *, const double *, std::size_t, BlockWork &, BlockOut &);

BlockFunction geodetic_block() {
    static const BlockFunction f =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? geodetic_block_avx2 : geodetic_block_base;
    return f;
}

// geodetic_state_from_state_vector for rows [begin, end) of r and v, block
// by block (see above); the rows the vector path leaves are recomputed by
// `invert` and `with_rates`, with their arc tangents through the same
// vectorised function. `store(i, s)` takes the state of row i. Rows that are
// not contiguous N x 3 are copied a block at a time into a local buffer
// first (the same values, so the same results).
template <class Store>
void geodetic_rows(const Ellipsoid &ell, const StridedRows3 &r, const StridedRows3 &v, std::size_t begin,
                   std::size_t end, Store store) {
    const BlockFunction block = geodetic_block();
    BlockWork w;
    BlockOut out;
    const bool packed = r.packed() && v.packed();
    double rb[3 * block_size], vb[3 * block_size];
    for (std::size_t first = begin; first < end; first += block_size) {
        const std::size_t count = std::min(block_size, end - first);
        const double *rp = r.data + 3 * first, *vp = v.data + 3 * first;
        if (!packed) {
            for (std::size_t j = 0; j < count; ++j)
                for (std::size_t k = 0; k < 3; ++k) {
                    rb[3 * j + k] = r(first + j, k);
                    vb[3 * j + k] = v(first + j, k);
                }
            rp = rb, vp = vb;
        }
        block(ell, rp, vp, count, w, out);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = first + j;
            if (w.slow[j] != 0) {
                store(i, scalar_row(ell, rp + 3 * j, vp + 3 * j));
            } else {
                store(i, {out.lon[j], out.lat[j], out.alt[j], out.lon_dot[j], out.lat_dot[j], out.alt_dot[j]});
            }
        }
    }
}

StridedRows3 packed_rows(std::span<const double> x) { return {x.data(), 3, 1, x.size() / 3}; }

}  // namespace

GeodeticState geodetic_state_from_state_vector(const Ellipsoid &ell, const Vec3 &r, const Vec3 &v) {
    return with_rates(ell, invert<false>(ell, r[0], r[1], r[2]), v);
}

void state_vector_from_geodetic_state(const Ellipsoid &ell, const GeodeticState &g, Vec3 &r, Vec3 &v) {
    const double slat = std::sin(g.lat), clat = std::cos(g.lat);
    const double slon = std::sin(g.lon), clon = std::cos(g.lon);
    const double e2 = ell.e2();
    const double w2 = 1 - e2 * slat * slat;
    const double N = ell.a() / std::sqrt(w2);  // prime-vertical radius of curvature
    const double M = N * (1 - e2) / w2;        // meridian radius of curvature
    const double p = (N + g.alt) * clat;
    r = {p * clon, p * slon, (N * (1 - e2) + g.alt) * slat};
    // dr/dt = lon_dot p east + lat_dot (M + alt) north + alt_dot up.
    const double ve = g.lon_dot * p;
    const double vn = g.lat_dot * (M + g.alt);
    const double vh = g.alt_dot * clat - vn * slat;  // horizontal, away from the axis
    v = {vh * clon - ve * slon, vh * slon + ve * clon, g.alt_dot * slat + vn * clat};
}

void geodetic_states_from_state_vectors(const Ellipsoid &ell, std::span<const double> r, std::span<const double> v,
                                        std::span<double> states) {
    if (r.size() % 3 != 0 || v.size() != r.size() || states.size() != 2 * r.size())
        throw std::invalid_argument(
            "geodetic_states_from_state_vectors: expected 3N positions, 3N "
            "velocities and 6N state values");
    geodetic_states_from_strided_rows(ell, packed_rows(r), packed_rows(v), states);
}

void geodetic_states_from_strided_rows(const Ellipsoid &ell, StridedRows3 r, StridedRows3 v, std::span<double> states) {
    if (v.n != r.n || states.size() != 6 * r.n)
        throw std::invalid_argument(
            "geodetic_states_from_strided_rows: expected N positions, N "
            "velocities and 6N state values");
    for_blocks(r.n, geodetic_ns, [&](std::size_t begin, std::size_t end) {
        geodetic_rows(ell, r, v, begin, end, [&](std::size_t i, const GeodeticState &g) {
            double *out = states.data() + 6 * i;
            out[0] = g.lon;
            out[1] = g.lat;
            out[2] = g.alt;
            out[3] = g.lon_dot;
            out[4] = g.lat_dot;
            out[5] = g.alt_dot;
        });
    });
}

void state_vectors_from_geodetic_states(const Ellipsoid &ell, std::span<const double> states, std::span<double> r,
                                        std::span<double> v) {
    if (states.size() % 6 != 0 || r.size() != states.size() / 2 || v.size() != r.size())
        throw std::invalid_argument(
            "state_vectors_from_geodetic_states: expected 6N state values, "
            "3N positions and 3N velocities");
    for_blocks(r.size() / 3, geodetic_inverse_ns, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double *g = states.data() + 6 * i;
            Vec3 ri, vi;
            state_vector_from_geodetic_state(ell, {g[0], g[1], g[2], g[3], g[4], g[5]}, ri, vi);
            std::copy(ri.begin(), ri.end(), r.begin() + static_cast<std::ptrdiff_t>(3 * i));
            std::copy(vi.begin(), vi.end(), v.begin() + static_cast<std::ptrdiff_t>(3 * i));
        }
    });
}

void state_vectors_from_geodetic_columns(const Ellipsoid &ell, const std::array<const double *, 6> &c, std::size_t n,
                                         std::span<double> r, std::span<double> v) {
    if (r.size() != 3 * n || v.size() != 3 * n)
        throw std::invalid_argument("state_vectors_from_geodetic_columns: expected 3N positions and 3N velocities");
    for_blocks(n, geodetic_inverse_ns, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Vec3 ri, vi;
            state_vector_from_geodetic_state(ell, {c[0][i], c[1][i], c[2][i], c[3][i], c[4][i], c[5][i]}, ri, vi);
            std::copy(ri.begin(), ri.end(), r.begin() + static_cast<std::ptrdiff_t>(3 * i));
            std::copy(vi.begin(), vi.end(), v.begin() + static_cast<std::ptrdiff_t>(3 * i));
        }
    });
}

void geodetic_columns_from_state_vectors(const Ellipsoid &ell, std::span<const double> r, std::span<const double> v,
                                         const std::array<double *, 6> &c) {
    if (r.size() % 3 != 0 || v.size() != r.size())
        throw std::invalid_argument("geodetic_columns_from_state_vectors: expected 3N positions and 3N velocities");
    for_blocks(r.size() / 3, geodetic_ns, [&](std::size_t begin, std::size_t end) {
        geodetic_rows(ell, packed_rows(r), packed_rows(v), begin, end, [&](std::size_t i, const GeodeticState &g) {
            c[0][i] = g.lon, c[1][i] = g.lat, c[2][i] = g.alt;
            c[3][i] = g.lon_dot, c[4][i] = g.lat_dot, c[5][i] = g.alt_dot;
        });
    });
}

}  // namespace astrovelkin::core
