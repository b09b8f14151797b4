// atom_match.h: puts each fragment's basis-function rows on the molecule's atoms that carry them.
//
// An AtomMatcher places the fragments of one spin set on the molecule's AtomTable (atom_table.h),
// one call per fragment in list order:
// - in order first: the fragment's atoms against the molecule's atoms that its rows stand on
//   in list order (the molecule atom whose first row is the fragment's first row, and the atoms
//   after it); the placement is then one run of rows;
// - by position otherwise: each fragment atom takes the one molecule atom of its element within
//   kPositionToleranceAngstrom; its rows go to that atom's rows, in the fragment's own order;
// - a refusal otherwise, as a value naming the atoms and numbers that show the cause.
// Either way a paired atom must carry the same shells (shell_compare.h). No molecule atom is
// covered twice in a set, and once a fragment was matched by position, the end of the set
// requires every molecule atom that has basis functions covered. When one of the two tables has
// positions but no shells, the fragment is paired by position and keeps its rows in list order
// (place_by_atoms).
// Nothing here reads files or prints; the caller adds file names and the message text.
//
// Indices are 0-based: atoms, shells, primitives, rows (a message prints them 1-based).
// Positions are in bohr, as the files hold them; distances in a refusal are in Angstrom.
// Cost: the in-order check is linear in the fragment's atoms and shells; the match by position
// scans every molecule atom for every fragment atom, O(fragment atoms x molecule atoms), which
// stays small for molecules of a few thousand atoms. Memory: the matcher allocates its claims and
// run storage when it is made and at start_set, and reuses them.
#ifndef FRAGMERGE_MERGE_ATOM_MATCH_H
#define FRAGMERGE_MERGE_ATOM_MATCH_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "merge/atom_table.h"
#include "merge/shell_compare.h"
#include "merge/spin_set.h"

namespace merge {

inline constexpr double kBohrPerAngstrom = 1.0 / 0.52917721092;
inline constexpr double kPositionToleranceAngstrom = 0.05;
inline constexpr int kMaxListedAtoms = 5;  // uncovered atoms named in a refusal; the rest counted

enum class PlacementKind { in_order, by_position, without_records, by_atoms };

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
  rows_elsewhere,     // by_atoms: the atom's partner is not where its rows go in list order
};

struct AtomRefusal {
  AtomRefusalKind kind = AtomRefusalKind::no_partner;
  InOrderMiss in_order_miss = InOrderMiss::none;  // why the in-order check did not hold
  std::int32_t fragment = 0;  // the fragment's place in the set's calls, 0-based
  std::int32_t fragment_atom = -1;
  std::int32_t fragment_atomic_number = 0;
  bool fragment_ghost = false;
  // shells_differ, element_differs, claimed_twice, rows_overlap, rows_elsewhere: the molecule
  // atom concerned; no_partner: the nearest atom of the element, or -1 when the molecule has
  // none; ambiguous_partner: the first of the two.
  std::int32_t molecule_atom = -1;
  std::int32_t molecule_atomic_number = 0;
  bool molecule_ghost = false;
  // ambiguous_partner: the second; rows_elsewhere: the atom its rows stand on in list order, or
  // -1 when that is not known (or its rows stand on no atom's first row).
  std::int32_t other_molecule_atom = -1;
  double distance_angstrom = 0;  // no_partner, element_differs: to molecule_atom
  ShellMismatch shells;          // shells_differ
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
  // `molecule` must outlive the matcher and stay unchanged while a set is placed.
  explicit AtomMatcher(const AtomTable& molecule);

  // Starts a spin set of `fragment_count` fragments: nothing covered, nothing placed.
  void start_set(std::int32_t fragment_count);

  // The next fragment of the set, whose rows start at `first_row` in list order (the rows of the
  // fragments before it). Both tables must reach TableDepth::shells; shells are compared as far
  // as the shallower one goes. A refused fragment leaves the set as it was.
  PlaceResult place(const AtomTable& fragment, std::int64_t first_row);

  // The next fragment, when one of the two tables has atoms but no shells: each fragment atom is
  // paired by position (refusals as for place), and its `num_rows` rows stay in list order. So
  // the pairs must be the atoms those rows stand on: consecutive molecule atoms, the first at
  // `first_row` when the molecule's table has rows, the one after the previous fragment's last
  // when it has not (and that is known).
  PlaceResult place_by_atoms(const AtomTable& fragment, std::int64_t first_row,
                             std::int64_t num_rows);

  // The next fragment, when its file has no atom records: it keeps its rows in list order, and
  // covers the molecule atoms those rows touch. Refused only when they touch an atom covered
  // already (rows that two fragments would both fill), which never happens when every fragment
  // is in order.
  PlaceResult place_without_records(std::int64_t first_row, std::int64_t num_rows);

  // After the last fragment: once any fragment was matched by position, every molecule atom with
  // basis functions must be covered (the basis-function total can agree by accident).
  std::optional<AtomRefusal> finish_set() const;

  std::int32_t placed() const { return static_cast<std::int32_t>(fragments_.size()); }
  Placement placement(std::int32_t fragment) const;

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
  struct Candidates;  // the molecule atoms one fragment atom could pair with
  // Pairs each fragment atom with its molecule atom by position and claims it; compares shells
  // when `with_shells`. A refusal releases what this fragment claimed.
  std::optional<AtomRefusal> match_by_position(const AtomTable& fragment, bool with_shells);
  Candidates candidates_of(const TableAtom& fragment_atom) const;
  // Why fragment atom `fi` cannot take the partner among `c`, if it cannot: no atom of its
  // element near (and which is nearest), two of them, a partner covered already, other shells.
  std::optional<AtomRefusal> pairing_refusal(const AtomTable& fragment, std::int32_t fi,
                                             const Candidates& c, bool with_shells) const;
  AtomRefusal no_partner_refusal(const AtomTable& fragment, std::int32_t fi,
                                 const Candidates& c) const;
  // Claims the molecule atoms from `start` on, in fragment order, and the fragment's rows as one
  // run at `first_row`.
  void claim_in_order(const AtomTable& fragment, std::int32_t start, std::int64_t first_row);
  // The runs of a fragment matched by position: its atoms in the order of their molecule rows,
  // each atom's rows one run, neighbours on both sides merged.
  void add_runs_by_row(const AtomTable& fragment, std::size_t first_atom, std::size_t first_run);
  // The molecule atom whose rows begin at `row` and that no fragment covers yet, or -1.
  std::int32_t atom_at_row(std::int64_t row) const;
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
  // The molecule atom after the last one that the fragments so far cover in list order; -1 once
  // that is not known (a fragment without records on a molecule without rows, or one moved).
  std::int32_t next_atom_ = 0;
};

}  // namespace merge

#endif
