// atom_check.h: a fragment's atoms against the molecule's, and its rows placed on the atoms it
// matched.
//
// A run builds one AtomCheck: the collector that takes each file's atom records as the file is
// read, the molecule's atom table, the table of the fragment being loaded, and the matcher that
// places the fragments of a set on the molecule's atoms. place_atoms places the fragment just
// loaded: by its atom records, as far as both files' records go, when both files have them; in
// list order otherwise. What the check leaves out because of either file's records is noted once
// per file, for the warnings once merged.fchk is complete. Nothing prints; the buffers are
// reused from file to file.
#ifndef FRAGMERGE_MERGE_ATOM_CHECK_H
#define FRAGMERGE_MERGE_ATOM_CHECK_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "checkpoint/atom_records.h"
#include "merge/atom_match.h"
#include "merge/fragment_list.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

class Progress;

// What the atom check leaves out because one file's atom records stop at `depth` (below
// TableDepth::contractions), and why (`gap`). `molecule` names the molecule's file when `file` is
// a fragment's, and is empty when `file` is the molecule's own.
struct AtomCheckGap {
  std::string_view file;
  std::string_view molecule;
  TableDepth depth = TableDepth::none;
  TableGap gap;
};

struct AtomCheck {
  checkpoint::AtomRecordsCollector collector;
  AtomTable molecule;
  AtomTable fragment;
  AtomMatcher matcher{molecule};
  // What the check could not check, in the order met; the molecule's own gap at most once.
  std::vector<AtomCheckGap> gaps;
  bool molecule_gap_told = false;
};

// Places fragment `index` of `list`, just loaded into `f` from `file` with its atom records in
// `atoms.collector`, whose rows start at `first_row` in list order. A placement by position gives
// the fragment its row runs. A refusal names `file`, the molecule and an earlier fragment
// concerned; the fragment's rows, 1-based, are its numbers. `placement` holds the placement when
// nothing is refused, until the next one. Gaps are noted in the alpha set only (the beta set reads
// the same files again) and told to `progress`.
Outcome place_atoms(AtomCheck& atoms, const FragmentList& list, std::string_view file,
                    std::int32_t index, FragmentOrbitals& f, std::int64_t first_row, Spin spin,
                    Progress& progress, Placement& placement);

}  // namespace merge

#endif
