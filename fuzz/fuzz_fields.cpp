// fuzz_fields.cpp: the integer and real field readers and the value writer, differentially.
//
// The input is cut into 16-byte fields. For each field: the integer reader runs over it; the
// inline fast real reader must agree with the general one on success and, bit for bit, on the
// value (any NaN matches any NaN); every value read is then written by the fast and the general
// writer, which must give the same 16 bytes. A written field read back and written again gives
// the same 16 bytes, and the value read back is the double nearest to the 9-digit decimal that
// the C library prints for the value. A field in the written form itself is written back as the
// same 16 bytes. A coefficient read from the field holds the same double (a zero perhaps without
// its sign), is finite when that double is, and is written as that double's field. The first 8
// bytes of each field, taken as a double's bits, go through the same write-and-read checks, so
// every double is reached, not only those a field can spell.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "checkpoint/coefficient.h"
#include "checkpoint/fields.h"
#include "checkpoint/value_format.h"
#include "fuzz_support.h"

namespace {

using checkpoint::kRealFieldWidth;
using fuzz::require;

bool same_double(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The written form: a blank, a blank or '-', d.dddddddd with d non-zero, then E+dd / E-dd, or
// +ddd / -ddd without the letter for exponents from 100 up (here to 307, where every such value
// is a normal double); or the zero field. The writer must give these fields back unchanged.
bool written_form(const char* f) {
  const std::string_view s(f, kRealFieldWidth);
  if (s == checkpoint::kZeroField) return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto digits = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (!digit(s[i])) return false;
    return true;
  };
  if (s[0] != ' ' || (s[1] != ' ' && s[1] != '-')) return false;
  if (!digit(s[2]) || s[2] == '0' || s[3] != '.' || !digits(4, 12)) return false;
  if (s[12] == 'E') {
    if ((s[13] != '+' && s[13] != '-') || !digits(14, 16)) return false;
    return !(s[13] == '-' && s[14] == '0' && s[15] == '0');  // exponent 0 is written E+00
  }
  if ((s[12] != '+' && s[12] != '-') || !digits(13, 16)) return false;
  const int e = (s[13] - '0') * 100 + (s[14] - '0') * 10 + (s[15] - '0');
  return e >= 100 && e <= 307;
}

// Writes x by both writers, checks they agree, reads the field back and checks the round trip.
void write_and_read(double x) {
  char fast[kRealFieldWidth], general[kRealFieldWidth];
  checkpoint::format_value_field(x, fast);
  checkpoint::format_value_field_general(x, general);
  require(std::memcmp(fast, general, kRealFieldWidth) == 0, "fast and general writers agree");

  double back = 0;
  require(checkpoint::parse_real_field(fast, back), "a written field reads back");
  double back_general = 0;
  require(checkpoint::parse_real_field_general(fast, back_general), "general reads it back");
  require(same_double(back, back_general), "fast and general readers agree on a written field");

  char again[kRealFieldWidth];
  checkpoint::format_value_field(back, again);
  require(std::memcmp(again, fast, kRealFieldWidth) == 0, "write(read(write(x))) == write(x)");

  if (std::isfinite(x) && x != 0) {
    // The C library rounds the exact binary value to 9 digits; strtod takes that decimal to the
    // nearest double. Both are correctly rounded, so this is the value the field must hold.
    char text[64];
    std::snprintf(text, sizeof text, "%.8e", x);
    const double expected = std::strtod(text, nullptr);
    require(same_double(back, expected), "read(write(x)) == nearest(round9(x))");
  } else if (std::isnan(x)) {
    require(std::isnan(back), "NaN reads back as NaN");
  } else {
    require(same_double(back, x == 0 ? 0.0 : x), "zero and infinities read back");
  }
}

void one_field(const char* f) {
  std::int64_t iv = 0;
  (void)checkpoint::parse_int_field(std::string_view(f, kRealFieldWidth), iv);
  (void)checkpoint::parse_int_field(std::string_view(f, 8), iv);

  double fast = 12345, general = 12345;
  const bool fast_ok = checkpoint::parse_real_field(f, fast);
  const bool general_ok = checkpoint::parse_real_field_general(f, general);
  require(fast_ok == general_ok, "fast and general readers accept the same fields");
  if (!fast_ok) {
    require(fast == 12345, "a refused field leaves the value unchanged");
    checkpoint::Coefficient c;
    require(!checkpoint::read_coefficient(f, c), "a coefficient refuses what a real field does");
    return;
  }
  require(same_double(fast, general), "fast and general readers give the same double");

  // The held coefficient: the same double, and written as the double's own field.
  checkpoint::Coefficient c;
  require(checkpoint::read_coefficient(f, c), "a coefficient reads whatever a real field reads");
  require(checkpoint::is_finite(c) == std::isfinite(fast), "a coefficient is finite as its double");
  // A zero is held without its sign: it is written without one either way.
  const double held_value = checkpoint::to_double(c);
  require(same_double(held_value, fast) || (held_value == 0 && fast == 0),
          "a coefficient holds the field's double");
  char held[kRealFieldWidth], formatted[kRealFieldWidth];
  checkpoint::write_coefficient(c, held);
  checkpoint::format_value_field(fast, formatted);
  require(std::memcmp(held, formatted, kRealFieldWidth) == 0,
          "a coefficient is written as its double would be");
  write_and_read(fast);
  if (written_form(f)) {
    char out[kRealFieldWidth];
    checkpoint::format_value_field(fast, out);
    require(std::memcmp(out, f, kRealFieldWidth) == 0,
            "a field in the written form is written back unchanged");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + kRealFieldWidth <= size; at += kRealFieldWidth) {
    char f[kRealFieldWidth];
    std::memcpy(f, data + at, kRealFieldWidth);
    one_field(f);
    double x;
    std::memcpy(&x, f, sizeof x);
    write_and_read(x);
  }
  return 0;
}
