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

// Room for a real field's significant digits (at most 16 fit in a field) and the exponent that
// std::from_chars reads after them.
using DigitText = std::array<char, 48>;

// What a real field's mantissa holds, its significant digits written into a DigitText.
struct Mantissa {
  int digits = 0;           // significant digits, without leading zeros
  int fraction_digits = 0;  // digits after the point, leading zeros among them
};

// Reads digits with at most one decimal point from `p`, blanks ignored, up to the first other
// byte, where `p` is left. False for a second point or no digit at all.
bool read_mantissa(const char*& p, const char* end, DigitText& text, Mantissa& m) {
  bool point = false, any_digit = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == ' ') continue;
    if (is_digit(c)) {
      any_digit = true;
      if (point) ++m.fraction_digits;
      if (m.digits > 0 || c != '0') text[static_cast<std::size_t>(m.digits++)] = c;
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else {
      break;
    }
  }
  return any_digit;
}

// Reads what follows the mantissa, from `p` to the end of the field: nothing (exponent 0), or
// E, D or Q in any case and a signed integer, or a sign and an integer. False for anything else.
// Exponents are capped at 100000, beyond every double's range.
bool read_exponent(const char* p, const char* end, std::int64_t& exponent) {
  if (p == end) return true;
  const char c = lower(*p);
  if (c == 'e' || c == 'd' || c == 'q') {
    ++p;
    while (p < end && *p == ' ') ++p;
  } else if (c != '+' && c != '-') {
    return false;
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  bool any_digit = false;
  for (; p < end; ++p) {
    if (*p == ' ') continue;
    if (!is_digit(*p)) return false;
    any_digit = true;
    if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
  }
  if (!any_digit) return false;
  if (negative) exponent = -exponent;
  return true;
}

// The `digits` digits of `text` times ten to `scale`, correctly rounded; beyond the range of a
// double it overflows to infinity or underflows to zero. Writes the exponent into `text`.
bool scaled_magnitude(DigitText& text, int digits, std::int64_t scale, double& magnitude) {
  std::size_t length = static_cast<std::size_t>(digits);
  text[length++] = 'e';
  const auto [ptr, ec] = std::to_chars(text.data() + length, text.data() + text.size(), scale);
  if (ec != std::errc()) return false;
  const auto result = std::from_chars(text.data(), ptr, magnitude);
  if (result.ec == std::errc::result_out_of_range)
    magnitude = digits + scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  else if (result.ec != std::errc())
    return false;
  return true;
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
  // A sign says which number follows; without one it is no number at all.
  if (sign_seen && !digit_seen) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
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
  if (p < end && (lower(*p) == 'i' || lower(*p) == 'n'))
    return special_word(p, end, negative, value);

  DigitText text;
  Mantissa mantissa;
  std::int64_t exponent = 0;
  if (!read_mantissa(p, end, text, mantissa) || !read_exponent(p, end, exponent)) return false;
  if (mantissa.digits == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  // The face value: the digits after the point are the fraction, and a mantissa without a point
  // is an integer.
  double magnitude = 0;
  const std::int64_t scale = exponent - mantissa.fraction_digits;
  if (!scaled_magnitude(text, mantissa.digits, scale, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace checkpoint
