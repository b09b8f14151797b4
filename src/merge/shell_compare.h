// shell_compare.h: whether two atoms carry the same shells, as two files may write one basis.
//
// Shells are compared in order, as far as the shallower of the two tables goes (TableDepth):
// count and types; then primitive counts and exponents; then contraction coefficients. Numbers
// are equal within kBasisTolerance of the larger one; coefficients are compared as scaled for a
// contracted function of norm 1 (atom_table.h), against the shell's largest one, so that two
// writers' normalisations of one basis agree. The first difference is returned as a value with
// the numbers a message shows; the files' own coefficients, not the scaled ones. Reads only the
// two tables; allocates nothing.
#ifndef FRAGMERGE_MERGE_SHELL_COMPARE_H
#define FRAGMERGE_MERGE_SHELL_COMPARE_H

#include <cstdint>
#include <optional>

#include "merge/atom_table.h"

namespace merge {

// Relative: basis sets differ in their exponents by percents, two libraries' printed copies of
// one basis set by a few units in their seventh digit.
inline constexpr double kBasisTolerance = 1e-4;

enum class ShellDifference { shell_count, type, primitives, exponent, coefficient };

struct ShellMismatch {
  ShellDifference what = ShellDifference::shell_count;
  std::int32_t shell = 0;      // within the atom, an sp shell counting as two; shell_count: unused
  std::int32_t primitive = 0;  // within the shell, for exponent and coefficient
  // shell_count: the atoms' shell counts; type, primitives: the shells' values.
  std::int64_t fragment_count = 0, molecule_count = 0;
  // exponent: the exponents; coefficient: the coefficients as the files have them.
  double fragment_value = 0, molecule_value = 0;
};

// Whether two exponents (or coefficients of one size) are equal within kBasisTolerance of the
// larger. Writers print them with different digit counts, so a plain comparison would call one
// basis two.
bool same_exponent(double a, double b);

// The first difference between the shells of atom `f` of `fragment` and atom `m` of `molecule`,
// in shell order, as far as `depth` goes (at least TableDepth::shells); none when they agree.
// Among a shell's coefficients, the one that differs most is named: one changed coefficient
// moves every scaled one.
std::optional<ShellMismatch> compare_shells(const AtomTable& fragment, const TableAtom& f,
                                            const AtomTable& molecule, const TableAtom& m,
                                            TableDepth depth);

}  // namespace merge

#endif
