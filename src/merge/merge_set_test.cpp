#include "merge/merge_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "merge/blocks.h"
#include "merge/prepare_molecule.h"
#include "support/fchk_records.h"
#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

using fchk_records::int_record;

// The real array of `label` with `n` values tag * 1000 + i for i from 1.
std::string block(const char* label, long long n, double tag) {
  std::vector<double> values;
  for (long long i = 0; i < n; ++i) values.push_back(tag * 1000 + static_cast<double>(i + 1));
  return fchk_records::real_array(label, values);
}

// A checkpoint file of `num_basis` square orbitals, alpha and beta blocks, no atom records.
std::string checkpoint_text(long long alpha, long long beta, long long num_basis,
                            bool with_beta = true) {
  const long long n = num_basis * num_basis;
  std::string s = "title\n" + int_record("Number of alpha electrons", alpha) +
                  int_record("Number of beta electrons", beta) +
                  int_record("Number of basis functions", num_basis) +
                  int_record("Number of independent functions", num_basis) +
                  block("Alpha MO coefficients", n, 1);
  if (with_beta) s += block("Beta MO coefficients", n, 2);
  return s;
}

FileName file_name(const std::string& path) {
  FileName name;
  name.fill(' ');
  path.copy(name.data(), name.size());
  return name;
}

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
  std::int64_t first, second;
};

void PrintTo(const SetEndCase& c, std::ostream* os) { *os << c.name; }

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
  set.offsets = {c.merged_rows, 3, 2};
  std::optional<AtomRefusal> uncovered;
  if (c.uncovered) {
    uncovered.emplace();
    uncovered->kind = AtomRefusalKind::atoms_uncovered;
  }
  RecordingProgress progress;
  const Outcome refused = check_set_end(set, molecule_header(c.num_basis, c.num_independent),
                                        Spin::beta, "mol.fchk", uncovered, progress);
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
                           return info.param.name;
                         });

// Two fragments in list order, the second giving its beta side to the alpha set.
struct TwoFragments {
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
  ASSERT_FALSE(
      merge_spin_set(t.in, t.list, molecule_header(5, 5), Spin::beta, t.atoms, t.set, beta));
  EXPECT_EQ(t.set.offsets.next_occupied_column, 3);  // 1 beta electron, then 2 alpha
  EXPECT_EQ(beta.calls.back(), "merged 2 3 2");
}

TEST(MergeSpinSet, AMoleculeOfAnotherBasisIsRefusedAtTheSetsEnd) {
  TwoFragments t;
  RecordingProgress progress;
  const Outcome refused =
      merge_spin_set(t.in, t.list, molecule_header(6, 6), Spin::alpha, t.atoms, t.set, progress);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::basis_mismatch);
  EXPECT_EQ(shown_numbers(*refused).first, 5);
  EXPECT_EQ(shown_numbers(*refused).second, 6);
}

TEST(MergeSpinSet, AFragmentsRefusalNamesItsFile) {
  TwoFragments t;
  checkpoint::TempFile more_electrons_than_orbitals{checkpoint_text(3, 3, 2)};
  t.list.entries[1].name = file_name(more_electrons_than_orbitals.path());
  RecordingProgress progress;
  const Outcome refused =
      merge_spin_set(t.in, t.list, molecule_header(5, 5), Spin::alpha, t.atoms, t.set, progress);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::more_electrons_than_independent);
  EXPECT_EQ(refused->file, more_electrons_than_orbitals.path());
  EXPECT_EQ(refused->file.data(), t.in.name().data());  // the stream still holds the file
}

// An output that writes nothing and notes each call, with the numbers it was given.
class RecordingOutput final : public MergedOutput {
 public:
  std::vector<std::string> calls;

  void create() override { calls.push_back("create"); }
  checkpoint::ReadResult take_header(checkpoint::InputFile& molecule,
                                     checkpoint::MoleculeHeader& header,
                                     checkpoint::AtomRecordsCollector* atoms) override {
    calls.push_back("header");
    return checkpoint::read_header(molecule, header, atoms);
  }
  Outcome make_room(checkpoint::InputFile&, std::uint64_t, std::uint64_t section_bytes) override {
    calls.push_back("room " + std::to_string(section_bytes));
    return std::nullopt;
  }
  Outcome copy_energies(checkpoint::InputFile&, checkpoint::Spin spin, std::uint64_t) override {
    calls.push_back(spin == Spin::alpha ? "alpha energies" : "beta energies");
    return std::nullopt;
  }
  void write_set(checkpoint::Spin spin, SpinSet&, std::int64_t values) override {
    calls.push_back((spin == Spin::alpha ? "alpha " : "beta ") + std::to_string(values));
  }
  bool commit() override { return false; }
};

TEST(PrepareMolecule, HandsTheOutputTheMoleculesPiecesInFileOrder) {
  checkpoint::TempFile molecule{checkpoint_text(3, 2, 5) + block("Beta Orbital Energies", 5, 3) +
                                block("Alpha Orbital Energies", 5, 4)};
  checkpoint::InputFile in;
  ASSERT_TRUE(in.reserve_buffer());
  AtomCheck atoms;
  RecordingOutput out;
  RecordingProgress progress;
  PreparedMolecule prepared;
  ASSERT_FALSE(prepare_molecule(in, molecule.path(), 2, out, atoms, progress, prepared));
  EXPECT_EQ(out.calls,
            (std::vector<std::string>{"create", "header",
                                      "room " + std::to_string(checkpoint::mo_section_bytes(25)),
                                      "alpha energies"}));
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"molecule", "molecule dimensions 5 5",
                                                      "molecule prepared 5 5 2"}));
  EXPECT_TRUE(prepared.energies.beta_at.has_value());
  EXPECT_TRUE(in.is_open());  // its beta energies are still due

  SpinSet set;
  ASSERT_FALSE(write_spin_set(out, in, prepared, Spin::alpha, set));
  EXPECT_EQ(out.calls.back(), "beta energies");
  EXPECT_EQ(out.calls[out.calls.size() - 2], "alpha 25");
  EXPECT_FALSE(in.is_open());
  ASSERT_FALSE(write_spin_set(out, in, prepared, Spin::beta, set));
  EXPECT_EQ(out.calls.back(), "beta 25");
}

TEST(PrepareMolecule, ARestrictedMoleculeIsRefusedBeforeTheOutputIsTouched) {
  checkpoint::TempFile molecule{checkpoint_text(3, 3, 5, false)};
  checkpoint::InputFile in;
  ASSERT_TRUE(in.reserve_buffer());
  AtomCheck atoms;
  RecordingOutput out;
  RecordingProgress progress;
  PreparedMolecule prepared;
  const Outcome refused = prepare_molecule(in, molecule.path(), 2, out, atoms, progress, prepared);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::not_unrestricted);
  EXPECT_EQ(refused->file, molecule.path());
  EXPECT_TRUE(out.calls.empty());
  EXPECT_TRUE(progress.calls.empty());
}

}  // namespace
}  // namespace merge
