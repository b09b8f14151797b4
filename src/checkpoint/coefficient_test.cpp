/*
 * Checks that a coefficient read from a 16-column field converts to the double that
 * parse_real_field gives for it, and writes back what format_value_field makes of that double.
 * Those two functions serve as the reference. Fixed and random fields enter through
 * read_coefficient, while special bit patterns enter through from_double, where a NaN could
 * otherwise pass for kept digits.
 */
#include "checkpoint/coefficient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/test_files.h"

namespace checkpoint {
namespace {

std::string written(Coefficient c) {
  char out[16];
  write_coefficient(c, out);
  return std::string(out, 16);
}

std::string formatted(double v) {
  char out[16];
  format_value_field(v, out);
  return std::string(out, 16);
}

// Kept digits and kept doubles write the same field as formatting the double of the field.
TEST(Coefficient, WritesWhatFormattingTheValueWould) {
  // A leading 0 before other digits, as in 0.12345678E+00, is turned down by read_written_form and
  // so is held as a double.
  const char* kFields[] = {
      "  1.00000000E+00", " -1.23456789E-01",  "  9.99999999E+99", " -1.00000000E-99",
      "  1.00000000D+00", "  5.00000000e-05",  "  0.12345678E+00", "  0.00000000E+00",
      " -0.00000000E+00", "  1.50000000-100",  "        Infinity", "             NaN",
      "1.0             ", "  1.2345678901234", " +1.00000000E+00", "  4.94065646-324",
      "  2.50000000E-00", " -1.00000000D-00",
  };
  for (const char* f : kFields) {
    SCOPED_TRACE(f);
    Coefficient c;
    double v;
    ASSERT_TRUE(read_coefficient(f, c));
    ASSERT_TRUE(parse_real_field(f, v));
    EXPECT_EQ(written(c), formatted(v));
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(to_double(c)));
    } else {
      // Zeros compare equal whatever their sign, so -0.00000000E+00 passes even when held as plain
      // zero.
      EXPECT_EQ(to_double(c), v);
    }
  }
  Coefficient c;
  EXPECT_FALSE(read_coefficient("  1.0000000xE+00", c));
}

TEST(Coefficient, RandomWrittenFieldsComeBackUnchanged) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> exponent(-99, 99);
  for (int i = 0; i < 200000; ++i) {
    // The letter cycles with i % 4 and the flag with i & 1, so a true flag goes with e and d.
    const WrittenField w = random_written_field(rng, exponent(rng), (i & 1) != 0, "EeDd"[i % 4]);
    const char* field = w.field;
    Coefficient c;
    double v;
    ASSERT_TRUE(read_coefficient(field, c));
    ASSERT_TRUE(parse_real_field(field, v));
    // ASSERT ends the loop at the first mismatch, with the field as its message.
    ASSERT_EQ(to_double(c), v) << field;
    ASSERT_EQ(written(c), formatted(v)) << field;
  }
}

TEST(Coefficient, NoDoubleLooksLikeKeptDigits) {
  // The tag is 0x1FFF in the top 13 bits. Negative infinity has 0x1FFE there, one short of it; a
  // negative quiet NaN has the tag itself, so from_double must replace it.
  const double kValues[] = {-std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::infinity(), -0.0,
                            -std::numeric_limits<double>::max()};
  for (const double v : kValues) EXPECT_EQ(written(from_double(v)), formatted(v));
  std::uint64_t bits = 0xFFFFFFFFFFFFFFFFULL;  // a negative NaN with a full payload
  double nan;
  std::memcpy(&nan, &bits, sizeof nan);
  EXPECT_EQ(written(from_double(nan)), "             NaN");
}

// Kept digits are finite whatever their bits; a double is when it is neither an infinity nor NaN,
// the largest and the smallest included.
TEST(Coefficient, IsFiniteTellsNumbersFromInfinitiesAndNaN) {
  // A value too large for a double still reads successfully, as infinity: 2.00000000+308 is above
  // the largest double, about 1.797E+308. One too small, 1.00000000-400, counts as finite.
  const struct {
    const char* field;
    bool finite;
  } kCases[] = {
      {" -9.99999999E+99", true},  {"  1.00000000E-99", true},  {"  0.00000000E+00", true},
      {" -0.00000000E+00", true},  {"  1.79769313+308", true},  {"  4.94065646-324", true},
      {"  1.00000000-400", true},  {"  2.00000000+308", false}, {" -1.00000000+400", false},
      {"        Infinity", false}, {"       -Infinity", false}, {"             NaN", false},
      {"            -nan", false}, {"             inf", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    Coefficient held;
    ASSERT_TRUE(read_coefficient(c.field, held));
    EXPECT_EQ(is_finite(held), c.finite);
    // Going through to_double turns kept digits into a plain double, so the same number also meets
    // the exponent-bits test.
    EXPECT_EQ(is_finite(from_double(to_double(held))), c.finite);
  }
  EXPECT_TRUE(is_finite(from_double(std::numeric_limits<double>::max())));
  EXPECT_TRUE(is_finite(from_double(-std::numeric_limits<double>::denorm_min())));
  std::uint64_t bits = 0xFFFFFFFFFFFFFFFFULL;  // the NaN whose pattern kept digits share
  double nan;
  // is_finite asks holds_digits first, so these bits would count as finite had from_double not
  // replaced them.
  std::memcpy(&nan, &bits, sizeof nan);
  EXPECT_FALSE(is_finite(from_double(nan)));
}

}  // namespace
}  // namespace checkpoint
