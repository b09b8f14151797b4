#include "merge/atom_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace merge {
namespace {

using checkpoint::ArrayProblem;
using checkpoint::AtomArray;

// Above this many primitives in one shell (no basis set has them) the norm, which costs the
// square of the count, is not taken: such a shell's coefficients are compared as they stand.
constexpr std::int32_t kMaxNormalisedPrimitives = 100;

std::int32_t angular_momentum(std::int32_t type) { return type < 0 ? -type : type; }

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

using Gap = std::optional<TableGap>;
constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

TableGap gap_of(GapCause cause, AtomArray array, std::int64_t found, std::int64_t expected) {
  TableGap g;
  g.cause = cause;
  g.array = array;
  g.found = found;
  g.expected = expected;
  return g;
}

Gap unread(const checkpoint::AtomRecords& records, AtomArray array) {
  const checkpoint::ArrayStatus& status = records.status_of(array);
  if (status.problem == ArrayProblem::read) return std::nullopt;
  TableGap g;
  g.cause = GapCause::array;
  g.array = array;
  g.status = status;
  return g;
}

// Atoms: elements and positions.
Gap read_atoms(const checkpoint::AtomRecords& records, AtomTable& table) {
  if (auto g = unread(records, AtomArray::atomic_numbers)) return g;
  const std::size_t num_atoms = records.atomic_numbers.size();
  if (num_atoms == 0 || num_atoms > kMaxIndex)
    return gap_of(GapCause::empty, AtomArray::atomic_numbers, 0, 0);
  if (auto g = unread(records, AtomArray::coordinates)) return g;
  if (records.coordinates.size() != 3 * num_atoms)
    return gap_of(GapCause::wrong_length, AtomArray::coordinates,
                  static_cast<std::int64_t>(records.coordinates.size()),
                  static_cast<std::int64_t>(3 * num_atoms));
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
  return std::nullopt;
}

// Whether the shell arrays can be laid out at all: both read, some shells, an atom for each.
Gap shell_arrays_gap(const checkpoint::AtomRecords& records) {
  if (auto g = unread(records, AtomArray::shell_types)) return g;
  if (auto g = unread(records, AtomArray::shell_to_atom)) return g;
  const std::size_t num_shells = records.shell_types.size();
  if (num_shells == 0 || num_shells > kMaxIndex / 2)
    return gap_of(GapCause::empty, AtomArray::shell_types, 0, 0);
  if (records.shell_to_atom.size() != num_shells)
    return gap_of(GapCause::wrong_length, AtomArray::shell_to_atom,
                  static_cast<std::int64_t>(records.shell_to_atom.size()),
                  static_cast<std::int64_t>(num_shells));
  return std::nullopt;
}

// Why shell `s` cannot go on the 1-based atom `on` once the shells before it reached the 0-based
// `atom`: an atom that does not exist, or one before (an atom's shells must be together).
Gap misplaced_shell(std::int32_t on, std::size_t atom, std::size_t num_atoms, std::size_t s) {
  TableGap g = gap_of(GapCause::atom_out_of_range, AtomArray::shell_to_atom, on,
                      static_cast<std::int64_t>(num_atoms));
  g.shell = static_cast<std::int32_t>(s);
  if (on < 1 || static_cast<std::size_t>(on) > num_atoms) return g;
  if (static_cast<std::size_t>(on) < atom + 1) {
    g.cause = GapCause::map_goes_back;
    return g;
  }
  return std::nullopt;
}

// The atoms after `atom` through `last`, which have no shells: they start where `rows` ended.
void start_empty_atoms(AtomTable& table, std::size_t& atom, std::size_t last, std::int64_t rows) {
  while (atom < last) {
    table.atoms[++atom].first_shell = static_cast<std::int32_t>(table.shells.size());
    table.atoms[atom].first_row = rows;
  }
}

// Adds a shell of `type` to atom `a`, whose rows start at `rows` if it is its first: an sp shell
// as an s and a p shell. Returns its basis functions.
std::int64_t add_shell(AtomTable& table, TableAtom& a, std::int32_t type, std::int64_t rows) {
  if (a.shell_count == 0) {
    a.first_shell = static_cast<std::int32_t>(table.shells.size());
    a.first_row = rows;
  }
  if (type == -1) {
    table.shells.push_back({0, 0, 0, 0});
    table.shells.push_back({1, 0, 0, 0});
    a.shell_count += 2;
  } else {
    table.shells.push_back({type, 0, 0, 0});
    ++a.shell_count;
  }
  const std::int64_t functions = shell_functions(type);
  a.function_count += functions;
  return functions;
}

// Puts every shell on its atom, and gives each atom its rows; they must add up to `num_basis`.
Gap lay_out_shells(const checkpoint::AtomRecords& records, std::int64_t num_basis,
                   AtomTable& table) {
  const std::size_t num_atoms = table.atoms.size();
  std::int64_t rows = 0;
  std::size_t atom = 0;  // the atom whose shells come now; atoms before it are finished
  for (std::size_t s = 0; s < records.shell_types.size(); ++s) {
    const std::int32_t on = records.shell_to_atom[s];  // 1-based
    if (Gap g = misplaced_shell(on, atom, num_atoms, s)) return g;
    start_empty_atoms(table, atom, static_cast<std::size_t>(on) - 1, rows);
    const std::int64_t functions =
        add_shell(table, table.atoms[atom], records.shell_types[s], rows);
    rows += functions;
    // Stops before the sum could overflow: past the file's total, the records cannot be used.
    if (rows > num_basis)
      return gap_of(GapCause::basis_total, AtomArray::shell_types, -1, num_basis);
  }
  start_empty_atoms(table, atom, num_atoms - 1, rows);
  if (rows != num_basis)
    return gap_of(GapCause::basis_total, AtomArray::shell_types, rows, num_basis);
  return std::nullopt;
}

// Shells: their types and the atoms' rows. A gap found once rows were given leaves none.
Gap read_shells(const checkpoint::AtomRecords& records, std::int64_t num_basis, AtomTable& table) {
  if (auto g = shell_arrays_gap(records)) return g;
  Gap g = lay_out_shells(records, num_basis, table);
  if (g) {
    table.shells.clear();
    for (TableAtom& atom : table.atoms)
      atom.first_shell = atom.shell_count = 0, atom.first_row = atom.function_count = 0;
  }
  return g;
}

// Exponents: each shell's primitives, `primitives` of them in all.
Gap read_exponents(const checkpoint::AtomRecords& records, AtomTable& table,
                   std::int64_t& primitives) {
  const std::size_t num_shells = records.shell_types.size();
  if (auto g = unread(records, AtomArray::primitives_per_shell)) return g;
  if (records.primitives_per_shell.size() != num_shells)
    return gap_of(GapCause::wrong_length, AtomArray::primitives_per_shell,
                  static_cast<std::int64_t>(records.primitives_per_shell.size()),
                  static_cast<std::int64_t>(num_shells));
  primitives = 0;
  for (std::size_t s = 0; s < num_shells; ++s) {
    if (records.primitives_per_shell[s] < 1) {
      TableGap g = gap_of(GapCause::no_primitives, AtomArray::primitives_per_shell,
                          records.primitives_per_shell[s], 0);
      g.shell = static_cast<std::int32_t>(s);
      return g;
    }
    primitives += records.primitives_per_shell[s];
  }
  if (auto g = unread(records, AtomArray::primitive_exponents)) return g;
  if (static_cast<std::int64_t>(records.primitive_exponents.size()) != primitives)
    return gap_of(GapCause::wrong_length, AtomArray::primitive_exponents,
                  static_cast<std::int64_t>(records.primitive_exponents.size()), primitives);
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
  return std::nullopt;
}

// Contractions: the coefficients, of the s part and of the p part of an sp shell.
Gap read_contractions(const checkpoint::AtomRecords& records, std::int64_t primitives,
                      AtomTable& table) {
  const std::size_t num_shells = records.shell_types.size();
  const bool any_sp = std::any_of(records.shell_types.begin(), records.shell_types.end(),
                                  [](std::int32_t type) { return type == -1; });
  if (auto g = unread(records, AtomArray::contraction_coefficients)) return g;
  if (static_cast<std::int64_t>(records.contraction_coefficients.size()) != primitives)
    return gap_of(GapCause::wrong_length, AtomArray::contraction_coefficients,
                  static_cast<std::int64_t>(records.contraction_coefficients.size()), primitives);
  if (any_sp) {
    if (auto g = unread(records, AtomArray::sp_contraction_coefficients)) return g;
    if (static_cast<std::int64_t>(records.sp_contraction_coefficients.size()) != primitives)
      return gap_of(GapCause::wrong_length, AtomArray::sp_contraction_coefficients,
                    static_cast<std::int64_t>(records.sp_contraction_coefficients.size()),
                    primitives);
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
  return std::nullopt;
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

  const auto stop = [&](const TableGap& gap) {
    table.gap = gap;
    return table.depth;
  };
  if (Gap g = read_atoms(records, table)) return stop(*g);
  table.depth = TableDepth::atoms;
  if (Gap g = read_shells(records, num_basis, table)) return stop(*g);
  table.num_basis = num_basis;
  table.depth = TableDepth::shells;
  std::int64_t primitives = 0;
  if (Gap g = read_exponents(records, table, primitives)) return stop(*g);
  table.depth = TableDepth::exponents;
  if (Gap g = read_contractions(records, primitives, table)) return stop(*g);
  table.depth = TableDepth::contractions;
  return table.depth;
}

}  // namespace merge
