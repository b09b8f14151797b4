// pow10.h: the powers of ten that a double holds exactly (10^0 .. 10^22).
// A product or quotient of an integer below 2^53 and one of these is a single correctly
// rounded operation, which is what makes the fast number paths exact.
#ifndef FRAGMERGE_CHECKPOINT_POW10_H
#define FRAGMERGE_CHECKPOINT_POW10_H

#include <array>

namespace checkpoint {

inline constexpr int kMaxExactPow10 = 22;

inline constexpr std::array<double, kMaxExactPow10 + 1> kPow10 = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m * 10^k, correctly rounded, for m < 2^53 and |k| <= 22.
inline double scale_exact(double m, int k) { return k >= 0 ? m * kPow10[k] : m / kPow10[-k]; }

}  // namespace checkpoint

#endif
