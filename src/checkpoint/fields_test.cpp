/*
 * Checks the integer and real field parsers against tables of chosen fields, each with the value
 * or refusal expected, and against random fields whose value strtod or std::from_chars works out
 * independently. Two small helpers pad a text to 16 columns, because the real parsers read 16
 * bytes and take no length. parse_real_field picks the fast path or the general conversion by
 * itself, so the last test also calls parse_real_field_general on the same bytes. Each random test
 * seeds its own generator with a constant, so the tests do not depend on their order.
 */
#include "checkpoint/fields.h"

#include <gtest/gtest.h>

#include <charconv>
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

// A field of 16 columns: the text right-justified, as the written form has it.
std::string right16(std::string_view s) { return std::string(16 - s.size(), ' ') + std::string(s); }
// A field of 16 columns with the text from column 1.
std::string left16(std::string_view s) { return std::string(s) + std::string(16 - s.size(), ' '); }

// One integer field and its outcome; `value` is compared only where `ok` is true.
struct IntCase {
  std::string_view field;
  bool ok;
  std::int64_t value;
};

// Blanks may split a number, so "-      5" is -5, but a sign after a digit stops the parse, as in
// "  12-3  ". All blanks set neither the sign flag nor the digit flag and pass as 0, while a lone
// sign fails.
TEST(IntField, Rules) {
  constexpr IntCase kCases[] = {
      {"     108", true, 108}, {"        ", true, 0},        {"-      5", true, -5},
      {"  + 12  ", true, 12},  {" 1 2 3  ", true, 123},      {"       -", false, 0},
      {"       +", false, 0},  {"23456789", true, 23456789}, {"  12-3  ", false, 0},
      {"   1.0  ", false, 0},  {"  \t12   ", false, 0},      {"  12a   ", false, 0},
      {"  --1   ", false, 0},  {"   1e3  ", false, 0},       {"  -  0  ", true, 0},
      {" +      ", false, 0},  {"-0000000", true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field));
    // No accepted case expects -99, so finding it afterwards shows that a refused field left `v`
    // untouched.
    std::int64_t v = -99;
    ASSERT_EQ(parse_int_field(c.field, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -99);
  }
}

// The field is an owned string here, since the padding helpers build a new one for each case.
struct RealCase {
  std::string field;
  bool ok;
  double value;
};

// The cases reach both conversions. "-1.23456789E-01" has the written form and becomes 123456789
// times ten to -1 - 8 = -9, while a q exponent, left-justified text or E+99 goes to the general
// path.
TEST(RealField, Rules) {
  const RealCase kCases[] = {
      {right16("1.00000000E+00"), true, 1.0},
      {right16("-1.23456789E-01"), true, -0.123456789},
      {right16("1.00000000D+00"), true, 1.0},
      {right16("1.00000000d+00"), true, 1.0},
      {right16("1.00000000q+00"), true, 1.0},
      {right16("1.00000000e+00"), true, 1.0},
      {left16("1.0e0"), true, 1.0},
      // The face value: without an exponent the mantissa alone, without a point an integer.
      {left16("1.0"), true, 1.0},
      {left16("0.5"), true, 0.5},
      {right16("0.42743035"), true, 0.42743035},
      {left16("1"), true, 1.0},
      {right16("-7"), true, -7.0},
      {left16("123456789"), true, 123456789.0},
      {left16("123456789E+00"), true, 123456789.0},
      {left16("123456789E-8"), true, 1.23456789},
      {left16("12345678901234"), true, 12345678901234.0},
      {left16("5."), true, 5.0},
      {left16(".25"), true, 0.25},
      {left16("1 000"), true, 1000.0},
      {left16("15-3"), true, 15e-3},
      {left16("2D2"), true, 200.0},
      {left16("1.5-003"), true, 1.5e-3},  // a sign right after the mantissa starts the exponent
      {left16("1.5+3"), true, 1.5e3},
      {left16("  -1.5 E -2"), true, -1.5e-2},  // blanks inside are ignored
      {left16("1 2.5E0"), true, 12.5},
      {std::string(16, ' '), true, 0.0},
      {"\t\n\v\f\r" + std::string(11, ' '), true, 0.0},
      {"\t 1.00000000E+00", true, 1.0},
      {right16("1.50000000-100"), true, 1.5e-100},
      {right16("-2.50000000+200"), true, -2.5e200},
      {right16("1.00000000E+99"), true, 1e99},
      {right16("4.94065646E-324"), true, 4.94065646e-324},
      {right16("1.00000000E-400"), true, 0.0},
      {right16("1.79769313+308"), true, 1.79769313e308},  // the largest nine digits can spell
      {right16("+.5E1"), true, 5.0},
      {left16("1.0E"), false, 0},
      {left16("1.5x"), false, 0},
      {left16("1.0.0E+00"), false, 0},
      {left16("1.0\tE+00"), false, 0},
      {left16("1.0E+00 x"), false, 0},
      {left16("E+05"), false, 0},
      {left16("-"), false, 0},
      {left16("."), false, 0},
      {left16("1.0E+0-3"), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("[" + c.field + "]");
    // Must come before the parse, which would read past the end of a shorter string.
    ASSERT_EQ(c.field.size(), 16u);
    double v = -99;
    ASSERT_EQ(parse_real_field(c.field.data(), v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(RealField, SignsOfZeroInfinityAndNaN) {
  double v = 0;
  ASSERT_TRUE(parse_real_field(right16("-0.00000000E+00").data(), v));
  // Negative zero equals zero, so only signbit shows that the minus survived.
  EXPECT_TRUE(v == 0 && std::signbit(v));
  // Beyond the range of a double: an infinity, which a caller may refuse (a coefficient does).
  for (const char* large : {"1.00000000E+400", "2.00000000+308", "1.79769314+308"}) {
    SCOPED_TRACE(large);
    ASSERT_TRUE(parse_real_field(right16(large).data(), v));
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
  }
  for (const char* word : {"Infinity", "inf", "+INF", "InFiNiTy"}) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(parse_real_field(right16(word).data(), v));
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
  }
  ASSERT_TRUE(parse_real_field(right16("-Infinity").data(), v));
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
  for (const char* word : {"NaN", "nan", "-NAN"}) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(parse_real_field(right16(word).data(), v));
    // A NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(v));
  }
  // A word must match in full, and after it only blanks may follow.
  EXPECT_FALSE(parse_real_field(right16("Infinit").data(), v));
  EXPECT_FALSE(parse_real_field(right16("NaN x").data(), v));
}

// Hand-written fields of every shape the rules allow read as the number they spell: the same
// double strtod gives for the mantissa and the exponent written in its own syntax.
TEST(RealField, ReadsEveryShapeAtItsFaceValue) {
  std::mt19937_64 rng(19);
  // Ten digits at most keep the longest text at 16 columns: minus, ten digits, point, letter,
  // exponent sign and two exponent digits.
  std::uniform_int_distribution<int> digit(0, 9), length(1, 10), coin(0, 1), exponent(-30, 30);
  const char* const kLetters[] = {"E", "e", "D", "d", "Q", "q", ""};  // "": a sign starts it
  int tried = 0;
  while (tried < 100000) {
    std::string digits;
    for (int n = length(rng); n > 0; --n) digits += static_cast<char>('0' + digit(rng));
    std::string mantissa = digits;
    if (coin(rng) == 1)  // a point anywhere, even first or last
      mantissa.insert(std::uniform_int_distribution<std::size_t>(0, digits.size())(rng), ".");
    const char* sign = coin(rng) == 1 ? "-" : "";
    std::string text = sign + mantissa;
    std::string reference = text;
    const int kind = std::uniform_int_distribution<int>(0, 7)(rng);  // 7: no exponent
    if (kind < 7) {
      const int e = exponent(rng);
      // Kind 6 has no letter, so its sign is required: 15 with exponent 3 would otherwise read as
      // 153 instead of 15+3.
      const bool signed_exponent = kind == 6 || coin(rng) == 1;  // without a sign it is positive
      const bool negative = signed_exponent && e < 0;
      const std::string magnitude = std::to_string(std::abs(e));
      text += kLetters[kind];
      if (signed_exponent) text += negative ? "-" : "+";
      text += magnitude;
      // strtod knows neither D, Q nor a bare sign as an exponent mark, so the reference is always
      // spelled with e.
      reference += (negative ? "e-" : "e") + magnitude;
    }
    if (text.size() > 16 || mantissa == ".") continue;
    ++tried;
    const std::string field = coin(rng) == 1 ? right16(text) : left16(text);
    SCOPED_TRACE("[" + field + "]");
    const double expected = std::strtod(reference.c_str(), nullptr);
    double v = -99;
    ASSERT_TRUE(parse_real_field(field.data(), v));
    // Comparing bytes also tells -0.0 from 0.0, which == would not; a field such as "-0" needs
    // that.
    ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << v << " " << expected;
  }
}

// The fast path must agree exactly with std::from_chars on the field's decimal value.
TEST(RealField, FastPathAgreesWithFromChars) {
  std::mt19937_64 rng(20261221);
  // The range runs past both ends of the fast path: with the limit of 22 given in fields.h, e from
  // -14 to 30 is converted there and the rest falls through to the general path.
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 200000; ++i) {
    const int e = exponent(rng);
    const bool negative = (i & 1) != 0;
    const WrittenField w = random_written_field(rng, e, negative);
    const char* field = w.field;
    char reference[48];
    // The nine digits are written as an integer, so the exponent drops by 8 for the digits after
    // the point: 123456789 with e = 2 becomes 123456789e-6, which is 123.456789.
    const int n = std::snprintf(reference, sizeof reference, "%s%.9se%d", negative ? "-" : "",
                                w.digits, e - 8);
    double expected = 0, fast = 0, general = 0;
    std::from_chars(reference, reference + n, expected);
    ASSERT_TRUE(parse_real_field(field, fast)) << field;
    ASSERT_TRUE(parse_real_field_general(field, general)) << field;
    // Exact equality is meant: a result one rounding step away is a failure.
    ASSERT_EQ(fast, expected) << field;
    ASSERT_EQ(general, expected) << field;
  }
}

}  // namespace
}  // namespace checkpoint
