#include "run/run_sequence.h"

#include <cstdint>
#include <optional>
#include <string>

#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "merge/blocks.h"
#include "merge/fragment_list.h"
#include "merge/fragments.h"
#include "merge/molecule.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"
#include "report/console.h"
#include "report/messages.h"
#include "report/trace.h"

namespace run {
namespace {

using checkpoint::Spin;
using merge::FragmentList;
using merge::Outcome;
using report::Trace;

constexpr char kOutputName[] = "merged.fchk";

Outcome read_list(Streams& s, Trace& trace, FragmentList& list) {
  trace.reading_list();
  s.list.open("mergelist");
  trace.starting_alpha();
  if (Outcome refused = merge::read_fragment_lines(s.list, list)) return refused;
  trace.fragment_counts(list);
  if (Outcome refused = merge::check_fragment_count(list)) return refused;
  if (Outcome refused = merge::read_molecule_line(s.list, list)) return refused;
  s.list.close();
  trace.molecule_name(list.molecule);
  return std::nullopt;
}

Outcome merge_spin_set(Streams& s, Trace& trace, const FragmentList& list,
                       const checkpoint::MoleculeHeader& h, Spin spin, merge::SpinSet& set) {
  merge::start_set(set, list.count);
  for (std::int32_t i = 0; i < list.count; ++i) {
    const merge::FragmentEntry& entry = list.entries[static_cast<std::size_t>(i)];
    trace.fragment_opened(entry.name, spin, i);
    s.list.open(merge::trimmed(entry.name));
    if (Outcome refused = merge::load_fragment(s.list, merge::side_in(entry, spin),
                                               merge::next_fragment(set), trace))
      return refused;
    merge::place_fragment(set, trace);
    s.list.close();
  }
  if (Outcome refused = merge::end_of_set_test(set, h.num_basis, h.num_independent, trace))
    return refused;
  const std::int64_t values = h.num_basis * h.num_independent;
  trace.writing_section(spin);
  trace.section_lines(static_cast<std::int32_t>(values / checkpoint::kValuesPerRecord));
  checkpoint::write_mo_section(s.output, spin, values, [&](checkpoint::ValueRecords& records) {
    merge::write_merged(set, records);
  });
  return std::nullopt;
}

// Every refusal leaves here while the stream of the file it names still holds that file.
Outcome merge_run(Streams& s, Trace& trace, bool debug) {
  FragmentList list;
  if (Outcome refused = read_list(s, trace, list)) return refused;
  const std::string molecule(merge::trimmed(list.molecule));
  s.molecule.open(molecule);
  std::optional<std::uint64_t> beta_energies_at;
  if (Outcome refused = merge::check_unrestricted(s.molecule, beta_energies_at)) return refused;
  s.molecule.close();

  s.molecule.open(molecule);
  // Debug mode replaces an older merged.fchk, but only at commit: a failed run leaves it as it was.
  s.output.create(kOutputName,
                  debug ? checkpoint::Existing::replace : checkpoint::Existing::refuse);
  trace.processing_molecule();
  checkpoint::MoleculeHeader header;
  const checkpoint::ReadResult r = checkpoint::copy_header(s.molecule, s.output, header);
  if (!r.ok()) return merge::ended(r, merge::Reason::missing_alpha_section, s.molecule.name());
  if (Outcome refused = merge::check_molecule(s.molecule.name(), header)) return refused;
  trace.molecule_dimensions(header.num_basis, header.num_independent);
  // Beta orbital energies after the alpha section are no part of the header copy: the molecule
  // stays open to copy them between the merged sections, where such a file has them.
  const bool beta_energies_after_alpha =
      beta_energies_at && *beta_energies_at > s.molecule.record_offset();
  if (!beta_energies_after_alpha) s.molecule.close();

  trace.set_summary(list);
  merge::SpinSet set;
  for (const Spin spin : {Spin::alpha, Spin::beta}) {
    if (Outcome refused = merge_spin_set(s, trace, list, header, spin, set)) return refused;
    if (spin == Spin::alpha && beta_energies_after_alpha) {
      if (Outcome refused = merge::copy_beta_energies(s.molecule, s.output, *beta_energies_at))
        return refused;
      s.molecule.close();
    }
  }
  s.output.commit();
  trace.merging_done();
  return std::nullopt;
}

// A failed read names the line it stopped at; the stream of that file still holds it here.
void locate_failed_read(const Streams& s, merge::Refusal& refused) {
  if (refused.reason != merge::Reason::read_failed) return;
  for (const checkpoint::InputFile* in : {&s.list, &s.molecule})
    if (in->is_open() && refused.file.data() == in->name().data())
      refused.first = in->line_of_last_record();
}

}  // namespace

int run_sequence(Streams& s) {
  report::Console con;
  // The streams' buffers are the run's fixed memory: without it, say so as for any refusal.
  if (!s.list.reserve_buffer() || !s.molecule.reserve_buffer() || !s.output.reserve_buffer()) {
    const auto bytes = 2 * s.list.buffer_capacity() + checkpoint::OutputFile::buffer_size();
    report::print_refusal(con, merge::Refusal{merge::Reason::out_of_memory_for_buffers, {},
                                              static_cast<std::int64_t>(bytes)});
    report::print_verdict_unsuccessful(con);
    return 1;
  }
  const bool debug = s.list.try_open("debug");
  s.list.close();
  Trace trace(con, debug);
  Outcome refused = merge_run(s, trace, debug);
  if (refused) {
    locate_failed_read(s, *refused);
    report::print_refusal(con, *refused);
  }

  // The closing stage: whatever was not committed goes, and the verdict says so.
  s.output.discard();
  s.molecule.close();
  s.list.close();
  if (refused) report::print_verdict_unsuccessful(con);
  return refused ? 1 : 0;
}

}  // namespace run
