#include "run/run_sequence.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checkpoint/atom_records.h"
#include "checkpoint/commit_probe.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "merge/atom_match.h"
#include "merge/blocks.h"
#include "merge/fragment_list.h"
#include "merge/fragments.h"
#include "merge/molecule.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"
#include "report/console.h"
#include "report/messages.h"
#include "report/plan.h"
#include "report/trace.h"

namespace run {
namespace {

using checkpoint::Spin;
using merge::FragmentList;
using merge::Outcome;
using report::Trace;

constexpr char kOutputName[] = "merged.fchk";
constexpr char kListName[] = "mergelist";

// Opens an input the run reads; one that is not a regular file is refused unread, by `name`,
// which must outlive the refusal.
Outcome open_input(checkpoint::InputFile& in, std::string_view name) {
  const checkpoint::FileKind kind = in.open_regular(name);
  if (kind == checkpoint::FileKind::regular) return std::nullopt;
  merge::Refusal r{merge::Reason::not_regular_file, name};
  r.file_kind = kind;
  return r;
}

Outcome read_list(Streams& s, Trace& trace, FragmentList& list) {
  trace.reading_list();
  if (Outcome refused = open_input(s.list, kListName)) return refused;
  trace.starting_alpha();
  if (Outcome refused = merge::read_fragment_lines(s.list, list)) return refused;
  trace.fragment_counts(list);
  if (Outcome refused = merge::check_fragment_count(list, s.list.name())) return refused;
  if (Outcome refused = merge::read_molecule_line(s.list, list)) return refused;
  s.list.close();
  trace.molecule_name(list.molecule);
  return std::nullopt;
}

// Forwards the merge's progress to the trace and notes what --check shows of a fragment.
class Watch final : public merge::Progress {
 public:
  explicit Watch(Trace& trace) : trace_(trace) {}
  bool beta_missing = false;

  void looking_for_electrons(Spin side) override {
    beta_missing = false;
    trace_.looking_for_electrons(side);
  }
  void electrons_read(const merge::FragmentOrbitals& f) override { trace_.electrons_read(f); }
  void dimensions_read(const merge::FragmentOrbitals& f) override { trace_.dimensions_read(f); }
  void counts_accepted(const merge::FragmentOrbitals& f, Spin side) override {
    trace_.counts_accepted(f, side);
  }
  void coefficients_found() override { trace_.coefficients_found(); }
  void looking_for_beta_block() override { trace_.looking_for_beta_block(); }
  void beta_block_missing() override {
    beta_missing = true;
    trace_.beta_block_missing();
  }
  void fragment_placed(const merge::FragmentOrbitals& f, const merge::Offsets& next) override {
    trace_.fragment_placed(f, next);
  }
  void set_finished(std::int64_t from_fragments, std::int64_t to_write) override {
    trace_.set_finished(from_fragments, to_write);
  }

 private:
  Trace& trace_;
};

// The atoms of the molecule and of the fragment being loaded, and the matcher that places the
// fragments' rows on the molecule's atoms. Built once per run; the buffers are reused per file.
struct Atoms {
  checkpoint::AtomRecordsCollector collector;
  merge::AtomTable molecule;
  merge::AtomTable fragment;
  bool molecule_ready = false;
  merge::AtomMatcher matcher{molecule};
};

// What a run needs besides its streams: the list, the atoms, and for --check the plan.
struct RunState {
  FragmentList list;
  Atoms atoms;
  report::Plan* plan = nullptr;  // --check only
  // --check: the stop that a run would meet at creating merged.fchk, before anything later.
  checkpoint::CommitForecast* commit_stop = nullptr;
  // What the atom check could not check, for the warnings once merged.fchk is complete.
  std::vector<report::AtomCheckGap> atom_gaps;
  bool molecule_gap_told = false;
};

// Notes what a fragment's atom check leaves out because of either file's records (the alpha set
// only: the beta set reads the same files again). A file is named when its records are the ones
// that stop the check there.
void note_atom_gaps(RunState& run, std::int32_t index) {
  const merge::AtomTable& fragment = run.atoms.fragment;
  const merge::AtomTable& molecule = run.atoms.molecule;
  const std::string_view molecule_name = merge::trimmed(run.list.molecule);
  const auto note = [&](report::AtomCheckGap gap) {
    run.atom_gaps.push_back(gap);
    if (run.plan != nullptr)
      run.plan->fragments[static_cast<std::size_t>(index)].atom_gaps.push_back(gap);
  };
  if (molecule.depth < merge::TableDepth::contractions && molecule.depth <= fragment.depth &&
      !run.molecule_gap_told) {
    run.molecule_gap_told = true;
    note({molecule_name, {}, molecule.depth, molecule.gap});
  }
  if (fragment.depth < merge::TableDepth::contractions && fragment.depth <= molecule.depth)
    note({merge::trimmed(run.list.entries[static_cast<std::size_t>(index)].name), molecule_name,
          fragment.depth, fragment.gap});
}

// Places the fragment just loaded on the molecule's atoms: by its atom records, as far as both
// files' records go, when both files have them; in list order otherwise. A placement by position
// gives the fragment its row runs.
Outcome place_atoms(const Streams& s, RunState& run, std::int32_t index, merge::FragmentOrbitals& f,
                    std::int64_t first_row, Spin spin) {
  Atoms& atoms = run.atoms;
  merge::build_atom_table(atoms.collector.records(), f.num_basis, atoms.fragment);
  const bool both = atoms.molecule.has_records && atoms.fragment.has_records;
  const merge::TableDepth depth =
      both ? std::min(atoms.fragment.depth, atoms.molecule.depth) : merge::TableDepth::none;
  if (both && depth < merge::TableDepth::contractions && spin == Spin::alpha)
    note_atom_gaps(run, index);
  const merge::PlaceResult placed =
      depth >= merge::TableDepth::shells ? atoms.matcher.place(atoms.fragment, first_row)
      : depth == merge::TableDepth::atoms
          ? atoms.matcher.place_by_atoms(atoms.fragment, first_row, f.num_basis)
          : atoms.matcher.place_without_records(first_row, f.num_basis);
  if (placed.refusal) {
    merge::Refusal r{merge::Reason::atoms_refused, s.list.name()};
    r.atoms = *placed.refusal;
    r.molecule = merge::trimmed(run.list.molecule);
    if (r.atoms.earlier_fragment >= 0)
      r.earlier_file =
          merge::trimmed(run.list.entries[static_cast<std::size_t>(r.atoms.earlier_fragment)].name);
    r.first = first_row + 1;
    r.second = first_row + f.num_basis;
    return r;
  }
  const merge::Placement& p = placed.placement;
  if (p.kind == merge::PlacementKind::by_position)
    f.row_runs.assign(p.runs.begin(), p.runs.end());
  else
    f.row_runs.clear();
  if (run.plan != nullptr) {
    report::FragmentPlan& fp = run.plan->fragments[static_cast<std::size_t>(index)];
    fp.placed = true;
    fp.kind = p.kind;
    fp.has_atom_records = atoms.fragment.has_records;
    fp.num_basis = f.num_basis;
    fp.num_independent = f.num_independent;
    fp.runs.assign(p.runs.begin(), p.runs.end());
    fp.atoms.assign(p.molecule_atoms.begin(), p.molecule_atoms.end());
  }
  return std::nullopt;
}

Outcome merge_spin_set(Streams& s, Trace& trace, RunState& run, const checkpoint::MoleculeHeader& h,
                       Spin spin, merge::SpinSet& set) {
  const FragmentList& list = run.list;
  Watch watch(trace);
  merge::start_set(set, list.count);
  run.atoms.matcher.start_set(list.count);
  for (std::int32_t i = 0; i < list.count; ++i) {
    const merge::FragmentEntry& entry = list.entries[static_cast<std::size_t>(i)];
    trace.fragment_opened(entry.name, spin, i);
    if (Outcome refused = open_input(s.list, merge::trimmed(entry.name))) return refused;
    const Spin side = merge::side_in(entry, spin);
    merge::FragmentOrbitals& f = merge::next_fragment(set);
    if (Outcome refused = merge::load_fragment(s.list, side, f, watch, &run.atoms.collector))
      return refused;
    if (Outcome refused = place_atoms(s, run, i, f, set.offsets.next_row, spin)) return refused;
    if (run.plan != nullptr) {
      report::FragmentPlan& fp = run.plan->fragments[static_cast<std::size_t>(i)];
      fp.file = merge::trimmed(entry.name);
      fp.letter = entry.letter;
      fp.file_electrons[static_cast<std::size_t>(side)] = f.num_electrons;
      fp.read[static_cast<std::size_t>(side)] = true;
      fp.given[static_cast<std::size_t>(spin)] = f.num_electrons;
      fp.given_read[static_cast<std::size_t>(spin)] = true;
      fp.restricted = fp.restricted || watch.beta_missing;
    }
    merge::place_fragment(set, watch);
    s.list.close();
  }
  const Outcome end_of_set = merge::end_of_set_test(set, h.num_basis, h.num_independent, watch);
  // Molecule atoms that no fragment covers leave the basis-function totals apart too; the atoms
  // are the better reason to name.
  std::optional<merge::AtomRefusal> uncovered = run.atoms.matcher.finish_set();
  if (end_of_set && !(uncovered && end_of_set->reason == merge::Reason::basis_mismatch))
    return end_of_set;
  const std::string_view molecule = merge::trimmed(list.molecule);
  if (uncovered) {
    merge::Refusal r{merge::Reason::atoms_refused, molecule};
    r.atoms = *uncovered;
    r.molecule = molecule;
    r.spin = spin;
    return r;
  }
  // A cut that reaches an occupied orbital would give a guess of other electron counts.
  if (set.offsets.next_occupied_column > h.num_independent) {
    merge::Refusal r{merge::Reason::occupied_over_independent, molecule,
                     set.offsets.next_occupied_column, h.num_independent};
    r.spin = spin;
    return r;
  }
  if (run.plan != nullptr) {
    report::SetPlan& sp = run.plan->sets[static_cast<std::size_t>(spin)];
    sp.done = true;
    sp.occupied = set.offsets.next_occupied_column;
    sp.virtual_orbitals = set.offsets.next_virtual_column;
    return std::nullopt;
  }
  const std::int64_t values = h.num_basis * h.num_independent;
  trace.writing_section(spin);
  trace.section_lines(static_cast<std::int32_t>(values / checkpoint::kValuesPerRecord));
  checkpoint::write_mo_section(s.output, spin, values, [&](checkpoint::ValueRecords& records) {
    merge::write_merged(set, records);
  });
  merge::release_mapped_blocks(set);
  return std::nullopt;
}

// Once merged.fchk is complete: what the merged sets give that the molecule does not expect. A cut
// or a zero tail is always told; other electron counts only for a molecule file with atom
// records, as every real writer's has: hand-made files often carry counts that mean nothing.
void warn_about_counts(std::string_view molecule, const checkpoint::MoleculeHeader& h,
                       const std::array<merge::Offsets, 2>& sets, bool real_file) {
  const std::int64_t alpha = sets[0].next_occupied_column, beta = sets[1].next_occupied_column;
  if (real_file && h.has_electrons && (alpha != h.alpha_electrons || beta != h.beta_electrons))
    report::print_electron_warning(molecule, alpha, beta, h.alpha_electrons, h.beta_electrons);
  for (const Spin spin : {Spin::alpha, Spin::beta}) {
    const merge::Offsets& o = sets[static_cast<std::size_t>(spin)];
    report::print_orbital_warning(spin, molecule, o.next_occupied_column + o.next_virtual_column,
                                  h.num_independent);
  }
}

// --check: adds to `bytes` those of merged.fchk up to its alpha section, as the header copy would
// write them for the molecule's records before `alpha_at`.
Outcome measure_header(checkpoint::InputFile& molecule, std::uint64_t alpha_at,
                       std::uint64_t& bytes) {
  std::uint64_t header = 0;
  const checkpoint::ReadResult r = checkpoint::header_copy_bytes(molecule, alpha_at, header);
  if (!r.ok()) return merge::ended(r, merge::Reason::missing_alpha_section, molecule.name());
  bytes += header;
  return std::nullopt;
}

// Copies the molecule's orbital-energy section of `spin` at `at` (merge/molecule.h); with `out`
// null, as --check does, only reads it and adds the bytes the copy would write to `bytes`.
Outcome copy_energies(Streams& s, checkpoint::OutputFile* out, Spin spin, std::uint64_t at,
                      std::uint64_t& bytes) {
  if (Outcome refused = merge::copy_energies(s.molecule, out, spin, at)) return refused;
  if (out == nullptr) bytes += checkpoint::section_copy_bytes(s.molecule, at);
  return std::nullopt;
}

// Every refusal leaves here while the stream of the file it names still holds that file.
Outcome merge_run(Streams& s, Trace& trace, bool debug, RunState& run) {
  FragmentList& list = run.list;
  if (Outcome refused = read_list(s, trace, list)) return refused;
  const std::string_view molecule = merge::trimmed(list.molecule);
  if (Outcome refused = open_input(s.molecule, molecule)) return refused;
  std::optional<std::uint64_t> beta_energies_at;
  if (Outcome refused = merge::check_unrestricted(s.molecule, beta_energies_at)) return refused;
  s.molecule.close();

  if (Outcome refused = open_input(s.molecule, molecule)) return refused;
  checkpoint::MoleculeHeader header;
  Atoms& atoms = run.atoms;
  atoms.collector.reset();
  checkpoint::ReadResult r;
  const checkpoint::Existing existing =
      debug ? checkpoint::Existing::replace : checkpoint::Existing::refuse;
  if (run.plan != nullptr) {
    // What create() below would meet; a run stops there, before anything later is read.
    run.plan->commit = checkpoint::probe_create(kOutputName, existing);
    if (!run.plan->commit.ok() && run.commit_stop != nullptr) *run.commit_stop = run.plan->commit;
  }
  if (run.plan == nullptr) {
    // Debug mode replaces an older merged.fchk, but only at commit: a failed run leaves it as it
    // was.
    s.output.create(kOutputName, existing);
    trace.processing_molecule();
    r = checkpoint::copy_header(s.molecule, s.output, header, &atoms.collector);
  } else {
    r = checkpoint::read_header(s.molecule, header, &atoms.collector);  // --check writes nothing
  }
  if (!r.ok()) return merge::ended(r, merge::Reason::missing_alpha_section, s.molecule.name());
  if (atoms.collector.memory_short() > 0)
    return merge::Refusal{merge::Reason::out_of_memory, s.molecule.name(),
                          atoms.collector.memory_short()};
  if (Outcome refused = merge::check_molecule(s.molecule.name(), header)) return refused;
  trace.molecule_dimensions(header.num_basis, header.num_independent);
  // Orbital energies after the alpha section are no part of the header copy: they go where
  // readers look for them, the alpha ones before the merged alpha section, the beta ones between
  // the merged sections. --check reads them as a run would and writes nothing.
  const std::uint64_t alpha_at = s.molecule.record_offset();
  merge::EnergySections energies;
  if (Outcome refused = merge::find_energy_sections(s.molecule, header, beta_energies_at, energies))
    return refused;
  checkpoint::OutputFile* const energies_out = run.plan == nullptr ? &s.output : nullptr;
  // --check: the bytes merged.fchk will hold, for the room the commit needs; the energy sections
  // are counted as they are read.
  std::uint64_t output_bytes =
      2 * checkpoint::mo_section_bytes(header.num_basis * header.num_independent);
  if (run.plan != nullptr)
    if (Outcome refused = measure_header(s.molecule, alpha_at, output_bytes)) return refused;
  // Both sections have the molecule's size: the whole file is known before its first value.
  if (run.plan == nullptr)
    s.output.preallocate(s.output.size() + 2 * checkpoint::mo_section_bytes(
                                                   header.num_basis * header.num_independent));
  if (energies.alpha_at)
    if (Outcome refused =
            copy_energies(s, energies_out, Spin::alpha, *energies.alpha_at, output_bytes))
      return refused;
  if (!energies.beta_at) s.molecule.close();  // the molecule stays open for what is still due
  merge::build_atom_table(atoms.collector.records(), header.num_basis, atoms.molecule);
  atoms.molecule_ready = atoms.molecule.has_records;
  if (run.plan != nullptr) {
    run.plan->molecule = merge::trimmed(list.molecule);
    run.plan->header = header;
    run.plan->header_read = true;
    if (atoms.molecule.depth >= merge::TableDepth::atoms)
      run.plan->molecule_atoms = static_cast<std::int64_t>(atoms.molecule.atoms.size());
    run.plan->fragments.resize(static_cast<std::size_t>(list.count));
  }

  trace.set_summary(list);
  merge::SpinSet set;
  std::array<merge::Offsets, 2> offsets;
  for (const Spin spin : {Spin::alpha, Spin::beta}) {
    if (Outcome refused = merge_spin_set(s, trace, run, header, spin, set)) return refused;
    offsets[static_cast<std::size_t>(spin)] = set.offsets;
    if (spin == Spin::alpha && energies.beta_at) {
      if (Outcome refused =
              copy_energies(s, energies_out, Spin::beta, *energies.beta_at, output_bytes))
        return refused;
      s.molecule.close();
    }
  }
  if (run.plan != nullptr) {
    // Everything else passed: the commit's writes need their room.
    if (run.plan->commit.ok())
      run.plan->commit = checkpoint::probe_space(kOutputName, output_bytes);
    return std::nullopt;
  }
  s.output.commit();
  for (const report::AtomCheckGap& gap : run.atom_gaps) report::print_atom_gap_warning(gap);
  warn_about_counts(merge::trimmed(list.molecule), header, offsets, atoms.molecule_ready);
  trace.merging_done();
  return std::nullopt;
}

// A failed read names the line it stopped at; the stream of that file still holds it here.
void locate_failed_read(const Streams& s, merge::Refusal& refused) {
  if (refused.reason != merge::Reason::read_failed && refused.reason != merge::Reason::nul_record &&
      refused.reason != merge::Reason::value_not_finite)
    return;
  if (refused.first > 0) return;  // found where the refusal was made
  for (const checkpoint::InputFile* in : {&s.list, &s.molecule})
    if (in->is_open() && refused.file.data() == in->name().data())
      refused.first = in->line_of_last_record();
}

}  // namespace

int run_sequence(Streams& s, Mode mode, checkpoint::CommitForecast* commit_stop) {
  report::Console con;
  // The streams' buffers are the run's fixed memory: without it, say so as for any refusal.
  if (!s.list.reserve_buffer() || !s.molecule.reserve_buffer() || !s.output.reserve_buffer()) {
    const auto bytes = 2 * s.list.buffer_capacity() + checkpoint::OutputFile::buffer_size();
    report::print_refusal(
        con, merge::Refusal{
                 merge::Reason::out_of_memory_for_buffers, {}, static_cast<std::int64_t>(bytes)});
    report::print_verdict_unsuccessful(con);
    return 1;
  }
  const bool debug = s.list.try_open("debug");
  s.list.close();
  // --check prints the plan, never the trace.
  Trace trace(con, debug && mode == Mode::run);
  RunState run;  // outlives the refusal, whose names point into its list
  report::Plan plan;
  if (mode == Mode::check) run.plan = &plan;
  run.commit_stop = commit_stop;
  Outcome refused = merge_run(s, trace, debug, run);
  if (refused) locate_failed_read(s, *refused);
  if (mode == Mode::check) report::print_plan(con, plan);
  if (refused) report::print_refusal(con, *refused);

  // The closing stage: whatever was not committed goes, and the verdict says so.
  s.output.discard();
  s.molecule.close();
  s.list.close();
  if (mode == Mode::check) {
    report::print_plan_end(con, plan, !refused);
    // A stop at creating merged.fchk comes before any refusal; the space is held against the
    // output only once nothing was refused.
    if (!plan.commit.ok()) return checkpoint::code(plan.commit.status);
    return refused ? 1 : 0;
  }
  if (refused) report::print_verdict_unsuccessful(con);
  return refused ? 1 : 0;
}

int status_after_stop(const checkpoint::IoStop& stop, Mode mode,
                      const checkpoint::CommitForecast& commit_stop) {
  if (mode != Mode::check || commit_stop.ok()) return checkpoint::code(stop.status);
  report::Console con;
  report::Plan plan;
  plan.commit = commit_stop;
  report::print_plan_end(con, plan, false);
  return checkpoint::code(commit_stop.status);
}

}  // namespace run
