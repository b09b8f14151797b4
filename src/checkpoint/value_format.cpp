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

constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
    "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
    "888990919293949596979899";

void two_digits(char* out, unsigned v) { std::memcpy(out, kDigitPairs + 2 * v, 2); }

// Candidate digits from the binary exponent; accepted only when m * 10^(e-8) converts back to
// exactly `ax`. Then `ax` is the double nearest to that 9-digit decimal, and since doubles are
// far denser than 9-digit decimals, m is also the correct 9-digit rounding of `ax`.
bool fast_digits(double ax, std::uint64_t& m, int& e) {
  std::uint64_t bits;
  std::memcpy(&bits, &ax, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0) return false;  // subnormal
  e = ((biased - 1023) * 78913) >> 18;  // floor(e2 * log10(2)): floor(log10(ax)) or one less
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = 8 - e;
    if (k < -kMaxExactPow10 || k > kMaxExactPow10) return false;
    const double y = scale_exact(ax, k);
    m = static_cast<std::uint64_t>(y + 0.5);
    if (m < kNineDigitsHigh) break;
    ++e;
  }
  if (m < kNineDigitsLow || m >= kNineDigitsHigh) return false;
  const int k = e - 8;
  if (k < -kMaxExactPow10 || k > kMaxExactPow10) return false;
  return scale_exact(static_cast<double>(m), k) == ax;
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

void write_field(bool negative, std::uint64_t m, int e, char* out) {
  out[0] = ' ';
  out[1] = negative ? '-' : ' ';
  const auto head = static_cast<unsigned>(m / kNineDigitsLow);
  auto tail = static_cast<unsigned>(m % kNineDigitsLow);
  out[2] = static_cast<char>('0' + head);
  out[3] = '.';
  for (int i = 10; i >= 4; i -= 2) {
    two_digits(out + i, tail % 100);
    tail /= 100;
  }
  const char sign = e < 0 ? '-' : '+';
  const auto ae = static_cast<unsigned>(e < 0 ? -e : e);
  if (ae <= 99) {
    out[12] = 'E';
    out[13] = sign;
    two_digits(out + 14, ae);
  } else {
    out[12] = sign;
    out[13] = static_cast<char>('0' + ae / 100);
    two_digits(out + 14, ae % 100);
  }
}

}  // namespace

void format_value_field(double x, char* out) {
  if (special_value(x, out)) return;
  const double ax = std::fabs(x);
  std::uint64_t m;
  int e;
  if (!fast_digits(ax, m, e)) general_digits(ax, m, e);
  write_field(std::signbit(x), m, e, out);
}

void format_value_field_general(double x, char* out) {
  if (special_value(x, out)) return;
  std::uint64_t m;
  int e;
  general_digits(std::fabs(x), m, e);
  write_field(std::signbit(x), m, e, out);
}

}  // namespace checkpoint
