#include "merge/fragments.h"

#include <algorithm>

#include "checkpoint/block_check.h"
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
Outcome check_block_count(const Record& record, std::string_view file, Reason mismatch,
                          std::int64_t num_coefficients) {
  const std::int64_t count = checkpoint::read_count_field(record, file);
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

Outcome check_counts(std::string_view file, Spin side, const FragmentOrbitals& f) {
  if (f.num_electrons < 0) return Refusal{Reason::negative_electrons, file, Count{f.num_electrons}};
  if (f.num_basis < 0) return Refusal{Reason::negative_basis, file, Count{f.num_basis}};
  if (f.num_independent < 0)
    return Refusal{Reason::negative_independent, file, Count{f.num_independent}};
  if (f.num_independent > kMaxBasis)
    return Refusal{Reason::independent_over_limit, file, Count{f.num_independent}};
  // With both counts at most 5000, num_coefficients stays within 25,000,000.
  if (f.num_electrons > f.num_independent) {
    Refusal refused{Reason::more_electrons_than_independent, file,
                    Mismatch{f.num_electrons, f.num_independent}};
    refused.side = side;
    return refused;
  }
  return std::nullopt;
}

// find_label, handing every record it passes to `atoms` when given: some writers put atom
// records before the electron counts and the basis functions.
ReadResult find_label_watched(checkpoint::InputFile& in, const checkpoint::Label& label,
                              Record& record, checkpoint::AtomRecordsCollector* atoms) {
  if (atoms == nullptr) return checkpoint::find_label(in, label, record);
  std::string_view raw;
  for (;;) {
    const ReadResult r = checkpoint::read_record(in, record, &raw);
    if (!r.ok()) return r;
    atoms->take(raw);
    if (checkpoint::label_match(record, label)) return r;
  }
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

// Beta orbital energies say that the file is unrestricted: such a file without a beta block has
// lost it, and its alpha orbitals must not stand in for the beta ones.
struct AlphaRecord {
  Record record;               // the "Alpha MO coefficients" record, once found
  bool beta_energies = false;  // a "Beta Orbital Energies" record stood before it
};

// The counts of `side`, from the file's first record up to its alpha record, tested.
Outcome read_counts(checkpoint::InputFile& in, Spin side, FragmentOrbitals& f, Progress& progress,
                    checkpoint::AtomRecordsCollector* atoms, AlphaRecord& alpha) {
  const std::string_view file = in.name();
  Record& record = alpha.record;
  progress.looking_for_electrons(side);
  ReadResult r = find_label_watched(in, checkpoint::electrons_label(side), record, atoms);
  if (!r.ok())
    return ended(
        r, side == Spin::alpha ? Reason::missing_alpha_electrons : Reason::missing_beta_electrons,
        in);
  f.num_electrons = checkpoint::read_int_field(record, file);
  progress.electrons_read(f);

  r = find_label_watched(in, checkpoint::kBasisLabel, record, atoms);
  if (!r.ok()) return ended(r, Reason::missing_basis, in);
  f.num_basis = checkpoint::read_int_field(record, file);

  // The records up to the alpha section, one by one: the independent-functions record may stand
  // anywhere among them, and the atom records are among them too.
  bool counted = false;
  const auto accept_counts = [&]() -> Outcome {
    counted = true;
    progress.dimensions_read(f);
    if (f.num_basis > kMaxBasis) return Refusal{Reason::fragment_basis_over_limit, file};
    if (Outcome refused = check_counts(file, side, f)) return refused;
    f.num_coefficients = f.num_basis * f.num_independent;
    progress.counts_accepted(f, side);
    return std::nullopt;
  };
  std::string_view raw;
  for (bool first = true;; first = false) {
    r = checkpoint::read_record(in, record, &raw);
    if (!r.ok())
      return ended(r, first ? Reason::missing_record_after_basis : Reason::missing_alpha_section,
                   in);
    if (checkpoint::label_match(record, checkpoint::kAlphaLabel)) break;
    if (checkpoint::label_match(record, checkpoint::kBetaEnergiesLabel)) alpha.beta_energies = true;
    if (atoms != nullptr) atoms->take(raw);
    if (!counted && checkpoint::is_independent_label(record)) {
      f.num_independent = checkpoint::read_int_field(record, file);
      if (Outcome refused = accept_counts()) return refused;
    }
  }
  if (counted) return std::nullopt;
  // No independent-functions record: the alpha section's length gives the count.
  const std::int64_t count = checkpoint::read_count_field(record, file);
  if (Outcome refused = independent_from_alpha_count(file, f.num_basis, count, f.num_independent))
    return refused;
  return accept_counts();
}

// After the alpha block, which starts at `alpha_offset`: the beta block in its place, or for a
// restricted file, none.
Outcome read_beta_block(checkpoint::InputFile& in, FragmentOrbitals& f, Progress& progress,
                        AlphaRecord& alpha, std::uint64_t alpha_offset) {
  progress.looking_for_beta_block();
  Record& record = alpha.record;
  const ReadResult r = find_beta_block(in, record, alpha.beta_energies);
  if (r.state == ReadState::eof) {
    // A file cut inside a section after the alpha block has lost its beta block, maybe.
    if (Outcome cut = check_end(in)) return cut;
    if (alpha.beta_energies) return Refusal{Reason::missing_beta_section, in.name()};
    progress.beta_block_missing();  // restricted: the alpha orbitals serve both spins
    return std::nullopt;
  }
  if (!r.ok()) return failed(r, in);
  progress.coefficients_found();
  if (Outcome refused =
          check_block_count(record, in.name(), Reason::beta_count_mismatch, f.num_coefficients))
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
  AlphaRecord alpha;
  if (Outcome refused = read_counts(in, side, f, progress, atoms, alpha)) return refused;
  // An atom array that did not fit in memory: the check it serves cannot be made.
  if (atoms != nullptr && atoms->memory_short() > 0)
    return Refusal{Reason::out_of_memory, in.name(), Count{atoms->memory_short()}};
  if (side == Spin::alpha) progress.coefficients_found();
  if (Outcome refused = check_block_count(alpha.record, in.name(), Reason::alpha_count_mismatch,
                                          f.num_coefficients))
    return refused;
  const std::uint64_t alpha_offset = in.offset();
  if (Outcome refused = read_block(in, f, Reason::missing_alpha_values)) return refused;
  if (side == Spin::alpha) return check_end(in);
  return read_beta_block(in, f, progress, alpha, alpha_offset);
}

}  // namespace merge
