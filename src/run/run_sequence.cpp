#include "run/run_sequence.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "merge/blocks.h"
#include "merge/fragments.h"
#include "merge/tables.h"
#include "run/console.h"
#include "run/fragment_tables.h"
#include "run/list_file.h"
#include "run/messages.h"
#include "run/trace.h"

namespace run {
namespace {

constexpr char kOutputName[] = "merged.fchk";
constexpr std::int64_t kMaxCoefficients = 25'000'000;

// The molecule's dimensions decide how many values each section holds, so they must agree with
// the file itself. Older files have no independent-functions record (or spell it differently);
// their count then follows from the length of the molecule's own alpha block.
Flow check_molecule(Console& con, std::string_view file, checkpoint::MoleculeHeader& h) {
  if (!h.has_nbasis) return missing(con, "the Number of basis functions record", file);
  if (h.NBASIS < 0) return refused(con, file, "negative number of basis functions", h.NBASIS);
  if (!h.has_nindep) {
    if (h.NBASIS == 0 || h.alpha_count < 0 || h.alpha_count % h.NBASIS != 0)
      return refused(con, file,
                     "no Number of independent functions, and Alpha MO coefficients N= is no "
                     "multiple of the basis functions:",
                     h.alpha_count, h.NBASIS);
    h.NINDEP = h.alpha_count / h.NBASIS;
  } else if (h.alpha_count != h.NBASIS * h.NINDEP) {
    return refused(con, file, "Alpha MO coefficients N= is not basis x independent functions:",
                   h.alpha_count, h.NBASIS * h.NINDEP);
  }
  const std::int64_t count = h.NBASIS * h.NINDEP;
  if (count < 0 || count > kMaxCoefficients)
    return refused(con, file, "MO coefficients are limited to 25000000, not", count);
  return Flow::go_on;
}

Flow read_list(Streams& s, Console& con, Trace& trace, FragmentList& tables) {
  trace.reading_list();
  s.list.open("mergelist");
  trace.starting_alpha();
  const checkpoint::ReadResult r = read_fragment_lines(s.list, tables);
  if (!r.ok()) return ended(con, r, "the blank line that ends the fragment list", "mergelist");
  trace.fragment_counts(tables);
  if (tables.FCHKSET[0] > kMaxFragments) return fragments_limited(con);
  read_molecule_line(s.list, tables);
  s.list.close();
  trace.molecule_name(tables.FILENAME);
  return Flow::go_on;
}

Flow unrestricted_test(Streams& s, Console& con, std::string_view molecule) {
  s.molecule.open(molecule);
  checkpoint::Record LINE;
  // 24 columns: the label and four blanks; whatever stands in column 25 does not matter here.
  const checkpoint::ReadResult r = checkpoint::find_label(s.molecule, checkpoint::kBetaLabel, 24, LINE);
  if (r.state == checkpoint::ReadState::eof) return not_unrestricted(con);
  if (!r.ok()) return read_failure(con, r.status);
  s.molecule.close();
  return Flow::go_on;
}

Flow merge_spin_set(Streams& s, Console& con, Trace& trace, const FragmentList& tables,
                    const checkpoint::MoleculeHeader& h, std::int32_t ISET, merge::SpinSet& set) {
  const std::int32_t count = tables.FCHKSET[ISET - 1];
  merge::clear_set(set, count);
  for (std::int32_t IFRAG = 1; IFRAG <= count; ++IFRAG) {
    const Name50& name = tables.fchk(ISET, IFRAG);
    trace.fragment_opened(name, ISET, IFRAG);
    s.list.open(trimmed(name));
    if (merge::load_fragment(s.list, tables.setfchk(ISET, IFRAG), con, trace,
                             merge::next_fragment(set)) == Flow::stop)
      return Flow::stop;
    merge::place_fragment(set, trace);
    s.list.close();
  }
  if (merge::end_of_set_test(set, h.NBASIS, h.NINDEP, con, trace) == Flow::stop) return Flow::stop;
  const std::int64_t values = h.NBASIS * h.NINDEP;
  trace.writing_section(ISET);
  trace.section_lines(static_cast<std::int32_t>(values / 5));
  checkpoint::write_mo_section(s.output, ISET, values, [&](checkpoint::ValueRecords& records) {
    merge::write_merged(set, records);
  });
  return Flow::go_on;
}

Flow merge_run(Streams& s, Console& con, Trace& trace, const RunFlags& flags) {
  FragmentList tables;
  if (read_list(s, con, trace, tables) == Flow::stop) return Flow::stop;
  const std::string molecule(trimmed(tables.FILENAME));
  if (unrestricted_test(s, con, molecule) == Flow::stop) return Flow::stop;

  s.molecule.open(molecule);
  // Debug mode replaces an older merged.fchk, but only at commit: a failed run leaves it as it was.
  s.output.create(kOutputName,
                  flags.DEBUG ? checkpoint::Existing::replace : checkpoint::Existing::refuse);
  trace.processing_molecule();
  checkpoint::MoleculeHeader header;
  const checkpoint::ReadResult r = checkpoint::copy_header(s.molecule, s.output, header);
  if (!r.ok()) return ended(con, r, "the Alpha MO coefficients section", molecule);
  if (check_molecule(con, molecule, header) == Flow::stop) return Flow::stop;
  trace.molecule_dimensions(header.NBASIS, header.NINDEP);
  s.molecule.close();

  trace.set_summary(tables);
  merge::SpinSet set;
  for (std::int32_t ISET = 1; ISET <= 2; ++ISET)
    if (merge_spin_set(s, con, trace, tables, header, ISET, set) == Flow::stop) return Flow::stop;
  s.output.commit();
  trace.merging_done();
  return Flow::go_on;
}

}  // namespace

int run_sequence(Streams& s) {
  Console con;
  RunFlags flags;
  flags.DEBUG = s.list.try_open("debug");
  s.list.close();
  Trace trace(con, flags);
  const bool complete = merge_run(s, con, trace, flags) == Flow::go_on;

  // The closing stage: whatever was not committed goes, and the verdict says so.
  s.output.discard();
  s.molecule.close();
  s.list.close();
  if (!complete) verdict_unsuccessful(con);
  return complete ? 0 : 1;
}

void report_io_stop(const checkpoint::IoStop& stop) {
  std::fprintf(stderr, "fragmerge: %s: %s (I/O status %d)\n", stop.name.c_str(), stop.kind,
               stop.status);
}

}  // namespace run
