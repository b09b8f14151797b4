// spin_set.h: the fragments' blocks of one spin set and where the next fragment goes, sized to
// the run.
//
// Each fragment's block is held once, column-major, one orbital per column, which is the file's
// own order: in its file's mapping or as read (checkpoint/held_block.h), in a block that is reused
// by the same fragment in the next set. The merged matrix is never stored: its values are produced
// column by column when the section is written. Rows and columns count from 0.
#ifndef FRAGMERGE_MERGE_SPIN_SET_H
#define FRAGMERGE_MERGE_SPIN_SET_H

#include <cstdint>
#include <vector>

#include "checkpoint/held_block.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"

namespace merge {

using checkpoint::Spin;

inline constexpr std::int64_t kMaxBasis = 5000;  // per fragment and per merged set
// A merged section of kMaxBasis rows and as many orbitals must fit what the writer takes.
static_assert(checkpoint::kMaxSectionValues >= kMaxBasis * kMaxBasis);

// A row range of a fragment's block placed on the merged matrix; rows 0-based.
struct RowRun {
  std::int64_t molecule_first_row = 0;
  std::int64_t fragment_first_row = 0;
  std::int64_t count = 0;
  friend bool operator==(const RowRun&, const RowRun&) = default;
};

struct FragmentOrbitals {
  std::int64_t num_electrons = 0;     // of the spin taken: the occupied orbitals
  std::int64_t num_basis = 0;         // the rows of the block
  std::int64_t num_independent = 0;   // the orbitals, the columns of the block
  std::int64_t num_coefficients = 0;  // num_basis x num_independent
  std::int64_t first_row = 0;         // the fragment's first row in the merged matrix
  // Where the block's rows go when its atoms stand elsewhere in the molecule than in list order:
  // runs sorted by merged row. Empty: rows first_row .. first_row + num_basis, as one run.
  std::vector<RowRun> row_runs;

  // The block, however it is held (checkpoint/held_block.h); kept from set to set.
  checkpoint::HeldBlock block;
};

// The first free row of the merged matrix and the first free columns of its occupied and virtual
// blocks. Occupied and virtual orbitals of a fragment stand on the same rows.
struct Offsets {
  std::int64_t next_row = 0;
  std::int64_t next_occupied_column = 0;
  std::int64_t next_virtual_column = 0;
};

struct SpinSet {
  std::vector<FragmentOrbitals> fragments;  // one per list line, kept from set to set
  FragmentOrbitals scratch;  // takes the blocks of a set whose rows already passed the limit
  std::int32_t placed = 0;
  Offsets offsets;

  // A set whose rows passed the limit is refused at its end; its later blocks need not be kept.
  bool rows_over_limit() const { return offsets.next_row > kMaxBasis; }
};

}  // namespace merge

#endif
