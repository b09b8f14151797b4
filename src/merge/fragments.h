// fragments.h: loads one fragment's orbitals of one spin from its checkpoint file.
//
// One forward pass from the file's first record: the electron count of the letter's spin
// ("Number of alpha electrons" for letter a, "Number of beta electrons" otherwise), the number of
// basis functions and, from the very next record whatever its label, the number of independent
// functions; then the "Alpha MO coefficients" block, and for letter b the "Beta MO coefficients"
// block in its place, or the alpha block kept when the file has none (a restricted fragment).
// Counts that the merge cannot use are refused with a message naming the file: more than 5000
// basis or independent functions, negative counts, more electrons than orbitals, and a block whose
// declared length is not basis x independent functions. End of file before what is needed prints
// what was missing; a failed read takes the read-failure exit. Either way the result is
// Flow::stop. Allocates the fragment's block only when it outgrows the buffer it already has.
#ifndef FRAGMERGE_MERGE_FRAGMENTS_H
#define FRAGMERGE_MERGE_FRAGMENTS_H

#include "checkpoint/input_file.h"
#include "merge/spin_set.h"
#include "report/console.h"
#include "report/messages.h"
#include "report/trace.h"

namespace merge {

// `in` holds the fragment file at its first record; `letter` is 'a' or 'b'.
report::Flow load_fragment(checkpoint::InputFile& in, char letter, report::Console& con,
                        report::Trace& trace, FragmentOrbitals& fragment);

}  // namespace merge

#endif
