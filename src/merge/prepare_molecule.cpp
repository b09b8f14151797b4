#include "merge/prepare_molecule.h"

#include <optional>

#include "merge/counts.h"

namespace merge {

Outcome prepare_molecule(checkpoint::InputFile& in, std::string_view name, std::int32_t fragments,
                         MergedOutput& out, AtomCheck& atoms, Progress& progress,
                         PreparedMolecule& molecule) {
  if (Outcome refused = open_input(in, name)) return refused;
  std::optional<std::uint64_t> beta_energies_at;
  if (Outcome refused = check_unrestricted(in, beta_energies_at)) return refused;
  in.close();

  if (Outcome refused = open_input(in, name)) return refused;
  checkpoint::MoleculeHeader& header = molecule.header;
  atoms.collector.reset();
  out.create();
  progress.processing_molecule();
  const checkpoint::ReadResult r = out.take_header(in, header, &atoms.collector);
  if (!r.ok()) return ended(r, Reason::missing_alpha_section, in);
  if (atoms.collector.memory_short() > 0)
    return Refusal{Reason::out_of_memory, in.name(), Count{atoms.collector.memory_short()}};
  if (Outcome refused = check_counts(in.name(), kMoleculeCounts, header.counts)) return refused;
  progress.molecule_dimensions(header.num_basis(), header.num_independent());
  // Orbital energies after the alpha section are no part of the header copy: they go where
  // readers look for them, the alpha ones before the merged alpha section, the beta ones between
  // the merged sections.
  const std::uint64_t alpha_at = header.counts.alpha_count.at;
  EnergySections& energies = molecule.energies;
  if (Outcome refused = find_energy_sections(in, header, beta_energies_at, energies))
    return refused;
  // Both sections have the molecule's size: the whole file is known before its first value.
  if (Outcome refused = out.make_room(
          in, alpha_at,
          checkpoint::mo_section_bytes(header.num_basis() * header.num_independent())))
    return refused;
  if (energies.alpha_at)
    if (Outcome refused = out.copy_energies(in, Spin::alpha, *energies.alpha_at)) return refused;
  if (!energies.beta_at) in.close();  // the molecule stays open for what is still due
  build_atom_table(atoms.collector.records(), header.num_basis(), atoms.molecule);
  progress.molecule_prepared(name, header, atoms.molecule, fragments);
  return std::nullopt;
}

}  // namespace merge
