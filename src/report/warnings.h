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

#include <array>
#include <cstdint>
#include <string_view>

#include "checkpoint/header_scan.h"
#include "checkpoint/records.h"
#include "merge/atom_check.h"
#include "report/line.h"

namespace report {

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

// What the count warnings compare of one merged set: whether it was merged, its occupied
// orbitals and all its orbitals.
struct SetCounts {
  bool merged = false;
  std::int64_t occupied = 0;
  std::int64_t orbitals = 0;
};

// The warnings of the merged sets' counts against the molecule's, each sentence handed to `sink`
// in the order a run prints them: the electron counts where both sets were merged and they differ
// from the molecule's, and only for a molecule file with atom records (as every real writer's
// has: hand-made files often carry counts that mean nothing); then each merged set whose orbitals
// are not the molecule's independent functions (a cut or a zero tail, always told).
template <class Sink>
void count_warnings(std::string_view molecule, const checkpoint::MoleculeHeader& h,
                    const std::array<SetCounts, 2>& sets, bool with_atom_records, Sink&& sink) {
  const SetCounts& alpha = sets[0];
  const SetCounts& beta = sets[1];
  if (alpha.merged && beta.merged && with_atom_records && h.has_electrons() &&
      (alpha.occupied != h.alpha_electrons() || beta.occupied != h.beta_electrons())) {
    Line line;
    describe_electron_warning(line, molecule, alpha.occupied, beta.occupied, h.alpha_electrons(),
                              h.beta_electrons());
    sink(line.view());
  }
  for (const checkpoint::Spin spin : {checkpoint::Spin::alpha, checkpoint::Spin::beta}) {
    const SetCounts& s = sets[static_cast<std::size_t>(spin)];
    if (!s.merged || s.orbitals == h.num_independent()) continue;
    Line line;
    describe_orbital_warning(line, spin, molecule, s.orbitals, h.num_independent());
    sink(line.view());
  }
}

// A sentence as a warning on standard error: "fragmerge: warning: <sentence>".
void print_warning(std::string_view sentence);
void print_atom_gap_warning(const AtomCheckGap& gap);

}  // namespace report

#endif
