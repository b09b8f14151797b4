// counts.h: the tests a checkpoint file's counts pass before its blocks are read, the same for the
// molecule and for a fragment, and what its alpha block completes.
//
// A file without an independent-functions record (older writers leave it out, or spell it
// otherwise) has as many orbitals as its "Alpha MO coefficients" N= holds basis functions' worth.
// The molecule's counts size the merged sections: basis x independent functions must be its alpha
// block's N= and at most checkpoint::kMaxSectionValues. A fragment's go into a merged set: at most
// kMaxBasis basis and independent functions, none of its counts negative, and no more electrons
// of its side than orbitals.
#ifndef FRAGMERGE_MERGE_COUNTS_H
#define FRAGMERGE_MERGE_COUNTS_H

#include <string_view>

#include "checkpoint/header_scan.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

// Whose counts are tested: the molecule's, or a fragment's for the spin `side`.
struct CountsOf {
  bool fragment = false;
  Spin side = Spin::alpha;
};
inline constexpr CountsOf kMoleculeCounts{};
constexpr CountsOf fragment_counts(Spin side) { return {true, side}; }

// Told when the counts are complete, before their tests: a fragment's trace tells its dimensions
// there.
class CountsWatch {
 public:
  virtual ~CountsWatch() = default;
  virtual void completed(const checkpoint::HeaderCounts& counts) = 0;
};

// Completes `counts` and tests them as `whose`, telling `watch`, when given, in between. The
// refusals, in this order, name `file`:
//   missing_basis                      no basis record was taken
//   without an independent-functions record:
//     negative_basis
//     alpha_not_multiple_of_basis      an alpha N= that does not divide, or gives no orbital (a
//                                      basis or a block of 0); else the count is filled in, its
//                                      `found` left false
//   fragment_basis_over_limit          a fragment's
//   negative_electrons                 a fragment's, of its side
//   negative_basis
//   negative_independent               a fragment's
//   independent_over_limit             a fragment's
//   alpha_count_mismatch               the alpha record taken: its N= is not basis x independent
//   too_many_coefficients              the molecule's: basis x independent negative or over
//                                      the limit
//   more_electrons_than_independent    a fragment's, with its side
Outcome check_counts(std::string_view file, CountsOf whose, checkpoint::HeaderCounts& counts,
                     CountsWatch* watch = nullptr);

}  // namespace merge

#endif
