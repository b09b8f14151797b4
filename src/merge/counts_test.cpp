/*
 * Runs check_counts over a table of header counts, once per row, and compares the outcome with the
 * row's expectation. A helper builds each row's counts from optional numbers, so a record that was
 * never met stays distinct from one that holds 0. The test body passes a private copy of those
 * counts together with a watch, which shows whether and with what value the counts were complete
 * before their tests began. Accepted rows are then checked for their orbital count, refused ones
 * for reason, file name, numbers and, where it applies, spin side.
 */
#include "merge/counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "support/merge_test_support.h"

namespace merge {
namespace {

// A header's counts as a scan takes them: a count left out was not met; the alpha N= only when
// the alpha record was taken.
checkpoint::HeaderCounts counts(std::optional<std::int64_t> basis,
                                std::optional<std::int64_t> independent,
                                std::optional<std::int64_t> alpha_count,
                                std::int64_t alpha_electrons = 1, std::int64_t beta_electrons = 1) {
  // An absent number gives a default field, a present one a field marked as found, even when it is
  // 0: a basis of kNone is refused as missing_basis, a basis of 0 only when the alpha block is
  // divided by it.
  const auto field = [](std::optional<std::int64_t> v) {
    return v ? checkpoint::HeaderField{true, *v, 0} : checkpoint::HeaderField{};
  };
  checkpoint::HeaderCounts c;
  c.basis = field(basis);
  c.independent = field(independent);
  c.alpha_count = field(alpha_count);
  c.alpha_electrons = field(alpha_electrons);
  c.beta_electrons = field(beta_electrons);
  return c;
}

struct CountsCase {
  const char* name;
  CountsOf whose;
  checkpoint::HeaderCounts counts;
  // Empty when the counts must be accepted.
  std::optional<Reason> reason;
  // What shown_numbers must give for the refusal; not compared for an accepted row.
  std::int64_t first, second;
  std::int64_t num_independent;  // after the check, when accepted
  bool completed;                // whether the counts got as far as their tests
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }

constexpr CountsOf kMolecule = kMoleculeCounts;
constexpr CountsOf kAlphaSide = fragment_counts(Spin::alpha);
constexpr CountsOf kBetaSide = fragment_counts(Spin::beta);
constexpr auto kNone = std::nullopt;

// A row aimed at a late test must pass the earlier ones. NegativeIndependentFunctions has an alpha
// N= of -4 because 4 x -1 = -4 gets it past alpha_count_mismatch to too_many_coefficients. A row
// with two faults pins the order: basis 5001 with -1 electrons must report the basis.
const CountsCase kCountsCases[] = {
    // The molecule: its counts must fit its own alpha block and the section limit.
    {"Square", kMolecule, counts(4, 4, 16), kNone, 0, 0, 4, true},
    {"FewerOrbitals", kMolecule, counts(4, 3, 12), kNone, 0, 0, 3, true},
    {"OlderFileTakesItsOrbitalsFromTheBlock", kMolecule, counts(4, kNone, 12), kNone, 0, 0, 3,
     true},
    {"NoBasisRecord", kMolecule, counts(kNone, 0, 1), Reason::missing_basis, 0, 0, 0, false},
    {"NegativeBasis", kMolecule, counts(-4, 4, 16), Reason::negative_basis, -4, 0, 0, true},
    {"OlderFileWithANegativeBasis", kMolecule, counts(-4, kNone, 16), Reason::negative_basis, -4, 0,
     0, false},
    {"OlderFileWithABlockOfNoMultiple", kMolecule, counts(4, kNone, 10),
     Reason::alpha_not_multiple_of_basis, 10, 4, 0, false},
    {"OlderFileWithoutBasis", kMolecule, counts(0, kNone, 10), Reason::alpha_not_multiple_of_basis,
     10, 0, 0, false},
    {"OlderFileWithAnEmptyBlock", kMolecule, counts(4, kNone, 0),
     Reason::alpha_not_multiple_of_basis, 0, 4, 0, false},
    {"BlockIsNotBasisTimesOrbitals", kMolecule, counts(4, 4, 12), Reason::alpha_count_mismatch, 12,
     16, 0, true},
    {"MoreThanTheSectionLimit", kMolecule, counts(5001, 5000, 25'005'000),
     Reason::too_many_coefficients, 25'005'000, 0, 0, true},
    {"TheSectionLimit", kMolecule, counts(5000, 5000, 25'000'000), kNone, 0, 0, 5000, true},
    {"NegativeIndependentFunctions", kMolecule, counts(4, -1, -4), Reason::too_many_coefficients,
     -4, 0, 0, true},
    {"TheMoleculesElectronsAreNotTested", kMolecule, counts(3, 3, 9, 100, -1), kNone, 0, 0, 3,
     true},

    // A fragment: tested at its independent-functions record, before its alpha record is read.
    {"Fragment", kAlphaSide, counts(3, 3, kNone, 2), kNone, 0, 0, 3, true},
    {"FragmentTakesItsOrbitalsFromTheBlock", kAlphaSide, counts(3, kNone, 9, 2), kNone, 0, 0, 3,
     true},
    {"FragmentBasisOverTheLimit", kAlphaSide, counts(5001, 1, kNone),
     Reason::fragment_basis_over_limit, 0, 0, 0, true},
    {"TheBasisLimitComesBeforeTheElectrons", kAlphaSide, counts(5001, 1, kNone, -1),
     Reason::fragment_basis_over_limit, 0, 0, 0, true},
    {"NegativeElectrons", kAlphaSide, counts(3, 3, kNone, -1), Reason::negative_electrons, -1, 0, 0,
     true},
    {"FragmentNegativeBasis", kAlphaSide, counts(-3, 3, kNone), Reason::negative_basis, -3, 0, 0,
     true},
    {"FragmentNegativeIndependent", kAlphaSide, counts(3, -3, kNone), Reason::negative_independent,
     -3, 0, 0, true},
    {"IndependentOverTheLimit", kAlphaSide, counts(1, 5001, kNone), Reason::independent_over_limit,
     5001, 0, 0, true},
    {"MoreElectronsThanOrbitals", kAlphaSide, counts(3, 3, kNone, 4),
     Reason::more_electrons_than_independent, 4, 3, 0, true},
    {"TheBetaSideTestsItsOwnElectrons", kBetaSide, counts(3, 3, kNone, 1, 4),
     Reason::more_electrons_than_independent, 4, 3, 0, true},
    {"FragmentBlockOfNoMultiple", kAlphaSide, counts(3, kNone, 8),
     Reason::alpha_not_multiple_of_basis, 8, 3, 0, false},
    {"FragmentBlockOnANegativeBasis", kAlphaSide, counts(-3, kNone, 9), Reason::negative_basis, -3,
     0, 0, false},
    {"FragmentBlockNotBasisTimesOrbitals", kAlphaSide, counts(3, 3, 8),
     Reason::alpha_count_mismatch, 8, 9, 0, true},
};

class Counts : public ::testing::TestWithParam<CountsCase> {};

TEST_P(Counts, AreCompletedAndTestedInTheirOrder) {
  const CountsCase& c = GetParam();
  // check_counts fills in a missing independent count in place, and the parameter is const, so it
  // works on a copy; c.counts keeps the state before the call for the comparison of `found` below.
  checkpoint::HeaderCounts h = c.counts;
  struct Watch final : CountsWatch {
    bool told = false;
    // No accepted row expects -1, so a watch that was not told cannot match by chance.
    std::int64_t independent = -1;
    void completed(const checkpoint::HeaderCounts& counts) override {
      told = true;
      // Taken at the moment of the call: a count filled in only afterwards would differ here. For
      // basis 4 and an alpha N= of 12 it must already be 3.
      independent = counts.independent.value;
    }
  } watch;
  const Outcome refused = check_counts("f.fchk", c.whose, h, &watch);
  EXPECT_EQ(watch.told, c.completed);
  // Must be an ASSERT: the lines below dereference both optionals once `refused` holds a value.
  ASSERT_EQ(refused.has_value(), c.reason.has_value());
  if (!refused) {
    EXPECT_EQ(h.independent.value, c.num_independent);
    EXPECT_EQ(watch.independent, c.num_independent);             // complete when told
    EXPECT_EQ(h.independent.found, c.counts.independent.found);  // a completed count was not met
    return;
  }
  EXPECT_EQ(refused->reason, *c.reason);
  EXPECT_EQ(refused->file, "f.fchk");
  EXPECT_EQ(shown_numbers(*refused).first, c.first);
  EXPECT_EQ(shown_numbers(*refused).second, c.second);
  // Only this refusal is checked for its side. The beta row has 1 alpha and 4 beta electrons for 3
  // orbitals, so testing the alpha count by mistake would accept it.
  if (c.reason == Reason::more_electrons_than_independent) {
    EXPECT_EQ(refused->side, c.whose.side);
  }
}

// The case name becomes part of the test's name, so each must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Headers, Counts, ::testing::ValuesIn(kCountsCases),
                         [](const ::testing::TestParamInfo<CountsCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace merge
