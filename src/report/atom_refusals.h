// atom_refusals.h: the line of a refusal of a fragment's atoms or basis against the molecule's
// (merge::Reason::atoms_refused), one sentence per kind of atom refusal (merge/atom_match.h): the
// atoms, shells and primitives it names numbered from 1, the names quoted, the remedy after a
// semicolon where there is one. Into `line`; nothing allocates.
#ifndef FRAGMERGE_REPORT_ATOM_REFUSALS_H
#define FRAGMERGE_REPORT_ATOM_REFUSALS_H

#include "merge/refusal.h"
#include "report/line.h"

namespace report {

void describe_atom_refusal(Line& line, const merge::Refusal& refusal);

}  // namespace report

#endif
