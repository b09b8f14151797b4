// fragments.h: loads one fragment's orbitals of one spin from its checkpoint file.
//
// One forward pass from the file's first record: the electron count of the spin `side` ("Number
// of alpha electrons" or "Number of beta electrons"), the number of basis functions and, from the
// very next record whatever its label, the number of independent functions; then the "Alpha MO
// coefficients" block, and for the beta side the "Beta MO coefficients" block in its place, or the
// alpha block kept when the file has none (a restricted fragment).
// Counts that the merge cannot use are refused: more than 5000 basis or independent functions,
// negative counts, more electrons than orbitals, and a block whose declared length is not basis x
// independent functions. End of file before what is needed is refused as missing; a failed read
// as read_failed. Malformed integer fields and the last, shorter record of a block are fatal I/O
// stops (checkpoint/records.h). A block whose bytes are already the output's (checkpoint/
// block_check.h) is held in a read-only mapping of the file and not read at all; any other is read
// into the fragment's buffer, which is allocated only when the block outgrows the one it has.
#ifndef FRAGMERGE_MERGE_FRAGMENTS_H
#define FRAGMERGE_MERGE_FRAGMENTS_H

#include "checkpoint/input_file.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

// `in` holds the fragment file at its first record. A refusal names the file as `in` does.
Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& fragment,
                      Progress& progress);

}  // namespace merge

#endif
