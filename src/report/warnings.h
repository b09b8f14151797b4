// warnings.h: the warnings of a run that goes on, each one line on standard error after
// "fragmerge: warning: ", once merged.fchk is complete; and the sentence of a file whose atom
// records can be used only in part, which the plan (report/plan.h) shows too.
//
// Every warning is written by one writer, which escapes every name as every diagnostic does
// (report/quoted.h): quoted in the atom-check sentence, bare (without the quotes) where a
// sentence names the molecule's file as the electron and orbital warnings do. So a tab in a name
// is \t and a non-ASCII byte \xEF in every warning. Nothing allocates.
#ifndef FRAGMERGE_REPORT_WARNINGS_H
#define FRAGMERGE_REPORT_WARNINGS_H

#include <cstdint>
#include <string_view>

#include "checkpoint/records.h"
#include "merge/atom_check.h"

namespace report {

class Line;

// The merged sets' occupied orbitals are not the molecule's electron counts: "the fragments give
// 23 alpha and 19 beta electrons; M has 21 and 21".
void describe_electron_warning(Line& line, std::string_view molecule, std::int64_t alpha,
                               std::int64_t beta, std::int64_t molecule_alpha,
                               std::int64_t molecule_beta);
// A set's orbitals are more than the molecule's independent functions (its last virtual orbitals
// are cut) or fewer (a zero tail): "the alpha set loses its last 30 virtual orbitals: the
// fragments give 5030 orbitals, M has 5000 independent functions". Nothing when they agree.
void describe_orbital_warning(Line& line, checkpoint::Spin spin, std::string_view molecule,
                              std::int64_t orbitals, std::int64_t independent);

using merge::AtomCheckGap;
// "'F': its exponents and contraction coefficients are not checked against 'M': it has no
// Primitive exponents section".
void describe_atom_gap(Line& line, const AtomCheckGap& gap);

// The same sentences as warnings; print_orbital_warning prints nothing when the counts agree.
void print_electron_warning(std::string_view molecule, std::int64_t alpha, std::int64_t beta,
                            std::int64_t molecule_alpha, std::int64_t molecule_beta);
void print_orbital_warning(checkpoint::Spin spin, std::string_view molecule, std::int64_t orbitals,
                           std::int64_t independent);
void print_atom_gap_warning(const AtomCheckGap& gap);

}  // namespace report

#endif
