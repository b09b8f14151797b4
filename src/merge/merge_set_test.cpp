/*
 * Tests the end of a spin set twice over: once through check_set_end alone, once through
 * merge_spin_set. The parameterized tests write a set's counters by hand and compare the refusal
 * with a table, so that competing causes can be set against each other without loading a fragment.
 * The MergeSpinSet tests run two small checkpoint files through one stream, then check the offsets
 * left in the set and the calls that RecordingProgress kept. An empty Outcome means the set
 * passed.
 */
#include "merge/merge_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "merge/blocks.h"
#include "support/fchk_records.h"
#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

// Fills just the two counts that the set's end is tested against; everything else in the header
// keeps its default.
checkpoint::MoleculeHeader molecule_header(std::int64_t num_basis, std::int64_t num_independent) {
  checkpoint::MoleculeHeader h;
  h.counts.basis = {true, num_basis};
  h.counts.independent = {true, num_independent};
  return h;
}

// The end of a set, for a set of 5 merged rows, 3 occupied orbitals and 2 virtual ones, against a
// molecule of `num_basis` x `num_independent`, with molecule atoms left uncovered or not.
struct SetEndCase {
  const char* name;
  std::int64_t num_basis, num_independent, merged_rows;
  bool uncovered;
  std::optional<Reason> reason;
  // The two numbers the refusal must show; a zero `first` means they are not compared.
  std::int64_t first, second;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetEndCase.
void PrintTo(const SetEndCase& c, std::ostream* os) { *os << c.name; }

// Rows with two causes fix the priority: 3 occupied orbitals exceed 2 independent functions, yet
// uncovered atoms are named first. The 5001-row case gives the molecule 5001 functions too, so
// only the limit and the atoms compete there.
const SetEndCase kSetEndCases[] = {
    {"Passes", 5, 5, 5, false, std::nullopt, 0, 0},
    {"BasisMismatch", 6, 6, 5, false, Reason::basis_mismatch, 5, 6},
    // Uncovered atoms leave the totals apart too, and are the better reason to name.
    {"UncoveredAtomsBeforeABasisMismatch", 6, 6, 5, true, Reason::atoms_refused, 0, 0},
    {"UncoveredAtomsAlone", 5, 5, 5, true, Reason::atoms_refused, 0, 0},
    // A merged basis past the limit is named whatever else is wrong.
    {"MergedBasisOverTheLimitBeforeUncoveredAtoms", 5001, 5001, 5001, true,
     Reason::merged_basis_over_limit, 0, 0},
    {"OccupiedPastTheIndependentFunctions", 5, 2, 5, false, Reason::occupied_over_independent, 3,
     2},
    {"UncoveredAtomsBeforeOccupiedPastTheOrbitals", 5, 2, 5, true, Reason::atoms_refused, 0, 0},
};

class SetEnd : public ::testing::TestWithParam<SetEndCase> {};

TEST_P(SetEnd, TakesTheFirstRefusalByPriority) {
  const SetEndCase& c = GetParam();
  SpinSet set;
  start_set(set, 1);
  set.placed = 1;
  // Written after start_set, in place of what placing fragments would have counted: next row, next
  // occupied column, next virtual column.
  set.offsets = {c.merged_rows, 3, 2};
  std::optional<AtomRefusal> uncovered;
  if (c.uncovered) {
    uncovered.emplace();
    uncovered->kind = AtomRefusalKind::atoms_uncovered;
  }
  RecordingProgress progress;
  const Outcome refused = check_set_end(set, molecule_header(c.num_basis, c.num_independent),
                                        Spin::beta, "mol.fchk", uncovered, progress);
  // An assertion that stops the test, since `*c.reason` is read below whenever there is a refusal.
  ASSERT_EQ(refused.has_value(), c.reason.has_value());
  if (!refused) {
    EXPECT_EQ(progress.calls.back(), "merged 2 3 2");
    return;
  }
  EXPECT_NE(progress.calls.back().rfind("merged", 0), 0u);  // a refused set is not merged
  EXPECT_EQ(refused->reason, *c.reason);
  if (c.reason == Reason::atoms_refused) {
    EXPECT_EQ(refused->file, "mol.fchk");
    EXPECT_EQ(refused->molecule, "mol.fchk");
    EXPECT_EQ(refused->atoms.kind, AtomRefusalKind::atoms_uncovered);
    EXPECT_EQ(refused->spin, Spin::beta);
  }
  if (c.reason == Reason::occupied_over_independent) {
    EXPECT_EQ(refused->file, "mol.fchk");
    EXPECT_EQ(refused->spin, Spin::beta);
  }
  if (c.first != 0) {
    EXPECT_EQ(shown_numbers(*refused).first, c.first);
    EXPECT_EQ(shown_numbers(*refused).second, c.second);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SetEnd, ::testing::ValuesIn(kSetEndCases),
                         [](const ::testing::TestParamInfo<SetEndCase>& info) {
                           // GoogleTest needs these names unique and made of letters, digits or
                           // underscores.
                           return info.param.name;
                         });

// Two fragments in list order, the second giving its beta side to the alpha set.
struct TwoFragments {
  // Declared before `in`, so the stream is destroyed before the files it reads.
  checkpoint::TempFile first{checkpoint_text(2, 1, 3)};
  checkpoint::TempFile second{checkpoint_text(2, 1, 2)};
  FragmentList list;
  AtomCheck atoms;
  SpinSet set;
  checkpoint::InputFile in;

  TwoFragments() {
    list.count = 2;
    list.entries[0] = {file_name(first.path()), 'a'};
    list.entries[1] = {file_name(second.path()), 'b'};
    list.molecule = file_name("mol.fchk");
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
    // compile in a constructor.
    EXPECT_TRUE(in.reserve_buffer());
  }
};

TEST(MergeSpinSet, LoadsPlacesAndTestsEveryFragmentOfTheList) {
  TwoFragments t;
  RecordingProgress progress;
  ASSERT_FALSE(
      merge_spin_set(t.in, t.list, molecule_header(5, 5), Spin::alpha, t.atoms, t.set, progress));
  EXPECT_EQ(t.set.placed, 2);
  EXPECT_EQ(t.set.offsets.next_row, 5);
  EXPECT_EQ(t.set.offsets.next_occupied_column, 3);  // 2 alpha electrons, then 1 beta
  // One virtual orbital from each: 3 functions less 2 electrons, then 2 less 1.
  EXPECT_EQ(t.set.offsets.next_virtual_column, 2);
  EXPECT_FALSE(t.in.is_open());
  const auto has = [&](const std::string& call) {
    return std::find(progress.calls.begin(), progress.calls.end(), call) != progress.calls.end();
  };
  EXPECT_EQ(progress.calls.front(), "opened 1 0");
  EXPECT_TRUE(has("matched 0 1 1 2"));
  EXPECT_TRUE(has("opened 1 1"));
  EXPECT_TRUE(has("matched 1 1 2 1"));
  EXPECT_EQ(progress.calls.back(), "merged 1 3 2");

  // The beta set takes the other sides.
  RecordingProgress beta;
  // The same AtomCheck and SpinSet serve again without a reset here, so merge_spin_set must start
  // both afresh; occupied columns carried over would give 6, not 3.
  ASSERT_FALSE(
      merge_spin_set(t.in, t.list, molecule_header(5, 5), Spin::beta, t.atoms, t.set, beta));
  EXPECT_EQ(t.set.offsets.next_occupied_column, 3);  // 1 beta electron, then 2 alpha
  EXPECT_EQ(beta.calls.back(), "merged 2 3 2");
}

TEST(MergeSpinSet, AMoleculeOfAnotherBasisIsRefusedAtTheSetsEnd) {
  TwoFragments t;
  RecordingProgress progress;
  // The fragments bring 3 + 2 = 5 functions against the molecule's 6.
  const Outcome refused =
      merge_spin_set(t.in, t.list, molecule_header(6, 6), Spin::alpha, t.atoms, t.set, progress);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::basis_mismatch);
  EXPECT_EQ(shown_numbers(*refused).first, 5);
  EXPECT_EQ(shown_numbers(*refused).second, 6);
}

TEST(MergeSpinSet, AFragmentsRefusalNamesItsFile) {
  TwoFragments t;
  // Three electrons of either spin cannot fit in 2 orbitals, so the second fragment is refused
  // after the first was accepted.
  checkpoint::TempFile more_electrons_than_orbitals{checkpoint_text(3, 3, 2)};
  t.list.entries[1].name = file_name(more_electrons_than_orbitals.path());
  RecordingProgress progress;
  const Outcome refused =
      merge_spin_set(t.in, t.list, molecule_header(5, 5), Spin::alpha, t.atoms, t.set, progress);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::more_electrons_than_independent);
  EXPECT_EQ(refused->file, more_electrons_than_orbitals.path());
  // Compares pointers, not text: the refusal's file name views the stream's own, so the stream
  // must outlive it and keep that name.
  EXPECT_EQ(refused->file.data(), t.in.name().data());  // the stream still holds the file
}

}  // namespace
}  // namespace merge
