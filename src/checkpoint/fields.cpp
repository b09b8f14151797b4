#include "checkpoint/fields.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "checkpoint/pow10.h"

namespace checkpoint {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return static_cast<char>(c | 0x20); }

// Eight ASCII digits at p, little-endian SWAR: test and combine without a loop.
bool eight_digits(const char* p, std::uint64_t& out) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if ((((v & 0xF0F0F0F0F0F0F0F0ULL) |
        (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) != 0x3333333333333333ULL))
    return false;
  v = (v & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  out = (v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
  return true;
}

bool special_word(const char* p, const char* end, bool negative, double& value) {
  char word[9];
  int n = 0;
  while (p < end && *p != ' ') {
    if (n == 8) return false;
    word[n++] = lower(*p++);
  }
  while (p < end)
    if (*p++ != ' ') return false;
  const std::string_view w(word, static_cast<std::size_t>(n));
  if (w == "inf" || w == "infinity") {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (w == "nan") {
    value = negative ? -std::numeric_limits<double>::quiet_NaN()
                     : std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

}  // namespace

bool parse_int_field(std::string_view field, std::int64_t& value) {
  bool negative = false, sign_seen = false, digit_seen = false;
  std::uint64_t magnitude = 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const char c : field) {
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      if (sign_seen || digit_seen) return false;
      sign_seen = true;
      negative = c == '-';
    } else if (is_digit(c)) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (kMax - d) / 10) return false;
      magnitude = magnitude * 10 + d;
      digit_seen = true;
    } else {
      return false;
    }
  }
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool parse_real_field(const char* f, double& value) {
  // The written form: [blank][blank or -]d.ddddddddE+dd, or with a three-digit exponent
  // [blank][blank or -]d.dddddddd+ddd. Nine digits m and exponent e give m * 10^(e-8).
  if (f[0] == ' ' && (f[1] == ' ' || f[1] == '-') && f[3] == '.') {
    const auto d0 = static_cast<unsigned>(f[2] - '0');
    std::uint64_t fraction;
    if (d0 < 10 && eight_digits(f + 4, fraction)) {
      const auto a = static_cast<unsigned>(f[13] - '0');
      const auto b = static_cast<unsigned>(f[14] - '0');
      const auto c = static_cast<unsigned>(f[15] - '0');
      int e = 0;
      bool form = false;
      const char x = lower(f[12]);
      if ((x == 'e' || x == 'd') && (f[13] == '+' || f[13] == '-') && b < 10 && c < 10) {
        e = static_cast<int>(b * 10 + c);
        if (f[13] == '-') e = -e;
        form = true;
      } else if ((f[12] == '+' || f[12] == '-') && a < 10 && b < 10 && c < 10) {
        e = static_cast<int>(a * 100 + b * 10 + c);
        if (f[12] == '-') e = -e;
        form = true;
      }
      const int k = e - 8;
      if (form && k >= -kMaxExactPow10 && k <= kMaxExactPow10) {
        const double m = static_cast<double>(d0 * 100000000ULL + fraction);
        const double v = scale_exact(m, k);
        value = f[1] == '-' ? -v : v;
        return true;
      }
    }
  }
  return parse_real_field_general(f, value);
}

bool parse_real_field_general(const char* f, double& value) {
  const char* p = f;
  const char* const end = f + kRealFieldWidth;
  while (p < end && (*p == ' ' || (*p >= 9 && *p <= 13))) ++p;
  if (p == end) {
    value = 0.0;
    return true;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  while (p < end && *p == ' ') ++p;
  if (p < end && (lower(*p) == 'i' || lower(*p) == 'n')) return special_word(p, end, negative, value);

  // Significant digits without leading zeros; at most 16 fit in a field.
  std::array<char, 48> text;
  int nd = 0, fraction_digits = 0;
  bool point = false, any_digit = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') continue;
    if (is_digit(c)) {
      any_digit = true;
      if (point) ++fraction_digits;
      if (nd > 0 || c != '0') text[static_cast<std::size_t>(nd++)] = c;
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;

  bool has_exponent = false;
  std::int64_t exponent = 0;
  if (p < end) {
    const char c = lower(*p);
    if (c == 'e' || c == 'd' || c == 'q') {
      ++p;
      while (p < end && *p == ' ') ++p;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool exp_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
    bool exp_digit = false;
    for (; p < end; ++p) {
      if (*p == ' ') continue;
      if (!is_digit(*p)) return false;
      exp_digit = true;
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (!exp_digit) return false;
    has_exponent = true;
    if (exp_negative) exponent = -exponent;
  }

  if (nd == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  // Without a point the last 8 digits are fraction; without an exponent the value is scaled
  // by 10^-1.
  std::int64_t scale = exponent - (point ? fraction_digits : 8) - (has_exponent ? 0 : 1);
  std::size_t len = static_cast<std::size_t>(nd);
  text[len++] = 'e';
  const auto [ptr, ec] = std::to_chars(text.data() + len, text.data() + text.size(), scale);
  if (ec != std::errc()) return false;
  double magnitude = 0;
  const auto result = std::from_chars(text.data(), ptr, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: it overflows to infinity or underflows to zero.
    magnitude = nd + scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace checkpoint
