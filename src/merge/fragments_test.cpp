#include "merge/fragments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/fchk_records.h"
#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

using fchk_records::int_record;

// A real array whose header may declare another count than it holds.
std::string block(const char* label, long long count, const std::vector<double>& values) {
  return fchk_records::array_header(label, 'R', count) + fchk_records::real_values(values);
}

std::vector<double> numbered(double tag, long long n) {
  std::vector<double> v;
  for (long long i = 0; i < n; ++i) v.push_back(tag * 1000 + static_cast<double>(i + 1));
  return v;
}

// Where a fragment file has its "Beta Orbital Energies": Gaussian writes them before the alpha
// block, Psi4 after it.
enum class BetaEnergies { none, before_alpha, after_alpha };

// A fragment file: alpha values tag 1, beta values tag 2.
struct FragmentFile {
  long long alpha_electrons = 2, beta_electrons = 1, num_basis = 3, num_independent = 3;
  bool with_independent = true, with_beta = true;
  long long alpha_count = -1, beta_count = -1;  // the blocks' N=, when not basis x independent
  BetaEnergies beta_energies = BetaEnergies::none;

  std::string text() const {
    const long long n = num_basis * num_independent;
    const std::string energies = block("Beta Orbital Energies", 2, {-0.25, 0.5});
    std::string s = "fragment\n" + int_record("Number of alpha electrons", alpha_electrons) +
                    int_record("Number of beta electrons", beta_electrons) +
                    int_record("Number of basis functions", num_basis);
    if (with_independent) s += int_record("Number of independent functions", num_independent);
    s += block("Alpha Orbital Energies", 2, {-0.5, 0.25});
    if (beta_energies == BetaEnergies::before_alpha) s += energies;
    s += block("Alpha MO coefficients", alpha_count < 0 ? n : alpha_count, numbered(1, n));
    if (beta_energies == BetaEnergies::after_alpha) s += energies;
    if (with_beta)
      s += block("Beta MO coefficients", beta_count < 0 ? n : beta_count, numbered(2, n));
    return s;
  }
};

// The block held, wherever it is held: in the mapping when verbatim, else as read.
std::vector<double> block_of(const FragmentOrbitals& f) {
  std::vector<double> v;
  for (std::int64_t i = 0; i < f.num_coefficients; ++i) {
    checkpoint::Coefficient c{};
    EXPECT_TRUE(f.block.value(i, c));
    v.push_back(checkpoint::to_double(c));
  }
  return v;
}

struct Loaded {
  Outcome refused;
  FragmentOrbitals fragment;
  std::vector<std::string> calls;
  std::string file;
};

Loaded load(const std::string& text, Spin side, checkpoint::AtomRecordsCollector* atoms = nullptr) {
  checkpoint::TempFile f(text);
  checkpoint::InputFile in;
  in.open(f.path());
  Loaded l;
  RecordingProgress progress;
  l.refused = load_fragment(in, side, l.fragment, progress, atoms);
  l.calls = progress.calls;
  l.file = f.path();
  if (l.refused) {
    EXPECT_EQ(l.refused->file, in.name());
  }
  return l;
}

// Each side takes its own electron count and block; a restricted file gives its alpha block to
// the beta side.
struct SideCase {
  const char* name;
  FragmentFile file;
  Spin side;
  long long electrons;
  double tag;  // of the block kept
  std::vector<std::string> calls;
};

void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

FragmentFile restricted() {
  FragmentFile f;
  f.with_beta = false;
  return f;
}

// An unrestricted file, or one that has lost its beta block when `with_beta` is false.
FragmentFile with_beta_energies(BetaEnergies where, bool with_beta) {
  FragmentFile f;
  f.beta_energies = where;
  f.with_beta = with_beta;
  return f;
}

const SideCase kSideCases[] = {
    {"AlphaSide",
     FragmentFile{},
     Spin::alpha,
     2,
     1,
     {"electrons? a", "electrons 2", "dimensions 3 3", "accepted 9 1", "found"}},
    {"BetaSideFlipsToTheBetaBlock",
     FragmentFile{},
     Spin::beta,
     1,
     2,
     {"electrons? b", "electrons 1", "dimensions 3 3", "accepted 9 2", "beta?", "found"}},
    {"RestrictedFallsBackToAlpha",
     restricted(),
     Spin::beta,
     1,
     1,
     {"electrons? b", "electrons 1", "dimensions 3 3", "accepted 9 2", "beta?", "beta missing"}},
    {"RestrictedAlphaSide",
     restricted(),
     Spin::alpha,
     2,
     1,
     {"electrons? a", "electrons 2", "dimensions 3 3", "accepted 9 1", "found"}},
    {"BetaSideFindsItsBlockPastItsEnergies",
     with_beta_energies(BetaEnergies::after_alpha, true),
     Spin::beta,
     1,
     2,
     {"electrons? b", "electrons 1", "dimensions 3 3", "accepted 9 2", "beta?", "found"}},
    // An alpha side never looks for the beta block: its loss is the beta side's to refuse.
    {"AlphaSideOfAFileThatLostItsBetaBlock",
     with_beta_energies(BetaEnergies::after_alpha, false),
     Spin::alpha,
     2,
     1,
     {"electrons? a", "electrons 2", "dimensions 3 3", "accepted 9 1", "found"}},
};

class Sides : public ::testing::TestWithParam<SideCase> {};

TEST_P(Sides, LoadTheCountsAndTheBlockOfTheirSpin) {
  const SideCase& c = GetParam();
  const Loaded l = load(c.file.text(), c.side);
  ASSERT_FALSE(l.refused);
  EXPECT_EQ(l.fragment.num_electrons, c.electrons);
  EXPECT_EQ(l.fragment.num_basis, 3);
  EXPECT_EQ(l.fragment.num_independent, 3);
  EXPECT_EQ(l.fragment.num_coefficients, 9);
  EXPECT_EQ(block_of(l.fragment), numbered(c.tag, 9));
  // Every field is in the written form: the block is held where it lies, unless the build
  // converts them all.
  EXPECT_EQ(l.fragment.block.in_mapping(), FRAGMERGE_VERBATIM != 0);
  EXPECT_EQ(l.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Fragments, Sides, ::testing::ValuesIn(kSideCases),
                         [](const ::testing::TestParamInfo<SideCase>& info) {
                           return info.param.name;
                         });

// Each refusal of a fragment, with its numbers and how far the progress got.
struct RefusalCase {
  const char* name;
  std::string text;
  Spin side;
  Reason reason;
  std::int64_t first, second;
  std::size_t calls;  // progress calls before the refusal
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

FragmentFile with(long long alpha_electrons, long long num_basis, long long num_independent) {
  FragmentFile f;
  f.alpha_electrons = alpha_electrons;
  f.num_basis = num_basis;
  f.num_independent = num_independent;
  return f;
}

std::vector<RefusalCase> refusal_cases() {
  const std::string good = FragmentFile{}.text();
  const auto before = [&](const char* marker) { return good.substr(0, good.find(marker)); };
  const auto through = [&](const char* marker) {
    return good.substr(0, good.find('\n', good.find(marker)) + 1);
  };
  FragmentFile short_alpha;
  short_alpha.alpha_count = 8;
  FragmentFile long_beta;
  long_beta.beta_count = 10;
  // Without an independent-functions record the alpha block's length gives the count: 8 values
  // on 3 basis functions give none.
  FragmentFile old_file;
  old_file.with_independent = false;
  old_file.alpha_count = 8;
  const std::string alpha_block = block("Alpha MO coefficients", 9, numbered(1, 9));
  return {
      // The basis record counts only after the electron count of the side.
      {"BasisOnlyBeforeTheElectronCount",
       "fragment\n" + int_record("Number of basis functions", 3) +
           int_record("Number of alpha electrons", 2) +
           int_record("Number of independent functions", 3) + alpha_block,
       Spin::alpha, Reason::missing_basis, 0, 0, 2},
      {"ElectronsOnlyAfterTheAlphaBlock",
       "fragment\n" + int_record("Number of basis functions", 3) +
           int_record("Number of independent functions", 3) + alpha_block +
           int_record("Number of alpha electrons", 2),
       Spin::alpha, Reason::missing_basis, 0, 0, 2},
      {"BasisOverTheLimit", with(1, 5001, 1).text(), Spin::alpha, Reason::fragment_basis_over_limit,
       0, 0, 3},
      {"NegativeElectrons", with(-1, 3, 3).text(), Spin::alpha, Reason::negative_electrons, -1, 0,
       3},
      {"NegativeBasis", with(1, -3, 3).text(), Spin::alpha, Reason::negative_basis, -3, 0, 3},
      {"NegativeIndependent", with(1, 3, -3).text(), Spin::alpha, Reason::negative_independent, -3,
       0, 3},
      {"IndependentOverTheLimit", with(1, 1, 5001).text(), Spin::alpha,
       Reason::independent_over_limit, 5001, 0, 3},
      {"MoreElectronsThanOrbitals", with(4, 3, 3).text(), Spin::alpha,
       Reason::more_electrons_than_independent, 4, 3, 3},
      {"AlphaCountMismatch", short_alpha.text(), Spin::alpha, Reason::alpha_count_mismatch, 8, 9,
       5},
      {"OldFileWhoseAlphaBlockDoesNotDivide", old_file.text(), Spin::alpha,
       Reason::alpha_not_multiple_of_basis, 8, 3, 2},
      {"BetaCountMismatch", long_beta.text(), Spin::beta, Reason::beta_count_mismatch, 10, 9, 6},
      {"MissingAlphaElectrons", before("Number of alpha"), Spin::alpha,
       Reason::missing_alpha_electrons, 0, 0, 1},
      {"MissingBetaElectrons", before("Number of beta"), Spin::beta, Reason::missing_beta_electrons,
       0, 0, 1},
      {"MissingBasis", before("Number of basis"), Spin::alpha, Reason::missing_basis, 0, 0, 2},
      {"MissingRecordAfterBasis", through("Number of basis"), Spin::alpha,
       Reason::missing_record_after_basis, 0, 0, 2},
      {"MissingAlphaSection", before("Alpha MO"), Spin::alpha, Reason::missing_alpha_section, 0, 0,
       4},
      {"MissingAlphaValues", through("Alpha MO"), Spin::alpha, Reason::missing_alpha_values, 0, 0,
       5},
      {"MissingBetaValues", through("Beta MO"), Spin::beta, Reason::missing_beta_values, 0, 0, 6},
      // Beta orbital energies say the file is unrestricted: without a beta block it lost it.
      {"BetaEnergiesBeforeTheAlphaBlockButNoBetaBlock",
       with_beta_energies(BetaEnergies::before_alpha, false).text(), Spin::beta,
       Reason::missing_beta_section, 0, 0, 5},
      {"BetaEnergiesAfterTheAlphaBlockButNoBetaBlock",
       with_beta_energies(BetaEnergies::after_alpha, false).text(), Spin::beta,
       Reason::missing_beta_section, 0, 0, 5},
  };
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheReasonAndTheNumbers) {
  const RefusalCase& c = GetParam();
  const Loaded l = load(c.text, c.side);
  ASSERT_TRUE(l.refused);
  EXPECT_EQ(l.refused->reason, c.reason);
  EXPECT_EQ(shown_numbers(*l.refused).first, c.first);
  EXPECT_EQ(shown_numbers(*l.refused).second, c.second);
  EXPECT_EQ(l.calls.size(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Fragments, Refusals, ::testing::ValuesIn(refusal_cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// The order a fragment's counts are taken in: the electron count of the side, the first basis
// record after it, the first independent-functions record after that; records out of that order are
// passed unread. The same with and without an atom collector, which has the records read one by
// one instead of skipped.
struct OrderCase {
  const char* name;
  std::string text;
  long long electrons, num_basis, num_independent;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

std::vector<OrderCase> order_cases() {
  const std::string electrons = int_record("Number of alpha electrons", 2);
  const std::string basis = int_record("Number of basis functions", 3);
  const std::string independent = int_record("Number of independent functions", 3);
  const std::string alpha_block = block("Alpha MO coefficients", 9, numbered(1, 9));
  const std::string malformed = "Number of independent functions            I             xx\n";
  return {
      {"InOrder", "f\n" + electrons + basis + independent + alpha_block, 2, 3, 3},
      // Not taken: the count comes from the alpha block, 9 values on 3 basis functions.
      {"IndependentBeforeTheBasis",
       "f\n" + electrons + int_record("Number of independent functions", 2) + basis + alpha_block,
       2, 3, 3},
      {"BasisBeforeTheElectrons",
       "f\n" + int_record("Number of basis functions", 7) + electrons + basis + independent +
           alpha_block,
       2, 3, 3},
      {"RepeatedLabelsTakeTheFirst",
       "f\n" + electrons + int_record("Number of alpha electrons", 1) + basis +
           int_record("Number of basis functions", 4) + independent + malformed + alpha_block,
       2, 3, 3},
  };
}

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, TakesTheCountsInTheirOrder) {
  const OrderCase& c = GetParam();
  const Loaded skipped = load(c.text, Spin::alpha);
  checkpoint::AtomRecordsCollector atoms;
  const Loaded read = load(c.text, Spin::alpha, &atoms);
  for (const Loaded* l : {&skipped, &read}) {
    ASSERT_FALSE(l->refused);
    EXPECT_EQ(l->fragment.num_electrons, c.electrons);
    EXPECT_EQ(l->fragment.num_basis, c.num_basis);
    EXPECT_EQ(l->fragment.num_independent, c.num_independent);
    EXPECT_EQ(block_of(l->fragment), numbered(1, 9));
  }
  EXPECT_EQ(skipped.calls, read.calls);
}

INSTANTIATE_TEST_SUITE_P(Fragments, Order, ::testing::ValuesIn(order_cases()),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return info.param.name;
                         });

// Every refusal is met at the same point whether the records before the counts are read or
// skipped.
TEST(Refusals, AreTheSameWithAnAtomCollector) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    checkpoint::AtomRecordsCollector atoms;
    const Loaded l = load(c.text, c.side, &atoms);
    ASSERT_TRUE(l.refused);
    EXPECT_EQ(l.refused->reason, c.reason);
    EXPECT_EQ(shown_numbers(*l.refused).first, c.first);
    EXPECT_EQ(shown_numbers(*l.refused).second, c.second);
    EXPECT_EQ(l.calls.size(), c.calls);
  }
}

}  // namespace
}  // namespace merge
