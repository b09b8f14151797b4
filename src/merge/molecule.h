// molecule.h: the checks on the molecule's checkpoint file that decide whether a merge can begin,
// and the molecule's own sections that merged.fchk takes besides its header.
//
// check_unrestricted reads forward from the current record for "Beta MO coefficients": a molecule
// without it is not unrestricted and is refused. A file that ends inside a section or record is
// refused as missing its values or its end, whether the label was found or not (check_end in
// merge/file_end.h). find_energy_sections and copy_energies give merged.fchk the orbital-energy
// sections that a molecule keeps after its alpha section, where the header copy does not reach:
// Psi4 writes the beta ones there, Q-Chem the alpha ones and, unrestricted, the beta ones. None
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
// The same, and on the way the file offset of the "Beta Orbital Energies" record: the last one
// before the beta label, or when none stands there, the first after it (the search then goes on
// past the beta block, which only such files pay for). find_energy_sections takes it from there
// without a second search.
Outcome check_unrestricted(checkpoint::InputFile& molecule,
                           std::optional<std::uint64_t>& beta_energies_at);

// The orbital-energy sections that stand after the molecule's "Alpha MO coefficients" record, by
// the file offsets of their header records; a section that stands before it is in the header copy.
struct EnergySections {
  std::optional<std::uint64_t> alpha_at;
  std::optional<std::uint64_t> beta_at;
};

// Right after the header copy, with the molecule's stream past its alpha record: the beta section
// at `beta_energies_at` (from check_unrestricted) when it stands past that record, and, when the
// header had no "Alpha Orbital Energies", the first such record from here on, found by a search
// that leaves the stream past it. A file without either section is no refusal: it has none to give.
Outcome find_energy_sections(checkpoint::InputFile& molecule,
                             const checkpoint::MoleculeHeader& header,
                             std::optional<std::uint64_t> beta_energies_at,
                             EnergySections& sections);

// Copies the orbital-energy section of `spin` at `at` into `out`, byte for byte
// (checkpoint/section_copy.h): the alpha one belongs before the merged alpha section, the beta
// one between the merged sections. An end before its last value record is refused as missing that
// section's values.
Outcome copy_energies(checkpoint::InputFile& molecule, checkpoint::OutputFile& out,
                      checkpoint::Spin spin, std::uint64_t at);
// The same reads and refusals without writing anything, for a run that writes nothing.
Outcome check_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin, std::uint64_t at);

}  // namespace merge

#endif
