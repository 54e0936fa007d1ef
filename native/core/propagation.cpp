// Force models and the Dormand-Prince 8(5,3) integrator (see the header).
#include "core/propagation.hpp"

#include "core/constants.hpp"
#include "core/geodesy.hpp"
#include "core/lagrange.hpp"
#include "core/parallel.hpp"
#include "core/shadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace astrovelkin::core::propagation {

namespace {

// Computes the accelerations on an Earth satellite and integrates its orbit with a step-controlled
// Runge-Kutta method. propagate resets a Satellite, then runs one Integrator forwards from t = 0
// and another backwards; each run cuts the time line at the impulses and hands the pieces to
// segment, which evaluates acceleration at every stage. acceleration gets rotation, Sun and Moon
// from the node tables through environment, then sums the enabled forces. Outputs between the cuts
// come from a dense polynomial, so they do not shorten the steps. Both directions share the
// satellite's status and step count, so they run one after the other.
constexpr double pi = std::numbers::pi;

// ---------------------------------------------------------------------------
// Dormand-Prince 8(5,3): nodes, stage coefficients (rows 13-15 are the
// extra stages of the continuous extension; row 12 equals the weights, so
// stage 12 is f at the new state), error weights of orders 5 and 3, and the
// four rows of the dense-output polynomial.
constexpr int stages = 12;
// The step-size controller: h_new = h min(6, max(0.2, safety err^(-1/8))).
// A safety of 0.8 (0.9 is common) takes about 12 % more steps and roughly
// halves the error at a given tolerance; it keeps the errors at or below
// those of other DOP853 codes at every tolerance on eccentric orbits.
constexpr double safety = 0.8;
// Stages 0 to 11 make the step, index 12 holds the slope at the new state, and 13 to 15 are
// evaluated just for steps that need dense output.
constexpr int all_stages = 16;

// Each node is the sum of its row in a_stage: row 2 gives 0.01972506 + 0.05917517 = 0.07890023. A
// changed coefficient must keep this, or the stage time and stage state no longer belong together.
constexpr std::array<double, all_stages> c_node = {0.0,
                                                   0.05260015195876773,
                                                   0.0789002279381516,
                                                   0.1183503419072274,
                                                   0.2816496580927726,
                                                   0.3333333333333333,
                                                   0.25,
                                                   0.3076923076923077,
                                                   0.6512820512820513,
                                                   0.6,
                                                   0.8571428571428571,
                                                   1.0,
                                                   1.0,
                                                   0.1,
                                                   0.2,
                                                   0.7777777777777778};

// Strictly lower triangular: row s combines the slopes of stages 0 to s - 1, and the entries not
// written out are zero. This is what makes the method explicit, and why the loops over j stop
// before s.
constexpr double a_stage[all_stages][all_stages] = {
    {},
    {0.05260015195876773},
    {0.0197250569845379, 0.0591751709536137},
    {0.02958758547680685, 0, 0.08876275643042054},
    {0.2413651341592667, 0, -0.8845494793282861, 0.924834003261792},
    {0.037037037037037035, 0, 0, 0.17082860872947386, 0.12546768756682242},
    {0.037109375, 0, 0, 0.17025221101954405, 0.06021653898045596, -0.017578125},
    {0.03709200011850479, 0, 0, 0.17038392571223998, 0.10726203044637328, -0.015319437748624402, 0.008273789163814023},
    {0.6241109587160757, 0, 0, -3.3608926294469414, -0.868219346841726, 27.59209969944671, 20.154067550477894,
     -43.48988418106996},
    {0.47766253643826434, 0, 0, -2.4881146199716677, -0.590290826836843, 21.230051448181193, 15.279233632882423,
     -33.28821096898486, -0.020331201708508627},
    {-0.9371424300859873, 0, 0, 5.186372428844064, 1.0914373489967295, -8.149787010746927, -18.52006565999696,
     22.739487099350505, 2.4936055526796523, -3.0467644718982196},
    {2.273310147516538, 0, 0, -10.53449546673725, -2.0008720582248625, -17.9589318631188, 27.94888452941996,
     -2.8589982771350235, -8.87285693353063, 12.360567175794303, 0.6433927460157636},
    {0.054293734116568765, 0, 0, 0, 0, 4.450312892752409, 1.8915178993145003, -5.801203960010585, 0.3111643669578199,
     -0.1521609496625161, 0.20136540080403034, 0.04471061572777259},
    {0.056167502283047954, 0, 0, 0, 0, 0, 0.25350021021662483, -0.2462390374708025, -0.12419142326381637,
     0.15329179827876568, 0.00820105229563469, 0.007567897660545699, -0.008298},
    {0.03183464816350214, 0, 0, 0, 0, 0.028300909672366776, 0.053541988307438566, -0.05492374857139099, 0, 0,
     -0.00010834732869724932, 0.0003825710908356584, -0.00034046500868740456, 0.1413124436746325},
    {-0.42889630158379194, 0, 0, 0, 0, -4.697621415361164, 7.683421196062599, 4.06898981839711, 0.3567271874552811, 0,
     0, 0, -0.0013990241651590145, 2.9475147891527724, -9.15095847217987},
};

// The same numbers as row 12 of a_stage; they sum to 1, so a constant slope is integrated exactly.
// The two copies have to stay equal, because k_[12] is taken as the slope at the state these
// weights produce.
constexpr std::array<double, stages> weight = {0.054293734116568765,
                                               0,
                                               0,
                                               0,
                                               0,
                                               4.450312892752409,
                                               1.8915178993145003,
                                               -5.801203960010585,
                                               0.3111643669578199,
                                               -0.1521609496625161,
                                               0.20136540080403034,
                                               0.04471061572777259};

// Differences between the weights and those of a lower-order formula, so they sum to 0 and a
// constant slope yields no error. Only entries 0, 8 and 11 differ from the weights themselves.
constexpr std::array<double, stages> error3 = {-0.18980075407240762,
                                               0,
                                               0,
                                               0,
                                               0,
                                               4.450312892752409,
                                               1.8915178993145003,
                                               -5.801203960010585,
                                               -0.4226823213237919,
                                               -0.1521609496625161,
                                               0.20136540080403034,
                                               0.02265179219836082};

// These also sum to 0. segment combines both estimates, with this one in the numerator and the
// third-order one damping the quotient.
constexpr std::array<double, stages> error5 = {0.01312004499419488,
                                               0,
                                               0,
                                               0,
                                               0,
                                               -1.2251564463762044,
                                               -0.4957589496572502,
                                               1.6643771824549864,
                                               -0.35032884874997366,
                                               0.3341791187130175,
                                               0.08192320648511571,
                                               -0.022355307863886294};

// One row for each of dense_[4] to dense_[7], applied to all sixteen slopes, so stages 12 to 15
// must be filled before use.
constexpr double dense[4][all_stages] = {
    {-8.428938276109013, 0, 0, 0, 0, 0.5667149535193777, -3.0689499459498917, 2.38466765651207, 2.117034582445028,
     -0.871391583777973, 2.2404374302607883, 0.6315787787694688, -0.08899033645133331, 18.148505520854727,
     -9.194632392478356, -4.436036387594894},
    {10.427508642579134, 0, 0, 0, 0, 242.28349177525817, 165.20045171727028, -374.5467547226902, -22.113666853125306,
     7.733432668472264, -30.674084731089398, -9.332130526430229, 15.697238121770845, -31.139403219565178,
     -9.35292435884448, 35.81684148639408},
    {19.985053242002433, 0, 0, 0, 0, -387.0373087493518, -189.17813819516758, 527.8081592054236, -11.57390253995963,
     6.8812326946963, -1.0006050966910838, 0.7777137798053443, -2.778205752353508, -60.19669523126412,
     84.32040550667716, 11.99229113618279},
    {-25.69393346270375, 0, 0, 0, 0, -154.18974869023643, -231.5293791760455, 357.6391179106141, 93.40532418362432,
     -37.45832313645163, 104.0996495089623, 29.8402934266605, -43.53345659001114, 96.32455395918828, -39.17726167561544,
     -149.72683625798564},
};

// ---------------------------------------------------------------------------
// Harris-Priester density, mean solar activity: height [km], minimum
// (antapex) and maximum (apex) densities [g/km^3] (M&G table 3.8).
constexpr double hp_table[][3] = {
    {100, 497400.0, 497400.0}, {120, 24900.0, 24900.0},   {130, 8377.0, 8710.0},    {140, 3899.0, 4059.0},
    {150, 2122.0, 2215.0},     {160, 1263.0, 1344.0},     {170, 800.8, 875.8},      {180, 528.3, 601.0},
    {190, 361.7, 429.7},       {200, 255.7, 316.2},       {210, 183.9, 239.6},      {220, 134.1, 185.3},
    {230, 99.49, 145.5},       {240, 74.88, 115.7},       {250, 57.09, 93.08},      {260, 44.03, 75.55},
    {270, 34.30, 61.82},       {280, 26.97, 50.95},       {290, 21.39, 42.26},      {300, 17.08, 35.26},
    {320, 10.99, 25.11},       {340, 7.214, 18.19},       {360, 4.824, 13.37},      {380, 3.274, 9.955},
    {400, 2.249, 7.492},       {420, 1.558, 5.684},       {440, 1.091, 4.355},      {460, 0.7701, 3.362},
    {480, 0.5474, 2.612},      {500, 0.3916, 2.042},      {520, 0.2819, 1.605},     {540, 0.2042, 1.267},
    {560, 0.1488, 1.005},      {580, 0.1092, 0.7997},     {600, 0.08070, 0.6390},   {620, 0.06012, 0.5123},
    {640, 0.04519, 0.4121},    {660, 0.03430, 0.3325},    {680, 0.02632, 0.2691},   {700, 0.02043, 0.2185},
    {720, 0.01607, 0.1779},    {740, 0.01281, 0.1452},    {760, 0.01036, 0.1190},   {780, 0.008496, 0.09776},
    {800, 0.007069, 0.08059},  {840, 0.004680, 0.05741},  {880, 0.003200, 0.04210}, {920, 0.002210, 0.03130},
    {960, 0.001560, 0.02360},  {1000, 0.001150, 0.01810},
};
// Taken from the table's size, so added rows are picked up; the interval search needs the heights
// to stay in increasing order.
constexpr std::size_t hp_rows = sizeof(hp_table) / sizeof(hp_table[0]);

constexpr double solar_pressure = 4.56e-6;  // [N/m^2] at 1 au

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double *a) { return std::sqrt(dot(a, a)); }

// 8-point Lagrange weights on the uniform grid of the tables at time u [s
// from the tables' origin]; returns the first node.
std::size_t lagrange8(const ForceTables &tab, double u, double w[8]) {
    // Time in node units: with start 0 and step 60, u = 624 gives x = 10.4.
    double x = (u - tab.start) / tab.step;
    if (!std::isfinite(x)) x = 0;  // never an index from NaN
    // Needs a table of at least 8 nodes; propagate checks this before any integration, a direct
    // caller of acceleration has to see to it.
    const double last = static_cast<double>(tab.count - 8);
    // Puts four nodes on either side of x: for x = 10.4 the first is 7, so nodes 7 to 10 lie below
    // and 11 to 14 above. Near the ends of the table the clamp holds the window inside, so x sits
    // off centre, and a time outside the table is extrapolated from the end window.
    const double first = std::clamp(std::floor(x) - 3.0, 0.0, last);
    lagrange_weights(8, x - first, w);  // x - first: in node units from the first node
    return static_cast<std::size_t>(first);
}

// The table is row-major with K values per node. All components share one set of weights, so the
// eight weights are computed once per time and reused for every table.
template <std::size_t K>
void interpolate(const std::vector<double> &values, std::size_t first, const double w[8], double out[K]) {
    for (std::size_t k = 0; k < K; ++k) out[k] = 0.0;
    for (std::size_t j = 0; j < 8; ++j) {
        const double *row = values.data() + (first + j) * K;
        for (std::size_t k = 0; k < K; ++k) out[k] += w[j] * row[k];
    }
}

// What one evaluation of the forces reads from the tables.
struct Environment {
    // Row-major, so the transpose turns body-fixed vectors back to the inertial frame.
    double m[9];  // GCRF -> ITRF
    double sun[3], moon[3];
};

// Fills just the parts the enabled forces read; the rest of env stays uninitialised. A new force
// that uses m, sun or moon must therefore be added to the conditions here.
void environment(const ForceModel &model, double u, Environment &env) {
    const ForceTables &tab = *model.tables;
    double w[8];
    const std::size_t first = lagrange8(tab, u, w);
    if (model.field || model.drag) {
        // The matrix P and the angle are interpolated apart, and the cosine and sine taken
        // afterwards. The turn by theta thus stays an exact rotation about the third axis instead
        // of being interpolated element by element.
        double p[9], theta;
        interpolate<9>(tab.rotation, first, w, p);
        interpolate<1>(tab.angle, first, w, &theta);
        const double c = std::cos(theta), s = std::sin(theta);
        for (int j = 0; j < 3; ++j) {  // R3(theta) P
            env.m[j] = c * p[j] + s * p[3 + j];
            env.m[3 + j] = -s * p[j] + c * p[3 + j];
            env.m[6 + j] = p[6 + j];
        }
    }
    // Drag needs the Sun too, because the density bulge follows its direction.
    if (model.sun || model.srp || model.drag) interpolate<3>(tab.sun, first, w, env.sun);
    if (model.moon) interpolate<3>(tab.moon, first, w, env.moon);
}

// The pull on the satellite minus the pull on the Earth's centre, since the origin of the
// coordinates is itself accelerated by the body. At r = 0 the two terms cancel. The result is
// added to a, which must already hold a value.
void third_body(double gm, const double *r, const double *s, double *a) {
    const double d[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]};
    const double dn = norm(d), sn = norm(s);
    const double kd = gm / (dn * dn * dn), ks = gm / (sn * sn * sn);
    for (int i = 0; i < 3; ++i) a[i] += kd * d[i] - ks * s[i];
}

// True when the first n values are neither infinite nor NaN.
bool finite(const double *y, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(y[i])) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
Geopotential::Geopotential(double gm, double radius, int degree, int order, std::vector<double> c,
                           std::vector<double> s)
    : gm_(gm), radius_(radius), degree_(degree), order_(order), c_(std::move(c)), s_(std::move(s)) {
    // Written as negated conditions with isfinite so that NaN is rejected along with zero and
    // negative values.
    if (!(std::isfinite(gm) && gm > 0) || !(std::isfinite(radius) && radius > 0))
        throw std::invalid_argument("Geopotential: gm and radius must be finite and > 0");
    if (degree < 0 || order < 0 || order > degree)
        throw std::invalid_argument("Geopotential: need 0 <= order <= degree");
    // Coefficients lie in a triangle, row n holding orders 0 to n, so the index of the first
    // element of row degree + 1 is the number of values: degree 2 gives 6.
    const std::size_t size = index(degree + 1, 0);
    if (c_.size() != size || s_.size() != size)
        throw std::invalid_argument("Geopotential: C and S must hold (degree + 1)(degree + 2) / 2 values each");
    // One degree more than the coefficients, because the gradient of a term of degree n is made of
    // functions of degree n + 1.
    const std::size_t rec = index(degree + 2, 0);
    column_a_.assign(rec, 0.0);
    column_b_.assign(rec, 0.0);
    sectoral_.assign(degree + 2, 0.0);
    // Factors of the step from (m - 1, m - 1) to (m, m) for fully normalised functions. The
    // general formula would give sqrt(3 / 2) at m = 1; the extra factor 2 comes from the
    // normalisation, which differs between order 0 and the others.
    for (int m = 1; m <= degree + 1; ++m) sectoral_[m] = m == 1 ? std::sqrt(3.0) : std::sqrt((2.0 * m + 1) / (2.0 * m));
    for (int n = 1; n <= degree + 1; ++n)
        for (int m = 0; m < n; ++m) {
            const double dn = n, dm = m;
            // Recursion up in degree at fixed order, n > m, so n - m is at least 1 and the divisor
            // is not zero.
            column_a_[index(n, m)] = std::sqrt((2 * dn + 1) * (2 * dn - 1) / ((dn - dm) * (dn + dm)));
            // Degree 1 has no term two degrees below, so its entry stays 0. For m = n - 1 the
            // factor n - m - 1 makes it 0 as well, which lets each column start without a
            // predecessor.
            if (n >= 2)
                column_b_[index(n, m)] =
                    std::sqrt((2 * dn + 1) * (dn + dm - 1) * (dn - dm - 1) / ((2 * dn - 3) * (dn + dm) * (dn - dm)));
        }
    // Factors that turn functions of degree n + 1 and order m + 1, m - 1 or m into the derivatives
    // of term (n, m). Computing them here keeps square roots out of the double loop of every force
    // evaluation.
    up_.assign(size, 0.0);
    down_.assign(size, 0.0);
    same_.assign(size, 0.0);
    for (int n = 0; n <= degree; ++n)
        for (int m = 0; m <= n; ++m) {
            const double dn = n, dm = m, q = (2 * dn + 1) / (2 * dn + 3);
            const std::size_t i = index(n, m);
            // The 0.5 here and the 2 in down_ at m = 1 carry the different normalisation of order
            // 0. For n = m = 0 this gives sqrt(0.5 / 3 * 1 * 2) = sqrt(1 / 3), which cancels the
            // sqrt(3) of sectoral_[1] and leaves the plain central attraction.
            up_[i] = std::sqrt((m == 0 ? 0.5 : 1.0) * q * (dn + dm + 1) * (dn + dm + 2));
            if (m > 0) down_[i] = std::sqrt((m == 1 ? 2.0 : 1.0) * q * (dn - dm + 1) * (dn - dm + 2));
            same_[i] = std::sqrt(q * (dn + dm + 1) * (dn - dm + 1));
        }
}

// Builds the harmonic functions V and W by recursion, then sums their products with C and S. r is
// Earth-fixed and must not be zero, and so is the result a, which is overwritten. The caller
// supplies v and w, each workspace_size() long; they need no clearing, as each entry is written
// before it is read.
void Geopotential::acceleration(const double r[3], double a[3], double *v, double *w) const {
    // The sums read order m + 1 at degree n + 1, so the recursion goes one beyond in both.
    const int top = degree_ + 1, top_order = std::min(order_ + 1, top);
    const double r2 = dot(r, r), rho = radius_ / r2;
    // Coordinates scaled by radius / r^2 make the functions dimensionless; the unit comes back
    // with gm / radius^2 at the end.
    const double x = r[0] * rho, y = r[1] * rho, z = r[2] * rho, q = radius_ * rho;
    // Sectoral terms, then each column m up in degree.
    v[0] = radius_ / std::sqrt(r2);
    // Order 0 of W starts at zero and the recursion keeps it there, so S coefficients of order 0
    // have no effect.
    w[0] = 0.0;
    for (int m = 0; m <= top_order; ++m) {
        const std::size_t mm = index(m, m);
        if (m > 0) {
            const std::size_t p = index(m - 1, m - 1);
            v[mm] = sectoral_[m] * (x * v[p] - y * w[p]);
            w[mm] = sectoral_[m] * (x * w[p] + y * v[p]);
        }
        // v1, w1 hold the previous degree and v2, w2 the one before. Starting the latter at 0 is
        // correct because column_b_ vanishes at n = m + 1.
        double v2 = 0, w2 = 0, v1 = v[mm], w1 = w[mm];
        for (int n = m + 1; n <= top; ++n) {
            const std::size_t i = index(n, m);
            const double vn = column_a_[i] * z * v1 - column_b_[i] * q * v2;
            const double wn = column_a_[i] * z * w1 - column_b_[i] * q * w2;
            v[i] = vn;
            w[i] = wn;
            v2 = v1;
            w2 = w1;
            v1 = vn;
            w1 = wn;
        }
    }
    double ax = 0, ay = 0, az = 0;
    // Summed from the highest degree down, the small terms first.
    for (int n = degree_; n >= 0; --n) {
        const int mtop = std::min(n, order_);
        for (int m = mtop; m >= 0; --m) {
            // j is the same order one degree up, so j + 1 and j - 1 are the neighbouring orders in
            // that row.
            const std::size_t i = index(n, m), j = index(n + 1, m);
            const double c = c_[i], s = s_[i];
            // Order 0 has no neighbour below: j - 1 would fall into the previous row of the
            // triangle. Hence the separate formula, without the factor 0.5.
            if (m == 0) {
                ax -= up_[i] * c * v[j + 1];
                ay -= up_[i] * c * w[j + 1];
            } else {
                ax += 0.5 * (up_[i] * (-c * v[j + 1] - s * w[j + 1]) + down_[i] * (c * v[j - 1] + s * w[j - 1]));
                ay += 0.5 * (up_[i] * (-c * w[j + 1] + s * v[j + 1]) + down_[i] * (-c * w[j - 1] + s * v[j - 1]));
            }
            az += same_[i] * (-c * v[j] - s * w[j]);
        }
    }
    // For degree 0 with C = 1 the whole chain gives ax = -x radius / r, and with this factor -gm
    // r[0] / r^3.
    const double k = gm_ / (radius_ * radius_);
    a[0] = k * ax;
    a[1] = k * ay;
    a[2] = k * az;
}

// ---------------------------------------------------------------------------
double harris_priester_density(double h, double cos_psi, double exponent) {
    const double km = h / 1000.0;
    // Outside 100 to 1000 km the density is 0, so there is no drag below the table either. The
    // negated test also sends a NaN height here, before the search.
    if (!(km >= hp_table[0][0] && km <= hp_table[hp_rows - 1][0])) return 0.0;
    std::size_t i = 0;
    while (i + 2 < hp_rows && km >= hp_table[i + 1][0]) ++i;
    // The search stops at the last pair of rows, so exactly 1000 km uses 960 and 1000 with f = 1.
    // At 205 km the rows are 200 and 210, f is 0.5 and dmin is sqrt(255.7 * 183.9), about 216.9
    // g/km^3.
    const double *lo = hp_table[i], *hi = hp_table[i + 1];
    const double f = (km - lo[0]) / (hi[0] - lo[0]);
    // Exponential between the table heights: log-linear in density.
    const double dmin = lo[1] * std::pow(hi[1] / lo[1], f), dmax = lo[2] * std::pow(hi[2] / lo[2], f);
    // The clamp removes rounding beyond [-1, 1] in cos_psi; a slightly negative base would turn
    // pow into NaN.
    const double half = std::clamp(0.5 * (1.0 + cos_psi), 0.0, 1.0);  // cos^2(psi / 2)
    // half is already the square of the cosine, so half the exponent gives cos^exponent(psi / 2).
    // The factor 1e-12 turns g/km^3 into kg/m^3.
    return (dmin + (dmax - dmin) * std::pow(half, 0.5 * exponent)) * 1e-12;
}

// Fraction of the solar disc seen from r, 1 in full light and 0 in full shadow, from the overlap
// of two discs: the Sun of radius rs and a spherical Earth of radius re. r and s are measured from
// the Earth's centre.
double sunlit_fraction(const double r[3], const double s[3], double rs, double re) {
    const double d[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]};
    const double rn = norm(r), dn = norm(d);
    // Inside or on the sphere counts as dark; this also keeps re / rn below 1 for the arcsine
    // further down.
    if (rn <= re) return 0.0;
    const double a = std::asin(std::min(1.0, rs / dn));  // apparent radii
    const double b = std::asin(re / rn);
    // The minus sign turns r into the direction from the satellite to the Earth's centre. The
    // clamp guards acos against rounding when the three bodies are nearly in line.
    const double c = std::acos(std::clamp(-dot(r, d) / (rn * dn), -1.0, 1.0));  // Earth centre to Sun centre
    return 1.0 - hidden_fraction(a, b, c);
}

// Gravity comes first because it assigns a, while each later force adds to it. t counts from the
// satellite's epoch, and epoch_offset moves it to the time scale of the tables. Any force but the
// point mass and relativity needs model.tables.
void acceleration(const ForceModel &model, const Satellite &sat, double t, const double y[6], double a[3],
                  std::vector<double> &work) {
    const double *r = y, *v = y + 3;
    Environment env;
    if (model.tables) environment(model, sat.epoch_offset + t, env);
    if (model.field) {
        const double *m = env.m;
        // The field is defined in the rotating Earth, so the position is turned into that frame
        // and the acceleration turned back with the transposed matrix.
        const double rb[3] = {m[0] * r[0] + m[1] * r[1] + m[2] * r[2], m[3] * r[0] + m[4] * r[1] + m[5] * r[2],
                              m[6] * r[0] + m[7] * r[1] + m[8] * r[2]};
        const std::size_t size = model.field->workspace_size();
        // The buffer grows on first use and is then reused, V in the first half and W in the
        // second. Calls running at the same time need separate buffers.
        if (work.size() < 2 * size) work.resize(2 * size);
        double ab[3];
        model.field->acceleration(rb, ab, work.data(), work.data() + size);
        for (int i = 0; i < 3; ++i) a[i] = m[i] * ab[0] + m[3 + i] * ab[1] + m[6 + i] * ab[2];
    } else {
        const double rn = norm(r), k = -model.gm / (rn * rn * rn);
        for (int i = 0; i < 3; ++i) a[i] = k * r[i];
    }
    if (model.sun) third_body(model.gm_sun, r, env.sun, a);
    if (model.moon) third_body(model.gm_moon, r, env.moon, a);
    if (model.drag && sat.drag_factor > 0) {
        const double *m = env.m;
        // The Earth's rotation axis in GCRF is the ITRF pole: the third row of m.
        const double omega[3] = {model.tables->earth_rate * m[6], model.tables->earth_rate * m[7],
                                 model.tables->earth_rate * m[8]};
        // Velocity relative to an atmosphere that turns rigidly with the Earth: v - omega x r.
        const double vr[3] = {v[0] - (omega[1] * r[2] - omega[2] * r[1]), v[1] - (omega[2] * r[0] - omega[0] * r[2]),
                              v[2] - (omega[0] * r[1] - omega[1] * r[0])};
        const double rb[3] = {m[0] * r[0] + m[1] * r[1] + m[2] * r[2], m[3] * r[0] + m[4] * r[1] + m[5] * r[2],
                              m[6] * r[0] + m[7] * r[1] + m[8] * r[2]};
        const double h = geodetic_from_position(model.ellipsoid, {rb[0], rb[1], rb[2]}).alt;
        // The bulge apex: the Sun's direction turned 30 degrees east about the pole (in ITRF).
        const double sb[3] = {m[0] * env.sun[0] + m[1] * env.sun[1] + m[2] * env.sun[2],
                              m[3] * env.sun[0] + m[4] * env.sun[1] + m[5] * env.sun[2],
                              m[6] * env.sun[0] + m[7] * env.sun[1] + m[8] * env.sun[2]};
        const double cl = std::cos(pi / 6), sl = std::sin(pi / 6);
        // The turn is about the third axis only, so the apex keeps the Sun's declination and lags
        // it eastwards. Its length is the Sun's distance, which the division in cos_psi takes out.
        const double apex[3] = {cl * sb[0] - sl * sb[1], sl * sb[0] + cl * sb[1], sb[2]};
        const double cos_psi = dot(rb, apex) / (norm(rb) * norm(apex));
        const double rho = harris_priester_density(h, cos_psi, model.bulge_exponent);
        // Times the vector vr this gives a force quadratic in speed and opposed to the relative
        // motion.
        const double k = -0.5 * rho * sat.drag_factor * norm(vr);
        for (int i = 0; i < 3; ++i) a[i] += k * vr[i];
    }
    if (model.srp && sat.srp_factor > 0) {
        const double d[3] = {r[0] - env.sun[0], r[1] - env.sun[1], r[2] - env.sun[2]};  // Sun -> satellite
        const double dn = norm(d);
        const double nu = sunlit_fraction(r, env.sun, model.sun_radius, model.earth_radius);
        // d is not normalised, so the cube in the divisor yields an inverse-square law. At 1 au in
        // full light the magnitude is solar_pressure * srp_factor.
        const double k =
            nu * solar_pressure * sat.srp_factor * (astronomical_unit * astronomical_unit) / (dn * dn * dn);
        for (int i = 0; i < 3; ++i) a[i] += k * d[i];
    }
    if (model.relativity) {
        // Uses the gm of whichever gravity model was applied above, so that the correction stays
        // consistent with it.
        const double gm = model.field ? model.field->gm() : model.gm;
        const double rn = norm(r), v2 = dot(v, v), rv = dot(r, v);
        const double k = gm / (speed_of_light * speed_of_light * rn * rn * rn);
        // The first-order relativistic (Schwarzschild) correction for a central mass.
        for (int i = 0; i < 3; ++i) a[i] += k * ((4 * gm / rn - v2) * r[i] + 4 * rv * v[i]);
    }
}

// ---------------------------------------------------------------------------
namespace {

// Integrates one satellite in one direction. run sets the start and applies the impulses, segment
// takes the steps between them, and fill writes the outputs. Model, settings and satellite are
// held by reference and must outlive the object; results go straight into the satellite.
class Integrator {
public:
    Integrator(const ForceModel &model, const Settings &settings, Satellite &sat)
        : model_(model), settings_(settings), sat_(sat) {}

    // Runs one direction (sign +1 or -1) from t = 0; false if it stopped early.
    bool run(int sign);

private:
    // The state is position then velocity, so the first half of the derivative is copied and the
    // second comes from the force model.
    void f(double t, const double y[6], double dy[6]) {
        dy[0] = y[3];
        dy[1] = y[4];
        dy[2] = y[5];
        acceleration(model_, sat_, t, y, dy + 3, work_);
    }
    bool segment(double t_end, std::size_t &next, bool include_end);
    double initial_step(double t_end);
    void fill(std::size_t i, double theta);
    void prepare_dense();
    // Keeps the first cause only: the satellite is shared by both directions, so a later stop
    // backwards does not overwrite one recorded forwards. t_ and y_ are still those of the last
    // accepted step.
    void stop(Status status) {
        if (sat_.status == complete) {
            sat_.status = status;
            sat_.stop_t = t_;
            std::copy(y_, y_ + 6, sat_.stop_y);
        }
    }
    bool below_min_altitude();

    const ForceModel &model_;
    const Settings &settings_;
    Satellite &sat_;
    // Owned by the integrator, so satellites propagated on different threads do not share it.
    std::vector<double> work_;
    int sign_ = 1;
    // h_ is the size of the next step, without sign; h_used_ is the signed length of the accepted
    // one from t_old_ to t_.
    double t_ = 0, h_ = 0, y_[6] = {}, y_old_[6] = {}, t_old_ = 0, h_used_ = 0;
    // Slopes by stage. k_[0] belongs to the start of the step and k_[12] to its end.
    double k_[all_stages][6] = {};
    double dense_[8][6] = {};
    // Whether dense_ belongs to the last accepted step; several outputs in one step then share a
    // single set of extra evaluations.
    bool have_dense_ = false;
};

// Estimates a first step from the size of the state, of its slope and of the slope's change over a
// trial Euler step, each weighted by the tolerances. k_[0] must hold the slope at the current
// state. The result has no sign and does not pass t_end.
double Integrator::initial_step(double t_end) {
    const double span = std::abs(t_end - t_);
    if (settings_.fixed_step > 0) return settings_.fixed_step;
    double d0 = 0, d1 = 0;
    for (int i = 0; i < 6; ++i) {
        const double sc = settings_.atol + settings_.rtol * std::abs(y_[i]);
        d0 += (y_[i] / sc) * (y_[i] / sc);
        d1 += (k_[0][i] / sc) * (k_[0][i] / sc);
    }
    // The trial step changes the state by about one hundredth of its weighted size; the fallback
    // avoids a division by a vanishing slope.
    double h0 = (d0 < 1e-10 || d1 < 1e-10) ? 1e-6 : 0.01 * std::sqrt(d0 / d1);
    h0 = std::min(h0, span);
    double y1[6], f1[6];
    for (int i = 0; i < 6; ++i) y1[i] = y_[i] + sign_ * h0 * k_[0][i];
    f(t_ + sign_ * h0, y1, f1);
    double d2 = 0;
    for (int i = 0; i < 6; ++i) {
        const double sc = settings_.atol + settings_.rtol * std::abs(y_[i]);
        d2 += ((f1[i] - k_[0][i]) / sc) * ((f1[i] - k_[0][i]) / sc);
    }
    d2 = std::sqrt(d2) / h0;
    const double dmax = std::max(std::sqrt(d1), d2);
    // Solves h^8 dmax = 0.01, matching the order of the method: dmax = 1e-10 gives (1e8)^(1/8) =
    // 10.
    const double h1 = dmax <= 1e-15 ? std::max(1e-6, h0 * 1e-3) : std::pow(0.01 / dmax, 1.0 / 8.0);
    // At most a hundredfold of the trial step, in case the estimated derivatives are misleadingly
    // small.
    return std::min({100 * h0, h1, span});
}

// Must run after the step is accepted and k_[12] evaluated, but before k_[0] is replaced by the
// slope of the next step. Costs three force evaluations, which is why fill asks for it only when
// an output falls inside the step.
void Integrator::prepare_dense() {
    // The three extra stages of the continuous extension, then its coefficients.
    const double h = h_used_;
    for (int s = 13; s < all_stages; ++s) {
        double ys[6];
        for (int i = 0; i < 6; ++i) {
            double sum = 0;
            for (int j = 0; j < s; ++j) sum += a_stage[s][j] * k_[j][i];
            ys[i] = y_old_[i] + h * sum;
        }
        f(t_old_ + c_node[s] * h, ys, k_[s]);
    }
    for (int i = 0; i < 6; ++i) {
        // These first four rows fix the polynomial at both ends: it starts at y_old_ with slope
        // k_[0] and ends at y_ with slope k_[12]. The other four shape the interior.
        const double delta = y_[i] - y_old_[i];
        const double bspl = h * k_[0][i] - delta;
        dense_[0][i] = y_old_[i];
        dense_[1][i] = delta;
        dense_[2][i] = bspl;
        dense_[3][i] = delta - h * k_[12][i] - bspl;
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int j = 0; j < all_stages; ++j) sum += dense[r][j] * k_[j][i];
            dense_[4 + r][i] = h * sum;
        }
    }
    have_dense_ = true;
}

// Writes output i at the fraction theta of the last step, 0 at its start and 1 at its end.
void Integrator::fill(std::size_t i, double theta) {
    double *out = sat_.out.data() + 6 * i;
    // The end of the step is copied, so an output there equals the integrated state to the bit and
    // needs no extra stages.
    if (theta == 1.0) {
        std::copy(y_, y_ + 6, out);
    } else {
        if (!have_dense_) prepare_dense();
        const double u = theta, w = 1.0 - theta;
        for (int c = 0; c < 6; ++c) {
            const double (*d)[6] = dense_;
            // Nested evaluation with alternating factors u and w; at theta = 1 all that remains is
            // dense_[0] + dense_[1], the new state.
            const double inner = d[4][c] + u * (d[5][c] + w * (d[6][c] + u * d[7][c]));
            out[c] = d[0][c] + u * (d[1][c] + w * (d[2][c] + u * (d[3][c] + w * inner)));
        }
    }
    sat_.filled[i] = 1;
}

bool Integrator::below_min_altitude() {
    // Minus infinity switches the check off and saves the geodetic conversion at each step.
    if (settings_.min_altitude == -std::numeric_limits<double>::infinity()) return false;
    double rb[3] = {y_[0], y_[1], y_[2]};
    // The same condition under which environment fills m; otherwise the matrix would be read
    // uninitialised.
    if (model_.tables && (model_.field || model_.drag)) {
        Environment env;
        environment(model_, sat_.epoch_offset + t_, env);
        const double *m = env.m;
        rb[0] = m[0] * y_[0] + m[1] * y_[1] + m[2] * y_[2];
        rb[1] = m[3] * y_[0] + m[4] * y_[1] + m[5] * y_[2];
        rb[2] = m[6] * y_[0] + m[7] * y_[1] + m[8] * y_[2];
    }
    // The height is that of the rotated (or inertial) point: the ellipsoid is
    // symmetric about the pole, and the pole of GCRF is within 0.5 degrees of ITRF's.
    return geodetic_from_position(model_.ellipsoid, {rb[0], rb[1], rb[2]}).alt < settings_.min_altitude;
}

// Integrates from t_ to t_end, filling the outputs from index `next` on
// (in the direction's order) whose times are strictly before t_end, and at
// t_end too where include_end.
bool Integrator::segment(double t_end, std::size_t &next, bool include_end) {
    const std::span<const double> times = sat_.times;
    // k counts outputs in the order they are reached. With times {-2, -1, 0, 3} backwards, k = 2
    // means times[1] = -1. Both mappings rely on increasing times.
    const auto output_time = [&](std::size_t k) { return sign_ > 0 ? times[k] : times[times.size() - 1 - k]; };
    const auto index_of = [&](std::size_t k) { return sign_ > 0 ? k : times.size() - 1 - k; };
    // Strictly earlier in the direction of travel, so one test serves both signs.
    const auto before = [&](double t_out, double t_limit) { return sign_ * (t_out - t_limit) < 0; };
    const bool fixed = settings_.fixed_step > 0;
    // Evaluated anew for each segment because an impulse has just changed the velocity, and the
    // slope left by the previous step no longer applies.
    f(t_, y_, k_[0]);
    // The step size carries over from one segment to the next, so the estimate is made once per
    // direction.
    if (h_ == 0 && t_end != t_) h_ = initial_step(t_end);
    // Outputs at the segment's start.
    while (next < times.size() && output_time(next) == t_ && (include_end || before(t_, t_end))) {
        std::copy(y_, y_ + 6, sat_.out.data() + 6 * index_of(next));
        sat_.filled[index_of(next)] = 1;
        ++next;
    }
    bool rejected = false;
    while (sign_ * (t_end - t_) > 0) {
        // Counts rejected attempts as well, and runs on over the segments and both directions.
        if (++sat_.steps > settings_.max_steps) {
            stop(too_many_steps);
            return false;
        }
        double h = fixed ? settings_.fixed_step : h_;
        bool last = false;
        if (h >= std::abs(t_end - t_)) {
            h = std::abs(t_end - t_);
            last = true;
        }
        // A step near the rounding error of t_ would no longer advance time. The negated
        // comparison also catches a NaN step.
        if (!(h > 1e-13 * std::max(1.0, std::abs(t_)))) {
            stop(step_too_small);
            return false;
        }
        const double hs = sign_ * h;
        // Stage 0 is already in k_[0], so each attempt costs eleven evaluations; after a rejection
        // k_[0] is still valid because t_ and y_ have not moved.
        for (int s = 1; s < stages; ++s) {
            double ys[6];
            for (int i = 0; i < 6; ++i) {
                double sum = 0;
                for (int j = 0; j < s; ++j) sum += a_stage[s][j] * k_[j][i];
                ys[i] = y_[i] + hs * sum;
            }
            f(t_ + c_node[s] * hs, ys, k_[s]);
        }
        double y_new[6];
        for (int i = 0; i < 6; ++i) {
            double sum = 0;
            for (int j = 0; j < stages; ++j) sum += weight[j] * k_[j][i];
            y_new[i] = y_[i] + hs * sum;
        }
        double err = 0;
        if (!fixed) {
            double e5 = 0, e3 = 0;
            for (int i = 0; i < 6; ++i) {
                double s5 = 0, s3 = 0;
                for (int j = 0; j < stages; ++j) {
                    s5 += error5[j] * k_[j][i];
                    s3 += error3[j] * k_[j][i];
                }
                // The tolerance is relative to the larger of the old and new value, so a component
                // passing through zero does not ask for needless accuracy; atol covers components
                // that stay near zero.
                const double sc = settings_.atol + settings_.rtol * std::max(std::abs(y_[i]), std::abs(y_new[i]));
                e5 += (hs * s5 / sc) * (hs * s5 / sc);
                e3 += (hs * s3 / sc) * (hs * s3 / sc);
            }
            const double denominator = e5 + 0.01 * e3;
            // Root mean square over the six components, scaled so that 1 is the limit of
            // acceptance. The test of the denominator avoids 0 / 0 when both estimates vanish.
            err = denominator > 0 ? e5 / std::sqrt(6.0 * denominator) : 0.0;
            // An infinite sum gives inf / inf, a NaN. It has to stop here, because a NaN would
            // fail err > 1 and pass as accepted.
            if (!std::isfinite(err)) {
                stop(not_finite);
                return false;
            }
            // err = 256 gives 0.8 * 0.5 = 0.4, so the step is retried at 0.4 h; err = 1e-8 gives
            // 8, cut to 6. The floor 1e-300 keeps pow finite for err = 0.
            const double factor = std::clamp(safety * std::pow(std::max(err, 1e-300), -1.0 / 8.0), 0.2, 6.0);
            if (err > 1.0) {
                h_ = h * std::min(1.0, factor);
                rejected = true;
                continue;
            }
            // The last step may have been shortened to reach t_end, so the longer size is kept:
            // with h_ = 60 and 5 left, the next segment still starts with 60. Directly after a
            // rejection the step may not grow.
            h_ = last ? std::max(h_, h) : h * (rejected ? std::min(1.0, factor) : factor);
            rejected = false;
        }
        // Fixed steps have no error estimate, and a NaN error sum leaves err at 0 because NaN > 0
        // is false; this test stops both before the state is replaced.
        if (!finite(y_new, 6)) {
            stop(not_finite);
            return false;
        }
        // Accepted: keep the step's start for the dense output.
        std::copy(y_, y_ + 6, y_old_);
        t_old_ = t_;
        h_used_ = hs;
        std::copy(y_new, y_new + 6, y_);
        // Assigned rather than added at the end, so that the exact comparisons of output times
        // with t_ and t_end hold.
        t_ = last ? t_end : t_ + hs;
        // Serves twice: as stage 12 of the dense output and as the first slope of the next step.
        f(t_, y_, k_[12]);
        have_dense_ = false;
        while (next < times.size()) {
            const double t_out = output_time(next);
            // Within a segment an output at the end of the step belongs to it. At t_end it is left
            // to the next segment unless include_end, which decides on which side of an impulse it
            // is taken.
            const bool inside = last ? (before(t_out, t_end) || (include_end && t_out == t_end)) : !before(t_, t_out);
            if (!inside) break;
            // For a step from 100 to 160, an output at 115 has theta 0.25; backwards both
            // differences are negative and the quotient is the same.
            fill(index_of(next), t_out == t_ ? 1.0 : (t_out - t_old_) / hs);
            ++next;
        }
        // Only after the outputs, since prepare_dense still needs the slope at the start of the
        // step.
        std::copy(k_[12], k_[12] + 6, k_[0]);
        // Tested at the ends of accepted steps, after the outputs up to there have been written.
        if (below_min_altitude()) {
            stop(reentered);
            return false;
        }
    }
    return true;
}

}  // namespace

// Starts again from y0 at t = 0. Output times and impulses must be in increasing order, as both
// are walked from t = 0 outwards. With no outputs on its side it returns true without integrating.
bool Integrator::run(int sign) {
    sign_ = sign;
    t_ = 0;
    h_ = 0;
    std::copy(sat_.y0, sat_.y0 + 6, y_);
    const std::span<const double> times = sat_.times;
    // This direction's outputs: t >= 0 forwards, t < 0 backwards, in the
    // order reached; `next` counts them from the near end.
    std::size_t next = 0;
    if (sign > 0) {
        while (next < times.size() && times[next] < 0) ++next;
        if (next == times.size()) return true;
    } else {
        std::size_t after = 0;
        while (after < times.size() && times[after] < 0) ++after;
        if (after == 0) return true;
        // With times {-2, -1, 0, 3}, after is 2 and next is 2, which output_time maps to -1, the
        // negative time nearest to 0.
        next = times.size() - after;  // skip the t >= 0 outputs from the far end
    }
    const double t_last = sign > 0 ? times.back() : times.front();
    const std::size_t count = sat_.impulses.size();
    for (std::size_t k = 0; k < count; ++k) {
        const Impulse &imp = sat_.impulses[sign > 0 ? k : count - 1 - k];
        const bool mine = sign > 0 ? imp.t >= 0 : imp.t < 0;
        // Impulses on the other side of t = 0, or beyond the last output, cannot affect the
        // outputs of this direction. One at t = 0 belongs to the forward run.
        if (!mine || sign * (imp.t - t_last) > 0) continue;
        // Forwards an output at the impulse time waits until dv has been added; backwards it is
        // written before dv is taken off. Either way it shows the state after the impulse.
        if (!segment(imp.t, next, sign < 0)) return false;
        // Forwards the impulse adds dv; backwards it is undone (the basis
        // of RTN is then that of the state after it).
        double dv[3] = {imp.dv[0], imp.dv[1], imp.dv[2]};
        if (imp.rtn) {
            const double *r = y_, *v = y_ + 3;
            // h is the orbital angular momentum, the normal of the orbit plane. It must not
            // vanish, so position and velocity may not be parallel.
            const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
            const double rn = norm(r), hn = norm(h);
            const double R[3] = {r[0] / rn, r[1] / rn, r[2] / rn}, N[3] = {h[0] / hn, h[1] / hn, h[2] / hn};
            const double T[3] = {N[1] * R[2] - N[2] * R[1], N[2] * R[0] - N[0] * R[2], N[0] * R[1] - N[1] * R[0]};
            for (int i = 0; i < 3; ++i) dv[i] = imp.dv[0] * R[i] + imp.dv[1] * T[i] + imp.dv[2] * N[i];
        }
        for (int i = 0; i < 3; ++i) y_[3 + i] += sign * dv[i];
    }
    // Also called when t_ has already reached t_last, to write outputs at the time of a final
    // impulse.
    return segment(t_last, next, true);
}

// Throws on sizes that do not match, before any output is touched. After an early stop the outputs
// not reached keep filled = 0, and status, stop_t and stop_y tell where it ended.
void propagate(const ForceModel &model, const Settings &settings, Satellite &sat) {
    if (sat.out.size() != 6 * sat.times.size() || sat.filled.size() != sat.times.size())
        throw std::invalid_argument("propagate: out must hold 6 values and filled 1 per output time");
    if (!model.tables && (model.field || model.sun || model.moon || model.drag || model.srp))
        throw std::invalid_argument("propagate: the model needs its node tables");
    if (model.tables && model.tables->count < 8)
        throw std::invalid_argument("propagate: the node tables need at least 8 nodes");
    sat.status = complete;
    sat.steps = 0;
    std::fill(sat.filled.begin(), sat.filled.end(), std::uint8_t{0});
    Integrator forwards(model, settings, sat);
    forwards.run(+1);
    // Runs even when the forward run stopped early, as its outputs start from y0 independently.
    Integrator backwards(model, settings, sat);
    backwards.run(-1);
}

// Model and settings are shared read-only, and each call writes to its own satellite. The output
// ranges of different satellites must therefore not overlap.
void propagate_many(const ForceModel &model, const Settings &settings, std::span<Satellite> satellites) {
    // A satellite is thousands of force evaluations: each its own block.
    for_blocks(satellites.size(), 1e7, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) propagate(model, settings, satellites[i]);
    });
}

}  // namespace astrovelkin::core::propagation
