#include "core/frames.hpp"
#include "core/constants.hpp"
#include "core/lagrange.hpp"
#include "core/parallel.hpp"
#include "core/rotations.hpp"

#include <erfa.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core {

namespace {

// Rate of the TIO locator s' = -47 microarcseconds per century of TT [rad/s].
constexpr double kSpRate = -47e-6 * std::numbers::pi / 648000 / 3155760000.0;
// Single-thread costs [ns]: decide how many threads a loop is worth.
constexpr double kStepNs = 40, kRowNs = 4, kNodeNs = 30000;
// Columns interpolate_grid takes at most.
constexpr std::size_t kMaxColumns = 8;

struct Rot {
    double m[9];
    double w[3];
};

void sin_cos(double x, double &s, double &c) {
    // The angles of polar motion, s, s' and the corrections are tiny: their
    // Taylor series is exact to rounding there and costs a few products.
    if (std::fabs(x) < 1e-3) {
        constexpr double k6 = 1.0 / 6, k20 = 1.0 / 20, k42 = 1.0 / 42, k12 = 1.0 / 12, k30 = 1.0 / 30, k56 = 1.0 / 56;
        const double x2 = x * x;
        s = x * (1 - x2 * k6 * (1 - x2 * k20 * (1 - x2 * k42)));
        c = 1 - x2 * 0.5 * (1 - x2 * k12 * (1 - x2 * k30 * (1 - x2 * k56)));
        return;
    }
    s = std::sin(x);
    c = std::cos(x);
}

// Turns r' = R_axis(angle) r (ERFA's rotation of the axes) with the angle
// changing at `rate`, by its cosine and sine: each the (M, w) of
// (R, -rate e_axis), its inverse (c, -s, -rate). Kept as separate arrays
// of numbers (not structures copied around), which the compiler keeps in
// registers.
struct Turns {
    int axis[4];
    double c[4], s[4], rate[4];
    int n = 0;

    void add(int a, double cosine, double sine, double r) {
        axis[n] = a;
        c[n] = cosine;
        s[n] = sine;
        rate[n] = r;
        ++n;
    }
    void add_angle(int a, double angle, double r) {
        double sine, cosine;
        sin_cos(angle, sine, cosine);
        add(a, cosine, sine, r);
    }
};

// acc followed by a turn: (R M, R w - rate e_axis). Only the two rows of
// the turned axes change.
template <int axis>
void apply_about(Rot &acc, double c, double s, double rate) {
    constexpr int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the cyclic order: R2 takes z, x
    for (int col = 0; col < 3; ++col) {
        const double a = acc.m[3 * i + col], b = acc.m[3 * j + col];
        acc.m[3 * i + col] = c * a + s * b;
        acc.m[3 * j + col] = c * b - s * a;
    }
    const double a = acc.w[i], b = acc.w[j];
    acc.w[i] = c * a + s * b;
    acc.w[j] = c * b - s * a;
    acc.w[axis] -= rate;
}

// The axis as a constant in each branch, so that the rows turned are known
// at compile time.
void apply(Rot &acc, int axis, double c, double s, double rate) {
    if (axis == 0)
        apply_about<0>(acc, c, s, rate);
    else if (axis == 1)
        apply_about<1>(acc, c, s, rate);
    else
        apply_about<2>(acc, c, s, rate);
}

// acc followed by a constant matrix b (or its transpose).
void apply(Rot &acc, const double b[9], bool transpose) {
    Rot out;
    for (int i = 0; i < 3; ++i) {
        double row[3];
        for (int k = 0; k < 3; ++k) row[k] = transpose ? b[3 * k + i] : b[3 * i + k];
        for (int j = 0; j < 3; ++j)
            out.m[3 * i + j] = row[0] * acc.m[j] + row[1] * acc.m[3 + j] + row[2] * acc.m[6 + j];
        out.w[i] = row[0] * acc.w[0] + row[1] * acc.w[1] + row[2] * acc.w[2];
    }
    acc = out;
}

// The fraction of a day of a part of a Julian date, with its sign (exact).
double day_fraction(double x) { return x - std::trunc(x); }

// An angle reduced to [0, 2 pi) by the remainder of the double 2 pi (exact).
double one_turn(double a) {
    const double w = std::fmod(a, 2 * std::numbers::pi);
    return w < 0 ? w + 2 * std::numbers::pi : w;
}

// The Earth rotation angle [rad] of the UT1 date d1 + d2 (IERS Conventions
// 2010, eq. 5.15), the fractions of the days summed apart from the whole
// days. The operations are ordered as in ERFA's era00, so that the angle has
// its rounding (up to 2e-14 rad) and the matrices match its chain.
double earth_rotation_angle(double d1, double d2) {
    const double t = (d1 - j2000_jd) + d2;
    const double f = day_fraction(d1) + day_fraction(d2);
    return one_turn(2 * std::numbers::pi * (f + 0.7790572732640 + 0.00273781191135448 * t));
}

// GMST 1982 [rad] of the UT1 date d1 + d2: the polynomial in Julian
// centuries T [s] (less the half day: Julian days start at noon) plus the
// seconds of the UT1 day, ordered as in ERFA's gmst82.
double gmst82(double d1, double d2) {
    constexpr double kSecondToRadian = 7.272205216643039903848712e-5;
    const double t = ((d1 - j2000_jd) + d2) / 36525.0;
    const double f = 86400.0 * (day_fraction(d1) + day_fraction(d2));
    return one_turn(kSecondToRadian *
                    (((24110.54841 - 43200.0) + (8640184.812866 + (0.093104 + -6.2e-6 * t) * t) * t) + f));
}

// The TIO locator s' = -47 microarcseconds per century of TT [rad].
double tio_locator(double tt1, double tt2) {
    return -47e-6 * std::numbers::pi / 648000 * (((tt1 - j2000_jd) + tt2) / 36525.0);
}

double at(std::span<const double> x, std::size_t i) { return x.size() == 1 ? x[0] : x[i]; }

double node_steps(double tt1, double tt2, double per_day) { return ((tt1 - j2000_jd) + tt2) * per_day; }

// Values and rates [per second] of the grid's columns at one TT date.
void grid_at(const NodeGrid &g, double tt1, double tt2, double *value, double *rate) {
    const double t = node_steps(tt1, tt2, g.per_day), base = std::floor(t);
    const auto first = static_cast<std::int64_t>(base) - 2;
    // Nodes from a range (the usual case) are found by their number, others
    // by bisection.
    std::size_t index = static_cast<std::size_t>(first - g.nodes.front());
    if (first < g.nodes.front() || index >= g.nodes.size() || g.nodes[index] != first)
        index = static_cast<std::size_t>(std::lower_bound(g.nodes.begin(), g.nodes.end(), first) - g.nodes.begin());
    if (index + 6 > g.nodes.size() || g.nodes[index] != first || g.nodes[index + 5] != first + 5)
        throw std::invalid_argument("interpolate_grid: the nodes around an epoch are missing");
    double w[6], dw[6];
    lagrange_basis(6, (t - base) + 2, w, dw);  // nodes -2 ... 3 counted from the first
    const double scale = g.per_day / 86400.0;
    const double *y = g.values.data() + index * g.columns;
    for (std::size_t c = 0; c < g.columns; ++c) {
        double v = 0.0, r = 0.0;
        for (std::size_t j = 0; j < 6; ++j) {
            v += w[j] * y[j * g.columns + c];
            r += dw[j] * y[j * g.columns + c];
        }
        value[c] = v;
        rate[c] = r * scale;
    }
}

void check_inputs(const ChainInputs &in, std::size_t k) {
    for (std::span<const double> x :
         {in.tt1, in.tt2, in.ut1_1, in.ut1_2, in.ut1_rate, in.xp, in.yp, in.dx, in.dy, in.xp_rate, in.yp_rate,
          in.dx_rate, in.dy_rate, in.dpsi, in.deps, in.dpsi_rate, in.deps_rate})
        if (x.size() != 1 && x.size() != k)
            throw std::invalid_argument("chain: each input must hold one value or one per epoch");
}

void check_chain(std::span<const int> chain, const ChainInputs &in) {
    for (int code : chain) {
        const int step = code / 2;
        if (code < 0 || step >= kFrameSteps) throw std::invalid_argument("chain: unknown step");
        if (step == kCelestial && in.iau2006.columns != node_columns(kIau2006))
            throw std::invalid_argument("chain: the celestial step needs the IAU 2006 grid");
        if ((step == kPrecession || step == kNutation) && in.iau1980.columns != node_columns(kIau1980))
            throw std::invalid_argument("chain: precession and nutation need the IAU 1976/1980 grid");
    }
}

void bias(double out[9]) {
    double rb[3][3], rp[3][3], rbp[3][3];
    eraBp06(j2000_jd, 0.0, rb, rp, rbp);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = rb[i][j];
}

// The chain at epoch i: each step is a few turns (or the constant bias),
// applied in order, or their inverses in the reverse order.
Rot evaluate(std::span<const int> chain, const ChainInputs &in, std::size_t i, const double frame_bias[9]) {
    double g2006[3], r2006[3], g1980[6], r1980[6];
    bool have2006 = false, have1980 = false;
    Rot acc{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    const double tt1 = at(in.tt1, i), tt2 = at(in.tt2, i);
    for (int code : chain) {
        const int step = code / 2;
        const bool inverse = code % 2 != 0;
        if (step == kBias) {
            apply(acc, frame_bias, inverse);
            continue;
        }
        Turns turns;
        switch (step) {
            case kPrecession:
            case kNutation: {
                if (!have1980) grid_at(in.iau1980, tt1, tt2, g1980, r1980);
                have1980 = true;
                if (step == kPrecession) {
                    turns.add_angle(2, -g1980[0], -r1980[0]);
                    turns.add_angle(1, g1980[2], r1980[2]);
                    turns.add_angle(2, -g1980[1], -r1980[1]);
                } else {
                    const double dpsi = g1980[3] + at(in.dpsi, i), deps = g1980[4] + at(in.deps, i);
                    const double dpsi_r = r1980[3] + at(in.dpsi_rate, i), deps_r = r1980[4] + at(in.deps_rate, i);
                    const double eps = g1980[5], eps_r = r1980[5];
                    turns.add_angle(0, eps, eps_r);
                    turns.add_angle(2, -dpsi, -dpsi_r);
                    turns.add_angle(0, -(eps + deps), -(eps_r + deps_r));
                }
                break;
            }
            case kCelestial: {
                if (!have2006) grid_at(in.iau2006, tt1, tt2, g2006, r2006);
                have2006 = true;
                const double x = g2006[0] + at(in.dx, i), y = g2006[1] + at(in.dy, i);
                const double xr = r2006[0] + at(in.dx_rate, i), yr = r2006[1] + at(in.dy_rate, i);
                // E, d: the azimuth of the CIP and its distance from the GCRF
                // pole (sin d = sqrt(X^2 + Y^2)); their functions follow from
                // X, Y without trigonometry.
                const double r2 = x * x + y * y, rho = std::sqrt(r2);
                const double ce = x / rho, se = y / rho, cd = std::sqrt(1 - r2);
                const double e_rate = (x * yr - y * xr) / r2, d_rate = (x * xr + y * yr) / (rho * cd);
                turns.add(2, ce, se, e_rate);
                turns.add(1, cd, rho, d_rate);
                turns.add(2, ce, -se, -e_rate);
                turns.add_angle(2, -g2006[2], -r2006[2]);
                break;
            }
            case kEarth:
                turns.add_angle(2, earth_rotation_angle(at(in.ut1_1, i), at(in.ut1_2, i)),
                                earth_rotation_rate * (1 + at(in.ut1_rate, i)));
                break;
            case kPole: turns.add_angle(2, tio_locator(tt1, tt2), kSpRate); [[fallthrough]];
            case kPef:
                turns.add_angle(1, -at(in.xp, i), -at(in.xp_rate, i));
                turns.add_angle(0, -at(in.yp, i), -at(in.yp_rate, i));
                break;
            default: {  // kTeme
                const double u1 = at(in.ut1_1, i), u2 = at(in.ut1_2, i);
                const double t = ((u1 - j2000_jd) + u2) / 36525.0;
                // d(GMST 1982)/dt: its polynomial in T [s] differentiated,
                // plus the seconds of the UT1 day.
                const double rate = 2 * std::numbers::pi / 86400 *
                                    (1 + (8640184.812866 + 0.186208 * t - 1.86e-5 * t * t) / 3155760000.0);
                turns.add_angle(2, gmst82(u1, u2), rate * (1 + at(in.ut1_rate, i)));
            }
        }
        // PEF and TEME are written as the inverse of their parent's step to them.
        const bool backwards = inverse != (step == kPef || step == kTeme);
        if (backwards)
            for (int t = turns.n - 1; t >= 0; --t) apply(acc, turns.axis[t], turns.c[t], -turns.s[t], -turns.rate[t]);
        else
            for (int t = 0; t < turns.n; ++t) apply(acc, turns.axis[t], turns.c[t], turns.s[t], turns.rate[t]);
    }
    return acc;
}

double chain_cost(std::span<const int> chain) { return kStepNs * static_cast<double>(chain.size()); }

// r' = M r, v' = M v + w x r' of one row.
void rotate_row(const Rot &t, const double *ri, const double *vi, double *ro, double *vo) {
    rotate_state(t.m, t.w, ri, vi, ro, vo);
}

constexpr std::int64_t kNsPerDay = 86'400'000'000'000;
// Epochs taken at a time through the per-epoch stages, in arrays on the stack.
constexpr std::size_t kChunk = 64;
// Single-thread cost of the per-epoch Earth orientation and time scales [ns].
constexpr double kUtcNs = 60;

void check_utc(std::span<const int> chain, const UtcChainInputs &in) {
    if (in.leap_days.empty() || in.leap_days.size() != in.tai_utc.size())
        throw std::invalid_argument("chain_utc: expected leap-second days and TAI - UTC of the same, non-zero size");
    if (!in.constant) {
        const auto &d = in.daily;
        if ((d.points != 2 && d.points != 4) || d.columns != 5 || d.values.empty() || d.values.size() % 5 != 0)
            throw std::invalid_argument("chain_utc: expected a daily table of 5 columns, 2 or 4 points");
        if (in.tides.columns != 0 && in.tides.columns != 3)
            throw std::invalid_argument("chain_utc: the tidal grid must have 3 columns");
    }
    for (int code : chain)
        if (code / 2 == kNutation) throw std::invalid_argument("chain_utc: the nutation step is not supported");
}

// The per-epoch inputs of up to kChunk epochs. `fill` computes every value
// as Time.tai, erfa.taitt and EarthOrientation._evaluate compute it,
// operation for operation.
struct UtcChunk {
    double tt1[kChunk], tt2[kChunk], ut1_1[kChunk], ut1_2[kChunk], ut1_rate[kChunk];
    double xp[kChunk], yp[kChunk], dx[kChunk], dy[kChunk];
    double xp_rate[kChunk], yp_rate[kChunk], dx_rate[kChunk], dy_rate[kChunk];
    double zero = 0.0;
    std::size_t leap = 0;  // the entry of the last epoch: series mostly ascend

    ChainInputs inputs(std::size_t c, const UtcChainInputs &from) const {
        const std::span<const double> none(&zero, 1);
        ChainInputs in;
        in.tt1 = {tt1, c};
        in.tt2 = {tt2, c};
        in.ut1_1 = {ut1_1, c};
        in.ut1_2 = {ut1_2, c};
        in.ut1_rate = {ut1_rate, c};
        in.xp = {xp, c};
        in.yp = {yp, c};
        in.dx = {dx, c};
        in.dy = {dy, c};
        in.xp_rate = {xp_rate, c};
        in.yp_rate = {yp_rate, c};
        in.dx_rate = {dx_rate, c};
        in.dy_rate = {dy_rate, c};
        in.dpsi = in.deps = in.dpsi_rate = in.deps_rate = none;
        in.iau2006 = from.iau2006;
        in.iau1980 = from.iau1980;
        return in;
    }

    // The inputs of epochs [begin, begin + c), c <= kChunk; returns how many
    // lie outside the daily table. Each stage is one loop over the chunk.
    std::size_t fill(const UtcChainInputs &in, std::size_t begin, std::size_t c) {
        const auto &days_of = in.leap_days;
        double tai2[kChunk], fraction[kChunk], mjd[kChunk];
        for (std::size_t j = 0; j < c; ++j) {
            const std::int64_t ns = in.utc_ns[begin + j];
            std::int64_t day = ns / kNsPerDay, rem = ns % kNsPerDay;
            if (rem < 0) {
                rem += kNsPerDay;
                --day;
            }
            if (day < days_of[leap] || (leap + 1 < days_of.size() && day >= days_of[leap + 1])) {
                if (day < days_of[0]) throw std::invalid_argument("chain_utc: an epoch before the leap-second table");
                const auto above = std::upper_bound(days_of.begin(), days_of.end(), day);
                leap = static_cast<std::size_t>(above - days_of.begin()) - 1;
            }
            if (leap + 1 < days_of.size() && day + 1 == days_of[leap + 1])
                throw std::invalid_argument("chain_utc: an epoch on a day that ends with a leap second");
            fraction[j] = static_cast<double>(rem) / static_cast<double>(kNsPerDay);
            tt1[j] = static_cast<double>(day) + 2440587.5;
            tai2[j] = fraction[j] + in.tai_utc[leap] / 86400.0;
            mjd[j] = static_cast<double>(day + 40587) + fraction[j];
        }
        for (std::size_t j = 0; j < c; ++j) {
            tt2[j] = tai2[j] + 32.184 / 86400.0;
            ut1_1[j] = tt1[j];
        }
        if (in.constant) {
            for (std::size_t j = 0; j < c; ++j) {
                ut1_2[j] = fraction[j] + in.dut1 / 86400.0;
                ut1_rate[j] = xp_rate[j] = yp_rate[j] = dx_rate[j] = dy_rate[j] = 0.0;
                xp[j] = in.xp;
                yp[j] = in.yp;
                dx[j] = dy[j] = 0.0;
            }
            return 0;
        }
        // The daily values and rates [per day], UT1 - TAI in ut1_2 until
        // UT1 is formed.
        double *values[5] = {ut1_2, xp, yp, dx, dy}, *rates[5] = {ut1_rate, xp_rate, yp_rate, dx_rate, dy_rate};
        std::size_t outside = 0;
        for (std::size_t j = 0; j < c; ++j) {
            double value[5], rate[5];
            outside += daily_at(in.daily, mjd[j], value, rate) ? 1 : 0;
            for (std::size_t col = 0; col < 5; ++col) {
                values[col][j] = value[col];
                rates[col][j] = rate[col];
            }
        }
        for (double *r : rates)
            for (std::size_t j = 0; j < c; ++j) r[j] /= 86400;
        if (in.tides.columns != 0) {
            // x_p, y_p, UT1 in the grid's columns.
            for (std::size_t j = 0; j < c; ++j) {
                double tide[3], tide_rate[3];
                grid_at(in.tides, tt1[j], tt2[j], tide, tide_rate);
                xp[j] += tide[0];
                yp[j] += tide[1];
                ut1_2[j] += tide[2];
                xp_rate[j] += tide_rate[0];
                yp_rate[j] += tide_rate[1];
                ut1_rate[j] += tide_rate[2];
            }
        }
        for (std::size_t j = 0; j < c; ++j) ut1_2[j] = tai2[j] + ut1_2[j] / 86400;
        return outside;
    }
};

// Calls row(i, inputs of its chunk, index in the chunk) for each epoch in
// chunks on the thread pool; returns the count of epochs outside the table.
template <class Row>
std::size_t for_utc_chunks(std::span<const int> chain, const UtcChainInputs &in, double row_ns, Row &&row) {
    check_utc(chain, in);
    std::atomic<std::size_t> outside{0};
    for_blocks(in.utc_ns.size(), chain_cost(chain) + kUtcNs + row_ns, [&](std::size_t begin, std::size_t end) {
        UtcChunk chunk;
        std::size_t count = 0;
        for (std::size_t first = begin; first < end; first += kChunk) {
            const std::size_t c = std::min(kChunk, end - first);
            count += chunk.fill(in, first, c);
            const ChainInputs inputs = chunk.inputs(c, in);
            for (std::size_t j = 0; j < c; ++j) row(first + j, inputs, j);
        }
        outside += count;
    });
    return outside.load();
}

}  // namespace

std::vector<std::int64_t> grid_nodes(std::span<const double> tt1, std::span<const double> tt2, double per_day) {
    if (tt1.size() != tt2.size()) throw std::invalid_argument("grid_nodes: tt1 and tt2 must have the same size");
    std::vector<std::int64_t> bases;
    for (std::size_t i = 0; i < tt1.size(); ++i) {
        const double t = node_steps(tt1[i], tt2[i], per_day);
        if (!std::isfinite(t)) throw std::invalid_argument("grid_nodes: the dates must be finite");
        const auto b = static_cast<std::int64_t>(std::floor(t));
        if (bases.empty() || bases.back() != b) bases.push_back(b);  // series mostly ascend
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    std::vector<std::int64_t> nodes;
    nodes.reserve(bases.size() * 6);
    for (std::int64_t b : bases)
        for (std::int64_t o = -2; o <= 3; ++o)
            if (nodes.empty() || nodes.back() < b + o) nodes.push_back(b + o);
    return nodes;
}

void series_at_nodes(NodeSeries series, std::span<const std::int64_t> nodes, double per_day, std::span<double> out) {
    const std::size_t c = node_columns(series);
    if (out.size() != nodes.size() * c) throw std::invalid_argument("series_at_nodes: expected nodes x columns values");
    for_blocks(nodes.size(), kNodeNs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const double node = static_cast<double>(nodes[k]);
            const double days = std::floor(node / per_day);
            const double tt1 = j2000_jd + days, tt2 = (node - days * per_day) / per_day;
            double *o = out.data() + k * c;
            if (series == kIau2006) {
                eraXys06a(tt1, tt2, &o[0], &o[1], &o[2]);
            } else {
                eraPrec76(j2000_jd, 0.0, tt1, tt2, &o[0], &o[1], &o[2]);
                eraNut80(tt1, tt2, &o[3], &o[4]);
                o[5] = eraObl80(tt1, tt2);
            }
        }
    });
}

void interpolate_grid(const NodeGrid &grid, std::span<const double> tt1, std::span<const double> tt2,
                      std::span<double> values, std::span<double> rates) {
    const std::size_t k = tt1.size(), c = grid.columns;
    if (tt2.size() != k || values.size() != k * c || rates.size() != k * c ||
        grid.values.size() != grid.nodes.size() * c)
        throw std::invalid_argument("interpolate_grid: expected K dates and columns x K values and rates");
    if (c > kMaxColumns) throw std::invalid_argument("interpolate_grid: at most 8 columns");
    for_blocks(k, 10.0 * static_cast<double>(c), [&](std::size_t begin, std::size_t end) {
        double value[kMaxColumns], rate[kMaxColumns];
        for (std::size_t i = begin; i < end; ++i) {
            grid_at(grid, tt1[i], tt2[i], value, rate);
            for (std::size_t col = 0; col < c; ++col) {
                values[col * k + i] = value[col];
                rates[col * k + i] = rate[col];
            }
        }
    });
}

void chain_rotations(std::span<const int> chain, const ChainInputs &in, std::size_t k, std::span<double> matrices,
                     std::span<double> omegas) {
    if (matrices.size() != 9 * k || omegas.size() != 3 * k)
        throw std::invalid_argument("chain_rotations: expected 9K matrix and 3K rotation-vector values");
    check_inputs(in, k);
    check_chain(chain, in);
    double frame_bias[9];
    bias(frame_bias);
    for_blocks(k, chain_cost(chain), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Rot r = evaluate(chain, in, i, frame_bias);
            std::copy(r.m, r.m + 9, matrices.data() + 9 * i);
            std::copy(r.w, r.w + 3, omegas.data() + 3 * i);
        }
    });
}

void chain_transform(std::span<const int> chain, const ChainInputs &in, std::span<const double> r,
                     std::span<const double> v, std::span<double> r_out, std::span<double> v_out) {
    const std::size_t n = r.size() / 3;
    if (r.size() != 3 * n || v.size() != 3 * n || r_out.size() != 3 * n || v_out.size() != 3 * n)
        throw std::invalid_argument("chain_transform: expected 3N values in each of r, v, r_out, v_out");
    check_inputs(in, n);
    check_chain(chain, in);
    double frame_bias[9];
    bias(frame_bias);
    for_blocks(n, chain_cost(chain) + kRowNs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            rotate_row(evaluate(chain, in, i, frame_bias), r.data() + 3 * i, v.data() + 3 * i, r_out.data() + 3 * i,
                       v_out.data() + 3 * i);
        }
    });
}

std::size_t chain_transform_utc(std::span<const int> chain, const UtcChainInputs &in, std::span<const double> r,
                                std::span<const double> v, std::span<double> r_out, std::span<double> v_out) {
    const std::size_t n = in.utc_ns.size();
    if (r.size() != 3 * n || v.size() != 3 * n || r_out.size() != 3 * n || v_out.size() != 3 * n)
        throw std::invalid_argument("chain_transform_utc: expected 3N values in each of r, v, r_out, v_out");
    check_chain(chain, UtcChunk().inputs(0, in));
    double frame_bias[9];
    bias(frame_bias);
    return for_utc_chunks(chain, in, kRowNs, [&](std::size_t i, const ChainInputs &inputs, std::size_t j) {
        rotate_row(evaluate(chain, inputs, j, frame_bias), r.data() + 3 * i, v.data() + 3 * i, r_out.data() + 3 * i,
                   v_out.data() + 3 * i);
    });
}

std::size_t chain_rotations_utc(std::span<const int> chain, const UtcChainInputs &in, std::span<double> matrices,
                                std::span<double> omegas) {
    const std::size_t k = in.utc_ns.size();
    if (matrices.size() != 9 * k || omegas.size() != 3 * k)
        throw std::invalid_argument("chain_rotations_utc: expected 9K matrix and 3K rotation-vector values");
    check_chain(chain, UtcChunk().inputs(0, in));
    double frame_bias[9];
    bias(frame_bias);
    return for_utc_chunks(chain, in, 0, [&](std::size_t i, const ChainInputs &inputs, std::size_t j) {
        const Rot t = evaluate(chain, inputs, j, frame_bias);
        std::copy(t.m, t.m + 9, matrices.data() + 9 * i);
        std::copy(t.w, t.w + 3, omegas.data() + 3 * i);
    });
}

}  // namespace astrovelkin::core
