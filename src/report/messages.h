// messages.h: the console messages printed whatever the debug flag says: the reason a merge step
// refused (merge/refusal.h), the verdict of a failed run, and the one diagnostic of a fatal I/O
// stop on standard error.
//
// Each reason has one message; the numbers in it come from the refusal or from the limits they
// concern. The fixed messages keep the console's number fields; every other
// reason is one line of plain text with its numbers in the sentence, never wrapped. Names appear
// quoted and escaped (report/quoted.h), here and on standard error. Nothing allocates.
#ifndef FRAGMERGE_REPORT_MESSAGES_H
#define FRAGMERGE_REPORT_MESSAGES_H

#include <cstdint>
#include <string_view>

#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "merge/atom_check.h"
#include "merge/atom_match.h"
#include "merge/refusal.h"
#include "report/console.h"

namespace report {

class Line;

void print_refusal(Console& con, const merge::Refusal& refusal);

// "Merging was unsuccessful. No merged.fchk was created."
void print_verdict_unsuccessful(Console& con);

void print_io_stop(const checkpoint::IoStop& stop);

// Warnings on standard error, one line each, once merged.fchk is complete: the merged sets'
// occupied orbitals are not the molecule's electron counts; a set's orbitals are more than the
// molecule's independent functions (its last virtual orbitals are cut) or fewer (a zero tail).
// print_orbital_warning prints nothing when the counts agree.
// describe_*: the same warnings' text, into `line`, without "fragmerge: warning: ".
void describe_electron_warning(Line& line, std::string_view molecule, std::int64_t alpha,
                               std::int64_t beta, std::int64_t molecule_alpha,
                               std::int64_t molecule_beta);
void describe_orbital_warning(Line& line, checkpoint::Spin spin, std::string_view molecule,
                              std::int64_t orbitals, std::int64_t independent);
void print_electron_warning(std::string_view molecule, std::int64_t alpha, std::int64_t beta,
                            std::int64_t molecule_alpha, std::int64_t molecule_beta);
void print_orbital_warning(checkpoint::Spin spin, std::string_view molecule, std::int64_t orbitals,
                           std::int64_t independent);

using merge::AtomCheckGap;
// "'F': its exponents and contraction coefficients are not checked against 'M': it has no
// Primitive exponents section", into `line`: the plan shows it too.
void describe_atom_gap(Line& line, const AtomCheckGap& gap);
// The same on standard error, after "fragmerge: warning: ".
void print_atom_gap_warning(const AtomCheckGap& gap);

}  // namespace report

#endif
