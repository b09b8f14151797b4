// coefficient.h: one MO coefficient as it is held between reading and writing, in 8 bytes.
//
// A field in the written form with a leading digit 1-9 and a two-digit exponent is kept as its
// sign, nine digits and exponent: writing it back is then a copy of digits, with no binary
// conversion either way. That gives exactly the 16 columns that formatting its double would give,
// since the double nearest to a 9-digit decimal of that range rounds back to the same nine digits.
// Every other value is kept as its double; NaNs as one quiet NaN, so that no double ever looks
// like kept digits (those use the bit pattern of a negative quiet NaN with a payload). Reading a
// coefficient takes any value its field holds; whether it is finite is asked apart (is_finite),
// since only fields off the written form can hold anything else.
#ifndef FRAGMERGE_CHECKPOINT_COEFFICIENT_H
#define FRAGMERGE_CHECKPOINT_COEFFICIENT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "checkpoint/fields.h"
#include "checkpoint/value_format.h"

namespace checkpoint {

// Left uninitialised by default, so that a block of millions is allocated without being cleared:
// every element is written before it is read.
struct Coefficient {
  std::uint64_t word;
};

namespace detail {

// Kept digits: bits 0-31 the eight fraction digits, one per nibble, the first in the lowest;
// 32-35 the leading digit; 36-39 and 40-43 the exponent's digits; 44 a negative exponent;
// 50 a negative value; 51-63 all ones, which no double but a negative quiet NaN has.
inline constexpr std::uint64_t kDigitsTag = 0x1FFFULL << 51;
inline constexpr int kNegativeExponentBit = 44;
inline constexpr int kNegativeBit = 50;

inline bool holds_digits(Coefficient c) { return (c.word >> 51) == 0x1FFF; }

// Eight ASCII digits (already checked) into eight nibbles, and back; shifts and masks only.
inline std::uint32_t pack_nibbles(std::uint64_t ascii) {
  std::uint64_t x = ascii & 0x0F0F0F0F0F0F0F0FULL;
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  return static_cast<std::uint32_t>(x | (x >> 16));
}

inline std::uint64_t unpack_nibbles(std::uint32_t nibbles) {
  std::uint64_t x = nibbles;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return x | 0x3030303030303030ULL;
}

}  // namespace detail

inline Coefficient from_double(double v) {
  if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
  Coefficient c;
  std::memcpy(&c.word, &v, sizeof v);
  return c;
}

// Writes the 16-column field of `c`.
inline void write_coefficient(Coefficient c, char* out) {
  if (!detail::holds_digits(c)) {
    double v;
    std::memcpy(&v, &c.word, sizeof v);
    format_value_field(v, out);
    return;
  }
  const std::uint64_t w = c.word;
  // blank, sign or blank, leading digit, point; then the digits; then E, sign and two digits.
  const std::uint32_t lead = 0x2E300020u | (static_cast<std::uint32_t>(w >> 32) & 0xFu) << 16 |
                             (((w >> detail::kNegativeBit) & 1) ? 0x2D00u : 0x2000u);
  const std::uint64_t fraction = detail::unpack_nibbles(static_cast<std::uint32_t>(w));
  // "+" is 0x2B and "-" 0x2D, two apart.
  const std::uint32_t exponent =
      (0x30302B45u | (static_cast<std::uint32_t>(w >> 36) & 0xFu) << 16 |
       (static_cast<std::uint32_t>(w >> 40) & 0xFu) << 24) +
      (static_cast<std::uint32_t>((w >> detail::kNegativeExponentBit) & 1) << 9);
  std::memcpy(out, &lead, 4);
  std::memcpy(out + 4, &fraction, 8);
  std::memcpy(out + 12, &exponent, 4);
}

// The written form alone. A leading digit 1-9 keeps the digits; an all-zero field is the double
// zero; anything else (a leading 0 before other digits, say) returns false and is left to
// read_coefficient.
inline bool read_written_form(const char* f, Coefficient& c) {
  if (!detail::written_shape(f)) return false;
  std::uint64_t ascii;
  std::memcpy(&ascii, f + 4, 8);
  const auto lead = static_cast<std::uint64_t>(f[2] - '0');
  if (lead == 0) {
    if (ascii != 0x3030303030303030ULL) return false;
    c.word = 0;  // either sign: zero is written without one
    return true;
  }
  c.word = detail::kDigitsTag | static_cast<std::uint64_t>(f[1] == '-') << detail::kNegativeBit |
           // E-00 is E+00: the exponent zero has no sign when written.
           static_cast<std::uint64_t>((f[13] == '-') & ((f[14] != '0') | (f[15] != '0')))
               << detail::kNegativeExponentBit |
           static_cast<std::uint64_t>(f[14] & 0xF) << 36 |
           static_cast<std::uint64_t>(f[15] & 0xF) << 40 | lead << 32 | detail::pack_nibbles(ascii);
  return true;
}

// Reads the 16 bytes at `field` by every rule of the field. False when it is malformed.
inline bool read_coefficient(const char* f, Coefficient& c) {
  if (read_written_form(f, c)) return true;
  double v;
  if (!parse_real_field(f, v)) return false;
  c = from_double(v);
  return true;
}

// Whether `c` is a finite number. Kept digits always are (at most 9.99999999E+99); a double is
// unless its exponent bits are all ones (an infinity or NaN). One mask and compare: block reads
// test every value that did not come through the written form.
inline bool is_finite(Coefficient c) {
  constexpr std::uint64_t kExponentBits = 0x7FFULL << 52;
  return detail::holds_digits(c) || (c.word & kExponentBits) != kExponentBits;
}

inline double to_double(Coefficient c) {
  if (!detail::holds_digits(c)) {
    double v;
    std::memcpy(&v, &c.word, sizeof v);
    return v;
  }
  // Through the field itself: the general reading is correctly rounded for any exponent.
  char field[kRealFieldWidth];
  write_coefficient(c, field);
  double v = 0;
  parse_real_field_general(field, v);
  return v;
}

}  // namespace checkpoint

#endif
