/*
 * Decides whether the counts from a checkpoint header can size a merge, as a chain of early
 * returns in which the first failed test gives the refusal. A missing independent count is first
 * worked out from the alpha block and written into the caller's struct; then the watch is told,
 * and then the limits are tested. Later tests lean on earlier ones, so their order is part of the
 * result.
 */
#include "merge/counts.h"

#include <cstdint>

namespace merge {
namespace {

// The independent functions from the alpha block's N=, for a file without their record.
Outcome complete_independent(std::string_view file, checkpoint::HeaderCounts& c) {
  const std::int64_t basis = c.basis.value, alpha_count = c.alpha_count.value;
  // Refused before the division: -4 divides 16 evenly and would give -4 orbitals.
  if (basis < 0) return Refusal{Reason::negative_basis, file, Count{basis}};
  // The zero test stands before the `%`, which would otherwise divide by 0. An N= of 12 over 4
  // gives 3 orbitals; 10 over 4 leaves 2 and is refused.
  if (basis == 0 || alpha_count <= 0 || alpha_count % basis != 0)
    return Refusal{Reason::alpha_not_multiple_of_basis, file, Mismatch{alpha_count, basis}};
  c.independent.value = alpha_count / basis;
  return std::nullopt;
}

}  // namespace

Outcome check_counts(std::string_view file, CountsOf whose, checkpoint::HeaderCounts& c,
                     CountsWatch* watch) {
  if (!c.basis.found) return Refusal{Reason::missing_basis, file};
  if (!c.independent.found)
    if (Outcome refused = complete_independent(file, c)) return refused;
  // The watch can see counts that are negative or over a limit.
  if (watch != nullptr) watch->completed(c);
  const std::int64_t basis = c.basis.value, independent = c.independent.value;
  const std::int64_t electrons = c.electrons(whose.side).value;
  if (whose.fragment) {
    if (basis > kMaxBasis) return Refusal{Reason::fragment_basis_over_limit, file};
    if (electrons < 0) return Refusal{Reason::negative_electrons, file, Count{electrons}};
  }
  if (basis < 0) return Refusal{Reason::negative_basis, file, Count{basis}};
  if (whose.fragment) {
    if (independent < 0) return Refusal{Reason::negative_independent, file, Count{independent}};
    if (independent > kMaxBasis)
      return Refusal{Reason::independent_over_limit, file, Count{independent}};
  }
  // Both counts come from eight columns: their product cannot overflow.
  const std::int64_t count = basis * independent;
  if (c.alpha_count.found && c.alpha_count.value != count)
    return Refusal{Reason::alpha_count_mismatch, file, Mismatch{c.alpha_count.value, count}};
  // The molecule's independent count has no sign test of its own: 4 x -1 with an N= of -4 matches
  // above and is refused here.
  if (!whose.fragment && (count < 0 || count > checkpoint::kMaxSectionValues))
    return Refusal{Reason::too_many_coefficients, file, Count{count}};
  // A fragment's counts are at most kMaxBasis each, so its blocks stay within the section limit.
  if (whose.fragment && electrons > independent) {
    Refusal refused{Reason::more_electrons_than_independent, file,
                    Mismatch{electrons, independent}};
    refused.side = whose.side;
    return refused;
  }
  return std::nullopt;
}

}  // namespace merge
