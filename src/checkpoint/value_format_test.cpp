#include "checkpoint/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "checkpoint/fields.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

std::string formatted(double x) {
  char out[16];
  format_value_field(x, out);
  return std::string(out, 16);
}

struct FormatCase {
  double value;
  const char* field;
};

TEST(ValueFormat, WrittenForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase kCases[] = {
      {1.0, "  1.00000000E+00"},
      {-0.123456789, " -1.23456789E-01"},
      {12345.6789012, "  1.23456789E+04"},
      {9.999999996, "  1.00000000E+01"},  // the rounding carries into the exponent
      {-9.9999999951, " -1.00000000E+01"},
      {1.5e-100, "  1.50000000-100"},
      {-2.5e200, " -2.50000000+200"},
      {1.0e-99, "  1.00000000E-99"},
      {5.0e-100, "  5.00000000-100"},
      {9.9999999996e99, "  1.00000000+100"},
      {0.0, "  0.00000000E+00"},
      {-0.0, "  0.00000000E+00"},
      {inf, "        Infinity"},
      {-inf, "       -Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "             NaN"},
      {std::numeric_limits<double>::max(), "  1.79769313+308"},
      {-std::numeric_limits<double>::denorm_min(), " -4.94065646-324"},
      {std::numeric_limits<double>::min(), "  2.22507386-308"},
      // Ties on the exact binary value go to the even ninth digit.
      {1000000005.0, "  1.00000000E+09"},
      {1000000015.0, "  1.00000002E+09"},
      {100000000.5, "  1.00000000E+08"},
      {100000001.5, "  1.00000002E+08"},
      // Just above a tie is not a tie.
      {std::nextafter(1000000005.0, 2e9), "  1.00000001E+09"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(formatted(c.value), c.field);
  }
}

// Every value read from a field in the written form is written back as the same 16 characters.
TEST(ValueFormat, RoundTripsEveryWrittenField) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> exponent(-320, 307);
  for (int i = 0; i < 300000; ++i) {
    // Most coefficients have small exponents; a quarter cover the whole range.
    const int e = (i % 4 == 0) ? exponent(rng) : exponent(rng) % 12;
    const WrittenField w = random_written_field(rng, e, (i & 1) != 0);
    const char* field = w.field;
    double v = 0;
    ASSERT_TRUE(parse_real_field(field, v)) << field;
    if (e < -307) continue;  // subnormals keep fewer than nine digits
    ASSERT_EQ(formatted(v), std::string(field, 16)) << field;
  }
}

// On arbitrary doubles the fast path must give exactly what std::to_chars gives.
TEST(ValueFormat, FastPathAgreesWithToChars) {
  std::mt19937_64 rng(11);
  char general[16];
  for (int i = 0; i < 500000; ++i) {
    double x;
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (i % 2 == 0)
      x = std::ldexp(static_cast<double>(bits >> 11), -53 - static_cast<int>(bits % 40));
    if (!std::isfinite(x)) continue;
    format_value_field_general(x, general);
    ASSERT_EQ(formatted(x), std::string(general, 16)) << x;
  }
}

}  // namespace
}  // namespace checkpoint
