#include "merge/shell_compare.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace merge {
namespace {

// The largest magnitude among a shell's scaled coefficients: the size that their differences
// are measured against, as a contracted function's small coefficients matter little.
double largest(std::span<const double> values) {
  double m = 0;
  for (const double v : values) m = std::max(m, std::abs(v));
  return m;
}

// One shell of a table, with the table that holds its exponents and coefficients.
struct TableShell {
  const AtomTable& table;
  const AtomShell& shell;

  double exponent(std::size_t primitive) const {
    return table.exponents[static_cast<std::size_t>(shell.first_exponent) + primitive];
  }
  std::span<const double> scaled_coefficients() const {
    return {table.coefficients.data() + shell.first_coefficient,
            static_cast<std::size_t>(shell.primitives)};
  }
  double file_coefficient(std::size_t primitive) const {
    return table.file_coefficients[static_cast<std::size_t>(shell.first_coefficient) + primitive];
  }
};

ShellMismatch counts_differ(ShellDifference what, std::int64_t fragment, std::int64_t molecule) {
  ShellMismatch d;
  d.what = what;
  d.fragment_count = fragment;
  d.molecule_count = molecule;
  return d;
}

ShellMismatch values_differ(ShellDifference what, std::size_t primitive, double fragment,
                            double molecule) {
  ShellMismatch d;
  d.what = what;
  d.primitive = static_cast<std::int32_t>(primitive);
  d.fragment_value = fragment;
  d.molecule_value = molecule;
  return d;
}

// The first exponent of two shells of one primitive count that differs.
std::optional<ShellMismatch> compare_exponents(const TableShell& f, const TableShell& m) {
  const auto n = static_cast<std::size_t>(f.shell.primitives);
  for (std::size_t p = 0; p < n; ++p) {
    const double a = f.exponent(p), b = m.exponent(p);
    if (!same_exponent(a, b)) return values_differ(ShellDifference::exponent, p, a, b);
  }
  return std::nullopt;
}

// The coefficient that differs most, when it differs beyond the tolerance of the shells' largest:
// one changed coefficient moves every scaled one.
std::optional<ShellMismatch> compare_contractions(const TableShell& f, const TableShell& m) {
  const std::span<const double> fc = f.scaled_coefficients(), mc = m.scaled_coefficients();
  std::size_t worst = 0;
  double worst_difference = -1;
  for (std::size_t p = 0; p < fc.size(); ++p) {
    const double difference = fc[p] == mc[p] ? 0 : std::abs(fc[p] - mc[p]);
    if (!(difference <= worst_difference)) worst = p, worst_difference = difference;
  }
  const double scale = kBasisTolerance * std::max(largest(fc), largest(mc));
  if (worst_difference <= scale) return std::nullopt;
  return values_differ(ShellDifference::coefficient, worst, f.file_coefficient(worst),
                       m.file_coefficient(worst));
}

// The first difference between two shells in the same place, as far as `depth` goes.
std::optional<ShellMismatch> compare_shell(const TableShell& f, const TableShell& m,
                                           TableDepth depth) {
  if (f.shell.type != m.shell.type)
    return counts_differ(ShellDifference::type, f.shell.type, m.shell.type);
  if (depth < TableDepth::exponents) return std::nullopt;
  if (f.shell.primitives != m.shell.primitives)
    return counts_differ(ShellDifference::primitives, f.shell.primitives, m.shell.primitives);
  if (auto d = compare_exponents(f, m)) return d;
  if (depth < TableDepth::contractions) return std::nullopt;
  return compare_contractions(f, m);
}

}  // namespace

bool same_exponent(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kBasisTolerance * std::max(std::abs(a), std::abs(b));
}

std::optional<ShellMismatch> compare_shells(const AtomTable& fragment, const TableAtom& f,
                                            const AtomTable& molecule, const TableAtom& m,
                                            TableDepth depth) {
  if (f.shell_count != m.shell_count)
    return counts_differ(ShellDifference::shell_count, f.shell_count, m.shell_count);
  const auto fs = fragment.shells_of(f);
  const auto ms = molecule.shells_of(m);
  for (std::size_t s = 0; s < fs.size(); ++s) {
    if (auto d = compare_shell({fragment, fs[s]}, {molecule, ms[s]}, depth)) {
      d->shell = static_cast<std::int32_t>(s);
      return d;
    }
  }
  return std::nullopt;
}

}  // namespace merge
