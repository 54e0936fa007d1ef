// Error-free transformations: x op y = hi + lo exactly, with hi the rounded
// result and lo the rounding error, so that later steps can carry the part
// that rounding drops.
#pragma once

#include <cmath>

namespace astrovelkin::core {

struct TwoPart {
    double hi, lo;
};

// a + b (Knuth's two-sum: no condition on the sizes of a and b).
inline TwoPart two_sum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// x - y (the two-sum of x and -y).
inline TwoPart two_diff(double x, double y) {
    const double d = x - y;
    const double yv = x - d;
    return {d, (x - (d + yv)) + (yv - y)};
}

// x * y, by the FMA instruction where the target has one and by Dekker's
// splitting otherwise (a libm call to fma costs more than the splitting).
// The splitting needs |x|, |y| < 1e300.
inline TwoPart two_prod(double x, double y) {
    const double p = x * y;
#if defined(__FMA__) || defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA)
    return {p, std::fma(x, y, -p)};
#else
    constexpr double split = 134217729.0;  // 2^27 + 1
    const double xc = split * x, yc = split * y;
    const double xh = xc - (xc - x), xl = x - xh;
    const double yh = yc - (yc - y), yl = y - yh;
    return {p, ((xh * yh - p) + xh * yl + xl * yh) + xl * yl};
#endif
}

}  // namespace astrovelkin::core
