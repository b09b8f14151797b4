// progress.h: what a run tells whoever watches it: the step-by-step trace, or the plan that
// --check records.
//
// The run calls these at its stages: reading the list and the molecule, loading a fragment, once
// when a fragment is placed and once when a set is finished; never per record or value. A stage
// is reported before the reads that follow it, so what was reported stands even when a later read
// stops the run; what a stage found (a fragment merged, a set merged, the molecule prepared) is
// reported once it passed its tests. Watching changes nothing: no value or decision of the run
// depends on it. Every call does nothing unless a watcher says otherwise.
#ifndef FRAGMERGE_MERGE_PROGRESS_H
#define FRAGMERGE_MERGE_PROGRESS_H

#include <cstdint>
#include <string_view>

#include "checkpoint/writer.h"
#include "merge/atom_check.h"
#include "merge/atom_match.h"
#include "merge/fragment_list.h"
#include "merge/spin_set.h"

namespace merge {

class Progress {
 public:
  virtual ~Progress() = default;

  // The fragment list.
  virtual void reading_list() {}
  virtual void starting_alpha() {}
  virtual void fragment_counts(const FragmentList&) {}
  virtual void molecule_name(const FileName&) {}

  // The molecule file: its header is read next; its counts passed their tests; everything the
  // merge takes from it before the first set is read. `molecule_atoms` is its atom table.
  virtual void processing_molecule() {}
  virtual void molecule_dimensions(std::int64_t /*num_basis*/, std::int64_t /*num_independent*/) {}
  virtual void molecule_prepared(std::string_view /*molecule*/,
                                 const checkpoint::MoleculeHeader& /*header*/,
                                 const AtomTable& /*molecule_atoms*/, std::int32_t /*fragments*/) {}
  virtual void set_summary(const FragmentList&) {}

  // Loading one fragment, line `index` of the list (from 0), for the merged set `set`, from the
  // spin `side` of its file.
  virtual void fragment_opened(const FileName& /*name*/, Spin /*set*/, std::int32_t /*index*/) {}
  virtual void looking_for_electrons(Spin /*side*/) {}
  virtual void electrons_read(const FragmentOrbitals&) {}
  virtual void dimensions_read(const FragmentOrbitals&) {}
  // The counts passed their checks; the block of the alpha orbitals is looked for next.
  virtual void counts_accepted(const FragmentOrbitals&, Spin /*side*/) {}
  virtual void coefficients_found() {}  // the block of `side`
  virtual void looking_for_beta_block() {}
  virtual void beta_block_missing() {}  // a restricted file: its alpha block serves
  // What the fragment's atom check leaves out (the alpha set only).
  virtual void atom_check_gap(std::int32_t /*index*/, const AtomCheckGap&) {}
  // The fragment is loaded and placed on the molecule's atoms by `placement`; `has_atom_records`
  // says whether its file has atom records.
  virtual void fragment_matched(std::int32_t /*index*/, const FragmentEntry&, Spin /*set*/,
                                Spin /*side*/, const FragmentOrbitals&,
                                const Placement& /*placement*/, bool /*has_atom_records*/) {}

  // After place_fragment: `next` holds the offsets behind the fragment.
  virtual void fragment_placed(const FragmentOrbitals&, const Offsets& /*next*/) {}
  // After the set's last fragment: the values its blocks fill (merged rows times merged rows) and
  // the values of the molecule's section.
  virtual void set_finished(std::int64_t /*from_fragments*/, std::int64_t /*to_write*/) {}
  // The set passed every test of its end: `offsets` holds its merged orbitals.
  virtual void set_merged(Spin /*set*/, const Offsets& /*offsets*/) {}

  // merged.fchk is complete and its warnings told.
  virtual void merging_done() {}
};

}  // namespace merge

#endif
