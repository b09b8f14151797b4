#include "run/run_sequence.h"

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
  merge::read_molecule_line(s.list, list);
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
  merge::release_mapped_blocks(set);
  return std::nullopt;
}

// Every refusal leaves here while the stream of the file it names still holds that file.
Outcome merge_run(Streams& s, Trace& trace, bool debug) {
  FragmentList list;
  if (Outcome refused = read_list(s, trace, list)) return refused;
  const std::string molecule(merge::trimmed(list.molecule));
  s.molecule.open(molecule);
  if (Outcome refused = merge::check_unrestricted(s.molecule)) return refused;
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
  // Both sections have the molecule's size: the whole file is known before its first value.
  s.output.preallocate(s.output.size() +
                       2 * checkpoint::mo_section_bytes(header.num_basis * header.num_independent));
  s.molecule.close();

  trace.set_summary(list);
  merge::SpinSet set;
  for (const Spin spin : {Spin::alpha, Spin::beta})
    if (Outcome refused = merge_spin_set(s, trace, list, header, spin, set)) return refused;
  s.output.commit();
  trace.merging_done();
  return std::nullopt;
}

}  // namespace

int run_sequence(Streams& s) {
  report::Console con;
  const bool debug = s.list.try_open("debug");
  s.list.close();
  Trace trace(con, debug);
  const Outcome refused = merge_run(s, trace, debug);
  if (refused) report::print_refusal(con, *refused);

  // The closing stage: whatever was not committed goes, and the verdict says so.
  s.output.discard();
  s.molecule.close();
  s.list.close();
  if (refused) report::print_verdict_unsuccessful(con);
  return refused ? 1 : 0;
}

}  // namespace run
