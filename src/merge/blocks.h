// blocks.h: places the fragments' orbitals into the merged matrix of a spin set and writes it.
//
// The merged matrix holds the occupied orbitals of all fragments first and then their virtual
// orbitals, each fragment's orbitals in its file's order and on its own rows, zero on every other
// row. A fragment's rows are its basis functions after those of the fragments before it in the
// list, or, when its row_runs are set (its atoms stand elsewhere in the molecule), those runs:
// a column is then a few runs of the fragment's values separated by zeros. Placing only advances
// the running offsets, which stay counts of rows and columns either way; the values are produced
// column by column when the section is written (copied as they stand from a block held in its
// file's mapping, or written from one held as read), so no dense merged matrix is ever held, and
// writing allocates nothing. The section has the molecule's size: orbitals past it are cut,
// missing ones are zero.
#ifndef FRAGMERGE_MERGE_BLOCKS_H
#define FRAGMERGE_MERGE_BLOCKS_H

#include <cstdint>

#include "checkpoint/writer.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

// Starts a set of `count` fragments: offsets at 0, nothing placed; buffers are kept for reuse.
void start_set(SpinSet& set, std::int32_t count);

// The block that the next fragment loads into: its own, or scratch once the set is over the limit.
FragmentOrbitals& next_fragment(SpinSet& set);

// Places the fragment just loaded into next_fragment() at the current offsets and moves them on:
// first_row is the rows of the fragments before it, whether or not it has row_runs.
void place_fragment(SpinSet& set, Progress& progress);

// After the last fragment: more than 5000 merged basis functions, or a merged basis that is not
// the molecule's (an empty list included), is refused and the set's section is not written.
Outcome check_merged_basis(const SpinSet& set, std::int64_t num_basis, std::int64_t num_independent,
                           Progress& progress);

// The merged matrix, orbital after orbital, into the section's value records. A fragment's
// row_runs must be sorted by merged row, apart, and inside the set's merged rows.
void write_merged(const SpinSet& set, checkpoint::ValueRecords& records);

// After the set's section is written: a fragment whose block was copied from its mapping must
// still hold all of it, or the copy may have taken bytes that are no longer the file's (a fatal
// I/O stop, 24, as a read that met the end of the file). Then every fragment's mapping goes, and
// with it its pages' share of the process's memory.
void release_mapped_blocks(SpinSet& set);

}  // namespace merge

#endif
