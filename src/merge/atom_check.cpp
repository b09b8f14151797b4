/*
 * Places one loaded fragment on the molecule in the most exact way both files' atom records allow,
 * and turns the matcher's answer into an Outcome. The fragment's table is rebuilt from the
 * collector first, and the shallower of the two tables then decides between three placements, so
 * the molecule's table must be ready beforehand.
 */
#include "merge/atom_check.h"

#include <algorithm>

#include "merge/progress.h"

namespace merge {
namespace {

// A file is named when its records are the ones that stop the check there.
void note_atom_gaps(AtomCheck& atoms, const FragmentList& list, std::int32_t index,
                    Progress& progress) {
  const AtomTable& fragment = atoms.fragment;
  const AtomTable& molecule = atoms.molecule;
  const std::string_view molecule_name = trimmed(list.molecule);
  const auto note = [&](const AtomCheckGap& gap) {
    atoms.gaps.push_back(gap);
    progress.atom_check_gap(index, gap);
  };
  // The file with the shallower table is noted; at equal depths both are, the molecule first. The
  // flag keeps later fragments from repeating the molecule's gap.
  if (molecule.depth < TableDepth::contractions && molecule.depth <= fragment.depth &&
      !atoms.molecule_gap_told) {
    atoms.molecule_gap_told = true;
    note({molecule_name, {}, molecule.depth, molecule.gap});
  }
  if (fragment.depth < TableDepth::contractions && fragment.depth <= molecule.depth)
    note({trimmed(list.entries[static_cast<std::size_t>(index)].name), molecule_name,
          fragment.depth, fragment.gap});
}

}  // namespace

Outcome place_atoms(AtomCheck& atoms, const FragmentList& list, std::string_view file,
                    std::int32_t index, FragmentOrbitals& f, std::int64_t first_row, Spin spin,
                    Progress& progress, Placement& placement) {
  build_atom_table(atoms.collector.records(), f.num_basis, atoms.fragment);
  const bool both = atoms.molecule.has_records && atoms.fragment.has_records;
  // One file without records is enough to give up matching atoms, however deep the other table
  // goes.
  const TableDepth depth =
      both ? std::min(atoms.fragment.depth, atoms.molecule.depth) : TableDepth::none;
  if (both && depth < TableDepth::contractions && spin == Spin::alpha)
    note_atom_gaps(atoms, list, index, progress);
  const PlaceResult placed =
      depth >= TableDepth::shells ? atoms.matcher.place(atoms.fragment, first_row)
      : depth == TableDepth::atoms
          ? atoms.matcher.place_by_atoms(atoms.fragment, first_row, f.num_basis)
          : atoms.matcher.place_without_records(first_row, f.num_basis);
  if (placed.refusal) {
    Refusal r{Reason::atoms_refused, file};
    r.atoms = *placed.refusal;
    r.molecule = trimmed(list.molecule);
    if (r.atoms.earlier_fragment >= 0)
      r.earlier_file =
          trimmed(list.entries[static_cast<std::size_t>(r.atoms.earlier_fragment)].name);
    // Rows are counted from 0 inside and from 1 here: first_row 10 with 5 functions gives 11 to
    // 15.
    r.detail = Rows{first_row + 1, first_row + f.num_basis};
    return r;
  }
  placement = placed.placement;
  // Only a placement by position moves rows out of list order. The other kinds clear the runs, so
  // none are left from an earlier use of `f`.
  if (placement.kind == PlacementKind::by_position)
    f.row_runs.assign(placement.runs.begin(), placement.runs.end());
  else
    f.row_runs.clear();
  return std::nullopt;
}

}  // namespace merge
