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
// stops (checkpoint/records.h). Allocates the fragment's block only when it outgrows the buffer
// it already has.
#ifndef FRAGMERGE_MERGE_FRAGMENTS_H
#define FRAGMERGE_MERGE_FRAGMENTS_H

#include "checkpoint/input_file.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

// `in` holds the fragment file at its first record. A refusal names the file as `in` does.
// Once its blocks are read, a file that ends inside a section or record (checkpoint::FileEnd) is
// refused as missing that section's values, or the end of that record, as is one without a
// beta block that ends so. Not the memory for the block: out_of_memory.
Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& fragment,
                      Progress& progress);

// Whether the file of `in` ends inside a section or record (checkpoint::check_file_end); the
// refusal names the file and the section.
Outcome check_end(const checkpoint::InputFile& in);

}  // namespace merge

#endif
