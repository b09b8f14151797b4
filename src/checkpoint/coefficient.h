// coefficient.h: one MO coefficient as it is held between reading and writing, in 8 bytes.
//
// A field in the written form with a leading digit 1-9 and a two-digit exponent is kept as its
// sign, nine digits and exponent: writing it back is then a copy of digits, with no binary
// conversion either way. That gives exactly the 16 columns that formatting its double would give,
// since the double nearest to a 9-digit decimal of that range rounds back to the same nine digits.
// Every other value is kept as its double; NaNs as one quiet NaN, so that no double ever looks
// like kept digits (those use the bit pattern of a negative quiet NaN with a payload).
#ifndef FRAGMERGE_CHECKPOINT_COEFFICIENT_H
#define FRAGMERGE_CHECKPOINT_COEFFICIENT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace detail {

// Whether the 16 bytes at f have the shape of the written form: blank, blank or -, digit, point,
// eight digits, E/e/D/d, + or -, two digits. Without branches: signs are random.
#if defined(__SSE2__)
inline bool written_shape(const char* f) {
  // All sixteen columns at once: each must be a digit where digits go, or equal one of the two
  // patterns (a blank or a minus in column 2, a plus or a minus in column 14) elsewhere.
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
  const __m128i fold = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0);
  const __m128i drop = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     static_cast<char>(0xFE), -1, -1, -1);
  const __m128i t = _mm_and_si128(_mm_or_si128(b, fold), drop);  // E, e, D, d all become d
  const __m128i plain = _mm_setr_epi8(' ', ' ', '0', '.', '0', '0', '0', '0', '0', '0', '0', '0',
                                      'd', '+', '0', '0');
  const __m128i minus = _mm_setr_epi8(' ', '-', '0', '.', '0', '0', '0', '0', '0', '0', '0', '0',
                                      'd', '-', '0', '0');
  const __m128i digit_columns = _mm_setr_epi8(0, 0, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0,
                                              -1, -1);
  const __m128i x = _mm_sub_epi8(b, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x);
  const __m128i ok = _mm_or_si128(_mm_and_si128(is_digit, digit_columns),
                                  _mm_or_si128(_mm_cmpeq_epi8(t, plain), _mm_cmpeq_epi8(t, minus)));
  return _mm_movemask_epi8(ok) == 0xFFFF;
}
#else
inline bool written_shape(const char* f) {
  std::uint32_t head, tail;  // columns 1-4 and 13-16
  std::memcpy(&head, f, 4);
  std::memcpy(&tail, f + 12, 4);
  const std::uint32_t mark = head & 0xFF00FFFFu;
  const std::uint32_t letter = (tail | 0x20u) & 0xFFFFu & ~1u;
  const std::uint32_t exp_digits = tail >> 16;
  std::uint64_t ascii;
  std::memcpy(&ascii, f + 4, 8);
  const unsigned form = ((mark == 0x2E002020u) | (mark == 0x2E002D20u)) &
                        (static_cast<unsigned>(f[2] - '0') < 10) &
                        ((letter == 0x2B64u) | (letter == 0x2D64u)) &
                        ((exp_digits & 0xF0F0u) == 0x3030u) &
                        (((exp_digits + 0x0606u) & 0xF0F0u) == 0x3030u) &
                        (((ascii & 0xF0F0F0F0F0F0F0F0ULL) |
                          (((ascii + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
                         0x3333333333333333ULL);
  return form != 0;
}
#endif

}  // namespace detail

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
           static_cast<std::uint64_t>(f[15] & 0xF) << 40 | lead << 32 |
           detail::pack_nibbles(ascii);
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
