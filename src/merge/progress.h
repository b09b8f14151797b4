// progress.h: what a merge tells whoever watches it, for the step-by-step trace.
//
// The merge calls these at the stages of loading a fragment, once when the fragment is placed and
// once when a set is finished; never per record or value. A stage is reported before the reads
// that follow it, so what was reported stands even when a later read stops the run. Watching
// changes nothing: no value or decision of the merge depends on it.
#ifndef FRAGMERGE_MERGE_PROGRESS_H
#define FRAGMERGE_MERGE_PROGRESS_H

#include <cstdint>

#include "merge/spin_set.h"

namespace merge {

class Progress {
 public:
  virtual ~Progress() = default;

  // Loading one fragment, for the spin `side` of its file.
  virtual void looking_for_electrons(Spin side) = 0;
  virtual void electrons_read(const FragmentOrbitals& fragment) = 0;
  virtual void dimensions_read(const FragmentOrbitals& fragment) = 0;
  // The counts passed their checks; the block of the alpha orbitals is looked for next.
  virtual void counts_accepted(const FragmentOrbitals& fragment, Spin side) = 0;
  virtual void coefficients_found() = 0;  // the block of `side`
  virtual void looking_for_beta_block() = 0;
  virtual void beta_block_missing() = 0;  // a restricted file: its alpha block serves

  // After place_fragment: `next` holds the offsets behind the fragment.
  virtual void fragment_placed(const FragmentOrbitals& fragment, const Offsets& next) = 0;
  // After the set's last fragment: the values its blocks fill (merged rows times merged rows) and
  // the values of the molecule's section.
  virtual void set_finished(std::int64_t from_fragments, std::int64_t to_write) = 0;
};

}  // namespace merge

#endif
