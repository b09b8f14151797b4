#include "checkpoint/block_check.h"

#include <algorithm>
#include <cstring>

#include "checkpoint/value_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FRAGMERGE_X86 1
#endif

namespace checkpoint {
namespace {

using RecordsCheck = bool (*)(const char* records, std::int64_t n);

bool digit(char c) { return c >= '0' && c <= '9'; }

bool full_records_portable(const char* p, std::int64_t n) {
  for (std::int64_t r = 0; r < n; ++r, p += kValueRecordBytes) {
    if (p[kValueRecordBytes - 1] != '\n') return false;
    for (int i = 0; i < kValuesPerRecord; ++i)
      if (!field_is_verbatim(p + i * kRealFieldWidth)) return false;
  }
  return true;
}

#if FRAGMERGE_X86

// Records between two looks at the accumulated verdict: a block that fails stops soon, and one
// that passes pays one test per this many records.
constexpr std::int64_t kRecordsPerVerdict = 32;

// Per column of a field: the lowest byte allowed and how far above it the range goes (a range of
// 0 is one byte), and a second byte allowed where the column takes one of two ("-" after the
// blank, "-" in place of "+").
alignas(16) constexpr char kLowest[16] = {' ', ' ', '1', '.', '0', '0', '0', '0',
                                          '0', '0', '0', '0', 'E', '+', '0', '0'};
alignas(16) constexpr char kRange[16] = {0, 0, 8, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 9, 9};
alignas(16) constexpr char kOther[16] = {' ', '-', '1', '.', '0', '0', '0', '0',
                                         '0', '0', '0', '0', 'E', '-', '0', '0'};
// Columns 13-16 as "E-00", compared as one 32-bit word; the other words are NUL bytes, which
// never stand in a field that passes the column test.
alignas(16) constexpr char kMinusZeroExponent[16] = {0, 0, 0, 0, 0,   0,   0,   0,
                                                     0, 0, 0, 0, 'E', '-', '0', '0'};

// All 16 bytes of a lane are ones when its field is verbatim. The leading digit must be 1-9, so
// the zero field fails the column test and is let in whole by its own comparison, which holds
// only when all four 32-bit words match.
inline __m128i field_verdict_sse2(__m128i b) {
  const __m128i x = _mm_sub_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(kLowest)));
  __m128i ok =
      _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kRange))), x);
  ok =
      _mm_or_si128(ok, _mm_cmpeq_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(kOther))));
  ok = _mm_andnot_si128(
      _mm_cmpeq_epi32(b, _mm_load_si128(reinterpret_cast<const __m128i*>(kMinusZeroExponent))), ok);
  __m128i zero = _mm_cmpeq_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kZeroField)));
  zero = _mm_and_si128(zero, _mm_shuffle_epi32(zero, 0x4E));
  zero = _mm_and_si128(zero, _mm_shuffle_epi32(zero, 0xB1));
  return _mm_or_si128(ok, zero);
}

bool full_records_sse2(const char* p, std::int64_t n) {
  while (n > 0) {
    const std::int64_t batch = std::min(n, kRecordsPerVerdict);
    __m128i all = _mm_set1_epi8(-1);
    unsigned line_feeds = 0;
    for (std::int64_t r = 0; r < batch; ++r, p += kValueRecordBytes) {
      for (int i = 0; i < kValuesPerRecord; ++i)
        all = _mm_and_si128(all, field_verdict_sse2(_mm_loadu_si128(
                                     reinterpret_cast<const __m128i*>(p + i * kRealFieldWidth))));
      line_feeds |= static_cast<unsigned char>(p[kValueRecordBytes - 1] ^ '\n');
    }
    if (_mm_movemask_epi8(all) != 0xFFFF || line_feeds != 0) return false;
    n -= batch;
  }
  return true;
}

__attribute__((target("avx2"))) inline __m256i broadcast_avx2(const char* lane) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lane)));
}

// Two fields at once, one to each 128-bit lane; the same steps as field_verdict_sse2.
__attribute__((target("avx2"))) inline __m256i field_pair_verdict_avx2(__m256i b, __m256i lowest,
                                                                       __m256i range, __m256i other,
                                                                       __m256i minus_zero,
                                                                       __m256i zero) {
  const __m256i x = _mm256_sub_epi8(b, lowest);
  __m256i ok = _mm256_cmpeq_epi8(_mm256_min_epu8(x, range), x);
  ok = _mm256_or_si256(ok, _mm256_cmpeq_epi8(b, other));
  ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(b, minus_zero), ok);
  __m256i z = _mm256_cmpeq_epi64(b, zero);
  z = _mm256_and_si256(z, _mm256_shuffle_epi32(z, 0x4E));
  return _mm256_or_si256(ok, z);
}

__attribute__((target("avx2"))) bool full_records_avx2(const char* p, std::int64_t n) {
  const __m256i lowest = broadcast_avx2(kLowest);
  const __m256i range = broadcast_avx2(kRange);
  const __m256i other = broadcast_avx2(kOther);
  const __m256i minus_zero = broadcast_avx2(kMinusZeroExponent);
  alignas(16) char zero_lane[16];
  std::memcpy(zero_lane, kZeroField, sizeof zero_lane);
  const __m256i zero = broadcast_avx2(zero_lane);
  while (n > 0) {
    const std::int64_t batch = std::min(n, kRecordsPerVerdict);
    __m256i pairs = _mm256_set1_epi8(-1);
    __m128i fifth = _mm_set1_epi8(-1);
    unsigned line_feeds = 0;
    for (std::int64_t r = 0; r < batch; ++r, p += kValueRecordBytes) {
      // Fields 1-2 and 3-4 in two loads, field 5 in a third; the line feed in column 81.
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * kRealFieldWidth));
      pairs = _mm256_and_si256(
          pairs,
          _mm256_and_si256(field_pair_verdict_avx2(a, lowest, range, other, minus_zero, zero),
                           field_pair_verdict_avx2(b, lowest, range, other, minus_zero, zero)));
      fifth = _mm_and_si128(fifth, field_verdict_sse2(_mm_loadu_si128(
                                       reinterpret_cast<const __m128i*>(p + 4 * kRealFieldWidth))));
      line_feeds |= static_cast<unsigned char>(p[kValueRecordBytes - 1] ^ '\n');
    }
    if (_mm256_movemask_epi8(pairs) != -1 || _mm_movemask_epi8(fifth) != 0xFFFF || line_feeds != 0)
      return false;
    n -= batch;
  }
  return true;
}

#endif

RecordsCheck records_check(detail::CheckIsa isa) {
#if FRAGMERGE_X86
  if (isa == detail::CheckIsa::avx2) return full_records_avx2;
  if (isa == detail::CheckIsa::sse2) return full_records_sse2;
#endif
  (void)isa;
  return full_records_portable;
}

bool check_block(RecordsCheck full_records, const char* records, const char* end,
                 std::int64_t count) {
  if (count < 0 || end < records) return false;
  if (static_cast<std::size_t>(end - records) < verbatim_block_bytes(count)) return false;
  const std::int64_t full = count / kValuesPerRecord;
  const auto rest = static_cast<int>(count % kValuesPerRecord);
  if (!full_records(records, full)) return false;
  if (rest == 0) return true;
  const char* last = records + static_cast<std::size_t>(full) * kValueRecordBytes;
  if (last[rest * kRealFieldWidth] != '\n') return false;
  for (int i = 0; i < rest; ++i)
    if (!field_is_verbatim(last + i * kRealFieldWidth)) return false;
  return true;
}

}  // namespace

bool field_is_verbatim(const char* f) {
  if (std::memcmp(f, kZeroField, kRealFieldWidth) == 0) return true;
  if (f[0] != ' ' || (f[1] != ' ' && f[1] != '-') || f[2] < '1' || f[2] > '9' || f[3] != '.')
    return false;
  for (int i = 4; i < 12; ++i)
    if (!digit(f[i])) return false;
  if (f[12] != 'E' || (f[13] != '+' && f[13] != '-') || !digit(f[14]) || !digit(f[15]))
    return false;
  // The exponent zero is written without a sign, as "+00".
  return !(f[13] == '-' && f[14] == '0' && f[15] == '0');
}

bool block_is_verbatim(const char* records, const char* end, std::int64_t count) {
  static const RecordsCheck best = records_check(detail::best_check_isa());
  return check_block(best, records, end, count);
}

BlockCheck check_mapped_block(const MappedFile& file, std::size_t offset, std::int64_t count,
                              VerbatimBlock& block) {
  if (!file.is_mapped() || offset > file.size()) return BlockCheck::convert;
  const char* records = file.data() + offset;
  bool verbatim = false;
  const bool complete = guard_mapped(
      [&] { verbatim = block_is_verbatim(records, file.data() + file.size(), count); });
  if (!complete) return BlockCheck::truncated;
  if (!verbatim) return BlockCheck::convert;
  block.records = records;
  block.count = count;
  return BlockCheck::verbatim;
}

std::size_t copy_verbatim_fields(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                                 int column, char* out) {
  char* o = out;
  if (n <= 0) return 0;
  auto source_column = static_cast<int>(first % kValuesPerRecord);
  const char* from = block.field(first);
  if (source_column == column) {
    // The block's records and the output's line up: everything in between, line feeds
    // included, is already the output.
    const std::size_t span =
        static_cast<std::size_t>(block.field(first + n - 1) - from) + kRealFieldWidth;
    std::memcpy(o, from, span);
    o += span;
    if ((column + n) % kValuesPerRecord == 0) *o++ = '\n';
    return static_cast<std::size_t>(o - out);
  }
  // Shifted by whole fields: one fixed-size copy per field (a single 16-byte move), skipping the
  // block's line feeds and adding the output's.
  for (; n > 0; --n) {
    std::memcpy(o, from, kRealFieldWidth);
    o += kRealFieldWidth;
    from += kRealFieldWidth;
    if (++source_column == kValuesPerRecord) {
      ++from;
      source_column = 0;
    }
    if (++column == kValuesPerRecord) {
      *o++ = '\n';
      column = 0;
    }
  }
  return static_cast<std::size_t>(o - out);
}

namespace detail {

CheckIsa best_check_isa() {
#if FRAGMERGE_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CheckIsa::avx2;
  return CheckIsa::sse2;
#else
  return CheckIsa::portable;
#endif
}

bool block_is_verbatim_with(CheckIsa isa, const char* records, const char* end,
                            std::int64_t count) {
  return check_block(records_check(isa), records, end, count);
}

}  // namespace detail

}  // namespace checkpoint
