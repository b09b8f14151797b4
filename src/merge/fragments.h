// fragments.h: loads one fragment's orbitals of one spin from its checkpoint file.
//
// One forward pass from the file's first record: the electron count of the spin `side` ("Number
// of alpha electrons" or "Number of beta electrons"), the number of basis functions, then every
// record up to the "Alpha MO coefficients" block: among them the number of independent functions
// ("Number of independent functions", or "independant"), wherever it stands; without one, the
// count is the alpha block's length divided by the basis functions (refused when that does not
// divide or gives none). Then the block, and for the beta side the "Beta MO coefficients" block in its place, or the
// alpha block kept when the file has none (a restricted fragment).
// Counts that the merge cannot use are refused: more than 5000 basis or independent functions,
// negative counts, more electrons than orbitals, and a block whose declared length is not basis x
// independent functions. End of file before what is needed is refused as missing; a failed read
// as read_failed. Malformed integer fields and the last, shorter record of a block are fatal I/O
// stops (checkpoint/records.h). Allocates the fragment's block only when it outgrows the buffer
// it already has.
#ifndef FRAGMERGE_MERGE_FRAGMENTS_H
#define FRAGMERGE_MERGE_FRAGMENTS_H

#include "checkpoint/atom_records.h"
#include "checkpoint/input_file.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

// `in` holds the fragment file at its first record. A refusal names the file as `in` does.
// Every record from the file's first up to the alpha block goes to `atoms` when given (reset
// first), so that the caller can check the fragment's atoms; writers put the atom records before
// the alpha block, some of them before the electron counts.
Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& fragment,
                      Progress& progress, checkpoint::AtomRecordsCollector* atoms = nullptr);

}  // namespace merge

#endif
