// merge_set.h: one whole spin set: every fragment of the list loaded, placed on the molecule's
// atoms and on the merged matrix, the set's end tested; then its section written.
//
// merge_spin_set opens each fragment file of the list in turn in `in` (by its trimmed name,
// which a refusal names), loads the side of it that the set takes (merge/fragments.h), places its
// rows on the molecule's atoms (merge/atom_check.h) and then on the merged matrix
// (merge/blocks.h), and closes it. After the last fragment the set's end is tested, and the first
// refusal of these is the set's, in this order:
//   - the end of set test (more than 5000 merged basis functions, a merged basis that is not the
//     molecule's), except for a basis mismatch when molecule atoms are left uncovered: those
//     atoms leave the basis-function totals apart too and are the better reason to name;
//   - molecule atoms that no fragment covers (named by the molecule, with the set);
//   - occupied orbitals past the molecule's independent functions: a cut that reaches an
//     occupied orbital would give a guess of other electron counts.
// write_spin_set has the output write the set's section and, after the alpha one, copy the
// molecule's beta energies, which closes the molecule's stream.
#ifndef FRAGMERGE_MERGE_MERGE_SET_H
#define FRAGMERGE_MERGE_MERGE_SET_H

#include "checkpoint/input_file.h"
#include "checkpoint/writer.h"
#include "merge/atom_check.h"
#include "merge/fragment_list.h"
#include "merge/merged_output.h"
#include "merge/prepare_molecule.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

Outcome merge_spin_set(checkpoint::InputFile& in, const FragmentList& list,
                       const checkpoint::MoleculeHeader& header, Spin spin, AtomCheck& atoms,
                       SpinSet& set, Progress& progress);

// The end of a set of the molecule's `header`, once its last fragment is placed: the priority
// rule above, `uncovered` being what the matcher's finish_set gave; `molecule` names the molecule.
Outcome check_set_end(const SpinSet& set, const checkpoint::MoleculeHeader& header, Spin spin,
                      std::string_view molecule, const std::optional<AtomRefusal>& uncovered,
                      Progress& progress);

Outcome write_spin_set(MergedOutput& out, checkpoint::InputFile& molecule,
                       const PreparedMolecule& prepared, Spin spin, SpinSet& set);

}  // namespace merge

#endif
