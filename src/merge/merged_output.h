// merged_output.h: where a merge puts merged.fchk.
//
// The merge hands its output every piece of merged.fchk in file order: the molecule's header,
// the room for both sections, the orbital-energy sections it keeps after its alpha section, each
// set's section, and the commit. A run writes them (run/outputs.h); a dry run reads what each
// write needs, writes nothing and counts the bytes the file would hold. Whichever is given, the
// merge reads and tests the same records in the same order, so both meet the same refusals.
#ifndef FRAGMERGE_MERGE_MERGED_OUTPUT_H
#define FRAGMERGE_MERGE_MERGED_OUTPUT_H

#include <cstdint>

#include "checkpoint/atom_records.h"
#include "checkpoint/input_file.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

class MergedOutput {
 public:
  virtual ~MergedOutput() = default;

  // Before the molecule's header is read: where merged.fchk is to be made.
  virtual void create() = 0;
  // The molecule's records up to its alpha section (checkpoint::copy_header, read_header).
  virtual checkpoint::ReadResult take_header(checkpoint::InputFile& molecule,
                                             checkpoint::MoleculeHeader& header,
                                             checkpoint::AtomRecordsCollector* atoms) = 0;
  // Once the header passed its tests, with `alpha_at` the offset of the molecule's alpha record:
  // the room for the two merged sections of `section_bytes` each.
  virtual Outcome make_room(checkpoint::InputFile& molecule, std::uint64_t alpha_at,
                            std::uint64_t section_bytes) = 0;
  // The molecule's orbital-energy section of `spin` whose header record stands at `at`.
  virtual Outcome copy_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin,
                                std::uint64_t at) = 0;
  // The merged section of `spin`, of `values` values, from the set that passed its end tests.
  virtual void write_set(checkpoint::Spin spin, SpinSet& set, std::int64_t values) = 0;
  // After both sets; true when merged.fchk now stands complete.
  virtual bool commit() = 0;
};

}  // namespace merge

#endif
