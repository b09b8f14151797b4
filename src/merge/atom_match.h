// atom_match.h: puts each fragment's basis-function rows on the molecule's atoms that carry them.
//
// A checkpoint file's atom records (atomic numbers, positions, shells, exponents) become an
// AtomTable: per atom its shells and its contiguous range of basis-function rows. An AtomMatcher
// then places the fragments of one spin set on the molecule's table, one call per fragment in
// list order:
// - in order first: the fragment's atoms against the molecule's atoms that its rows stand on
//   today (the molecule atom whose first row is the fragment's first row, and the atoms after
//   it); the placement is then one run of rows, exactly today's;
// - by position otherwise: each fragment atom takes the one molecule atom of its element within
//   kPositionToleranceAngstrom; its rows go to that atom's rows, in the fragment's own order;
// - a refusal otherwise, as a value naming the atoms and numbers that show the cause.
// Either way a paired atom must carry the same shells (type, primitives, exponents equal to
// kExponentDigits significant digits). No molecule atom is covered twice in a set, and once a
// fragment was matched by position, the end of the set requires every molecule atom that has
// basis functions covered.
// Nothing here reads files or prints; the caller adds file names and the message text.
//
// Indices are 0-based: atoms, shells, primitives, rows (a message prints them 1-based).
// Positions are in bohr, as the files hold them; distances in a refusal are in Angstrom.
// Cost: building a table is linear in atoms, shells and primitives. The in-order check is linear
// in the fragment's atoms and shells; the match by position scans every molecule atom for every
// fragment atom, O(fragment atoms x molecule atoms), which stays small for molecules of a few
// thousand atoms. Memory: tables are a few numbers per atom, shell and primitive; the matcher
// allocates its claims and run storage when it is made and at start_set, and reuses them.
#ifndef FRAGMERGE_MERGE_ATOM_MATCH_H
#define FRAGMERGE_MERGE_ATOM_MATCH_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "checkpoint/atom_records.h"
#include "merge/spin_set.h"

namespace merge {

inline constexpr double kBohrPerAngstrom = 1.0 / 0.52917721092;
inline constexpr double kPositionToleranceAngstrom = 0.05;
inline constexpr int kExponentDigits = 7;
inline constexpr int kMaxListedAtoms = 5;  // uncovered atoms named in a refusal; the rest counted

struct AtomShell {
  std::int32_t type = 0;  // as in "Shell types": 0 s, 1 p, -1 sp, l >= 2 cartesian, -l pure
  std::int32_t primitives = 0;
  std::int64_t first_exponent = 0;  // index into AtomTable::exponents
};

struct TableAtom {
  std::int32_t atomic_number = 0;
  std::array<double, 3> position{};  // bohr
  std::int32_t first_shell = 0;      // index into AtomTable::shells
  std::int32_t shell_count = 0;
  std::int64_t first_row = 0;  // the atom's first basis function in its file
  std::int64_t function_count = 0;
};

struct AtomTable {
  std::vector<TableAtom> atoms;  // file order; first_row never decreases
  std::vector<AtomShell> shells;
  std::vector<double> exponents;
  std::int64_t num_basis = 0;

  std::span<const AtomShell> shells_of(const TableAtom& atom) const {
    return {shells.data() + atom.first_shell, static_cast<std::size_t>(atom.shell_count)};
  }
};

enum class AtomTableState {
  ready,
  missing,       // a record is absent or empty: merged as without records
  inconsistent,  // the records contradict each other or `num_basis`: merged as without records
};

// Basis functions of one shell: cartesian l (l+1)(l+2)/2, pure -l 2l+1, sp 4.
std::int64_t shell_functions(std::int32_t type);

// Fills `table` from `records` (its buffers are reused). Inconsistent when the arrays disagree
// in length, a primitive count is below 1, the shell-to-atom map leaves 1..atoms or goes back to
// an earlier atom (an atom's shells must be contiguous), the primitives are not the exponents'
// count, or the shells do not give `num_basis` functions (the file's "Number of basis
// functions"): such a table would place rows outside the file's block. Never reads out of range.
AtomTableState build_atom_table(const checkpoint::AtomRecords& records, std::int64_t num_basis,
                                AtomTable& table);

// Whether two exponents agree to kExponentDigits significant digits: they differ by at most half
// a unit in that digit of the larger. Writers print exponents with different digit counts, so a
// plain comparison would call one basis two.
bool same_exponent(double a, double b);

// "H", "He", ... for 1..118; "?" otherwise.
std::string_view element_symbol(std::int32_t atomic_number);

enum class PlacementKind { in_order, by_position, without_records };

// Why the in-order check did not hold (none when it held or was not made).
enum class InOrderMiss {
  none,
  off_atom_boundary,  // the fragment's first row falls inside a molecule atom, or past the last
  past_last_atom,     // the fragment has more atoms than the molecule has after that one
  atom_taken,         // the atom is covered by an earlier fragment of the set
  element,
  position,
  shells,
};

struct Placement {
  PlacementKind kind = PlacementKind::in_order;
  InOrderMiss in_order_miss = InOrderMiss::none;  // by_position: why the rows moved
  std::span<const RowRun> runs;  // sorted by molecule row, one per atom or merged neighbours
  // The molecule atom of each fragment atom, in fragment order; for a fragment without records,
  // the molecule atoms its rows touch, in order.
  std::span<const std::int32_t> molecule_atoms;
};

enum class AtomRefusalKind {
  shells_differ,      // paired atoms carry other shells
  no_partner,         // no molecule atom of the element within the tolerance
  element_differs,    // no like atom, but one of another element sits on the fragment atom
  ambiguous_partner,  // two molecule atoms of the element within the tolerance
  claimed_twice,      // the partner is covered already, by an earlier atom of this fragment or
                      // an earlier fragment of the set
  rows_overlap,       // a fragment without records: its rows touch an atom covered already
  atoms_uncovered,    // end of set after a match by position
};

enum class ShellDifference { shell_count, type, primitives, exponent };

struct ShellMismatch {
  ShellDifference what = ShellDifference::shell_count;
  std::int32_t shell = 0;      // within the atom; shell_count: unused
  std::int32_t primitive = 0;  // within the shell, for exponent
  // shell_count: the atoms' shell counts; type, primitives: the shells' values.
  std::int64_t fragment_count = 0, molecule_count = 0;
  double fragment_exponent = 0, molecule_exponent = 0;
};

struct AtomRefusal {
  AtomRefusalKind kind = AtomRefusalKind::no_partner;
  InOrderMiss in_order_miss = InOrderMiss::none;  // why the in-order check did not hold
  std::int32_t fragment = 0;  // the fragment's place in the set's calls, 0-based
  std::int32_t fragment_atom = -1;
  std::int32_t fragment_atomic_number = 0;
  // shells_differ, element_differs, claimed_twice, rows_overlap: the molecule atom concerned;
  // no_partner: the nearest atom of the element, or -1 when the molecule has none;
  // ambiguous_partner: the first of the two.
  std::int32_t molecule_atom = -1;
  std::int32_t molecule_atomic_number = 0;
  std::int32_t other_molecule_atom = -1;  // ambiguous_partner: the second
  double distance_angstrom = 0;           // no_partner, element_differs: to molecule_atom
  ShellMismatch shells;                   // shells_differ
  // claimed_twice, rows_overlap: who covers molecule_atom; earlier_fragment_atom is -1 for a
  // fragment without records, and earlier_fragment == fragment for this fragment's own atom.
  std::int32_t earlier_fragment = -1;
  std::int32_t earlier_fragment_atom = -1;
  // atoms_uncovered: how many, and the first of them.
  std::int32_t uncovered_count = 0;
  std::array<std::int32_t, kMaxListedAtoms> uncovered{};
};

struct PlaceResult {
  std::optional<AtomRefusal> refusal;
  Placement placement;  // when there is no refusal; valid until the next place or start_set
};

class AtomMatcher {
 public:
  // `molecule` must outlive the matcher and stay unchanged.
  explicit AtomMatcher(const AtomTable& molecule);

  // Starts a spin set of `fragment_count` fragments: nothing covered, nothing placed.
  void start_set(std::int32_t fragment_count);

  // The next fragment of the set, whose rows start at `first_row` in today's placement (the
  // rows of the fragments before it, in list order). A refused fragment leaves the set as it was.
  PlaceResult place(const AtomTable& fragment, std::int64_t first_row);

  // The next fragment, when its file has no atom records: it keeps today's rows, and covers the
  // molecule atoms those rows touch. Refused only when they touch an atom covered already (rows
  // that two fragments would both fill), which never happens when every fragment is in order.
  PlaceResult place_without_records(std::int64_t first_row, std::int64_t num_rows);

  // After the last fragment: once any fragment was matched by position, every molecule atom with
  // basis functions must be covered (the basis-function total can agree by accident).
  std::optional<AtomRefusal> finish_set() const;

  std::int32_t placed() const { return static_cast<std::int32_t>(fragments_.size()); }
  Placement placement(std::int32_t fragment) const;
  bool any_by_position() const { return any_by_position_; }

 private:
  struct Claim {
    std::int32_t fragment = -1;  // -1: not covered
    std::int32_t fragment_atom = -1;
  };
  struct PlacedFragment {
    PlacementKind kind;
    InOrderMiss in_order_miss;
    std::size_t first_run, run_count, first_atom, atom_count;
  };

  InOrderMiss check_in_order(const AtomTable& fragment, std::int64_t first_row, std::int32_t& start,
                             std::optional<AtomRefusal>& shells) const;
  std::optional<AtomRefusal> match_by_position(const AtomTable& fragment);
  void release_claims(std::size_t from);
  PlaceResult commit(PlacementKind kind, InOrderMiss miss, std::size_t first_run,
                     std::size_t first_atom);

  const AtomTable& molecule_;
  std::vector<Claim> claims_;         // per molecule atom
  std::vector<RowRun> runs_;          // all fragments of the set, in call order
  std::vector<std::int32_t> atoms_;   // all fragments' molecule atoms, in call order
  std::vector<std::int32_t> by_row_;  // scratch: fragment atoms sorted by molecule row
  std::vector<PlacedFragment> fragments_;
  bool any_by_position_ = false;
};

}  // namespace merge

#endif
