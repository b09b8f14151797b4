#include "merge/molecule.h"

#include "checkpoint/records.h"
#include "checkpoint/section_copy.h"
#include "merge/file_end.h"

namespace merge {

Outcome check_unrestricted(checkpoint::InputFile& molecule) {
  std::optional<std::uint64_t> beta_energies_at;
  return check_unrestricted(molecule, beta_energies_at);
}

Outcome check_unrestricted(checkpoint::InputFile& molecule,
                           std::optional<std::uint64_t>& beta_energies_at) {
  using checkpoint::ReadResult;
  static_assert(checkpoint::kUnrestrictedLabel.text[0] == checkpoint::kBetaEnergiesLabel.text[0]);
  beta_energies_at.reset();
  bool unrestricted = false;
  std::string_view bytes;
  for (;;) {
    // Only records that begin with the labels' first byte are looked at, as in find_label.
    ReadResult r = molecule.skip_to_record_starting_with(checkpoint::kUnrestrictedLabel.text[0]);
    if (r.ok()) r = molecule.next(bytes);
    // A file cut inside a section may have lost the label; either way it ends early.
    if (r.state == checkpoint::ReadState::eof) {
      if (Outcome cut = check_end(molecule)) return cut;
      if (unrestricted) return std::nullopt;  // no beta orbital energies at all
      return Refusal{Reason::not_unrestricted, molecule.name()};
    }
    if (!r.ok()) return failed(r, molecule);
    if (!unrestricted && checkpoint::label_match(bytes, checkpoint::kUnrestrictedLabel)) {
      if (beta_energies_at) return check_end(molecule);
      unrestricted = true;  // the beta orbital energies may still follow the beta block
      continue;
    }
    if (checkpoint::label_match(bytes, checkpoint::kBetaEnergiesLabel)) {
      beta_energies_at = molecule.record_offset();
      if (unrestricted) return check_end(molecule);
    }
  }
}

Outcome find_energy_sections(checkpoint::InputFile& molecule,
                             const checkpoint::MoleculeHeader& header,
                             std::optional<std::uint64_t> beta_energies_at,
                             EnergySections& sections) {
  using checkpoint::ReadResult;
  sections = {};
  const std::uint64_t alpha_record = molecule.record_offset();
  if (beta_energies_at && *beta_energies_at > alpha_record) sections.beta_at = beta_energies_at;
  if (header.has_alpha_energies()) return std::nullopt;
  std::string_view bytes;
  for (;;) {
    ReadResult r = molecule.skip_to_record_starting_with(checkpoint::kAlphaEnergiesLabel.text[0]);
    if (r.ok()) r = molecule.next(bytes);
    // check_unrestricted has seen the file's end: one without the section is complete.
    if (r.state == checkpoint::ReadState::eof) return std::nullopt;
    if (!r.ok()) return failed(r, molecule);
    if (checkpoint::label_match(bytes, checkpoint::kAlphaEnergiesLabel)) {
      sections.alpha_at = molecule.record_offset();
      return std::nullopt;
    }
  }
}

namespace {

// What a copy or check of the orbital-energy section of `spin` met.
Outcome energies_outcome(const checkpoint::ReadResult& r, checkpoint::Spin spin,
                         const checkpoint::InputFile& molecule) {
  if (r.ok()) return std::nullopt;
  return ended(r,
               spin == checkpoint::Spin::alpha ? Reason::missing_alpha_energies_values
                                               : Reason::missing_beta_energies_values,
               molecule);
}

}  // namespace

Outcome copy_energies(checkpoint::InputFile& molecule, checkpoint::OutputFile& out,
                      checkpoint::Spin spin, std::uint64_t at) {
  checkpoint::ReadResult r = molecule.seek_to(at);
  if (r.ok()) r = checkpoint::copy_section(molecule, out, checkpoint::energies_label(spin));
  return energies_outcome(r, spin, molecule);
}

Outcome check_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin, std::uint64_t at) {
  checkpoint::ReadResult r = molecule.seek_to(at);
  if (r.ok()) r = checkpoint::check_section(molecule, checkpoint::energies_label(spin));
  return energies_outcome(r, spin, molecule);
}

}  // namespace merge
