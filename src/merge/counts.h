// counts.h: the counts of a checkpoint file that its alpha block completes, the same for the
// molecule and for a fragment.
//
// A file without an independent-functions record (older writers leave it out, or spell it
// otherwise) has as many orbitals as its "Alpha MO coefficients" N= holds basis functions' worth.
#ifndef FRAGMERGE_MERGE_COUNTS_H
#define FRAGMERGE_MERGE_COUNTS_H

#include <cstdint>
#include <string_view>

#include "merge/refusal.h"

namespace merge {

// The independent functions of `file` from its alpha block's `alpha_count` and its `num_basis`:
// a negative basis is refused as negative_basis; a count that does not divide, or that gives no
// orbital (a basis or a block of 0), as alpha_not_multiple_of_basis.
inline Outcome independent_from_alpha_count(std::string_view file, std::int64_t num_basis,
                                            std::int64_t alpha_count,
                                            std::int64_t& num_independent) {
  if (num_basis < 0) return Refusal{Reason::negative_basis, file, Count{num_basis}};
  if (num_basis == 0 || alpha_count <= 0 || alpha_count % num_basis != 0)
    return Refusal{Reason::alpha_not_multiple_of_basis, file, Mismatch{alpha_count, num_basis}};
  num_independent = alpha_count / num_basis;
  return std::nullopt;
}

}  // namespace merge

#endif
