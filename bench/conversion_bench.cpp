// conversion_bench.cpp: the speed of the field conversions beside std::from_chars and
// std::to_chars on the same data: a million canonical 16-column fields with coefficient-like
// exponents, and the doubles read from them. Before timing, both sides are checked to agree.
// ParseField/FormatField are the exact conversions to and from double; ReadCoefficient and
// WriteCoefficient what a block read and a section write do with such fields. ParseFieldGeneral
// reads the same fields through the general conversion alone, and ParseUnusualField a million
// fields of the other shapes a field may have (D and Q exponents, three-digit exponents, no
// exponent, a sign after the mantissa, integers, blanks inside), which only it reads.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checkpoint/coefficient.h"
#include "checkpoint/fields.h"
#include "checkpoint/value_format.h"

namespace {

constexpr std::size_t kFields = 1'000'000;

struct Data {
  std::string text;  // kFields fields of 16 columns, back to back
  std::vector<double> values;

  Data() {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> digit(0, 9), lead(1, 9), exponent(-6, 1);
    text.resize(kFields * 16);
    values.resize(kFields);
    char field[48];  // 16 used; room for what the format could write
    for (std::size_t i = 0; i < kFields; ++i) {
      char d[9];
      d[0] = static_cast<char>('0' + lead(rng));
      for (int k = 1; k < 9; ++k) d[k] = static_cast<char>('0' + digit(rng));
      const int e = exponent(rng);
      std::snprintf(field, sizeof field, " %c%c.%.8sE%c%02d", (rng() & 1) ? '-' : ' ', d[0], d + 1,
                    e < 0 ? '-' : '+', std::abs(e));
      std::memcpy(&text[i * 16], field, 16);
    }
    for (std::size_t i = 0; i < kFields; ++i) {
      const char* f = &text[i * 16];
      double fast = 0, reference = 0;
      if (!checkpoint::parse_real_field(f, fast)) std::abort();
      const char* start = f;
      while (*start == ' ') ++start;
      std::from_chars(start, f + 16, reference);
      char out[16];
      checkpoint::format_value_field(fast, out);
      if (fast != reference || std::memcmp(out, f, 16) != 0) {
        std::fprintf(stderr, "conversions disagree on [%.16s]\n", f);
        std::abort();
      }
      values[i] = fast;
    }
  }
};

const Data& data() {
  static const Data d;
  return d;
}

// A million fields of the shapes the fast path leaves to the general conversion, each checked
// against strtod on its face value before timing.
struct UnusualData {
  std::string text;  // kFields fields of 16 columns, back to back

  UnusualData() {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> digit(0, 9), shape(0, 6), exponent(-120, 120);
    text.resize(kFields * 16);
    for (std::size_t i = 0; i < kFields; ++i) {
      char d[10];
      for (char& c : d) c = static_cast<char>('0' + digit(rng));
      const char* sign = (rng() & 1) ? "-" : "";
      const int e = exponent(rng);
      char field[64];
      switch (shape(rng)) {
        case 0:  // a three-digit exponent
          std::snprintf(field, sizeof field, "%1s%c.%.8sE%+04d", sign, d[0], d + 1, e);
          break;
        case 1:  // a D exponent
          std::snprintf(field, sizeof field, "%9.7sD%+03d", d, e % 40);
          break;
        case 2:  // no exponent
          std::snprintf(field, sizeof field, "%8s%1s%.2s.%.4s", "", sign, d, d + 2);
          break;
        case 3:  // a sign right after the mantissa
          std::snprintf(field, sizeof field, "   %1s%c.%.6s%+04d", sign, d[0], d + 1, e);
          break;
        case 4:  // an integer
          std::snprintf(field, sizeof field, "%10s%1s%.5s", "", sign, d);
          break;
        case 5:  // a Q exponent, lower case
          std::snprintf(field, sizeof field, "  %1s0.%.7sq%d", sign, d, e % 30);
          break;
        default:  // the written form with a large exponent
          std::snprintf(field, sizeof field, " %c%c.%.8sE%+03d", *sign ? '-' : ' ', d[0], d + 1,
                        e % 100);
          break;
      }
      const std::size_t length = std::strlen(field);
      if (length > 16) std::abort();
      std::memset(&text[i * 16], ' ', 16);
      std::memcpy(&text[i * 16], field, length);
    }
    for (std::size_t i = 0; i < kFields; ++i) {
      const char* f = &text[i * 16];
      double value = 0;
      if (!checkpoint::parse_real_field(f, value)) {
        std::fprintf(stderr, "not read: [%.16s]\n", f);
        std::abort();
      }
      const double reference = face_value(f);
      if (std::memcmp(&value, &reference, sizeof value) != 0) {
        std::fprintf(stderr, "conversions disagree on [%.16s]\n", f);
        std::abort();
      }
    }
  }

  // The field's value through strtod: the exponent letter made an e, blanks dropped, and a sign
  // after the mantissa given its e.
  static double face_value(const char* f) {
    std::string s;
    for (int k = 0; k < 16; ++k) {
      char c = f[k];
      if (c == ' ') continue;
      if (c == 'D' || c == 'd' || c == 'Q' || c == 'q' || c == 'E') c = 'e';
      if ((c == '+' || c == '-') && !s.empty() && s.back() != 'e') s += 'e';
      s += c;
    }
    return std::strtod(s.c_str(), nullptr);
  }
};

const UnusualData& unusual_data() {
  static const UnusualData d;
  return d;
}

// Times `read` over every field of `text`, storing into an array as a block read does. Each
// reader is a lambda of its own, so that its calls are inlined, not made through a pointer.
template <typename Read>
void time_reading(benchmark::State& state, const std::string& text, Read read) {
  std::vector<double> out(kFields);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFields; ++i) read(&text[i * 16], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

void BM_ParseField(benchmark::State& state) {
  time_reading(state, data().text,
               [](const char* f, double& value) { checkpoint::parse_real_field(f, value); });
}

void BM_ParseFieldGeneral(benchmark::State& state) {
  time_reading(state, data().text, [](const char* f, double& value) {
    checkpoint::parse_real_field_general(f, value);
  });
}

void BM_ParseUnusualField(benchmark::State& state) {
  time_reading(state, unusual_data().text,
               [](const char* f, double& value) { checkpoint::parse_real_field(f, value); });
}

void BM_FromChars(benchmark::State& state) {
  time_reading(state, data().text, [](const char* f, double& value) {
    const char* start = f;
    while (*start == ' ') ++start;  // from_chars does not skip blanks
    std::from_chars(start, f + 16, value);
  });
}

void BM_FormatField(benchmark::State& state) {
  const Data& d = data();
  std::vector<char> out(kFields * 16);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFields; ++i)
      checkpoint::format_value_field(d.values[i], &out[i * 16]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

void BM_ToChars(benchmark::State& state) {
  const Data& d = data();
  std::vector<char> out(kFields * 16);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFields; ++i)
      std::to_chars(&out[i * 16], &out[i * 16] + 16, d.values[i], std::chars_format::scientific, 8);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

// What a block read does with a field in the written form: its digits are kept, not converted.
void BM_ReadCoefficient(benchmark::State& state) {
  const Data& d = data();
  std::vector<checkpoint::Coefficient> out(kFields);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFields; ++i) checkpoint::read_coefficient(&d.text[i * 16], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

void BM_WriteCoefficient(benchmark::State& state) {
  const Data& d = data();
  std::vector<checkpoint::Coefficient> values(kFields);
  for (std::size_t i = 0; i < kFields; ++i)
    checkpoint::read_coefficient(&d.text[i * 16], values[i]);
  std::vector<char> out(kFields * 16);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFields; ++i)
      checkpoint::write_coefficient(values[i], &out[i * 16]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.text.data(), out.size()) != 0) std::abort();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

BENCHMARK(BM_ParseField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFieldGeneral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnusualField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCoefficient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCoefficient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToChars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
