/*
 * Drives a PlanRecorder by hand, turns the recorded plan into JSON with plan_json, parses that
 * text back and checks fields of the document. plan_of() plays the merge for zero, one or two spin
 * sets, so a test can get a plan stopped at a chosen depth and then change its header, commit or
 * atom-record flag directly. The second argument of plan_json carries how the run ended: nothing
 * special, a refusal with its console text, or an I/O stop.
 */
#include "report/plan_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_reader.h"
#include "support/merge_test_support.h"

namespace report {
namespace {

using json_reader::Value;

const merge::FragmentEntry kFirst = merge::list_entry("a.fchk", 'a'),
                           kSecond = merge::list_entry("b.fchk", 'b');

// The argument sets only the presence flags; the values 3 and 2 are stored either way, so a null
// in the JSON has to come from the flag.
checkpoint::MoleculeHeader header(bool electrons) {
  checkpoint::MoleculeHeader h;
  h.counts.basis = {true, 6};
  h.counts.independent = {true, 6};
  h.counts.alpha_electrons = {electrons, 3};
  h.counts.beta_electrons = {electrons, 2};
  return h;
}

// A molecule without atom records, two fragments of 3 and 2 basis functions in list order (one
// row short of the molecule's 6), the second flipped; `sets` of the merged sets reached.
Plan plan_of(int sets, bool electrons = true) {
  Plan plan;
  PlanRecorder p(plan);
  const merge::AtomTable no_records;
  p.molecule_prepared("mol.fchk", header(electrons), no_records, 2);
  // Each run is {molecule row, fragment row, count}, from 0. The second fragment's two runs
  // continue each other on both sides, 3 to 4 and 0 to 1, which is what lets them be joined into
  // one range.
  const merge::RowRun first_rows[] = {{0, 0, 3}}, second_rows[] = {{3, 0, 1}, {4, 1, 1}};
  for (int k = 0; k < sets; ++k) {
    const merge::Spin set = k == 0 ? merge::Spin::alpha : merge::Spin::beta;
    // The second fragment gives its opposite side, so with one set merged only its beta electrons
    // have been seen.
    const merge::Spin flipped = k == 0 ? merge::Spin::beta : merge::Spin::alpha;
    merge::Placement placed;
    placed.kind = merge::PlacementKind::without_records;
    placed.runs = first_rows;
    merge::FragmentOrbitals f;
    f.num_basis = f.num_independent = 3;
    f.num_electrons = k == 0 ? 2 : 1;
    p.fragment_matched(0, kFirst, set, set, f, placed, false);
    placed.runs = second_rows;
    f.num_basis = f.num_independent = 2;
    f.num_electrons = 1;
    p.fragment_matched(1, kSecond, set, flipped, f, placed, false);
    // All orbitals, occupied, virtual, and the same for both sets. The beta electron total a
    // warning quotes is this 3, not the sum 1 + 1 of the beta set's fragments above.
    p.set_merged(set, {5, 3, 2});
  }
  return plan;
}

TEST(PlanJson, NullsWhatWasNotReachedAndJoinsRowRunsThatMeet) {
  const Value doc = json_reader::parse(plan_json(plan_of(1), {}));
  const Value& b = doc["fragments"][1];
  EXPECT_EQ(b["rows"].items.size(), 1u);  // rows 4 and 5: one range
  // Rows are printed from 1 with both ends included: 3 + 1 = 4 and 4 + 1 = 5.
  EXPECT_EQ(b["rows"][0].integers(), (std::vector<std::int64_t>{4, 5}));
  EXPECT_TRUE(b["molecule_atoms"].items.empty());   // placed without atom records
  EXPECT_EQ(b["alpha_electrons"].is_null(), true);  // its alpha side not read yet
  EXPECT_EQ(b["beta_electrons"].integer(), 1);
  EXPECT_EQ(b["occupied_to_alpha"].integer(), 1);
  EXPECT_TRUE(b["occupied_to_beta"].is_null());
  EXPECT_EQ(doc["electrons"]["alpha"].integer(), 3);
  EXPECT_TRUE(doc["electrons"]["beta"].is_null());
  EXPECT_TRUE(doc["molecule"]["atoms"].is_null());
  // A set of 5 orbitals for 6 independent functions: the zero tail a run warns of.
  EXPECT_EQ(doc["warnings"].strings(),
            (std::vector<std::string>{"the alpha set ends with 1 zero orbitals: the fragments give "
                                      "5 orbitals, mol.fchk has 6 independent functions"}));
  EXPECT_TRUE(doc["complete"].truth());

  const Value none = json_reader::parse(plan_json(Plan{}, {}));
  EXPECT_TRUE(none["molecule"].is_null());
  EXPECT_TRUE(none["fragments"].items.empty());
  // With no set merged the header has still been read, so the molecule is an object with null
  // counts rather than null itself.
  const Value counts = json_reader::parse(plan_json(plan_of(0, false), {}));
  EXPECT_TRUE(counts["molecule"]["alpha_electrons"].is_null());
  EXPECT_TRUE(counts["fragments"].items.empty());  // none placed
}

// The electron-count warning needs a molecule file with atom records, as a run's does.
TEST(PlanJson, WarnsOfOtherElectronCountsOnlyForAMoleculeWithAtomRecords) {
  Plan plan = plan_of(2);
  plan.header.counts.alpha_electrons.value = 4;
  // The electron counts already differ, 3 and 3 against 4 and 2, yet just the two warnings of 5
  // orbitals for 6 functions appear until the flag below is set.
  EXPECT_EQ(json_reader::parse(plan_json(plan, {}))["warnings"].items.size(), 2u);  // zero tails
  plan.molecule_has_atom_records = true;
  const std::vector<std::string> warnings =
      json_reader::parse(plan_json(plan, {}))["warnings"].strings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "the fragments give 3 alpha and 3 beta electrons; mol.fchk has 4 and 2");
  EXPECT_EQ(warnings[2].rfind("the beta set ends with 1 zero orbitals", 0), 0u);
}

TEST(PlanJson, EndsWithTheRunsStopTheRefusalOrTheFatalStop) {
  Plan plan = plan_of(2);
  plan.commit.status = checkpoint::IoStatus::write_failed;
  plan.commit.needed = 4096;
  // The same number is worded as free space here and as the file-size limit once size_limit is
  // set.
  plan.commit.available = 1024;
  Value doc = json_reader::parse(plan_json(plan, {}));
  EXPECT_FALSE(doc["run"]["writes"].truth());
  EXPECT_EQ(doc["run"]["io_status"].integer(), 38);
  EXPECT_EQ(doc["run"]["reason"].bytes(),
            "merged.fchk needs 4096 bytes, and its file system has 1024 free");
  EXPECT_TRUE(doc["complete"].truth());  // the whole plan was reached
  plan.commit.size_limit = true;
  EXPECT_EQ(json_reader::parse(plan_json(plan, {}))["run"]["reason"].bytes(),
            "merged.fchk needs 4096 bytes, and the file-size limit is 1024 bytes");

  // The console's lines of a refusal, each without its leading blank, then the verdict.
  plan = plan_of(1);
  // The plan was rebuilt, so the failed commit above no longer supplies a status or a reason, and
  // the refusal leaves both null. The two blanks inside the second line must survive.
  doc = json_reader::parse(plan_json(plan, {true, " first\n second  64\n", nullptr}));
  EXPECT_EQ(doc["refusal"].strings(),
            (std::vector<std::string>{"first", "second  64",
                                      "Merging was unsuccessful. No merged.fchk was created."}));
  EXPECT_FALSE(doc["run"]["writes"].truth());
  EXPECT_TRUE(doc["run"]["io_status"].is_null() && doc["run"]["reason"].is_null());
  EXPECT_FALSE(doc["complete"].truth());

  // Handed over by pointer, so it has to outlive the plan_json call. The tab in its file name
  // tells the two forms apart: the raw byte in io_stop.file, the escaped one in the sentence of
  // run.reason.
  const checkpoint::IoStop stop{checkpoint::IoStatus::malformed_number, "malformed integer field",
                                "b\t.fchk"};
  doc = json_reader::parse(plan_json(plan, {false, {}, &stop}));
  EXPECT_EQ(doc["io_stop"]["file"].bytes(), "b\t.fchk");
  EXPECT_EQ(doc["io_stop"]["what"].bytes(), "malformed integer field");
  EXPECT_EQ(doc["run"]["reason"].bytes(), "'b\\t.fchk': malformed integer field");
  EXPECT_EQ(doc["run"]["io_status"].integer(), 64);
  EXPECT_TRUE(doc["refusal"].is_null());
  EXPECT_FALSE(doc["complete"].truth());
}

}  // namespace
}  // namespace report
