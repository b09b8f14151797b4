#include "merge/atom_match.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace merge {
namespace {

constexpr double kToleranceBohr = kPositionToleranceAngstrom * kBohrPerAngstrom;

constexpr std::string_view kElementSymbols[] = {
    "?",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

double squared_distance(const TableAtom& a, const TableAtom& b) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = a.position[k] - b.position[k];
    sum += d * d;
  }
  return sum;
}

bool within_tolerance(double squared_bohr) {
  return squared_bohr <= kToleranceBohr * kToleranceBohr;
}

double angstrom(double squared_bohr) { return std::sqrt(squared_bohr) / kBohrPerAngstrom; }

// The first difference between the shells of two atoms, in shell order.
std::optional<ShellMismatch> compare_shells(const AtomTable& fragment, const TableAtom& f,
                                            const AtomTable& molecule, const TableAtom& m) {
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
    if (fs[s].primitives != ms[s].primitives) {
      d.what = ShellDifference::primitives;
      d.fragment_count = fs[s].primitives;
      d.molecule_count = ms[s].primitives;
      return d;
    }
    for (std::int32_t p = 0; p < fs[s].primitives; ++p) {
      const double a = fragment.exponents[static_cast<std::size_t>(fs[s].first_exponent + p)];
      const double b = molecule.exponents[static_cast<std::size_t>(ms[s].first_exponent + p)];
      if (!same_exponent(a, b)) {
        d.what = ShellDifference::exponent;
        d.primitive = p;
        d.fragment_exponent = a;
        d.molecule_exponent = b;
        return d;
      }
    }
  }
  return std::nullopt;
}

AtomRefusal atom_refusal(AtomRefusalKind kind, const AtomTable& fragment,
                         std::int32_t fragment_atom, const AtomTable& molecule,
                         std::int32_t molecule_atom) {
  AtomRefusal r;
  r.kind = kind;
  r.fragment_atom = fragment_atom;
  r.fragment_atomic_number = fragment.atoms[static_cast<std::size_t>(fragment_atom)].atomic_number;
  r.molecule_atom = molecule_atom;
  if (molecule_atom >= 0)
    r.molecule_atomic_number =
        molecule.atoms[static_cast<std::size_t>(molecule_atom)].atomic_number;
  return r;
}

}  // namespace

std::int64_t shell_functions(std::int32_t type) {
  if (type == -1) return 4;
  const std::int64_t l = type < 0 ? -static_cast<std::int64_t>(type) : type;
  return type < 0 ? 2 * l + 1 : (l + 1) * (l + 2) / 2;
}

AtomTableState build_atom_table(const checkpoint::AtomRecords& records, std::int64_t num_basis,
                                AtomTable& table) {
  table.atoms.clear();
  table.shells.clear();
  table.exponents.clear();
  table.num_basis = 0;
  const std::size_t num_atoms = records.atomic_numbers.size();
  const std::size_t num_shells = records.shell_types.size();
  if (num_atoms == 0 || records.coordinates.empty() || num_shells == 0 ||
      records.primitives_per_shell.empty() || records.shell_to_atom.empty() ||
      records.primitive_exponents.empty())
    return AtomTableState::missing;
  constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (records.coordinates.size() != 3 * num_atoms || num_atoms > kMaxIndex ||
      num_shells > kMaxIndex || records.primitives_per_shell.size() != num_shells ||
      records.shell_to_atom.size() != num_shells)
    return AtomTableState::inconsistent;

  table.atoms.resize(num_atoms);
  for (std::size_t a = 0; a < num_atoms; ++a) {
    TableAtom& atom = table.atoms[a];
    atom.atomic_number = records.atomic_numbers[a];
    for (std::size_t k = 0; k < 3; ++k) atom.position[k] = records.coordinates[3 * a + k];
  }
  table.shells.resize(num_shells);
  std::int64_t exponents = 0, rows = 0;
  std::size_t atom = 0;  // the atom whose shells come now; atoms before it are finished
  const auto inconsistent = [&] {
    table.atoms.clear();
    table.shells.clear();
    return AtomTableState::inconsistent;
  };
  for (std::size_t s = 0; s < num_shells; ++s) {
    const std::int32_t on = records.shell_to_atom[s];  // 1-based
    const std::int32_t primitives = records.primitives_per_shell[s];
    if (on < 1 || static_cast<std::size_t>(on) > num_atoms ||
        static_cast<std::size_t>(on) < atom + 1 || primitives < 1)
      return inconsistent();
    // Atoms without shells between the previous shell's atom and this one start where it ended.
    while (atom + 1 < static_cast<std::size_t>(on)) {
      table.atoms[++atom].first_shell = static_cast<std::int32_t>(s);
      table.atoms[atom].first_row = rows;
    }
    TableAtom& a = table.atoms[atom];
    if (a.shell_count == 0) {
      a.first_shell = static_cast<std::int32_t>(s);
      a.first_row = rows;
    }
    const std::int64_t functions = shell_functions(records.shell_types[s]);
    ++a.shell_count;
    a.function_count += functions;
    rows += functions;
    table.shells[s] = {records.shell_types[s], primitives, exponents};
    exponents += primitives;
    // Stops before the sums could overflow: past either total, the records cannot be used.
    if (rows > num_basis ||
        exponents > static_cast<std::int64_t>(records.primitive_exponents.size()))
      return inconsistent();
  }
  while (++atom < num_atoms) {
    table.atoms[atom].first_shell = static_cast<std::int32_t>(num_shells);
    table.atoms[atom].first_row = rows;
  }
  if (rows != num_basis ||
      exponents != static_cast<std::int64_t>(records.primitive_exponents.size()))
    return inconsistent();
  table.exponents.assign(records.primitive_exponents.begin(), records.primitive_exponents.end());
  table.num_basis = num_basis;
  return AtomTableState::ready;
}

bool same_exponent(double a, double b) {
  if (a == b) return true;
  const double larger = std::max(std::abs(a), std::abs(b));
  if (!std::isfinite(larger)) return false;
  // The decade of the larger value, made exact where log10 rounds near a power of ten.
  int decade = static_cast<int>(std::floor(std::log10(larger)));
  if (std::pow(10.0, decade + 1) <= larger) ++decade;
  if (std::pow(10.0, decade) > larger) --decade;
  const double half_unit = 0.5 * std::pow(10.0, decade - (kExponentDigits - 1));
  // The slack absorbs the binary form of decimal values that differ by exactly half a unit, as
  // a value printed with seven digits and the same value printed with more do.
  return std::abs(a - b) <= half_unit * (1 + 1e-9);
}

std::string_view element_symbol(std::int32_t atomic_number) {
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kElementSymbols));
  return atomic_number > 0 && atomic_number < kCount
             ? kElementSymbols[static_cast<std::size_t>(atomic_number)]
             : kElementSymbols[0];
}

AtomMatcher::AtomMatcher(const AtomTable& molecule) : molecule_(molecule) { start_set(0); }

void AtomMatcher::start_set(std::int32_t fragment_count) {
  const std::size_t num_atoms = molecule_.atoms.size();
  const auto fragments = static_cast<std::size_t>(std::max(fragment_count, 0));
  claims_.assign(num_atoms, Claim{});
  // Every molecule atom is covered at most once, so a set never needs more than this.
  runs_.clear();
  runs_.reserve(num_atoms + fragments);
  atoms_.clear();
  atoms_.reserve(num_atoms);
  fragments_.clear();
  fragments_.reserve(fragments);
  any_by_position_ = false;
}

Placement AtomMatcher::placement(std::int32_t fragment) const {
  const PlacedFragment& f = fragments_[static_cast<std::size_t>(fragment)];
  return {f.kind,
          f.in_order_miss,
          {runs_.data() + f.first_run, f.run_count},
          {atoms_.data() + f.first_atom, f.atom_count}};
}

PlaceResult AtomMatcher::commit(PlacementKind kind, InOrderMiss miss, std::size_t first_run,
                                std::size_t first_atom) {
  fragments_.push_back(
      {kind, miss, first_run, runs_.size() - first_run, first_atom, atoms_.size() - first_atom});
  return {std::nullopt, placement(placed() - 1)};
}

InOrderMiss AtomMatcher::check_in_order(const AtomTable& fragment, std::int64_t first_row,
                                        std::int32_t& start,
                                        std::optional<AtomRefusal>& shells) const {
  const auto& atoms = molecule_.atoms;
  auto at = std::partition_point(atoms.begin(), atoms.end(),
                                 [&](const TableAtom& a) { return a.first_row < first_row; });
  // Atoms without basis functions share their row with the next atom; skip those covered already.
  while (at != atoms.end() && at->first_row == first_row && at->function_count == 0 &&
         claims_[static_cast<std::size_t>(at - atoms.begin())].fragment >= 0)
    ++at;
  if (at == atoms.end() || at->first_row != first_row) return InOrderMiss::off_atom_boundary;
  start = static_cast<std::int32_t>(at - atoms.begin());
  for (std::size_t i = 0; i < fragment.atoms.size(); ++i) {
    const std::size_t m = static_cast<std::size_t>(start) + i;
    if (m >= atoms.size()) return InOrderMiss::past_last_atom;
    if (claims_[m].fragment >= 0) return InOrderMiss::atom_taken;
    const TableAtom& f = fragment.atoms[i];
    if (f.atomic_number != atoms[m].atomic_number) return InOrderMiss::element;
    if (!within_tolerance(squared_distance(f, atoms[m]))) return InOrderMiss::position;
    if (shells) continue;  // the first difference is the one reported
    if (auto d = compare_shells(fragment, f, molecule_, atoms[m])) {
      shells = atom_refusal(AtomRefusalKind::shells_differ, fragment, static_cast<std::int32_t>(i),
                            molecule_, static_cast<std::int32_t>(m));
      shells->shells = *d;
    }
  }
  return shells ? InOrderMiss::shells : InOrderMiss::none;
}

void AtomMatcher::release_claims(std::size_t from) {
  for (std::size_t k = from; k < atoms_.size(); ++k)
    claims_[static_cast<std::size_t>(atoms_[k])] = Claim{};
  atoms_.resize(from);
}

std::optional<AtomRefusal> AtomMatcher::match_by_position(const AtomTable& fragment) {
  const std::int32_t index = placed();
  const std::size_t first_atom = atoms_.size();
  const auto& atoms = molecule_.atoms;
  const auto refuse = [&](AtomRefusal r) {
    release_claims(first_atom);
    return std::optional<AtomRefusal>(r);
  };
  for (std::size_t i = 0; i < fragment.atoms.size(); ++i) {
    const TableAtom& f = fragment.atoms[i];
    const auto fi = static_cast<std::int32_t>(i);
    std::int32_t partner = -1, second = -1, nearest_like = -1, nearest_other = -1;
    double like_d2 = 0, other_d2 = 0;
    for (std::size_t m = 0; m < atoms.size(); ++m) {
      const double d2 = squared_distance(f, atoms[m]);
      const auto mi = static_cast<std::int32_t>(m);
      if (atoms[m].atomic_number != f.atomic_number) {
        if (nearest_other < 0 || d2 < other_d2) nearest_other = mi, other_d2 = d2;
        continue;
      }
      if (nearest_like < 0 || d2 < like_d2) nearest_like = mi, like_d2 = d2;
      if (!within_tolerance(d2)) continue;
      if (partner < 0)
        partner = mi;
      else if (second < 0)
        second = mi;
    }
    if (partner < 0) {
      if (nearest_other >= 0 && within_tolerance(other_d2)) {
        AtomRefusal r =
            atom_refusal(AtomRefusalKind::element_differs, fragment, fi, molecule_, nearest_other);
        r.distance_angstrom = angstrom(other_d2);
        return refuse(r);
      }
      AtomRefusal r =
          atom_refusal(AtomRefusalKind::no_partner, fragment, fi, molecule_, nearest_like);
      if (nearest_like >= 0) r.distance_angstrom = angstrom(like_d2);
      return refuse(r);
    }
    if (second >= 0) {
      AtomRefusal r =
          atom_refusal(AtomRefusalKind::ambiguous_partner, fragment, fi, molecule_, partner);
      r.other_molecule_atom = second;
      return refuse(r);
    }
    const Claim claim = claims_[static_cast<std::size_t>(partner)];
    if (claim.fragment >= 0) {
      AtomRefusal r =
          atom_refusal(AtomRefusalKind::claimed_twice, fragment, fi, molecule_, partner);
      r.earlier_fragment = claim.fragment;
      r.earlier_fragment_atom = claim.fragment_atom;
      return refuse(r);
    }
    if (auto d = compare_shells(fragment, f, molecule_, atoms[static_cast<std::size_t>(partner)])) {
      AtomRefusal r =
          atom_refusal(AtomRefusalKind::shells_differ, fragment, fi, molecule_, partner);
      r.shells = *d;
      return refuse(r);
    }
    claims_[static_cast<std::size_t>(partner)] = {index, fi};
    atoms_.push_back(partner);
  }
  return std::nullopt;
}

PlaceResult AtomMatcher::place(const AtomTable& fragment, std::int64_t first_row) {
  const std::int32_t index = placed();
  const std::size_t first_run = runs_.size(), first_atom = atoms_.size();
  std::int32_t start = 0;
  std::optional<AtomRefusal> shells;
  const InOrderMiss miss = check_in_order(fragment, first_row, start, shells);
  if (miss == InOrderMiss::none) {
    for (std::size_t i = 0; i < fragment.atoms.size(); ++i) {
      const auto m = static_cast<std::int32_t>(static_cast<std::size_t>(start) + i);
      claims_[static_cast<std::size_t>(m)] = {index, static_cast<std::int32_t>(i)};
      atoms_.push_back(m);
    }
    if (fragment.num_basis > 0) runs_.push_back({first_row, 0, fragment.num_basis});
    return commit(PlacementKind::in_order, miss, first_run, first_atom);
  }
  // In order with other shells: the pairing by position would be the same atoms.
  if (miss == InOrderMiss::shells) {
    shells->fragment = index;
    shells->in_order_miss = miss;
    return {shells, {}};
  }
  if (auto r = match_by_position(fragment)) {
    r->fragment = index;
    r->in_order_miss = miss;
    return {r, {}};
  }

  // The fragment's atoms in the order of their molecule rows, each atom's rows one run.
  const std::size_t count = atoms_.size() - first_atom;
  by_row_.resize(count);
  for (std::size_t i = 0; i < count; ++i) by_row_[i] = static_cast<std::int32_t>(i);
  std::sort(by_row_.begin(), by_row_.end(), [&](std::int32_t a, std::int32_t b) {
    return atoms_[first_atom + static_cast<std::size_t>(a)] <
           atoms_[first_atom + static_cast<std::size_t>(b)];
  });
  for (const std::int32_t i : by_row_) {
    const TableAtom& f = fragment.atoms[static_cast<std::size_t>(i)];
    const TableAtom& m =
        molecule_.atoms[static_cast<std::size_t>(atoms_[first_atom + static_cast<std::size_t>(i)])];
    if (f.function_count == 0) continue;
    if (runs_.size() > first_run) {
      RowRun& last = runs_.back();
      if (last.molecule_first_row + last.count == m.first_row &&
          last.fragment_first_row + last.count == f.first_row) {
        last.count += f.function_count;
        continue;
      }
    }
    runs_.push_back({m.first_row, f.first_row, f.function_count});
  }
  any_by_position_ = true;
  return commit(PlacementKind::by_position, miss, first_run, first_atom);
}

PlaceResult AtomMatcher::place_without_records(std::int64_t first_row, std::int64_t num_rows) {
  const std::int32_t index = placed();
  const std::size_t first_run = runs_.size(), first_atom = atoms_.size();
  const auto& atoms = molecule_.atoms;
  const std::int64_t end_row = first_row + num_rows;
  const auto touched = std::partition_point(atoms.begin(), atoms.end(), [&](const TableAtom& a) {
    return a.first_row + a.function_count <= first_row;
  });
  for (auto at = touched; at != atoms.end() && at->first_row < end_row; ++at) {
    const auto m = static_cast<std::size_t>(at - atoms.begin());
    if (at->function_count == 0) continue;
    if (const Claim claim = claims_[m]; claim.fragment >= 0) {
      release_claims(first_atom);
      AtomRefusal r;
      r.kind = AtomRefusalKind::rows_overlap;
      r.fragment = index;
      r.molecule_atom = static_cast<std::int32_t>(m);
      r.molecule_atomic_number = at->atomic_number;
      r.earlier_fragment = claim.fragment;
      r.earlier_fragment_atom = claim.fragment_atom;
      return {r, {}};
    }
    claims_[m] = {index, -1};
    atoms_.push_back(static_cast<std::int32_t>(m));
  }
  if (num_rows > 0) runs_.push_back({first_row, 0, num_rows});
  return commit(PlacementKind::without_records, InOrderMiss::none, first_run, first_atom);
}

std::optional<AtomRefusal> AtomMatcher::finish_set() const {
  if (!any_by_position_) return std::nullopt;
  AtomRefusal r;
  r.kind = AtomRefusalKind::atoms_uncovered;
  r.fragment = -1;
  for (std::size_t m = 0; m < claims_.size(); ++m) {
    // An atom without basis functions has no rows to leave empty.
    if (claims_[m].fragment >= 0 || molecule_.atoms[m].function_count == 0) continue;
    if (r.uncovered_count < kMaxListedAtoms)
      r.uncovered[static_cast<std::size_t>(r.uncovered_count)] = static_cast<std::int32_t>(m);
    ++r.uncovered_count;
  }
  if (r.uncovered_count == 0) return std::nullopt;
  return r;
}

}  // namespace merge
