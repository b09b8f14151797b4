// molecule.h: the checks on the molecule's checkpoint file that decide whether a merge can begin.
//
// check_unrestricted reads forward from the current record for "Beta MO coefficients": a molecule
// without it is not unrestricted and is refused. A file that ends inside a section or record is
// refused as missing its values or its end, whether the label was found or not (check_end in
// merge/fragments.h). check_molecule tests the dimensions that the
// header copy took (checkpoint/writer.h) against the file's own alpha block and completes them.
// copy_beta_energies writes the section that a Psi4 file keeps after its alpha section. None
// prints or allocates; a failed read is refused as read_failed.
#ifndef FRAGMERGE_MERGE_MOLECULE_H
#define FRAGMERGE_MERGE_MOLECULE_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "checkpoint/input_file.h"
#include "checkpoint/output_file.h"
#include "checkpoint/writer.h"
#include "merge/refusal.h"

namespace merge {

Outcome check_unrestricted(checkpoint::InputFile& molecule);
// The same, and on the way the file offset of the last "Beta Orbital Energies" record before the
// beta label, if any: after the alpha section (as Psi4 writes it) that section is not in the
// header copy, and copy_beta_energies takes it from there without a second search.
Outcome check_unrestricted(checkpoint::InputFile& molecule,
                           std::optional<std::uint64_t>& beta_energies_at);

// Copies the "Beta Orbital Energies" section at `at` into `out`, byte for byte
// (checkpoint/section_copy.h), for its place between the merged alpha and beta sections. An end
// before its last value record is refused as missing_beta_energies_values.
Outcome copy_beta_energies(checkpoint::InputFile& molecule, checkpoint::OutputFile& out,
                           std::uint64_t at);

// The number of basis functions must be there and not negative, and basis x independent functions
// must be the alpha block's N= and at most kMaxSectionValues. Older files have no
// independent-functions record (or spell it differently); the count then follows from the alpha
// block's length and is filled into `header`, and a length of 0 is refused as not dividing. `file`
// names the molecule in a refusal.
Outcome check_molecule(std::string_view file, checkpoint::MoleculeHeader& header);

}  // namespace merge

#endif
