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

}  // namespace

bool same_exponent(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kBasisTolerance * std::max(std::abs(a), std::abs(b));
}

std::optional<ShellMismatch> compare_shells(const AtomTable& fragment, const TableAtom& f,
                                            const AtomTable& molecule, const TableAtom& m,
                                            TableDepth depth) {
  ShellMismatch d;
  if (f.shell_count != m.shell_count) {
    d.what = ShellDifference::shell_count;
    d.fragment_count = f.shell_count;
    d.molecule_count = m.shell_count;
    return d;
  }
  const auto fs = fragment.shells_of(f);
  const auto ms = molecule.shells_of(m);
  for (std::size_t s = 0; s < fs.size(); ++s) {
    d.shell = static_cast<std::int32_t>(s);
    if (fs[s].type != ms[s].type) {
      d.what = ShellDifference::type;
      d.fragment_count = fs[s].type;
      d.molecule_count = ms[s].type;
      return d;
    }
    if (depth < TableDepth::exponents) continue;
    if (fs[s].primitives != ms[s].primitives) {
      d.what = ShellDifference::primitives;
      d.fragment_count = fs[s].primitives;
      d.molecule_count = ms[s].primitives;
      return d;
    }
    const auto n = static_cast<std::size_t>(fs[s].primitives);
    for (std::size_t p = 0; p < n; ++p) {
      const double a = fragment.exponents[static_cast<std::size_t>(fs[s].first_exponent) + p];
      const double b = molecule.exponents[static_cast<std::size_t>(ms[s].first_exponent) + p];
      if (!same_exponent(a, b)) {
        d.what = ShellDifference::exponent;
        d.primitive = static_cast<std::int32_t>(p);
        d.fragment_value = a;
        d.molecule_value = b;
        return d;
      }
    }
    if (depth < TableDepth::contractions) continue;
    const std::span<const double> fc(fragment.coefficients.data() + fs[s].first_coefficient, n);
    const std::span<const double> mc(molecule.coefficients.data() + ms[s].first_coefficient, n);
    // One changed coefficient moves every scaled one: the largest difference names it.
    std::size_t worst = 0;
    double worst_difference = -1;
    for (std::size_t p = 0; p < n; ++p) {
      const double difference = fc[p] == mc[p] ? 0 : std::abs(fc[p] - mc[p]);
      if (!(difference <= worst_difference)) worst = p, worst_difference = difference;
    }
    const double scale = kBasisTolerance * std::max(largest(fc), largest(mc));
    if (worst_difference <= scale) continue;
    d.what = ShellDifference::coefficient;
    d.primitive = static_cast<std::int32_t>(worst);
    d.fragment_value =
        fragment.file_coefficients[static_cast<std::size_t>(fs[s].first_coefficient) + worst];
    d.molecule_value =
        molecule.file_coefficients[static_cast<std::size_t>(ms[s].first_coefficient) + worst];
    return d;
  }
  return std::nullopt;
}

}  // namespace merge
