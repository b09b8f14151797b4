// spin_set.h: the work tables of one spin set, sized to the run.
//
// Each fragment's block is held once, as read (column-major, one orbital per column, which is the
// file's own order), in a buffer that is reused by the same fragment in the next set. The merged
// matrix is never stored: its values are produced column by column when the section is written.
#ifndef FRAGMERGE_MERGE_SPIN_SET_H
#define FRAGMERGE_MERGE_SPIN_SET_H

#include <cstdint>
#include <memory>
#include <vector>

#include "checkpoint/coefficient.h"

namespace merge {

inline constexpr std::int64_t kMaxBasis = 5000;  // per fragment and per merged set

struct FragmentOrbitals {
  std::int64_t NELEC = 0;  // electrons of the selected spin: the occupied orbitals taken
  std::int64_t NBASF = 0;  // basis functions: rows of the block
  std::int64_t NINDF = 0;  // independent functions: orbitals, the columns of the block
  std::int64_t NCOEF = 0;  // NBASF x NINDF
  std::int64_t first_row = 0;  // the fragment's first row in the merged matrix, from 1

  // MO(i, j) = MO[(j - 1) * NBASF + (i - 1)], i = 1..NBASF, j = 1..NINDF.
  const checkpoint::Coefficient* column(std::int64_t j) const {
    return coefficients.get() + (j - 1) * NBASF;
  }
  checkpoint::Coefficient* reserve(std::int64_t n) {
    if (capacity < n) {
      coefficients.reset();  // release first: the old and new block are never held together
      coefficients = std::make_unique_for_overwrite<checkpoint::Coefficient[]>(
          static_cast<std::size_t>(n));
      capacity = n;
    }
    return coefficients.get();
  }

  std::unique_ptr<checkpoint::Coefficient[]> coefficients;
  std::int64_t capacity = 0;
};

// The next free row and column of the merged occupied and virtual blocks, from 1.
struct Offsets {
  std::int64_t IROWO = 1, IOCC = 1, IROWV = 1, IVIR = 1;
};

struct SpinSet {
  std::vector<FragmentOrbitals> fragments;  // one per list line, kept from set to set
  FragmentOrbitals scratch;  // takes the blocks of a set whose rows already passed the limit
  std::int32_t placed = 0;
  Offsets offsets;

  // A set whose rows passed the limit is refused at its end; its later blocks need not be kept.
  bool rows_over_limit() const { return offsets.IROWO - 1 > kMaxBasis; }
};

}  // namespace merge

#endif
