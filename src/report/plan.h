// plan.h: what `fragmerge --check` prints: the plan of the run it would make.
//
// The run fills a Plan as it reads and tests everything a run reads (without writing anything);
// print_plan lays it out on standard output, one line per item, numbers in the sentences: the
// molecule, one line per fragment line (its letter, file, the molecule atoms and rows it covers,
// its electrons and what each merged set takes from it, then what its atom check could not
// check), the merged sets, and the electron totals. Only what was reached before a refusal is
// shown. print_plan_end is the last line: whether a run would write merged.fchk, or where it
// would stop. A fatal I/O stop (a missing file, say) ends --check as it ends a run, with its one
// line on standard error and no plan; when a run would have stopped before it, at creating
// merged.fchk, the last line follows it. A plan holds a few numbers per fragment and atom; it is
// filled once per run, never per value.
#ifndef FRAGMERGE_REPORT_PLAN_H
#define FRAGMERGE_REPORT_PLAN_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "checkpoint/commit_probe.h"
#include "checkpoint/writer.h"
#include "merge/atom_match.h"
#include "merge/progress.h"
#include "merge/spin_set.h"
#include "report/console.h"
#include "report/warnings.h"

namespace report {

class Line;

struct FragmentPlan {
  std::string_view file;
  char letter = 'a';
  // Indexed by the side of the file (0 alpha, 1 beta): its electron counts, when read.
  std::array<std::int64_t, 2> file_electrons{};
  std::array<bool, 2> read{};
  // Indexed by the merged set (0 alpha, 1 beta): the occupied orbitals it takes.
  std::array<std::int64_t, 2> given{};
  std::array<bool, 2> given_read{};
  bool restricted = false;  // no beta block: its alpha orbitals serve both sets
  bool placed = false;      // the alpha set placed it: the fields below hold
  merge::PlacementKind kind = merge::PlacementKind::in_order;
  bool has_atom_records = false;  // without_records: the file has some, which cannot be used
  std::int64_t num_basis = 0, num_independent = 0;
  std::vector<merge::RowRun> runs;  // its rows in the molecule, sorted
  std::vector<std::int32_t> atoms;  // the molecule atoms, in the fragment's atom order
  // What its atom check left out, shown as warnings after its line.
  std::vector<AtomCheckGap> atom_gaps;
};

struct SetPlan {
  bool done = false;  // the set passed its tests
  std::int64_t occupied = 0, virtual_orbitals = 0;
};

struct Plan {
  std::string_view molecule;
  bool header_read = false;  // the molecule's header passed its tests
  checkpoint::MoleculeHeader header;
  std::int64_t molecule_atoms = -1;  // -1: the molecule has no atom records
  // The file has atom records, usable or not: a run then warns of other electron counts.
  bool molecule_has_atom_records = false;
  std::vector<FragmentPlan> fragments;
  std::array<SetPlan, 2> sets;
  // Where a run would stop that --check tried: at creating merged.fchk, or short of room for it.
  checkpoint::CommitForecast commit;
};

// Fills a Plan from what the run reports as it goes: the merge's second watcher beside the trace.
// The plan's names point into the run's list and the molecule's name, which must outlive it.
class PlanRecorder final : public merge::Progress {
 public:
  explicit PlanRecorder(Plan& plan) : plan_(plan) {}

  void molecule_prepared(std::string_view molecule, const checkpoint::MoleculeHeader& header,
                         const merge::AtomTable& molecule_atoms, std::int32_t fragments) override;
  void looking_for_electrons(merge::Spin side) override;
  void beta_block_missing() override { beta_missing_ = true; }
  void atom_check_gap(std::int32_t index, const AtomCheckGap& gap) override;
  void fragment_matched(std::int32_t index, const merge::FragmentEntry& entry, merge::Spin set,
                        merge::Spin side, const merge::FragmentOrbitals& fragment,
                        const merge::Placement& placement, bool has_atom_records) override;
  void set_merged(merge::Spin set, const merge::Offsets& offsets) override;

 private:
  Plan& plan_;
  bool beta_missing_ = false;  // the fragment being loaded has no beta block
};

void print_plan(Console& con, const Plan& plan);

// Why a run would stop at creating or writing merged.fchk, as a sentence with merged.fchk as its
// subject: "merged.fchk already exists", "merged.fchk needs 4096 bytes, and its file system has
// 1024 free". Only for a forecast that is not ok.
void describe_commit_stop(Line& line, const checkpoint::CommitForecast& commit);

// "A run would write merged.fchk." or, after the reason lines, that it would not; when the run
// would stop at creating merged.fchk or at writing it, where, why, and with which status.
void print_plan_end(Console& con, const Plan& plan, bool tests_passed);

}  // namespace report

#endif
