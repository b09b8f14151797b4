// fragments.h: loads one fragment's orbitals of one spin from its checkpoint file.
//
// One forward pass from the file's first record (checkpoint/header_scan.h): the electron count of
// the spin `side` ("Number of alpha electrons" or "Number of beta electrons"), the first number of
// basis functions after it, then every record up to the "Alpha MO coefficients" block: among them
// the first number of independent functions ("Number of independent functions", or "independant"),
// wherever it stands; without one, the count is the alpha block's length divided by the basis
// functions (refused when that does not divide or gives none). A count out of this order is passed
// unread. The counts are tested (merge/counts.h) as soon as they are complete. Then the block, and
// for the beta side the "Beta MO coefficients" block in its place, or the alpha block kept when the
// file has none (a restricted fragment; a file with "Beta Orbital Energies", before the alpha block
// or after it, is unrestricted, and without its beta block it is refused as missing that section).
// Counts that the merge cannot use are refused: more than 5000 basis or independent functions,
// negative counts, more electrons than orbitals, and a block whose declared length is not basis x
// independent functions. End of file before what is needed is refused as missing; a failed read as
// read_failed. Malformed integer fields and the last, shorter record of a block are fatal I/O stops
// (checkpoint/records.h). A block whose bytes are already the output's (checkpoint/block_check.h)
// is held in a read-only mapping of the file and not read at all; any other is read into the
// fragment's buffer, which is allocated only when the block outgrows the one it has.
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
// Once its blocks are read, a file that ends inside a section or record (checkpoint::FileEnd) is
// refused as missing that section's values, or the end of that record, as is one without a
// beta block that ends so. Not the memory for the block: out_of_memory.
Outcome load_fragment(checkpoint::InputFile& in, Spin side, FragmentOrbitals& fragment,
                      Progress& progress, checkpoint::AtomRecordsCollector* atoms = nullptr);

}  // namespace merge

#endif
