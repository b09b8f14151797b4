#include "checkpoint/block_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

constexpr std::string_view kAfterBlock = "END";  // the record after every block a test writes

// What the exact reading makes of `block` followed by the record "END".
struct SlowRead {
  bool ok = false;                   // read_real_block returned ok and threw nothing
  IoStatus status = IoStatus::none;  // the status of a failed result or a fatal stop
  bool ends_at_block = false;  // the next record read is "END": the block was exactly its bytes
  std::vector<Coefficient> values;
};

SlowRead read_slowly(const std::string& block, std::int64_t count) {
  TempFile file(block + std::string(kAfterBlock) + "\n");
  InputFile in;
  in.open(file.path());
  SlowRead s;
  s.values.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  try {
    const ReadResult r = read_real_block(in, count, s.values.data());
    s.ok = r.ok();
    s.status = r.status;
  } catch (const IoStop& stop) {
    s.status = stop.status;
  }
  std::string_view next;
  s.ends_at_block = s.ok && in.next(next).ok() && next == kAfterBlock;
  return s;
}

// The section the value writer gives `n` values after `column` zeros, without its header record.
std::string written_slowly(const Coefficient* values, std::int64_t n, int column) {
  char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string name = dir + "/merged.fchk";
  {
    OutputFile out;
    out.create(name);
    write_mo_section(out, Spin::alpha, column + n, [&](ValueRecords& records) {
      records.put_zeros(column);
      records.put(values, n);
    });
    out.commit();
  }
  std::string bytes = slurp(name);
  std::remove(name.c_str());
  ::rmdir(dir.c_str());
  return bytes.substr(kSectionHeaderBytes);
}

// The same section with the n values copied from the block.
std::string written_by_copy(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                            int column) {
  std::string bytes;
  for (int i = 0; i < column; ++i) bytes += kZeroField;
  std::string copy(verbatim_copy_bytes(column, n), '?');
  EXPECT_EQ(copy_verbatim_fields(block, first, n, column, copy.data()), copy.size());
  bytes += copy;
  if ((column + n) % kValuesPerRecord != 0)
    bytes += "\n";  // what finish() ends a short record with
  return bytes;
}

std::vector<detail::CheckIsa> isas() {
  std::vector<detail::CheckIsa> all = {detail::CheckIsa::portable};
#if defined(__x86_64__) || defined(__i386__)
  all.push_back(detail::CheckIsa::sse2);
  if (detail::best_check_isa() == detail::CheckIsa::avx2) all.push_back(detail::CheckIsa::avx2);
#endif
  return all;
}

// The decision of every implementation, which must agree.
bool fast_decision(const std::string& block, std::int64_t count) {
  const char* begin = block.data();
  const char* end = begin + block.size();
  const bool best = block_is_verbatim(begin, end, count);
  for (const detail::CheckIsa isa : isas()) {
    SCOPED_TRACE(static_cast<int>(isa));
    EXPECT_EQ(detail::block_is_verbatim_with(isa, begin, end, count), best);
  }
  return best;
}

// Fields that the exact path writes back unchanged although they are not in the copyable form:
// three-digit exponents, which the check leaves to it on purpose. (Infinities and NaN it leaves to
// it too, and the read refuses them.)
bool has_field_left_to_conversion(const std::string& block, std::int64_t count) {
  for (std::int64_t k = 0; k < count; ++k) {
    const std::size_t at = static_cast<std::size_t>(k / kValuesPerRecord) * kValueRecordBytes +
                           static_cast<std::size_t>(k % kValuesPerRecord) * kRealFieldWidth;
    if (at + kRealFieldWidth <= block.size() && block[at + 12] != 'E') return true;
  }
  return false;
}

// The proof on one block. Whenever the check passes, the exact path reads the same bytes, stops
// right after them, and writes exactly the bytes the copy gives (at every output column, from
// several first values). Whenever the exact path's output differs from the input, the check fails;
// and where it is the same, the check passes unless a field is of the kinds left to conversion.
// Returns the decision.
bool compare_with_slow_path(const std::string& block, std::int64_t count) {
  const bool fast = fast_decision(block, count);
  const SlowRead slow = read_slowly(block, count);
  const bool reproduced =
      slow.ends_at_block && written_slowly(slow.values.data(), count, 0) == block;
  if (fast) {
    EXPECT_TRUE(slow.ok);
    EXPECT_TRUE(slow.ends_at_block);
    EXPECT_TRUE(reproduced);
    EXPECT_EQ(block.size(), verbatim_block_bytes(count));
    const VerbatimBlock held{block.data(), count};
    for (const std::int64_t first :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, count / 2}) {
      if (first > count) continue;
      for (int column = 0; column < kValuesPerRecord; ++column) {
        SCOPED_TRACE("first " + std::to_string(first) + " column " + std::to_string(column));
        const std::int64_t n = count - first;
        EXPECT_EQ(written_by_copy(held, first, n, column),
                  written_slowly(slow.values.data() + first, n, column));
      }
    }
  } else if (reproduced) {
    EXPECT_TRUE(has_field_left_to_conversion(block, count));
  }
  return fast;
}

std::string random_field(std::mt19937_64& rng) {
  if (rng() % 16 == 0) return kZeroField;
  std::uniform_int_distribution<int> exponent(-99, 99);
  return random_written_field(rng, exponent(rng), rng() % 2 == 0).field;
}

std::string clean_block(std::mt19937_64& rng, std::int64_t count) {
  std::string block;
  for (std::int64_t k = 0; k < count; ++k) {
    block += random_field(rng);
    if (k % kValuesPerRecord == kValuesPerRecord - 1 || k == count - 1) block += '\n';
  }
  return block;
}

// Field k of a clean block, to be replaced.
std::size_t field_at(std::int64_t k) {
  return static_cast<std::size_t>(k / kValuesPerRecord) * kValueRecordBytes +
         static_cast<std::size_t>(k % kValuesPerRecord) * kRealFieldWidth;
}

struct CraftedCase {
  const char* what;
  std::function<void(std::string&)> change;  // applied to a clean block of 13 values
  bool verbatim;
};

TEST(BlockCheck, CraftedBlocksAgreeWithTheSlowPath) {
  constexpr std::int64_t kCount = 13;  // two full records and one of three fields
  const auto field = [](std::int64_t k, const char* text) {
    return [k, text](std::string& b) { b.replace(field_at(k), kRealFieldWidth, text); };
  };
  const CraftedCase kCases[] = {
      {"clean", [](std::string&) {}, true},
      {"zero as the writer writes it", field(4, "  0.00000000E+00"), true},
      {"E+00 and E-99",
       [](std::string& b) {
         b.replace(field_at(0), 16, "  1.00000000E+00");
         b.replace(field_at(12), 16, " -9.99999999E-99");
       },
       true},
      {"CR LF",
       [](std::string& b) {
         for (std::size_t at = b.find('\n'); at != std::string::npos; at = b.find('\n', at + 2))
           b.insert(at, "\r");
       },
       false},
      {"CR LF on the last record only", [](std::string& b) { b.insert(b.size() - 1, "\r"); },
       false},
      {"D exponent", field(2, "  1.23456789D+01"), false},
      {"d exponent", field(2, "  1.23456789d+01"), false},
      {"e exponent", field(7, " -1.23456789e-01"), false},
      {"Q exponent", field(2, "  1.23456789Q+01"), false},
      {"three-digit exponent", field(3, "  1.23456789-100"), false},
      {"infinity", field(3, "        Infinity"), false},
      {"NaN", field(3, "             NaN"), false},
      {"beyond the range of a double", field(3, "  2.00000000+308"), false},
      {"a record of NUL bytes",
       [](std::string& b) { b.replace(kValueRecordBytes, 80, std::string(80, '\0')); }, false},
      {"E-00", field(1, "  2.50000000E-00"), false},
      {"negative zero", field(5, " -0.00000000E+00"), false},
      {"zero with an exponent", field(5, "  0.00000000E+05"), false},
      {"leading zero digit", field(5, "  0.12345678E+00"), false},
      {"plus sign", field(5, " +1.23456789E+00"), false},
      {"blank inside a field", field(6, "  1.2345 789E+01"), false},
      {"blank exponent digit", field(6, "  1.23456789E+ 1"), false},
      {"field shifted left", field(6, "1.23456789E+01  "), false},
      {"malformed field", field(8, "  1.2345678xE+01"), false},
      {"short full record", [](std::string& b) { b.erase(field_at(4), 1); }, false},
      {"long full record", [](std::string& b) { b.insert(field_at(5) - 1, " "); }, false},
      {"last record longer", [](std::string& b) { b.insert(b.size() - 1, "   "); }, false},
      {"last record with a fourth field",
       [](std::string& b) { b.insert(b.size() - 1, "  1.00000000E+00"); }, false},
      {"last record shorter", [](std::string& b) { b.erase(b.size() - 2, 1); }, false},
      {"no line feed at the end", [](std::string& b) { b.pop_back(); }, false},
      {"ends after two records", [](std::string& b) { b.resize(2 * kValueRecordBytes); }, false},
      {"ends inside a field", [](std::string& b) { b.resize(field_at(7) + 5); }, false},
      {"empty", [](std::string& b) { b.clear(); }, false},
  };
  std::mt19937_64 rng(15);
  for (const CraftedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string block = clean_block(rng, kCount);
    c.change(block);
    EXPECT_EQ(compare_with_slow_path(block, kCount), c.verbatim);
  }
}

TEST(BlockCheck, CountsAtTheEdges) {
  std::mt19937_64 rng(16);
  for (const std::int64_t count : {0, 1, 4, 5, 6, 10, 159, 160, 161, 321}) {
    SCOPED_TRACE(count);
    const std::string block = clean_block(rng, count);
    EXPECT_TRUE(compare_with_slow_path(block, count));
    // The same bytes checked for one value fewer or more are not that block.
    if (count > 0 && count % 5 != 1) {
      EXPECT_FALSE(fast_decision(block, count - 1));
    }
    EXPECT_FALSE(fast_decision(block, count + 1));
  }
  EXPECT_FALSE(fast_decision("", -5));
}

// Every byte of a full record and of the short one after it, replaced by each of a set of bytes
// that matter to the field rules.
TEST(BlockCheck, EveryBytePositionPerturbed) {
  constexpr std::int64_t kCount = 8;
  const std::string replacements = std::string(" -+.019EeDdQq\n\r/:,x*\x7f\xff") + '\0';
  std::mt19937_64 rng(17);
  const std::string clean = clean_block(rng, kCount);
  ASSERT_EQ(clean.size(), verbatim_block_bytes(kCount));
  int passed = 0;
  for (std::size_t at = 0; at < clean.size(); ++at) {
    for (const char r : replacements) {
      if (clean[at] == r) continue;
      std::string block = clean;
      block[at] = r;
      SCOPED_TRACE("byte " + std::to_string(at) + " to " + std::to_string(r));
      passed += compare_with_slow_path(block, kCount);
    }
  }
  // Digits swapped for digits and a sign swapped for a sign stay verbatim; the comparison above
  // proved each of those.
  EXPECT_GT(passed, 0);
}

// The vector paths look at batches of records; a bad field in any record of a long block, at
// any of its columns, must fail every one of them.
TEST(BlockCheck, ABadFieldAnywhereInALongBlockFails) {
  constexpr std::int64_t kCount = 70 * 5 + 2;
  std::mt19937_64 rng(18);
  const std::string clean = clean_block(rng, kCount);
  ASSERT_TRUE(fast_decision(clean, kCount));
  for (std::int64_t k = 0; k < kCount; ++k) {
    for (const char* bad : {"  1.23456789D+01", " -0.00000000E+00", "  1.00000000E-00"}) {
      std::string block = clean;
      block.replace(field_at(k), kRealFieldWidth, bad);
      SCOPED_TRACE("value " + std::to_string(k));
      EXPECT_FALSE(fast_decision(block, kCount));
    }
    std::string block = clean;
    if (k % kValuesPerRecord == kValuesPerRecord - 1) {
      block[field_at(k) + kRealFieldWidth] = '\r';
      EXPECT_FALSE(fast_decision(block, kCount));
    }
  }
}

TEST(BlockCheck, RandomBlocksAgreeWithTheSlowPath) {
  std::mt19937_64 rng(19);
  const std::string bytes = " -+.0123456789EeDdQ\n\r";
  int passed = 0;
  for (int i = 0; i < 400; ++i) {
    const auto count = static_cast<std::int64_t>(rng() % 40);
    std::string block = clean_block(rng, count);
    // Most blocks get a few bytes changed, replaced, dropped or added.
    const int changes = static_cast<int>(rng() % 4);
    for (int c = 0; c < changes && !block.empty(); ++c) {
      const std::size_t at = rng() % block.size();
      const char b = bytes[rng() % bytes.size()];
      switch (rng() % 4) {
        case 0:
          block.erase(at, 1);
          break;
        case 1:
          block.insert(at, 1, b);
          break;
        default:
          block[at] = b;
          break;
      }
    }
    SCOPED_TRACE(block);
    passed += compare_with_slow_path(block, count);
  }
  EXPECT_GT(passed, 0);
}

TEST(BlockCheck, AMappedBlockIsHeldWhereItLies) {
  std::mt19937_64 rng(20);
  const std::string head = "Alpha MO coefficients                      R   N=          12\n";
  const std::string block = clean_block(rng, 12);
  TempFile file(head + block + "Beta MO coefficients\n");
  MappedFile mapped;
  ASSERT_TRUE(mapped.map(file.path()));
  VerbatimBlock held;
  ASSERT_EQ(check_mapped_block(mapped, head.size(), 12, held), BlockCheck::verbatim);
  EXPECT_EQ(held.records, mapped.data() + head.size());
  EXPECT_EQ(held.count, 12);
  EXPECT_EQ(std::string(held.records, held.bytes()), block);
  EXPECT_EQ(check_mapped_block(mapped, 0, 12, held), BlockCheck::convert);
  EXPECT_EQ(check_mapped_block(mapped, head.size(), 13, held), BlockCheck::convert);
  EXPECT_EQ(check_mapped_block(mapped, mapped.size() + 1, 0, held), BlockCheck::convert);
}

}  // namespace
}  // namespace checkpoint
