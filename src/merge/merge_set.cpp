/*
 * Runs one spin set from its fragment list to a tested end, then hands the set to the output. Each
 * fragment is read through one shared stream into the set's next slot, matched to atoms and then
 * placed, which moves the offsets that the next fragment starts from. A set must be merged without
 * a refusal before write_spin_set takes it, alpha first, because the molecule's beta energies
 * follow the alpha section.
 */
#include "merge/merge_set.h"

#include "merge/blocks.h"
#include "merge/fragments.h"

namespace merge {

Outcome merge_spin_set(checkpoint::InputFile& in, const FragmentList& list,
                       const checkpoint::MoleculeHeader& header, Spin spin, AtomCheck& atoms,
                       SpinSet& set, Progress& progress) {
  start_set(set, list.count);
  atoms.matcher.start_set(list.count);
  for (std::int32_t i = 0; i < list.count; ++i) {
    const FragmentEntry& entry = list.entries[static_cast<std::size_t>(i)];
    progress.fragment_opened(entry.name, spin, i);
    if (Outcome refused = open_input(in, trimmed(entry.name))) return refused;
    const Spin side = side_in(entry, spin);
    FragmentOrbitals& f = next_fragment(set);
    if (Outcome refused = load_fragment(in, side, f, progress, &atoms.collector)) return refused;
    Placement placement;
    // place_fragment has not run yet, so next_row is still this fragment's own first row.
    if (Outcome refused = place_atoms(atoms, list, in.name(), i, f, set.offsets.next_row, spin,
                                      progress, placement))
      return refused;
    progress.fragment_matched(i, entry, spin, side, f, placement, atoms.fragment.has_records);
    place_fragment(set, progress);
    // A refusal returns above with the stream still open, since it may view the stream's name.
    in.close();
  }
  // finish_set runs as an argument, so uncovered atoms are known even when the basis test refuses.
  return check_set_end(set, header, spin, trimmed(list.molecule), atoms.matcher.finish_set(),
                       progress);
}

Outcome check_set_end(const SpinSet& set, const checkpoint::MoleculeHeader& header, Spin spin,
                      std::string_view molecule, const std::optional<AtomRefusal>& uncovered,
                      Progress& progress) {
  const Outcome end_of_set =
      check_merged_basis(set, header.num_basis(), header.num_independent(), progress);
  if (end_of_set && !(uncovered && end_of_set->reason == Reason::basis_mismatch)) return end_of_set;
  if (uncovered) {
    Refusal r{Reason::atoms_refused, molecule};
    r.atoms = *uncovered;
    r.molecule = molecule;
    r.spin = spin;
    return r;
  }
  // Columns count from 0, so this is also the number of occupied orbitals: 3 passes against 3 and
  // is refused against 2.
  if (set.offsets.next_occupied_column > header.num_independent()) {
    Refusal r{Reason::occupied_over_independent, molecule,
              Mismatch{set.offsets.next_occupied_column, header.num_independent()}};
    r.spin = spin;
    return r;
  }
  progress.set_merged(spin, set.offsets);
  return std::nullopt;
}

Outcome write_spin_set(MergedOutput& out, checkpoint::InputFile& molecule,
                       const PreparedMolecule& prepared, Spin spin, SpinSet& set) {
  out.write_set(spin, set, prepared.header.num_basis() * prepared.header.num_independent());
  if (spin == Spin::alpha && prepared.energies.beta_at) {
    if (Outcome refused = out.copy_energies(molecule, Spin::beta, *prepared.energies.beta_at))
      return refused;
    molecule.close();
  }
  return std::nullopt;
}

}  // namespace merge
