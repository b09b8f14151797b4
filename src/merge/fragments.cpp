#include "merge/fragments.h"

#include "checkpoint/records.h"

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
  return Refusal{mismatch, file, count, num_coefficients};
}

Outcome check_counts(std::string_view file, const FragmentOrbitals& f) {
  if (f.num_electrons < 0) return Refusal{Reason::negative_electrons, file, f.num_electrons};
  if (f.num_basis < 0) return Refusal{Reason::negative_basis, file, f.num_basis};
  if (f.num_independent < 0) return Refusal{Reason::negative_independent, file, f.num_independent};
  if (f.num_independent > kMaxBasis)
    return Refusal{Reason::independent_over_limit, file, f.num_independent};
  // With both counts at most 5000, num_coefficients stays within 25,000,000.
  if (f.num_electrons > f.num_independent)
    return Refusal{Reason::more_electrons_than_independent, file, f.num_electrons,
                   f.num_independent};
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

}  // namespace

Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& f, Progress& progress,
                      checkpoint::AtomRecordsCollector* atoms) {
  if (atoms != nullptr) atoms->reset();
  const std::string_view file = in.name();
  Record record;

  progress.looking_for_electrons(side);
  ReadResult r = find_label_watched(in, checkpoint::electrons_label(side), record, atoms);
  if (!r.ok())
    return ended(
        r, side == Spin::alpha ? Reason::missing_alpha_electrons : Reason::missing_beta_electrons,
        file);
  f.num_electrons = checkpoint::read_int_field(record, file);
  progress.electrons_read(f);

  r = find_label_watched(in, checkpoint::kBasisLabel, record, atoms);
  if (!r.ok()) return ended(r, Reason::missing_basis, file);
  f.num_basis = checkpoint::read_int_field(record, file);

  // The records up to the alpha section, one by one: the independent-functions record may stand
  // anywhere among them, and the atom records are among them too.
  bool counted = false;
  const auto accept_counts = [&]() -> Outcome {
    counted = true;
    progress.dimensions_read(f);
    if (f.num_basis > kMaxBasis) return Refusal{Reason::fragment_basis_over_limit, file};
    if (Outcome refused = check_counts(file, f)) return refused;
    f.num_coefficients = f.num_basis * f.num_independent;
    progress.counts_accepted(f, side);
    return std::nullopt;
  };
  std::string_view raw;
  for (bool first = true;; first = false) {
    r = checkpoint::read_record(in, record, &raw);
    if (!r.ok())
      return ended(r, first ? Reason::missing_record_after_basis : Reason::missing_alpha_section,
                   file);
    if (checkpoint::label_match(record, checkpoint::kAlphaLabel)) break;
    if (atoms != nullptr) atoms->take(raw);
    if (!counted && checkpoint::is_independent_label(record)) {
      f.num_independent = checkpoint::read_int_field(record, file);
      if (Outcome refused = accept_counts()) return refused;
    }
  }
  if (!counted) {
    // No independent-functions record: the alpha section's length gives the count.
    const std::int64_t count = checkpoint::read_count_field(record, file);
    if (f.num_basis < 0) return Refusal{Reason::negative_basis, file, f.num_basis};
    if (f.num_basis == 0 || count <= 0 || count % f.num_basis != 0)
      return Refusal{Reason::alpha_not_multiple_of_basis, file, count, f.num_basis};
    f.num_independent = count / f.num_basis;
    if (Outcome refused = accept_counts()) return refused;
  }
  if (side == Spin::alpha) progress.coefficients_found();
  if (Outcome refused =
          check_block_count(record, file, Reason::alpha_count_mismatch, f.num_coefficients))
    return refused;
  checkpoint::Coefficient* block = f.reserve(f.num_coefficients);
  r = checkpoint::read_real_block(in, f.num_coefficients, block);
  if (!r.ok()) return ended(r, Reason::missing_alpha_values, file);
  if (side == Spin::alpha) return std::nullopt;

  progress.looking_for_beta_block();
  r = checkpoint::find_label(in, checkpoint::kBetaLabel, record);
  if (r.state == ReadState::eof) {
    progress.beta_block_missing();  // restricted: the alpha orbitals serve both spins
    return std::nullopt;
  }
  if (!r.ok()) return Refusal{Reason::read_failed, file, 0, 0, r.status};
  progress.coefficients_found();
  if (Outcome refused =
          check_block_count(record, file, Reason::beta_count_mismatch, f.num_coefficients))
    return refused;
  r = checkpoint::read_real_block(in, f.num_coefficients, block);
  if (!r.ok()) return ended(r, Reason::missing_beta_values, file);
  return std::nullopt;
}

}  // namespace merge
