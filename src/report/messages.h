// messages.h: the console messages printed whatever the debug flag says: the reason a merge step
// refused (merge/refusal.h), the verdict of a failed run, and the one diagnostic of a fatal I/O
// stop on standard error.
//
// Each reason has one message; the numbers in it come from the refusal or from the limits they
// concern. The fixed messages keep the console's number fields; every other
// reason is one line of plain text with its numbers in the sentence, never wrapped. Names appear
// quoted and escaped (report/quoted.h), here and on standard error. The refusals of atoms are
// worded in report/atom_refusals.h, the warnings of a run that goes on in report/warnings.h.
// Nothing allocates.
#ifndef FRAGMERGE_REPORT_MESSAGES_H
#define FRAGMERGE_REPORT_MESSAGES_H

#include <string_view>

#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "merge/refusal.h"
#include "report/console.h"

namespace report {

void print_refusal(Console& con, const merge::Refusal& refusal);

// The verdict of a failed run, printed by print_verdict_unsuccessful.
inline constexpr std::string_view kVerdictUnsuccessful =
    "Merging was unsuccessful. No merged.fchk was created.";
void print_verdict_unsuccessful(Console& con);

void print_io_stop(const checkpoint::IoStop& stop);

}  // namespace report

#endif
