/*
 * Replays a merge of two fragments into a PlanRecorder through the merge::Progress interface, then
 * checks both what lands in the Plan and the text print_plan and print_plan_end make of it.
 * report_run() is the shared script: for each spin set it announces a side, may report a missing
 * beta block, matches the fragment, and closes the set after the second one. The order of these
 * calls matters, because some of them name no fragment.
 */
#include "report/plan.h"

#include <gtest/gtest.h>

#include <string>

#include "support/merge_test_support.h"
namespace report {
namespace {

merge::FragmentOrbitals fragment(std::int64_t num_basis, std::int64_t electrons) {
  merge::FragmentOrbitals f;
  f.num_basis = num_basis;
  f.num_independent = num_basis;
  f.num_electrons = electrons;
  return f;
}

checkpoint::MoleculeHeader header() {
  checkpoint::MoleculeHeader h;
  h.counts.basis = {true, 5};
  h.counts.independent = {true, 5};
  h.counts.alpha_electrons = {true, 3};
  h.counts.beta_electrons = {true, 2};
  return h;
}

// The list's lines; the plan's names point into them, as into a run's list.
const merge::FragmentEntry kFirst = merge::list_entry("a.fchk", 'a'),
                           kSecond = merge::list_entry("b.fchk", 'b');

// What a run reports of a list of two fragments, the second one flipped and restricted.
void report_run(merge::Progress& p) {
  const merge::AtomTable no_records;
  p.molecule_prepared("mol.fchk", header(), no_records, 2);
  // Each run is {molecule row, fragment row, count}, from 0: 3 rows and then 2 fill the molecule's
  // 5 exactly.
  const merge::RowRun first_rows[] = {{0, 0, 3}}, second_rows[] = {{3, 0, 2}};
  for (const merge::Spin set : {merge::Spin::alpha, merge::Spin::beta}) {
    const merge::Spin flipped = set == merge::Spin::alpha ? merge::Spin::beta : merge::Spin::alpha;
    merge::Placement placed;
    placed.kind = merge::PlacementKind::without_records;
    placed.runs = first_rows;
    p.looking_for_electrons(set);
    p.fragment_matched(0, kFirst, set, set, fragment(3, 2), placed, false);
    placed.runs = second_rows;
    p.looking_for_electrons(flipped);
    // The call carries no index, so only its place just before the match ties it to b.fchk. It
    // comes once, in the alpha set, where the flipped fragment's beta side is wanted.
    if (flipped == merge::Spin::beta) p.beta_block_missing();
    p.fragment_matched(1, kSecond, set, flipped, fragment(2, 1), placed, false);
    p.set_merged(set, {5, 3, 2});
  }
}

TEST(PlanRecorder, RecordsWhatTheRunReports) {
  Plan plan;
  PlanRecorder recorder(plan);
  report_run(recorder);
  EXPECT_TRUE(plan.header_read);
  EXPECT_EQ(plan.molecule, "mol.fchk");
  EXPECT_EQ(plan.molecule_atoms, -1);  // no atom records
  ASSERT_EQ(plan.fragments.size(), 2u);
  const FragmentPlan& b = plan.fragments[1];
  EXPECT_EQ(b.file, "b.fchk");
  EXPECT_EQ(b.letter, 'b');
  // Noted during the alpha set, and still true after the beta set, which reports no missing block.
  EXPECT_TRUE(b.restricted);
  EXPECT_TRUE(b.placed);
  // Indexed by the merged set, not by the fragment's own side: one occupied orbital went to each
  // set.
  EXPECT_EQ(b.given[0], 1);
  EXPECT_EQ(b.given[1], 1);
  EXPECT_EQ(b.runs, (std::vector<merge::RowRun>{{3, 0, 2}}));
  EXPECT_FALSE(plan.fragments[0].restricted);  // its beta block was there
  EXPECT_TRUE(plan.sets[0].done && plan.sets[1].done);
  EXPECT_EQ(plan.sets[1].occupied, 3);
  EXPECT_EQ(plan.sets[1].virtual_orbitals, 2);
}

TEST(PlanRecorder, ItsPlanPrintsOneLineAnItem) {
  Plan plan;
  PlanRecorder recorder(plan);
  report_run(recorder);
  std::string out;
  Console con(&out);
  // Rows print from 1, so the run {3, 0, 2} covers 3 + 1 to 3 + 2 and shows as 4-5. The beta set
  // has 2 + 1 = 3 occupied orbitals against the header's 2 beta electrons, hence the remark that
  // they differ.
  print_plan(con, plan);
  print_plan_end(con, plan, true);
  EXPECT_EQ(out,
            " molecule 'mol.fchk': no atom records, 5 basis functions, 5 independent functions, 3 "
            "alpha and 2 beta electrons\n"
            " line 1: a 'a.fchk': rows 1-3 (no atom records); 3 basis functions, 3 orbitals, 2 "
            "alpha and 2 beta electrons; as it is: 2 occupied to the alpha set, 2 to the beta set\n"
            " line 2: b 'b.fchk': rows 4-5 (no atom records); 2 basis functions, 2 orbitals, 1 "
            "alpha and 1 beta electrons; restricted, its alpha orbitals to both sets: 1 occupied "
            "to the alpha set, 1 to the beta set\n"
            " alpha set: 3 occupied and 2 virtual orbitals; 'mol.fchk' has 5 independent "
            "functions\n"
            " beta set: 3 occupied and 2 virtual orbitals; 'mol.fchk' has 5 independent "
            "functions\n"
            " electrons: the fragments give 3 alpha and 3 beta; 'mol.fchk' has 3 and 2 (they "
            "differ)\n"
            " A run would write merged.fchk.\n");
}

TEST(PlanRecorder, OnlyWhatWasReachedIsShown) {
  Plan plan;
  std::string out;
  Console con(&out);
  print_plan(con, plan);  // the molecule's header never passed
  EXPECT_EQ(out, "");
  // The closing line is printed even for an empty plan, unlike the lines of print_plan; the false
  // passed here goes with the "would not write" wording.
  print_plan_end(con, plan, false);
  EXPECT_EQ(out, " A run would not write merged.fchk.\n");
}

}  // namespace
}  // namespace report
