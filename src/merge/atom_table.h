// atom_table.h: a checkpoint file's atom records as the table the matcher places rows on.
//
// The atom records (atomic numbers, nuclear charges, positions, shells, exponents, contraction
// coefficients; checkpoint/atom_records.h) become an AtomTable: per atom its shells and its
// contiguous range of basis-function rows, as far as the records go (TableDepth), and when they
// stop short, why (TableGap), as a value the caller prints. An sp shell becomes an s shell and
// a p shell on the same exponents, as a writer without sp shells writes the same functions.
// Contraction coefficients are kept as the file has them and scaled so that each contracted
// function has norm 1, which does not depend on how a writer normalises.
// Indices are 0-based: atoms, shells, primitives, rows. Positions are in bohr, as the files hold
// them. Cost: linear in atoms, shells and primitives, and per shell the square of its primitives
// for the norm. Memory: a few numbers per atom, shell and primitive, in the table's own vectors,
// which a table built again reuses.
#ifndef FRAGMERGE_MERGE_ATOM_TABLE_H
#define FRAGMERGE_MERGE_ATOM_TABLE_H

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "checkpoint/atom_records.h"

namespace merge {

// One shell as compared: an sp shell of the file is an s shell and a p shell with the same
// exponents, as a writer without sp shells writes the same basis functions.
struct AtomShell {
  std::int32_t type = 0;  // 0 s, 1 p, l >= 2 cartesian, -l pure; never -1
  std::int32_t primitives = 0;
  std::int64_t first_exponent = 0;     // index into AtomTable::exponents
  std::int64_t first_coefficient = 0;  // index into AtomTable::coefficients
};

struct TableAtom {
  std::int32_t atomic_number = 0;
  bool ghost = false;                // nuclear charge 0 (or atomic number 0): basis functions only
  std::array<double, 3> position{};  // bohr
  std::int32_t first_shell = 0;      // index into AtomTable::shells
  std::int32_t shell_count = 0;
  std::int64_t first_row = 0;  // the atom's first basis function in its file
  std::int64_t function_count = 0;
};

// How far a table's records carry the check; each level needs the ones before it.
enum class TableDepth {
  none,          // no atoms: merged as without records
  atoms,         // elements and positions
  shells,        // + shell types and the atoms' rows
  exponents,     // + primitive counts and exponents
  contractions,  // + contraction coefficients: everything
};

// Why a table stops before contractions.
enum class GapCause {
  none,
  empty,              // `array` holds no value: no atom, or no shell
  array,              // `array`'s section, as `status` says (absent, malformed, ...)
  wrong_length,       // `array` holds `found` values where the other arrays ask for `expected`
  atom_out_of_range,  // the shell-to-atom map puts shell `shell` on atom `found` of `expected`
  map_goes_back,      // shell `shell` goes back to atom `found`: an atom's shells must be together
  no_primitives,      // shell `shell` has `found` primitives
  basis_total,        // the shells give `found` basis functions (-1: more than `expected`), the
                      // file has `expected`
};

struct TableGap {
  GapCause cause = GapCause::none;
  checkpoint::AtomArray array = checkpoint::AtomArray::atomic_numbers;
  checkpoint::ArrayStatus status;
  std::int64_t found = 0, expected = 0;
  std::int32_t shell = -1;  // 0-based, among the file's shells
};

struct AtomTable {
  std::vector<TableAtom> atoms;  // file order; first_row never decreases
  std::vector<AtomShell> shells;
  std::vector<double> exponents;
  // Per shell, its coefficients scaled so that the contracted function has norm 1 (writers
  // normalise differently; the scaled ones do not depend on it), and as the file has them.
  std::vector<double> coefficients;
  std::vector<double> file_coefficients;
  std::int64_t num_basis = 0;
  bool has_records = false;  // the file has atom records at all, usable or not
  TableDepth depth = TableDepth::none;
  TableGap gap;  // depth below contractions in a file with records: why

  std::span<const AtomShell> shells_of(const TableAtom& atom) const {
    return {shells.data() + atom.first_shell, static_cast<std::size_t>(atom.shell_count)};
  }
};

// Basis functions of one shell: cartesian l (l+1)(l+2)/2, pure -l 2l+1, sp 4.
std::int64_t shell_functions(std::int32_t type);

// Fills `table` from `records` (its buffers are reused) as far as they go, and returns its depth.
// A level stops at the first array that is unread, or disagrees with the others in length; at a
// primitive count below 1; at a shell-to-atom map that leaves 1..atoms or goes back to an earlier
// atom (an atom's shells must be contiguous); at shells that do not give `num_basis` functions
// (the file's "Number of basis functions"): such a table would place rows outside the file's
// block. Never reads out of range.
TableDepth build_atom_table(const checkpoint::AtomRecords& records, std::int64_t num_basis,
                            AtomTable& table);

}  // namespace merge

#endif
