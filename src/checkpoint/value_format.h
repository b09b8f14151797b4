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

namespace checkpoint {

inline constexpr char kZeroField[] = "  0.00000000E+00";

// Writes exactly 16 bytes at `out`.
void format_value_field(double x, char* out);

// The general path alone, for tests that compare it with the fast one.
void format_value_field_general(double x, char* out);

}  // namespace checkpoint

#endif
