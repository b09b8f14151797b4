#include "merge/fragments.h"

#include <algorithm>

#include "checkpoint/block_check.h"
#include "checkpoint/header_scan.h"
#include "checkpoint/records.h"
#include "merge/counts.h"
#include "merge/file_end.h"

namespace merge {
namespace {

using checkpoint::ReadResult;
using checkpoint::ReadState;
using checkpoint::Record;

// The "N=" count of a block's header record must agree with the dimensions: a file without an
// independent-functions record gives a wrong one, and merging it would scramble every orbital.
Outcome check_block_count(std::int64_t count, std::string_view file, Reason mismatch,
                          std::int64_t num_coefficients) {
  if (count == num_coefficients) return std::nullopt;
  return Refusal{mismatch, file, Mismatch{count, num_coefficients}};
}

// Reads the block of `f`'s counts at the stream's position; not the memory to read it into is
// refused, naming the file and the block's bytes.
Outcome read_block(checkpoint::InputFile& in, FragmentOrbitals& f, Reason missing) {
  bool out_of_memory = false;
  const ReadResult r = f.block.read(in, f.num_coefficients, out_of_memory);
  if (out_of_memory)
    return Refusal{
        Reason::out_of_memory, in.name(),
        Count{f.num_coefficients * static_cast<std::int64_t>(sizeof(checkpoint::Coefficient))}};
  if (!r.ok()) return ended(r, missing, in);
  return std::nullopt;
}

// find_label for the beta block, noting on the way a "Beta Orbital Energies" record: both labels
// begin with the same byte, so the search looks at no more records than find_label would.
ReadResult find_beta_block(checkpoint::InputFile& in, Record& record, bool& beta_energies) {
  static_assert(checkpoint::kBetaLabel.text[0] == checkpoint::kBetaEnergiesLabel.text[0]);
  for (;;) {
    ReadResult r = in.skip_to_record_starting_with(checkpoint::kBetaLabel.text[0]);
    if (r.ok()) r = checkpoint::read_record(in, record);
    if (!r.ok()) return r;
    if (checkpoint::label_match(record, checkpoint::kBetaLabel)) return r;
    if (checkpoint::label_match(record, checkpoint::kBetaEnergiesLabel)) beta_energies = true;
  }
}

// Whether a "Beta Orbital Energies" record stands before `end` (the alpha block's offset). The
// count search passes the records before a file's basis record unseen, so a file that gives its
// energies first is looked at again from its start, which only a file without a beta block pays.
ReadResult find_beta_energies_before(checkpoint::InputFile& in, std::uint64_t end, bool& found) {
  ReadResult r = in.seek_to(0);
  Record record;
  while (r.ok()) {
    r = in.skip_to_record_starting_with(checkpoint::kBetaEnergiesLabel.text[0]);
    if (!r.ok() || in.offset() >= end) break;
    r = checkpoint::read_record(in, record);
    if (r.ok() && checkpoint::label_match(record, checkpoint::kBetaEnergiesLabel)) {
      found = true;
      break;
    }
  }
  return r.state == ReadState::eof ? ReadResult{} : r;
}

// Puts the counts on the fragment as soon as they are complete, for the trace to tell.
class FragmentDimensions final : public CountsWatch {
 public:
  FragmentDimensions(FragmentOrbitals& f, Progress& progress) : f_(f), progress_(progress) {}
  void completed(const checkpoint::HeaderCounts& counts) override {
    f_.num_basis = counts.basis.value;
    f_.num_independent = counts.independent.value;
    progress_.dimensions_read(f_);
  }

 private:
  FragmentOrbitals& f_;
  Progress& progress_;
};

// The counts the scan took, complete: tested (merge/counts.h) and, passed, the fragment's.
Outcome accept_counts(const checkpoint::HeaderScan& scan, std::string_view file, Spin side,
                      FragmentOrbitals& f, Progress& progress) {
  checkpoint::HeaderCounts counts = scan.counts();
  FragmentDimensions dimensions(f, progress);
  if (Outcome refused = check_counts(file, fragment_counts(side), counts, &dimensions))
    return refused;
  f.num_coefficients = f.num_basis * f.num_independent;
  progress.counts_accepted(f, side);
  return std::nullopt;
}

// The records after the basis record up to the alpha record, one by one: the first
// independent-functions record among them completes the counts, wherever it stands, and without
// one the alpha record does. A "Beta Orbital Energies" record among them is taken.
Outcome read_to_alpha_record(checkpoint::HeaderScan& scan, checkpoint::InputFile& in, Spin side,
                             FragmentOrbitals& f, Progress& progress) {
  using checkpoint::HeaderLabel;
  bool counted = false;
  for (bool first = true;; first = false) {
    const ReadResult r = scan.next();
    if (!r.ok())
      return ended(r, first ? Reason::missing_record_after_basis : Reason::missing_alpha_section,
                   in);
    const HeaderLabel label = scan.label();
    if (label == HeaderLabel::alpha_coefficients) break;
    if (label == HeaderLabel::beta_energies) scan.take();
    if (!counted && label == HeaderLabel::independent) {
      scan.take();
      counted = true;
      if (Outcome refused = accept_counts(scan, in.name(), side, f, progress)) return refused;
    }
  }
  if (counted) return std::nullopt;
  scan.take();  // the alpha record's N= gives the count
  return accept_counts(scan, in.name(), side, f, progress);
}

// The counts of `side` from the scan's first record up to the alpha record, which the scan then
// holds: the electron count of the side, the first basis record after it, then the rest. Records
// that the atom collector takes are read one by one, the others skipped unseen.
Outcome read_counts(checkpoint::HeaderScan& scan, checkpoint::InputFile& in, Spin side,
                    FragmentOrbitals& f, Progress& progress) {
  progress.looking_for_electrons(side);
  ReadResult r = scan.find(checkpoint::electrons_label(side));
  if (!r.ok())
    return ended(
        r, side == Spin::alpha ? Reason::missing_alpha_electrons : Reason::missing_beta_electrons,
        in);
  f.num_electrons = scan.take().value;
  progress.electrons_read(f);
  r = scan.find(checkpoint::kBasisLabel);
  if (!r.ok()) return ended(r, Reason::missing_basis, in);
  scan.take();
  return read_to_alpha_record(scan, in, side, f, progress);
}

// After the alpha block, which starts at `alpha_offset`: the beta block in its place, or for a
// restricted file, none. Beta orbital energies, before the alpha block (`beta_energies`) or after
// it, say that the file is unrestricted: such a file without a beta block has lost it, and its
// alpha orbitals must not stand in for the beta ones.
Outcome read_beta_block(checkpoint::InputFile& in, FragmentOrbitals& f, Progress& progress,
                        bool beta_energies, std::uint64_t alpha_offset) {
  progress.looking_for_beta_block();
  Record record;
  const ReadResult r = find_beta_block(in, record, beta_energies);
  if (r.state == ReadState::eof) {
    // A file cut inside a section after the alpha block has lost its beta block, maybe.
    if (Outcome cut = check_end(in)) return cut;
    if (!beta_energies) {
      if (const ReadResult again = find_beta_energies_before(in, alpha_offset, beta_energies);
          !again.ok())
        return failed(again, in);
    }
    if (beta_energies) return Refusal{Reason::missing_beta_section, in.name()};
    progress.beta_block_missing();  // restricted: the alpha orbitals serve both spins
    return std::nullopt;
  }
  if (!r.ok()) return failed(r, in);
  progress.coefficients_found();
  if (Outcome refused =
          check_block_count(checkpoint::read_count_field(record, in.name()), in.name(),
                            Reason::beta_count_mismatch, f.num_coefficients))
    return refused;
  // The alpha block is not the one held: its pages, touched by the check, go back.
  f.block.release_pages(alpha_offset, checkpoint::verbatim_block_bytes(f.num_coefficients));
  if (Outcome refused = read_block(in, f, Reason::missing_beta_values)) return refused;
  return check_end(in);
}

}  // namespace

Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& f, Progress& progress,
                      checkpoint::AtomRecordsCollector* atoms) {
  if (atoms != nullptr) atoms->reset();
  f.block.start_file();
  checkpoint::HeaderScan scan(in, nullptr, atoms);
  if (Outcome refused = read_counts(scan, in, side, f, progress)) return refused;
  // An atom array that did not fit in memory: the check it serves cannot be made.
  if (atoms != nullptr && atoms->memory_short() > 0)
    return Refusal{Reason::out_of_memory, in.name(), Count{atoms->memory_short()}};
  if (side == Spin::alpha) progress.coefficients_found();
  // The scan holds the alpha record.
  if (Outcome refused = check_block_count(scan.take().value, in.name(),
                                          Reason::alpha_count_mismatch, f.num_coefficients))
    return refused;
  const std::uint64_t alpha_offset = in.offset();
  if (Outcome refused = read_block(in, f, Reason::missing_alpha_values)) return refused;
  if (side == Spin::alpha) return check_end(in);
  return read_beta_block(in, f, progress, scan.counts().beta_energies.found, alpha_offset);
}

}  // namespace merge
