// prepare_molecule.h: the molecule's part of a merge, before its first set: everything merged.fchk
// takes from the molecule's file ahead of the merged alpha section.
//
// prepare_molecule opens the molecule's file and tests that it is unrestricted (merge/molecule.h),
// opens it again, has the output take its header (merge/merged_output.h) with its atom records,
// tests and completes the counts (merge/counts.h), finds the orbital-energy sections after its
// alpha section, has the output make room for both merged sections and copy the alpha energies, and
// builds the molecule's atom table. The molecule's stream stays open only while its beta energies
// are still due; the merge of the alpha set is followed by their copy (merge/merge_set.h). Refusals
// come in this order and name the molecule as its stream does; an atom array that did not fit in
// memory is refused as out_of_memory.
#ifndef FRAGMERGE_MERGE_PREPARE_MOLECULE_H
#define FRAGMERGE_MERGE_PREPARE_MOLECULE_H

#include <cstdint>
#include <string_view>

#include "checkpoint/input_file.h"
#include "checkpoint/writer.h"
#include "merge/atom_check.h"
#include "merge/merged_output.h"
#include "merge/molecule.h"
#include "merge/progress.h"
#include "merge/refusal.h"

namespace merge {

struct PreparedMolecule {
  checkpoint::MoleculeHeader header;
  EnergySections energies;
};

// `name` names the molecule's file and must outlive a refusal; `fragments` is the list's count.
Outcome prepare_molecule(checkpoint::InputFile& in, std::string_view name, std::int32_t fragments,
                         MergedOutput& out, AtomCheck& atoms, Progress& progress,
                         PreparedMolecule& molecule);

}  // namespace merge

#endif
