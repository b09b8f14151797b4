// fields.h: turns the fixed-column number fields of a checkpoint record into values.
//
// Integer field: blanks are ignored wherever they stand, one sign may precede the digits, any
// other byte makes the field malformed; all blanks read as 0, a sign without digits is malformed.
// Real field (16 columns): leading blanks and bytes 9-13 are skipped; an optional sign; digits with
// at most one decimal point (blanks after the first character are ignored); an optional exponent,
// either E, D or Q in any case followed by a signed integer, or a sign right after the mantissa
// (1.5-003 is 1.5e-3). The value is the field's face value: the mantissa times ten to the
// exponent, a mantissa without a decimal point being an integer and one without an exponent
// standing alone (1 is 1.0, 0.5 is 0.5). Inf, Infinity and NaN in any case, with an optional
// sign; a value beyond the range of a double reads as an infinity, one below it as zero. An
// all-blank field is 0.0. Whether a value may be infinite or NaN is the caller's to decide (a
// coefficient may not: coefficient.h). Conversion is correctly rounded, nearest, ties to even.
// Nothing here allocates; the common written form takes a fast path that is exact by
// construction, everything else a normalised copy on the stack handed to std::from_chars.
#ifndef FRAGMERGE_CHECKPOINT_FIELDS_H
#define FRAGMERGE_CHECKPOINT_FIELDS_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "checkpoint/pow10.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace checkpoint {

inline constexpr int kRealFieldWidth = 16;

// False when the field is malformed; `value` is then unchanged.
bool parse_int_field(std::string_view field, std::int64_t& value);

// The general conversion: every rule of the field, through a normalised copy on the stack.
bool parse_real_field_general(const char* field, double& value);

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
  const __m128i plain =
      _mm_setr_epi8(' ', ' ', '0', '.', '0', '0', '0', '0', '0', '0', '0', '0', 'd', '+', '0', '0');
  const __m128i minus =
      _mm_setr_epi8(' ', '-', '0', '.', '0', '0', '0', '0', '0', '0', '0', '0', 'd', '-', '0', '0');
  const __m128i digit_columns =
      _mm_setr_epi8(0, 0, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1);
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
  const unsigned form =
      ((mark == 0x2E002020u) | (mark == 0x2E002D20u)) & (static_cast<unsigned>(f[2] - '0') < 10) &
      ((letter == 0x2B64u) | (letter == 0x2D64u)) & ((exp_digits & 0xF0F0u) == 0x3030u) &
      (((exp_digits + 0x0606u) & 0xF0F0u) == 0x3030u) &
      (((ascii & 0xF0F0F0F0F0F0F0F0ULL) |
        (((ascii + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL);
  return form != 0;
}
#endif

// Eight ASCII digits at p, already checked, as their value; little-endian SWAR, no loop.
inline std::uint64_t eight_digits(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v = (v & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
}

}  // namespace detail

// Reads exactly 16 bytes at `field`. False when the field is malformed. Inline, since it runs
// once per value of every block.
inline bool parse_real_field(const char* f, double& value) {
  // The written form: nine digits m and the exponent e give m * 10^(e-8), one correctly rounded
  // operation while |e - 8| <= 22. (A three-digit exponent is never within that range, so it is
  // left to the general path.)
  if (detail::written_shape(f)) {
    const int magnitude = (f[14] - '0') * 10 + (f[15] - '0');
    const int flip = -static_cast<int>(f[13] == '-');  // all ones for a negative exponent
    const int k = ((magnitude ^ flip) - flip) - 8;
    if (k >= -kMaxExactPow10 && k <= kMaxExactPow10) {
      const auto m =
          static_cast<std::int64_t>((f[2] - '0') * 100000000ULL + detail::eight_digits(f + 4));
      const double v = scale_exact(static_cast<double>(m), k);
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      bits |= static_cast<std::uint64_t>(f[1] == '-') << 63;  // signs without a branch
      std::memcpy(&value, &bits, sizeof bits);
      return true;
    }
  }
  return parse_real_field_general(f, value);
}

}  // namespace checkpoint

#endif
