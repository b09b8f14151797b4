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
#include <string_view>

namespace checkpoint {

inline constexpr int kRealFieldWidth = 16;

// False when the field is malformed; `value` is then unchanged.
bool parse_int_field(std::string_view field, std::int64_t& value);

// Reads exactly 16 bytes at `field`. False when the field is malformed.
bool parse_real_field(const char* field, double& value);

// The general conversion behind the fast path, exposed so tests can compare the two.
bool parse_real_field_general(const char* field, double& value);

}  // namespace checkpoint

#endif
