// Application of per-epoch rotations: r' = M r, v' = M v + w x r'.
#include "core/rotations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace core = astrovelkin::core;

namespace {

using Mat = std::array<double, 9>;
using Vec = std::array<double, 3>;

// Rotation of frame axes by angle t about z (the sense of ERFA's rz).
Mat rz(double t) { return {std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t), 0, 0, 0, 1}; }

// Row-major product a b, so applying the result to a vector applies b first and then a. The sums
// build up with +=, which is why c must start zeroed.
Mat matmul(const Mat &a, const Mat &b) {
    Mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return c;
}

Mat transpose(const Mat &a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// Row-major matrix times column vector; the layout must agree with rz, matmul and random_rotation.
Vec mul(const Mat &a, const Vec &x) {
    return {a[0] * x[0] + a[1] * x[1] + a[2] * x[2], a[3] * x[0] + a[4] * x[1] + a[5] * x[2],
            a[6] * x[0] + a[7] * x[1] + a[8] * x[2]};
}

// A random proper rotation from a random unit quaternion.
Mat random_rotation(std::mt19937_64 &rng) {
    std::normal_distribution<double> n;
    double q[4] = {n(rng), n(rng), n(rng), n(rng)};
    // Dividing by the norm makes the quaternion unit length; without it the matrix below would not
    // be orthonormal and its transpose would not be its inverse.
    const double s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double w = q[0] / s, x = q[1] / s, y = q[2] / s, z = q[3] / s;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
            2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
            2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// Passes the arrays on as flat runs of 9 and 3 doubles per epoch. Taking m[0] and w[0] means both
// vectors must be non-empty.
void rotate(const std::vector<Mat> &m, const std::vector<Vec> &w, const std::vector<std::int64_t> &index,
            const std::vector<double> &r, const std::vector<double> &v, std::vector<double> &ro,
            std::vector<double> &vo) {
    core::rotate_states({m[0].data(), 9 * m.size()}, {w[0].data(), 3 * w.size()}, index, r, v, ro, vo);
}

}  // namespace

TEST(Rotations, EarthRotationAboutThePole) {
    // Celestial -> Earth-fixed rotating at omega: a point at rest on the
    // x axis moves west in the rotating frame at omega * |r|.
    const double omega = 7.292115146706979e-5, theta = 0.3;
    std::vector<double> ro(3), vo(3);
    rotate({rz(theta)}, {{0, 0, -omega}}, {0}, {7e6, 0, 0}, {0, 0, 0}, ro, vo);
    EXPECT_NEAR(ro[0], 7e6 * std::cos(theta), 1e-8);
    EXPECT_NEAR(ro[1], -7e6 * std::sin(theta), 1e-8);
    // With w = (0, 0, -omega), w x r' is (omega r'y, -omega r'x, 0); r'y = -7e6 sin(theta) makes
    // the x component negative too.
    EXPECT_NEAR(vo[0], -omega * 7e6 * std::sin(theta), 1e-11);
    EXPECT_NEAR(vo[1], -omega * 7e6 * std::cos(theta), 1e-11);
    // Exact, since only products with zero enter the z component.
    EXPECT_EQ(vo[2], 0);
}

TEST(Rotations, SeededInverseAndCompositionClose) {
    std::mt19937_64 rng(122012203u);
    std::normal_distribution<double> n;
    const int K = 8, N = 64;
    std::vector<Mat> m1(K), m2(K), inv(K), both(K);
    std::vector<Vec> w1(K), w2(K), winv(K), wboth(K);
    for (int k = 0; k < K; ++k) {
        m1[k] = random_rotation(rng);
        m2[k] = random_rotation(rng);
        w1[k] = {1e-4 * n(rng), 1e-4 * n(rng), 1e-4 * n(rng)};
        w2[k] = {1e-4 * n(rng), 1e-4 * n(rng), 1e-4 * n(rng)};
        // Inverse (M^T, -M^T w); composition (M2 M1, M2 w1 + w2).
        inv[k] = transpose(m1[k]);
        // Solving v' = M v + w x r' for v gives M^T v' - (M^T w) x r, because a proper rotation
        // carries through the cross product.
        const Vec t = mul(inv[k], w1[k]);
        winv[k] = {-t[0], -t[1], -t[2]};
        both[k] = matmul(m2[k], m1[k]);
        // M2 (M1 v + w1 x r1) + w2 x r2 equals M2 M1 v + (M2 w1 + w2) x r2, so w1 must be turned
        // into the final frame before adding.
        const Vec u = mul(m2[k], w1[k]);
        wboth[k] = {u[0] + w2[k][0], u[1] + w2[k][1], u[2] + w2[k][2]};
    }
    std::vector<std::int64_t> index(N);
    std::vector<double> r(3 * N), v(3 * N);
    for (int i = 0; i < N; ++i) {
        // Runs 0, 7, 6, 5, ... so the epochs are used out of order, and each of the 8 serves 8
        // states.
        index[i] = (7 * i) % K;
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = 7e6 * n(rng);
            v[3 * i + j] = 7e3 * n(rng);
        }
    }
    std::vector<double> r1(3 * N), v1(3 * N), r2(3 * N), v2(3 * N), r3(3 * N), v3(3 * N);
    rotate(m1, w1, index, r, v, r1, v1);
    rotate(inv, winv, index, r1, v1, r2, v2);
    for (int i = 0; i < 3 * N; ++i) {
        // 4e7 is a scale of nearly six standard deviations of a position component, giving an
        // absolute bound of 4e-8.
        EXPECT_NEAR(r2[i], r[i], 1e-15 * 4e7) << i;
        EXPECT_NEAR(v2[i], v[i], 1e-15 * 4e4) << i;
    }
    // Reuses r2 and v2, so the round-trip checks must come first; r1 and v1 still hold the first
    // rotation.
    rotate(m2, w2, index, r1, v1, r2, v2);
    rotate(both, wboth, index, r, v, r3, v3);
    for (int i = 0; i < 3 * N; ++i) {
        EXPECT_NEAR(r3[i], r2[i], 1e-15 * 4e7) << i;
        EXPECT_NEAR(v3[i], v2[i], 1e-15 * 4e4) << i;
    }
}

TEST(Rotations, ErrorsLeaveTheOutputsAlone) {
    const std::vector<Mat> m{rz(0.1), rz(0.2)};
    const std::vector<Vec> w{{0, 0, 1}, {0, 0, 2}};
    const std::vector<double> r{1, 2, 3, 4, 5, 6}, v{1, 1, 1, 1, 1, 1};
    std::vector<double> ro(6, -1.0), vo(6, -1.0);
    // One past the end and negative. The valid index 0 comes first, so writing before checking
    // every index would show in ro.
    for (std::int64_t bad : {std::int64_t{2}, std::int64_t{-1}}) {
        EXPECT_THROW(rotate(m, w, {0, bad}, r, v, ro, vo), std::out_of_range);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(ro[i], -1.0);
    }
    // One index for two states.
    EXPECT_THROW(rotate(m, w, {0}, r, v, ro, vo), std::invalid_argument);
    // Two matrices but a single rate vector.
    EXPECT_THROW(
        core::rotate_states({m[0].data(), 18}, {w[0].data(), 3}, std::vector<std::int64_t>{0, 1}, r, v, ro, vo),
        std::invalid_argument);
    // Called directly because rotate would index into empty vectors.
    core::rotate_states({}, {}, {}, {}, {}, {}, {});  // nothing to do
}
