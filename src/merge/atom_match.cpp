#include "merge/atom_match.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace merge {
namespace {

using checkpoint::ArrayProblem;
using checkpoint::AtomArray;

constexpr double kToleranceBohr = kPositionToleranceAngstrom * kBohrPerAngstrom;
// Above this many primitives in one shell (no basis set has them) the norm, which costs the
// square of the count, is not taken: such a shell's coefficients are compared as they stand.
constexpr std::int32_t kMaxNormalisedPrimitives = 100;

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
// Angular momentum letters: j is left out.
constexpr std::string_view kShellLetters[] = {"s", "p", "d", "f", "g", "h", "i", "k", "l", "m", "n",
                                              "o", "q", "r", "t", "u", "v", "w", "x", "y", "z"};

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

std::int32_t angular_momentum(std::int32_t type) { return type < 0 ? -type : type; }

// The largest magnitude among a shell's scaled coefficients: the size that their differences
// are measured against, as a contracted function's small coefficients matter little.
double largest(std::span<const double> values) {
  double m = 0;
  for (const double v : values) m = std::max(m, std::abs(v));
  return m;
}

// The first difference between the shells of two atoms, in shell order, as far as `depth` goes.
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

AtomRefusal atom_refusal(AtomRefusalKind kind, const AtomTable& fragment,
                         std::int32_t fragment_atom, const AtomTable& molecule,
                         std::int32_t molecule_atom) {
  AtomRefusal r;
  r.kind = kind;
  r.fragment_atom = fragment_atom;
  const TableAtom& f = fragment.atoms[static_cast<std::size_t>(fragment_atom)];
  r.fragment_atomic_number = f.atomic_number;
  r.fragment_ghost = f.ghost;
  r.molecule_atom = molecule_atom;
  if (molecule_atom >= 0) {
    const TableAtom& m = molecule.atoms[static_cast<std::size_t>(molecule_atom)];
    r.molecule_atomic_number = m.atomic_number;
    r.molecule_ghost = m.ghost;
  }
  return r;
}

// Scales a shell's coefficients (of normalised primitives) so that the contracted function has
// norm 1: the overlap of two normalised primitives of angular momentum l with exponents a and b
// is (2 sqrt(ab) / (a + b))^(l + 3/2). A shell whose norm cannot be taken keeps them as they are.
void normalise(std::int32_t l, std::span<const double> exponents, std::span<double> coefficients) {
  if (coefficients.size() > static_cast<std::size_t>(kMaxNormalisedPrimitives)) return;
  const double power = l + 1.5;
  double norm = 0;
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    for (std::size_t j = 0; j < coefficients.size(); ++j) {
      const double a = exponents[i], b = exponents[j];
      norm += coefficients[i] * coefficients[j] * std::pow(2 * std::sqrt(a * b) / (a + b), power);
    }
  if (!(norm > 0) || !std::isfinite(norm)) return;
  const double scale = 1 / std::sqrt(norm);
  for (double& c : coefficients) c *= scale;
}

}  // namespace

std::int64_t shell_functions(std::int32_t type) {
  if (type == -1) return 4;
  const std::int64_t l = type < 0 ? -static_cast<std::int64_t>(type) : type;
  return type < 0 ? 2 * l + 1 : (l + 1) * (l + 2) / 2;
}

TableDepth build_atom_table(const checkpoint::AtomRecords& records, std::int64_t num_basis,
                            AtomTable& table) {
  table.atoms.clear();
  table.shells.clear();
  table.exponents.clear();
  table.coefficients.clear();
  table.file_coefficients.clear();
  table.num_basis = 0;
  table.depth = TableDepth::none;
  table.gap = TableGap{};
  table.has_records = records.any();
  if (!table.has_records) return table.depth;

  const auto stop = [&](TableGap gap) {
    table.gap = gap;
    return table.depth;
  };
  const auto gap_of = [](GapCause cause, AtomArray array, std::int64_t found,
                         std::int64_t expected) {
    TableGap g;
    g.cause = cause;
    g.array = array;
    g.found = found;
    g.expected = expected;
    return g;
  };
  const auto unread = [&](AtomArray array) -> std::optional<TableGap> {
    const checkpoint::ArrayStatus& status = records.status_of(array);
    if (status.problem == ArrayProblem::read) return std::nullopt;
    TableGap g;
    g.cause = GapCause::array;
    g.array = array;
    g.status = status;
    return g;
  };
  constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

  // Atoms: elements and positions.
  if (auto g = unread(AtomArray::atomic_numbers)) return stop(*g);
  const std::size_t num_atoms = records.atomic_numbers.size();
  if (num_atoms == 0 || num_atoms > kMaxIndex)
    return stop(gap_of(GapCause::empty, AtomArray::atomic_numbers, 0, 0));
  if (auto g = unread(AtomArray::coordinates)) return stop(*g);
  if (records.coordinates.size() != 3 * num_atoms)
    return stop(gap_of(GapCause::wrong_length, AtomArray::coordinates,
                       static_cast<std::int64_t>(records.coordinates.size()),
                       static_cast<std::int64_t>(3 * num_atoms)));
  // Nuclear charges only name ghosts; without them an atomic number 0 still marks one.
  const bool charges =
      records.status_of(AtomArray::nuclear_charges).problem == ArrayProblem::read &&
      records.nuclear_charges.size() == num_atoms;
  table.atoms.resize(num_atoms);
  for (std::size_t a = 0; a < num_atoms; ++a) {
    TableAtom& atom = table.atoms[a];
    atom.atomic_number = records.atomic_numbers[a];
    atom.ghost = atom.atomic_number == 0 || (charges && records.nuclear_charges[a] == 0);
    for (std::size_t k = 0; k < 3; ++k) atom.position[k] = records.coordinates[3 * a + k];
  }
  table.depth = TableDepth::atoms;

  // Shells: their types and the atoms' rows.
  const auto no_shells = [&](TableGap gap) {
    table.shells.clear();
    for (TableAtom& atom : table.atoms)
      atom.first_shell = atom.shell_count = 0, atom.first_row = atom.function_count = 0;
    return stop(gap);
  };
  if (auto g = unread(AtomArray::shell_types)) return stop(*g);
  if (auto g = unread(AtomArray::shell_to_atom)) return stop(*g);
  const std::size_t num_shells = records.shell_types.size();
  if (num_shells == 0 || num_shells > kMaxIndex / 2)
    return stop(gap_of(GapCause::empty, AtomArray::shell_types, 0, 0));
  if (records.shell_to_atom.size() != num_shells)
    return stop(gap_of(GapCause::wrong_length, AtomArray::shell_to_atom,
                       static_cast<std::int64_t>(records.shell_to_atom.size()),
                       static_cast<std::int64_t>(num_shells)));
  std::int64_t rows = 0;
  std::size_t atom = 0;  // the atom whose shells come now; atoms before it are finished
  bool any_sp = false;
  for (std::size_t s = 0; s < num_shells; ++s) {
    const std::int32_t on = records.shell_to_atom[s];  // 1-based
    const std::int32_t type = records.shell_types[s];
    TableGap g = gap_of(GapCause::atom_out_of_range, AtomArray::shell_to_atom, on,
                        static_cast<std::int64_t>(num_atoms));
    g.shell = static_cast<std::int32_t>(s);
    if (on < 1 || static_cast<std::size_t>(on) > num_atoms) return no_shells(g);
    if (static_cast<std::size_t>(on) < atom + 1) {
      g.cause = GapCause::map_goes_back;
      return no_shells(g);
    }
    // Atoms without shells between the previous shell's atom and this one start where it ended.
    while (atom + 1 < static_cast<std::size_t>(on)) {
      table.atoms[++atom].first_shell = static_cast<std::int32_t>(table.shells.size());
      table.atoms[atom].first_row = rows;
    }
    TableAtom& a = table.atoms[atom];
    if (a.shell_count == 0) {
      a.first_shell = static_cast<std::int32_t>(table.shells.size());
      a.first_row = rows;
    }
    const std::int64_t functions = shell_functions(type);
    if (type == -1) {
      any_sp = true;
      table.shells.push_back({0, 0, 0, 0});
      table.shells.push_back({1, 0, 0, 0});
      a.shell_count += 2;
    } else {
      table.shells.push_back({type, 0, 0, 0});
      ++a.shell_count;
    }
    a.function_count += functions;
    rows += functions;
    // Stops before the sum could overflow: past the file's total, the records cannot be used.
    if (rows > num_basis)
      return no_shells(gap_of(GapCause::basis_total, AtomArray::shell_types, -1, num_basis));
  }
  while (++atom < num_atoms) {
    table.atoms[atom].first_shell = static_cast<std::int32_t>(table.shells.size());
    table.atoms[atom].first_row = rows;
  }
  if (rows != num_basis)
    return no_shells(gap_of(GapCause::basis_total, AtomArray::shell_types, rows, num_basis));
  table.num_basis = num_basis;
  table.depth = TableDepth::shells;

  // Exponents: each shell's primitives.
  if (auto g = unread(AtomArray::primitives_per_shell)) return stop(*g);
  if (records.primitives_per_shell.size() != num_shells)
    return stop(gap_of(GapCause::wrong_length, AtomArray::primitives_per_shell,
                       static_cast<std::int64_t>(records.primitives_per_shell.size()),
                       static_cast<std::int64_t>(num_shells)));
  std::int64_t primitives = 0;
  for (std::size_t s = 0; s < num_shells; ++s) {
    if (records.primitives_per_shell[s] < 1) {
      TableGap g = gap_of(GapCause::no_primitives, AtomArray::primitives_per_shell,
                          records.primitives_per_shell[s], 0);
      g.shell = static_cast<std::int32_t>(s);
      return stop(g);
    }
    primitives += records.primitives_per_shell[s];
  }
  if (auto g = unread(AtomArray::primitive_exponents)) return stop(*g);
  if (static_cast<std::int64_t>(records.primitive_exponents.size()) != primitives)
    return stop(gap_of(GapCause::wrong_length, AtomArray::primitive_exponents,
                       static_cast<std::int64_t>(records.primitive_exponents.size()), primitives));
  // Each compared shell's primitives; the two parts of an sp shell share the file shell's.
  std::int64_t first = 0;
  for (std::size_t s = 0, k = 0; s < num_shells; ++s) {
    const std::int32_t n = records.primitives_per_shell[s];
    for (int part = records.shell_types[s] == -1 ? 2 : 1; part > 0; --part, ++k) {
      table.shells[k].primitives = n;
      table.shells[k].first_exponent = first;
    }
    first += n;
  }
  table.exponents.assign(records.primitive_exponents.begin(), records.primitive_exponents.end());
  table.depth = TableDepth::exponents;

  // Contractions: the coefficients, of the s part and of the p part of an sp shell.
  if (auto g = unread(AtomArray::contraction_coefficients)) return stop(*g);
  if (static_cast<std::int64_t>(records.contraction_coefficients.size()) != primitives)
    return stop(gap_of(GapCause::wrong_length, AtomArray::contraction_coefficients,
                       static_cast<std::int64_t>(records.contraction_coefficients.size()),
                       primitives));
  if (any_sp) {
    if (auto g = unread(AtomArray::sp_contraction_coefficients)) return stop(*g);
    if (static_cast<std::int64_t>(records.sp_contraction_coefficients.size()) != primitives)
      return stop(gap_of(GapCause::wrong_length, AtomArray::sp_contraction_coefficients,
                         static_cast<std::int64_t>(records.sp_contraction_coefficients.size()),
                         primitives));
  }
  for (std::size_t s = 0, k = 0; s < num_shells; ++s) {
    const bool sp = records.shell_types[s] == -1;
    for (int part = 0; part < (sp ? 2 : 1); ++part, ++k) {
      AtomShell& shell = table.shells[k];
      const std::vector<double>& from =
          part == 1 ? records.sp_contraction_coefficients : records.contraction_coefficients;
      shell.first_coefficient = static_cast<std::int64_t>(table.coefficients.size());
      const auto begin = from.begin() + shell.first_exponent;
      table.file_coefficients.insert(table.file_coefficients.end(), begin,
                                     begin + shell.primitives);
      table.coefficients.insert(table.coefficients.end(), begin, begin + shell.primitives);
      const auto n = static_cast<std::size_t>(shell.primitives);
      normalise(angular_momentum(shell.type), {table.exponents.data() + shell.first_exponent, n},
                {table.coefficients.data() + shell.first_coefficient, n});
    }
  }
  table.depth = TableDepth::contractions;
  return table.depth;
}

bool same_exponent(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kBasisTolerance * std::max(std::abs(a), std::abs(b));
}

std::string_view element_symbol(std::int32_t atomic_number) {
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kElementSymbols));
  return atomic_number > 0 && atomic_number < kCount
             ? kElementSymbols[static_cast<std::size_t>(atomic_number)]
             : kElementSymbols[0];
}

std::string_view shell_letter(std::int32_t l) {
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kShellLetters));
  return l >= 0 && l < kCount ? kShellLetters[static_cast<std::size_t>(l)] : "?";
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
  next_atom_ = 0;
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
  const TableDepth depth = std::min(fragment.depth, molecule_.depth);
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
    if (auto d = compare_shells(fragment, f, molecule_, atoms[m], depth)) {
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

std::optional<AtomRefusal> AtomMatcher::match_by_position(const AtomTable& fragment,
                                                          bool with_shells) {
  const TableDepth depth = std::min(fragment.depth, molecule_.depth);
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
    if (with_shells) {
      if (auto d = compare_shells(fragment, f, molecule_, atoms[static_cast<std::size_t>(partner)],
                                  depth)) {
        AtomRefusal r =
            atom_refusal(AtomRefusalKind::shells_differ, fragment, fi, molecule_, partner);
        r.shells = *d;
        return refuse(r);
      }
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
    next_atom_ = start + static_cast<std::int32_t>(fragment.atoms.size());
    return commit(PlacementKind::in_order, miss, first_run, first_atom);
  }
  // In order with other shells: the pairing by position would be the same atoms.
  if (miss == InOrderMiss::shells) {
    shells->fragment = index;
    shells->in_order_miss = miss;
    return {shells, {}};
  }
  if (auto r = match_by_position(fragment, true)) {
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
  next_atom_ = -1;
  return commit(PlacementKind::by_position, miss, first_run, first_atom);
}

std::int32_t AtomMatcher::atom_at_row(std::int64_t row) const {
  const auto& atoms = molecule_.atoms;
  auto at = std::partition_point(atoms.begin(), atoms.end(),
                                 [&](const TableAtom& a) { return a.first_row < row; });
  while (at != atoms.end() && at->first_row == row && at->function_count == 0) ++at;
  if (at == atoms.end() || at->first_row != row) return -1;
  return static_cast<std::int32_t>(at - atoms.begin());
}

PlaceResult AtomMatcher::place_by_atoms(const AtomTable& fragment, std::int64_t first_row,
                                        std::int64_t num_rows) {
  const std::int32_t index = placed();
  const std::size_t first_run = runs_.size(), first_atom = atoms_.size();
  if (auto r = match_by_position(fragment, false)) {
    r->fragment = index;
    return {r, {}};
  }
  // The rows stay in list order, so the pairs must be the atoms those rows stand on, in order.
  const std::span<const std::int32_t> pairs(atoms_.data() + first_atom, atoms_.size() - first_atom);
  // With the molecule's rows known, the first pair must begin at the fragment's first row and
  // the last end at its last; without them, the first must follow the previous fragment's atoms.
  const bool rows_known = molecule_.depth >= TableDepth::shells && num_rows > 0;
  std::int32_t expected = rows_known ? atom_at_row(first_row) : next_atom_;
  std::int32_t miss = -1;
  if ((rows_known || expected >= 0) && pairs.front() != expected) miss = 0;
  for (std::size_t i = 1; miss < 0 && i < pairs.size(); ++i)
    if (pairs[i] != pairs[i - 1] + 1) {
      miss = static_cast<std::int32_t>(i);
      expected = pairs[i - 1] + 1;
    }
  if (miss < 0 && rows_known) {
    const TableAtom& last = molecule_.atoms[static_cast<std::size_t>(pairs.back())];
    if (last.first_row + last.function_count != first_row + num_rows) {
      miss = static_cast<std::int32_t>(pairs.size() - 1);
      expected = -1;
    }
  }
  if (miss >= 0) {
    AtomRefusal r = atom_refusal(AtomRefusalKind::rows_elsewhere, fragment, miss, molecule_,
                                 pairs[static_cast<std::size_t>(miss)]);
    r.fragment = index;
    r.other_molecule_atom = expected;
    release_claims(first_atom);
    return {r, {}};
  }
  next_atom_ = pairs.back() + 1;
  if (num_rows > 0) runs_.push_back({first_row, 0, num_rows});
  return commit(PlacementKind::by_atoms, InOrderMiss::none, first_run, first_atom);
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
  // Without rows in the molecule's table, which atoms the rows stand on is not known.
  if (molecule_.depth < TableDepth::shells)
    next_atom_ = -1;
  else if (atoms_.size() > first_atom)
    next_atom_ = atoms_.back() + 1;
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
