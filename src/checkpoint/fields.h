// fields.h: turns the fixed-column number fields of a checkpoint record into values.
//
// Integer field: blanks are ignored wherever they stand, one sign may precede the digits, any
// other byte makes the field malformed; all blanks (or a lone sign) read as 0.
// Real field (16 columns): leading blanks and bytes 9-13 are skipped; an optional sign; digits with
// at most one decimal point (blanks after the first character are ignored); an optional exponent,
// either E, D or Q in any case followed by a signed integer, or a sign right after the mantissa.
// Without a decimal point the last 8 digits are fraction digits; without an exponent the value
// is scaled by 10^-1 (the 1P convention of the written form). Inf, Infinity and NaN in any case,
// with an optional sign. An all-blank field is 0.0. Conversion is correctly rounded, nearest, ties
// to even. Nothing here allocates; the common written form takes a fast path that is exact by
// construction, everything else a normalised copy on the stack handed to std::from_chars.
#ifndef FRAGMERGE_CHECKPOINT_FIELDS_H
#define FRAGMERGE_CHECKPOINT_FIELDS_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "checkpoint/pow10.h"

namespace checkpoint {

inline constexpr int kRealFieldWidth = 16;

// False when the field is malformed; `value` is then unchanged.
bool parse_int_field(std::string_view field, std::int64_t& value);

// The general conversion: every rule of the field, through a normalised copy on the stack.
bool parse_real_field_general(const char* field, double& value);

namespace detail {
// Eight ASCII digits at p, little-endian SWAR: test and combine without a loop.
inline bool eight_digits(const char* p, std::uint64_t& out) {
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

}  // namespace detail

// Reads exactly 16 bytes at `field`. False when the field is malformed. Inline, since it runs
// once per value of every block.
inline bool parse_real_field(const char* f, double& value) {
  // The written form [blank][blank or -]d.ddddddddE+dd: nine digits m and the exponent e give
  // m * 10^(e-8). (A three-digit exponent is never within the exact range, so it is left to the
  // general path.) The form is tested a few bytes at a time, without branches on the signs:
  // coefficients are positive and negative at random, and mispredicted branches would cost more
  // than the whole conversion.
  std::uint32_t head, tail;  // columns 1-4 and 13-16
  std::memcpy(&head, f, 4);
  std::memcpy(&tail, f + 12, 4);
  const std::uint32_t mark = head & 0xFF00FFFFu;  // blank, sign or blank, (digit), point
  const std::uint32_t letter = (tail | 0x20u) & 0xFFFFu & ~1u;  // E, e, D or d, then + or -
  const std::uint32_t exp_digits = tail >> 16;
  const auto d0 = static_cast<unsigned>(f[2] - '0');
  const unsigned form = ((mark == 0x2E002020u) | (mark == 0x2E002D20u)) & (d0 < 10) &
                        ((letter == 0x2B64u) | (letter == 0x2D64u)) &
                        ((exp_digits & 0xF0F0u) == 0x3030u) &
                        (((exp_digits + 0x0606u) & 0xF0F0u) == 0x3030u);
  std::uint64_t fraction;
  if (form != 0 && detail::eight_digits(f + 4, fraction)) {
    const int magnitude = static_cast<int>((exp_digits & 0xFu) * 10 + ((exp_digits >> 8) & 0xFu));
    const int flip = -static_cast<int>(f[13] == '-');  // all ones for a negative exponent
    const int k = ((magnitude ^ flip) - flip) - 8;
    if (k >= -kMaxExactPow10 && k <= kMaxExactPow10) {
      const auto m = static_cast<std::int64_t>(d0 * 100000000ULL + fraction);
      const double v = scale_exact(static_cast<double>(m), k);
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      bits |= static_cast<std::uint64_t>(f[1] == '-') << 63;
      std::memcpy(&value, &bits, sizeof bits);
      return true;
    }
  }
  return parse_real_field_general(f, value);
}



}  // namespace checkpoint

#endif
