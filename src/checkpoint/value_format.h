// value_format.h: writes a double as the 16-column value field of a checkpoint file.
//
// Finite non-zero x: |x| rounded to 9 significant digits on its exact binary value (nearest,
// ties to even), written d.dddddddd with the exponent as E+dd / E-dd, or as +ddd / -ddd without
// the letter when |e| >= 100; right-justified, "-" for negative values. Zero of either sign is
// "  0.00000000E+00"; infinities "        Infinity" and "       -Infinity"; NaN "             NaN".
// A double read from a field in this form is written back as the same 16 characters (a negative
// zero aside). Values with exponent -14 .. 30 whose 9-digit candidate converts back exactly take
// a fast path; the rest go through std::to_chars. Never allocates.
#ifndef FRAGMERGE_CHECKPOINT_VALUE_FORMAT_H
#define FRAGMERGE_CHECKPOINT_VALUE_FORMAT_H

#include <cstdint>
#include <cstring>

namespace checkpoint {

inline constexpr char kZeroField[] = "  0.00000000E+00";

namespace detail {

inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
    "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
    "888990919293949596979899";

// Eight decimal digits as eight ASCII bytes, most significant first, in a few multiplies: the
// two 4-digit halves are split into 2-digit and then 1-digit lanes of one 64-bit word.
inline std::uint64_t eight_ascii_digits(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits | 0x3030303030303030ULL;
}

}  // namespace detail

// The field of the nine digits m (100000000 <= m < 10^9) and exponent e, value m * 10^(e-8).
// Signs without branches: coefficients are positive and negative at random.
inline void format_digits(bool negative, std::uint32_t m, int e, char* out) {
  const std::uint32_t head = m / 100000000u;
  // Columns 1-4: blank, sign or blank, the leading digit, the point.
  const std::uint32_t lead = 0x2E000020u |
                             (static_cast<std::uint32_t>(' ' + negative * ('-' - ' ')) << 8) |
                             (('0' + head) << 16);
  const std::uint64_t fraction = detail::eight_ascii_digits(m % 100000000u);
  const std::uint32_t sign = e < 0 ? '-' : '+';
  const auto ae = static_cast<unsigned>(e < 0 ? -e : e);
  std::uint16_t pair;
  std::memcpy(&pair, detail::kDigitPairs + 2 * (ae % 100), 2);
  // Composed in a register: four byte stores read back as one word would stall the store buffer.
  const std::uint32_t exponent = ae <= 99
                                     ? 'E' | (sign << 8) | (std::uint32_t{pair} << 16)
                                     : sign | (('0' + ae / 100) << 8) | (std::uint32_t{pair} << 16);
  std::memcpy(out, &lead, 4);
  std::memcpy(out + 4, &fraction, 8);
  std::memcpy(out + 12, &exponent, 4);
}

// Writes exactly 16 bytes at `out`.
void format_value_field(double x, char* out);

// The general path alone, for tests that compare it with the fast one.
void format_value_field_general(double x, char* out);

}  // namespace checkpoint

#endif
