#include "merge/molecule.h"

#include "checkpoint/records.h"
#include "merge/fragments.h"

namespace merge {

Outcome check_unrestricted(checkpoint::InputFile& molecule) {
  checkpoint::Record record;
  const checkpoint::ReadResult r =
      checkpoint::find_label(molecule, checkpoint::kUnrestrictedLabel, record);
  // A file cut inside a section may have lost the label; either way it ends early.
  if (r.state == checkpoint::ReadState::eof) {
    if (Outcome cut = check_end(molecule)) return cut;
    return Refusal{Reason::not_unrestricted, molecule.name()};
  }
  if (!r.ok()) return Refusal{Reason::read_failed, molecule.name(), 0, 0, r.status};
  return check_end(molecule);
}

Outcome check_molecule(std::string_view file, checkpoint::MoleculeHeader& h) {
  if (!h.has_num_basis) return Refusal{Reason::missing_basis, file};
  if (h.num_basis < 0) return Refusal{Reason::negative_basis, file, h.num_basis};
  if (!h.has_num_independent) {
    // A derived count of 0 leaves nothing to merge into, like a count that does not divide.
    if (h.num_basis == 0 || h.alpha_count <= 0 || h.alpha_count % h.num_basis != 0)
      return Refusal{Reason::alpha_not_multiple_of_basis, file, h.alpha_count, h.num_basis};
    h.num_independent = h.alpha_count / h.num_basis;
  } else if (h.alpha_count != h.num_basis * h.num_independent) {
    return Refusal{Reason::alpha_count_mismatch, file, h.alpha_count,
                   h.num_basis * h.num_independent};
  }
  const std::int64_t count = h.num_basis * h.num_independent;
  if (count < 0 || count > checkpoint::kMaxSectionValues)
    return Refusal{Reason::too_many_coefficients, file, count};
  return std::nullopt;
}

}  // namespace merge
