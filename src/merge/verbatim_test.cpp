// Fragments loaded and written through the verbatim copy against the same blocks read and written
// by conversion: load_fragment and write_merged must give the same outcome and, when the load
// succeeds, the same bytes of the section, whichever path each block takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "merge/blocks.h"
#include "merge/fragments.h"
#include "support/fchk_records.h"
#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

using checkpoint::Coefficient;
using checkpoint::InputFile;
using checkpoint::IoStop;
using checkpoint::ReadResult;
using checkpoint::ReadState;
using checkpoint::TempFile;

constexpr bool kVerbatimBuild = FRAGMERGE_VERBATIM != 0;

// One block of values as text: 16-column fields, five to a record, each record ended by `eol`.
std::string records_of(const std::vector<std::string>& fields, const std::string& eol = "\n") {
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    s += fields[i];
    if (i % 5 == 4 || i + 1 == fields.size()) s += eol;
  }
  return s;
}

// An integer scalar record ('I') or a real array's header record ('R').
std::string header(const char* label, char type, long long value) {
  return type == 'I' ? fchk_records::int_record(label, value)
                     : fchk_records::array_header(label, 'R', value);
}

struct FragmentText {
  long long electrons = 1, num_basis = 1, num_independent = 1;
  std::string alpha;                // the alpha block's records
  std::optional<std::string> beta;  // the beta block's records; none for a restricted file
  bool ends_after_blocks = false;   // nothing after the last block

  std::string text() const {
    const long long n = num_basis * num_independent;
    std::string s = "fragment\n" + header("Number of alpha electrons", 'I', electrons) +
                    header("Number of beta electrons", 'I', electrons) +
                    header("Number of basis functions", 'I', num_basis) +
                    header("Number of independent functions", 'I', num_independent) +
                    header("Alpha MO coefficients", 'R', n) + alpha;
    if (beta) s += header("Beta MO coefficients", 'R', n) + *beta;
    if (ends_after_blocks) return s;
    return s + header("Total SCF Density", 'R', 1) + "  1.00000000E+00\n";
  }
};

// How a load ended: ok, the file ended (a "Missing" refusal), a failed read with its status and
// what it met, or a fatal stop with its status.
struct Ending {
  enum Kind { ok, eof, failed, stop } kind = ok;
  int status = 0;
  checkpoint::ReadFault fault = checkpoint::ReadFault::none;
  friend bool operator==(const Ending&, const Ending&) = default;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.kind << "/" << e.status << "/" << static_cast<int>(e.fault);
}

// The exact path: every block read by conversion. Fills `reference` with the block held.
Ending convert_blocks(const std::string& path, Spin side, const FragmentText& text,
                      FragmentOrbitals& reference) {
  InputFile in;
  in.open(path);
  checkpoint::Record record;
  const std::int64_t n = text.num_basis * text.num_independent;
  reference.num_basis = text.num_basis;
  reference.num_independent = text.num_independent;
  reference.num_electrons = text.electrons;
  reference.num_coefficients = n;
  Coefficient* block = reference.block.reserve(n);
  const auto read = [&](const checkpoint::Label& label) -> std::optional<Ending> {
    EXPECT_TRUE(checkpoint::find_label(in, label, record).ok());
    try {
      const ReadResult r = checkpoint::read_real_block(in, n, block);
      if (r.state == ReadState::eof) return Ending{Ending::eof};
      if (!r.ok()) return Ending{Ending::failed, static_cast<int>(r.status), r.fault};
    } catch (const IoStop& s) {
      return Ending{Ending::stop, static_cast<int>(s.status)};
    }
    return std::nullopt;
  };
  if (auto e = read(checkpoint::kAlphaLabel)) return *e;
  if (side == Spin::beta && text.beta)
    if (auto e = read(checkpoint::kBetaLabel)) return *e;
  return {};
}

Ending load(InputFile& in, Spin side, SpinSet& set) {
  RecordingProgress progress;
  try {
    const Outcome refused = load_fragment(in, side, next_fragment(set), progress);
    if (!refused) {
      place_fragment(set, progress);
      return {};
    }
    if (refused->reason == Reason::read_failed)
      return {Ending::failed, static_cast<int>(refused->status)};
    if (refused->reason == Reason::value_not_finite)
      return {Ending::failed, checkpoint::code(checkpoint::IoStatus::malformed_number),
              checkpoint::ReadFault::not_finite};
    if (refused->reason == Reason::nul_record)
      return {Ending::failed, checkpoint::code(checkpoint::IoStatus::read_failed),
              checkpoint::ReadFault::nul_record};
    EXPECT_TRUE(refused->reason == Reason::missing_alpha_values ||
                refused->reason == Reason::missing_beta_values);
    return {Ending::eof};
  } catch (const IoStop& s) {
    return {Ending::stop, static_cast<int>(s.status)};
  }
}

// The section of a set whose fragments stand on rows one after another.
std::string section_of(SpinSet& set) {
  std::int64_t columns = 0;
  for (std::int32_t i = 0; i < set.placed; ++i)
    columns += set.fragments[static_cast<std::size_t>(i)].num_independent;
  return written_bytes(set.offsets.next_row * columns,
                       [&](checkpoint::ValueRecords& r) { write_merged(set, r); });
}

// Loads `fragments` as one set both ways, and compares the ending of each load, which blocks
// were held verbatim, and the section written.
void expect_paths_agree(const std::vector<FragmentText>& fragments, Spin side,
                        const std::vector<bool>& verbatim) {
  std::vector<std::unique_ptr<TempFile>> files;
  SpinSet fast, slow;
  const auto count = static_cast<std::int32_t>(fragments.size());
  start_set(fast, count);
  start_set(slow, count);
  for (std::size_t k = 0; k < fragments.size(); ++k) {
    SCOPED_TRACE("fragment " + std::to_string(k));
    files.push_back(std::make_unique<TempFile>(fragments[k].text()));
    InputFile in;
    in.open(files.back()->path());
    const Ending fast_end = load(in, side, fast);
    const Ending slow_end =
        convert_blocks(files.back()->path(), side, fragments[k], next_fragment(slow));
    ASSERT_EQ(fast_end, slow_end);
    if (fast_end.kind != Ending::ok) return;
    RecordingProgress progress;
    place_fragment(slow, progress);
    EXPECT_EQ(fast.fragments[k].block.in_mapping(), kVerbatimBuild && verbatim[k]);
  }
  EXPECT_EQ(section_of(fast), section_of(slow));
  release_mapped_blocks(fast);  // every file still holds its blocks
  for (std::size_t k = 0; k < fragments.size(); ++k) EXPECT_FALSE(fast.fragments[k].block.mapped());
}

std::vector<std::string> random_fields(std::mt19937_64& rng, std::int64_t n,
                                       int three_digit_in = 0) {
  std::uniform_int_distribution<int> exponent(-99, 99), coin(0, 1), pick(0, 19);
  std::vector<std::string> fields;
  for (std::int64_t i = 0; i < n; ++i) {
    if (pick(rng) == 0) {
      fields.emplace_back(checkpoint::kZeroField, checkpoint::kRealFieldWidth);
      continue;
    }
    const int e =
        three_digit_in > 0 && pick(rng) % three_digit_in == 0 ? -100 - pick(rng) : exponent(rng);
    fields.emplace_back(checkpoint::random_written_field(rng, e, coin(rng) == 1).field);
  }
  return fields;
}

// One way a block can differ from the written form, applied to its fields or its text.
struct BlockCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> fields;
  std::function<void(std::string&)> text;  // after the fields are laid out as records
  bool verbatim;
  bool file_ends = false;  // the file ends with the block (and has no beta block)
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Fragment 1 has 7 x 4 values: five full records and one of three fields.
const BlockCase kBlockCases[] = {
    {"WrittenForm", nullptr, nullptr, true},
    {"CarriageReturns", nullptr,
     [](std::string& t) {
       for (std::size_t p = t.find('\n'); p != std::string::npos; p = t.find('\n', p + 2))
         t.insert(p, "\r");
     },
     false},
    {"DExponent", [](auto& f) { f[7][12] = 'D'; }, nullptr, false},
    {"LowerCaseExponent", [](auto& f) { f[26][12] = 'e'; }, nullptr, false},
    {"ThreeDigitExponent", [](auto& f) { f[3] = " 1.23456789E-120"; }, nullptr, false},
    {"SignedZero", [](auto& f) { f[11] = " -0.00000000E+00"; }, nullptr, false},
    {"MinusZeroExponent", [](auto& f) { f[12] = " -2.50000000E-00"; }, nullptr, false},
    {"BlankInsideAField", [](auto& f) { f[0] = "  1.2345 678E+00"; }, nullptr, false},
    {"LeadingZeroDigit", [](auto& f) { f[27] = "  0.12345678E+00"; }, nullptr, false},
    {"ShortRecord", nullptr, [](std::string& t) { t.erase(81 + 64, 16); }, false},
    {"LongRecord", nullptr, [](std::string& t) { t.insert(80, " "); }, false},
    {"MalformedField", [](auto& f) { f[9] = "  1.23x56789E+00"; }, nullptr, false},
    {"MalformedFieldInTheLastRecord", [](auto& f) { f[26] = "  1.23x56789E+00"; }, nullptr, false},
    {"CutInsideTheFullRecords", nullptr, [](std::string& t) { t.resize(2 * 81); }, false},
    {"CutBeforeTheLastRecord", nullptr, [](std::string& t) { t.resize(5 * 81); }, false},
    {"FileEndsInsideTheFullRecords", nullptr, [](std::string& t) { t.resize(2 * 81); }, false,
     true},
    {"FileEndsBeforeTheLastRecord", nullptr, [](std::string& t) { t.resize(5 * 81); }, false, true},
    {"FileEndsWithTheBlock", nullptr, nullptr, true, true},
    {"NaN", [](auto& f) { f[9] = "             NaN"; }, nullptr, false},
    {"Infinity", [](auto& f) { f[3] = "       -Infinity"; }, nullptr, false},
    {"OutOfRange", [](auto& f) { f[14] = "  2.00000000+308"; }, nullptr, false},
    {"NaNInTheLastRecord", [](auto& f) { f[26] = "             nan"; }, nullptr, false},
    {"NulRecord", nullptr, [](std::string& t) { t.replace(81, 80, std::string(80, '\0')); }, false},
    {"NulLastRecord", nullptr, [](std::string& t) { t.replace(5 * 81, 48, std::string(48, '\0')); },
     false},
};

class BlockPaths : public ::testing::TestWithParam<BlockCase> {};

// A clean fragment of 3 x 3 values first, so that the second one's fields are shifted against the
// output's records; the case changes the second one's alpha block. The alpha side holds that
// block; the beta side only checks or reads it, and holds a clean beta block.
TEST_P(BlockPaths, GiveTheSameOutcomeAndBytes) {
  const BlockCase& c = GetParam();
  std::mt19937_64 rng(7);
  FragmentText first{1, 3, 3, records_of(random_fields(rng, 9)), records_of(random_fields(rng, 9))};
  std::vector<std::string> fields = random_fields(rng, 28);
  if (c.fields) c.fields(fields);
  std::string alpha = records_of(fields);
  if (c.text) c.text(alpha);
  FragmentText second{2, 7, 4, alpha, records_of(random_fields(rng, 28))};
  if (c.file_ends) {
    second.beta.reset();
    second.ends_after_blocks = true;
  }
  {
    SCOPED_TRACE("alpha side");
    expect_paths_agree({first, second}, Spin::alpha, {true, c.verbatim});
  }
  if (c.file_ends) return;
  {
    SCOPED_TRACE("beta side");
    expect_paths_agree({first, second}, Spin::beta, {true, true});
  }
  {
    SCOPED_TRACE("beta side of a restricted file");
    second.beta.reset();
    expect_paths_agree({first, second}, Spin::beta, {true, c.verbatim});
  }
  {
    SCOPED_TRACE("the case in the beta block");
    FragmentText swapped = second;
    swapped.alpha = records_of(random_fields(rng, 28));
    swapped.beta = alpha;
    expect_paths_agree({first, swapped}, Spin::beta, {true, c.verbatim});
  }
}

INSTANTIATE_TEST_SUITE_P(Loader, BlockPaths, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           return info.param.name;
                         });

// Random sets: sizes, electron counts and so every alignment of fields against the output's
// records, with now and then a three-digit exponent that sends its block to conversion.
TEST(BlockPaths, AgreeOnRandomSets) {
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> fragments(1, 3), basis(1, 23), orbitals(1, 9), coin(0, 3);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<FragmentText> set;
    std::vector<bool> verbatim;
    for (int k = fragments(rng); k > 0; --k) {
      FragmentText f;
      f.num_basis = basis(rng);
      f.num_independent = orbitals(rng);
      f.electrons = std::uniform_int_distribution<long long>(0, f.num_independent)(rng);
      const std::int64_t n = f.num_basis * f.num_independent;
      const std::vector<std::string> fields = random_fields(rng, n, coin(rng) == 0 ? 4 : 0);
      bool written_form = true;
      for (const std::string& field : fields) written_form &= field[12] == 'E';
      f.alpha = records_of(fields);
      set.push_back(f);
      verbatim.push_back(written_form);
    }
    expect_paths_agree(set, Spin::alpha, verbatim);
  }
}

}  // namespace
}  // namespace merge
