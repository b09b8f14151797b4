#include "run/run_sequence.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checkpoint/commit_probe.h"
#include "checkpoint/writer.h"
#include "merge/atom_check.h"
#include "merge/fragment_list.h"
#include "merge/merge_set.h"
#include "merge/merged_output.h"
#include "merge/prepare_molecule.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"
#include "report/console.h"
#include "report/messages.h"
#include "report/plan.h"
#include "report/plan_json.h"
#include "report/trace.h"
#include "report/warnings.h"
#include "run/closing.h"
#include "run/outputs.h"

namespace run {
namespace {

using checkpoint::Spin;
using merge::FragmentList;
using merge::Outcome;

constexpr char kOutputName[] = "merged.fchk";
constexpr char kListName[] = "mergelist";

// The streams' buffers are the run's fixed memory: without it, say so as for any refusal (in the
// document of --check --json, its refusal).
bool reserve_buffers(Streams& s, report::Console& con, Mode mode, const report::Plan& plan) {
  if (s.reader.reserve_buffer() && s.molecule.reserve_buffer() && s.output.reserve_buffer())
    return true;
  const auto bytes = 2 * s.reader.buffer_capacity() + checkpoint::OutputFile::buffer_size();
  const merge::Refusal refusal{
      merge::Reason::out_of_memory_for_buffers, {}, merge::Count{static_cast<std::int64_t>(bytes)}};
  if (mode == Mode::check_json) {
    report::print_refused_plan_json(con, plan, refusal);
    return false;
  }
  report::print_refusal(con, refusal);
  report::print_verdict_unsuccessful(con);
  return false;
}

Outcome read_list(checkpoint::InputFile& in, merge::Progress& watch, FragmentList& list) {
  watch.reading_list();
  if (Outcome refused = merge::open_input(in, kListName)) return refused;
  watch.starting_alpha();
  if (Outcome refused = merge::read_fragment_lines(in, list)) return refused;
  watch.fragment_counts(list);
  if (Outcome refused = merge::check_fragment_count(list, in.name())) return refused;
  if (Outcome refused = merge::read_molecule_line(in, list)) return refused;
  in.close();
  watch.molecule_name(list.molecule);
  return std::nullopt;
}

// Once merged.fchk is complete: what the merged sets give that the molecule does not expect
// (report::count_warnings says which).
void warn_about_counts(std::string_view molecule, const checkpoint::MoleculeHeader& h,
                       const std::array<merge::Offsets, 2>& sets, bool real_file) {
  std::array<report::SetCounts, 2> counts;
  for (std::size_t i = 0; i < counts.size(); ++i)
    counts[i] = {true, sets[i].next_occupied_column,
                 sets[i].next_occupied_column + sets[i].next_virtual_column};
  report::count_warnings(molecule, h, counts, real_file, report::print_warning);
}

// What a run holds from its first stage to its last; a refusal's names point into its list.
struct Merge {
  FragmentList list;
  merge::AtomCheck atoms;
  merge::PreparedMolecule molecule;
  merge::SpinSet set;
  std::array<merge::Offsets, 2> sets;
};

// The run's stages. Every refusal leaves here while the stream of the file it names still holds
// that file.
Outcome merge_run(Streams& s, merge::Progress& watch, merge::MergedOutput& out, Merge& m) {
  if (Outcome refused = read_list(s.reader, watch, m.list)) return refused;
  const std::string_view molecule = merge::trimmed(m.list.molecule);
  if (Outcome refused = merge::prepare_molecule(s.molecule, molecule, m.list.count, out, m.atoms,
                                                watch, m.molecule))
    return refused;
  watch.set_summary(m.list);
  for (const Spin spin : {Spin::alpha, Spin::beta}) {
    if (Outcome refused =
            merge::merge_spin_set(s.reader, m.list, m.molecule.header, spin, m.atoms, m.set, watch))
      return refused;
    m.sets[static_cast<std::size_t>(spin)] = m.set.offsets;
    if (Outcome refused = merge::write_spin_set(out, s.molecule, m.molecule, spin, m.set))
      return refused;
  }
  if (out.commit()) {
    for (const merge::AtomCheckGap& gap : m.atoms.gaps) report::print_atom_gap_warning(gap);
    warn_about_counts(molecule, m.molecule.header, m.sets, m.atoms.molecule.has_records);
  }
  watch.merging_done();
  return std::nullopt;
}

// What a run reports to, writes to and ends by, as its mode chooses them.
struct Collaborators {
  merge::Progress& watch;
  merge::MergedOutput& out;
  const Closing& closing;
};

}  // namespace

int run_sequence(Streams& s, Mode mode, checkpoint::CommitForecast* commit_stop) {
  report::Console con;
  report::Plan plan;
  if (!reserve_buffers(s, con, mode, plan)) return 1;
  const bool debug = s.reader.try_open("debug");
  s.reader.close();
  // Debug mode replaces an older merged.fchk, but only at commit.
  const checkpoint::Existing existing =
      debug ? checkpoint::Existing::replace : checkpoint::Existing::refuse;
  // A run tells the trace, writes merged.fchk and ends with the verdict; --check records the
  // plan, writes nothing and ends with the plan, as lines or as one JSON document.
  report::Trace trace(con, debug);
  FileOutput file_output(s.output, kOutputName, existing, trace);
  const RunClosing run_closing;
  report::PlanRecorder recorder(plan);
  DryRun dry_run(kOutputName, existing, plan.commit, commit_stop);
  const CheckClosing check_closing(plan);
  const JsonCheckClosing json_closing(plan);
  const Collaborators with = mode == Mode::check ? Collaborators{recorder, dry_run, check_closing}
                             : mode == Mode::check_json
                                 ? Collaborators{recorder, dry_run, json_closing}
                                 : Collaborators{trace, file_output, run_closing};

  Merge m;  // outlives the refusal, whose names point into its list
  Outcome refused;
  try {
    refused = merge_run(s, with.watch, with.out, m);
  } catch (const checkpoint::IoStop& stop) {
    // The document holds the plan as far as it was reached; the stop's line follows in main.
    if (mode == Mode::check_json) report::print_plan_json(con, plan, {false, {}, &stop});
    throw;
  }
  return with.closing.close(con, refused, s);
}

int status_after_stop(const checkpoint::IoStop& stop, Mode mode,
                      const checkpoint::CommitForecast& commit_stop) {
  if (mode == Mode::run || commit_stop.ok()) return checkpoint::code(stop.status);
  if (mode == Mode::check) {
    report::Console con;
    report::Plan plan;
    plan.commit = commit_stop;
    report::print_plan_end(con, plan, false);
  }
  return checkpoint::code(commit_stop.status);
}

}  // namespace run
