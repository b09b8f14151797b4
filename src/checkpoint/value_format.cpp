#include "checkpoint/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "checkpoint/pow10.h"

namespace checkpoint {
namespace {

constexpr std::uint64_t kNineDigitsLow = 100000000;
constexpr std::uint64_t kNineDigitsHigh = 1000000000;

// Powers of ten for the decimal exponents of the fast path, -15 .. 32; only compared with, so
// their own rounding can only misplace a value within an ulp of a power of ten, which then
// falls outside nine digits and goes to the general path.
constexpr int kLowExponent = -15;
constexpr double kThreshold[] = {1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                                 1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,  1e2,  1e3,  1e4,
                                 1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11, 1e12, 1e13, 1e14,
                                 1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22, 1e23, 1e24,
                                 1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31, 1e32};

// Candidate digits from the binary exponent; accepted only when m * 10^(e-8) converts back to
// exactly `ax`. Then `ax` is the double nearest to that 9-digit decimal, and since doubles are
// far denser than 9-digit decimals, m is also the correct 9-digit rounding of `ax`.
bool fast_digits(double ax, std::uint64_t& m, int& e) {
  std::uint64_t bits;
  std::memcpy(&bits, &ax, sizeof bits);
  const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (e2 < -50 || e2 > 100) return false;  // outside the exact range, or subnormal
  // floor(e2 * log10(2)) is floor(log10(ax)) or one less; one comparison settles which.
  const int estimate = (e2 * 78913) >> 18;
  e = estimate + (ax >= kThreshold[estimate + 1 - kLowExponent]);
  const int k = 8 - e;
  if (k < -kMaxExactPow10 || k > kMaxExactPow10) return false;
  const auto candidate = static_cast<std::int64_t>(scale_exact(ax, k) + 0.5);
  m = static_cast<std::uint64_t>(candidate);
  if (m < kNineDigitsLow || m >= kNineDigitsHigh) return false;
  return scale_exact(static_cast<double>(candidate), -k) == ax;
}

// std::to_chars is exact: it rounds the stored binary value itself, ties to even.
void general_digits(double ax, std::uint64_t& m, int& e) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 8);
  // buf: d.dddddddde[+-]dd[d]
  m = static_cast<std::uint64_t>(buf[0] - '0');
  for (int i = 2; i < 10; ++i) m = m * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  e = 0;
  for (const char* p = buf + 12; p < result.ptr; ++p) e = e * 10 + (*p - '0');
  if (buf[11] == '-') e = -e;
}

bool special_value(double x, char* out) {
  if (x == 0) {
    std::memcpy(out, kZeroField, 16);
  } else if (std::isnan(x)) {
    std::memcpy(out, "             NaN", 16);
  } else if (std::isinf(x)) {
    std::memcpy(out, x > 0 ? "        Infinity" : "       -Infinity", 16);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void format_value_field(double x, char* out) {
  // Zero, infinities and NaN fail the fast path's exponent test and are handled with the rest.
  const double ax = std::fabs(x);
  std::uint64_t m;
  int e;
  if (fast_digits(ax, m, e)) {
    format_digits(std::signbit(x), static_cast<std::uint32_t>(m), e, out);
  } else {
    format_value_field_general(x, out);
  }
}

void format_value_field_general(double x, char* out) {
  if (special_value(x, out)) return;
  std::uint64_t m;
  int e;
  general_digits(std::fabs(x), m, e);
  format_digits(std::signbit(x), static_cast<std::uint32_t>(m), e, out);
}

}  // namespace checkpoint
