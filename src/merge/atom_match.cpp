/*
 * Pairs a fragment's atoms with the molecule's and records which molecule rows its rows go to.
 * Each set begins with start_set, takes its fragments one by one through one of the three place
 * methods, and ends with finish_set. The fragments share claims_, which says who covers each
 * molecule atom, and append to runs_ and atoms_, where each keeps a slice. A refused fragment
 * gives back the claims it made, so the earlier ones stay as they were.
 */
#include "merge/atom_match.h"

#include <algorithm>
#include <cmath>

namespace merge {
namespace {

// Positions are compared in bohr, so the tolerance is converted once here.
constexpr double kToleranceBohr = kPositionToleranceAngstrom * kBohrPerAngstrom;

double squared_distance(const TableAtom& a, const TableAtom& b) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = a.position[k] - b.position[k];
    sum += d * d;
  }
  return sum;
}

// Compares squares to spare the root; a distance of exactly the tolerance still matches.
bool within_tolerance(double squared_bohr) {
  return squared_bohr <= kToleranceBohr * kToleranceBohr;
}

double angstrom(double squared_bohr) { return std::sqrt(squared_bohr) / kBohrPerAngstrom; }

// `fragment_atom` must be a valid index. A negative `molecule_atom` means there is none to name,
// and the molecule's fields keep their defaults.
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

}  // namespace

// start_set sizes claims_ by the table's atoms at that moment, so it has to run again whenever the
// table has been refilled.
AtomMatcher::AtomMatcher(const AtomTable& molecule) : molecule_(molecule) { start_set(0); }

void AtomMatcher::start_set(std::int32_t fragment_count) {
  const std::size_t num_atoms = molecule_.atoms.size();
  const auto fragments = static_cast<std::size_t>(std::max(fragment_count, 0));
  claims_.assign(num_atoms, Claim{});
  // Every molecule atom is covered at most once, so a set never needs more than this.
  runs_.clear();
  // At most one run per covered atom, or one per fragment placed in list order. Reserving it all
  // now also keeps the buffers from moving, so the spans given out by placement() stay valid while
  // further fragments of the set are added.
  runs_.reserve(num_atoms + fragments);
  atoms_.clear();
  atoms_.reserve(num_atoms);
  fragments_.clear();
  fragments_.reserve(fragments);
  any_by_position_ = false;
  next_atom_ = 0;
}

// The spans are views into the shared buffers and end with the next start_set, which clears them.
Placement AtomMatcher::placement(std::int32_t fragment) const {
  const PlacedFragment& f = fragments_[static_cast<std::size_t>(fragment)];
  return {f.kind,
          f.in_order_miss,
          {runs_.data() + f.first_run, f.run_count},
          {atoms_.data() + f.first_atom, f.atom_count}};
}

// Closes a fragment's slices: everything appended since `first_run` and `first_atom` is its own.
// The caller must take both sizes before it appends anything.
PlaceResult AtomMatcher::commit(PlacementKind kind, InOrderMiss miss, std::size_t first_run,
                                std::size_t first_atom) {
  fragments_.push_back(
      {kind, miss, first_run, runs_.size() - first_run, first_atom, atoms_.size() - first_atom});
  return {std::nullopt, placement(placed() - 1)};
}

// Tests whether the fragment's atoms lie one after another on the molecule's, from the atom at
// `first_row` on, without claiming any. A difference in shells is only kept in `shells` while the
// later atoms are still tested, so the result `shells` means that every atom agreed in element and
// position.
InOrderMiss AtomMatcher::check_in_order(const AtomTable& fragment, std::int64_t first_row,
                                        std::int32_t& start,
                                        std::optional<AtomRefusal>& shells) const {
  const auto& atoms = molecule_.atoms;
  const TableDepth depth = std::min(fragment.depth, molecule_.depth);
  // The search relies on the molecule's atoms being sorted by first row.
  auto at = std::partition_point(atoms.begin(), atoms.end(),
                                 [&](const TableAtom& a) { return a.first_row < first_row; });
  // Atoms without basis functions share their row with the next atom; skip those covered already.
  while (at != atoms.end() && at->first_row == first_row && at->function_count == 0 &&
         claims_[static_cast<std::size_t>(at - atoms.begin())].fragment >= 0)
    ++at;
  // With atoms starting at rows 0, 5 and 9, a first row of 7 finds the atom at 9 and is off the
  // boundary.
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

// Undoes the claims of atoms_[from] and later, which are those of the fragment being placed. The
// claims are cleared before the list is cut, since the list is what tells which they are.
void AtomMatcher::release_claims(std::size_t from) {
  for (std::size_t k = from; k < atoms_.size(); ++k)
    claims_[static_cast<std::size_t>(atoms_[k])] = Claim{};
  atoms_.resize(from);
}

// The molecule atoms a fragment atom could pair with: the first two of its element within the
// tolerance, and the nearest of its element and of any other, with their squared distances.
struct AtomMatcher::Candidates {
  // -1 stands for none found; a squared distance means something only when its index is set.
  std::int32_t partner = -1, second = -1, nearest_like = -1, nearest_other = -1;
  double like_d2 = 0, other_d2 = 0;
};

// Scans every molecule atom. On equal distances the lower index stays nearest, and a third atom
// within the tolerance changes nothing, as two already make the pairing ambiguous.
AtomMatcher::Candidates AtomMatcher::candidates_of(const TableAtom& f) const {
  const auto& atoms = molecule_.atoms;
  Candidates c;
  for (std::size_t m = 0; m < atoms.size(); ++m) {
    const double d2 = squared_distance(f, atoms[m]);
    const auto mi = static_cast<std::int32_t>(m);
    if (atoms[m].atomic_number != f.atomic_number) {
      if (c.nearest_other < 0 || d2 < c.other_d2) c.nearest_other = mi, c.other_d2 = d2;
      continue;
    }
    // Kept before the tolerance test, so that a refusal can tell how far away the nearest atom of
    // the element is.
    if (c.nearest_like < 0 || d2 < c.like_d2) c.nearest_like = mi, c.like_d2 = d2;
    if (!within_tolerance(d2)) continue;
    if (c.partner < 0)
      c.partner = mi;
    else if (c.second < 0)
      c.second = mi;
  }
  return c;
}

AtomRefusal AtomMatcher::no_partner_refusal(const AtomTable& fragment, std::int32_t fi,
                                            const Candidates& c) const {
  // Another element at the same place explains the failure better than a like atom farther off, so
  // it is reported first. Otherwise the nearest like atom is named, or none if the molecule has no
  // atom of that element.
  if (c.nearest_other >= 0 && within_tolerance(c.other_d2)) {
    AtomRefusal r =
        atom_refusal(AtomRefusalKind::element_differs, fragment, fi, molecule_, c.nearest_other);
    r.distance_angstrom = angstrom(c.other_d2);
    return r;
  }
  AtomRefusal r =
      atom_refusal(AtomRefusalKind::no_partner, fragment, fi, molecule_, c.nearest_like);
  if (c.nearest_like >= 0) r.distance_angstrom = angstrom(c.like_d2);
  return r;
}

// The order of the tests matters: a missing partner is ruled out before its index is used, and an
// ambiguous one before its claim or shells are looked at.
std::optional<AtomRefusal> AtomMatcher::pairing_refusal(const AtomTable& fragment, std::int32_t fi,
                                                        const Candidates& c,
                                                        bool with_shells) const {
  if (c.partner < 0) return no_partner_refusal(fragment, fi, c);
  if (c.second >= 0) {
    AtomRefusal r =
        atom_refusal(AtomRefusalKind::ambiguous_partner, fragment, fi, molecule_, c.partner);
    r.other_molecule_atom = c.second;
    return r;
  }
  const auto partner = static_cast<std::size_t>(c.partner);
  // The claim can belong to this same fragment, because match_by_position claims each partner as
  // it goes: two fragment atoms at one place end here.
  if (const Claim claim = claims_[partner]; claim.fragment >= 0) {
    AtomRefusal r =
        atom_refusal(AtomRefusalKind::claimed_twice, fragment, fi, molecule_, c.partner);
    r.earlier_fragment = claim.fragment;
    r.earlier_fragment_atom = claim.fragment_atom;
    return r;
  }
  if (!with_shells) return std::nullopt;
  const TableDepth depth = std::min(fragment.depth, molecule_.depth);
  const TableAtom& f = fragment.atoms[static_cast<std::size_t>(fi)];
  if (auto d = compare_shells(fragment, f, molecule_, molecule_.atoms[partner], depth)) {
    AtomRefusal r =
        atom_refusal(AtomRefusalKind::shells_differ, fragment, fi, molecule_, c.partner);
    r.shells = *d;
    return r;
  }
  return std::nullopt;
}

// On success atoms_ has gained one partner per fragment atom, in the fragment's order, and the
// claims stand. On the first refusal all claims of this call are withdrawn.
std::optional<AtomRefusal> AtomMatcher::match_by_position(const AtomTable& fragment,
                                                          bool with_shells) {
  const std::int32_t index = placed();
  const std::size_t first_atom = atoms_.size();
  for (std::size_t i = 0; i < fragment.atoms.size(); ++i) {
    const auto fi = static_cast<std::int32_t>(i);
    const Candidates c = candidates_of(fragment.atoms[i]);
    if (auto r = pairing_refusal(fragment, fi, c, with_shells)) {
      release_claims(first_atom);
      return r;
    }
    claims_[static_cast<std::size_t>(c.partner)] = {index, fi};
    atoms_.push_back(c.partner);
  }
  return std::nullopt;
}

// Relies on check_in_order having found every atom from `start` on present and free; nothing is
// tested again here.
void AtomMatcher::claim_in_order(const AtomTable& fragment, std::int32_t start,
                                 std::int64_t first_row) {
  const std::int32_t index = placed();
  for (std::size_t i = 0; i < fragment.atoms.size(); ++i) {
    const auto m = static_cast<std::int32_t>(static_cast<std::size_t>(start) + i);
    claims_[static_cast<std::size_t>(m)] = {index, static_cast<std::int32_t>(i)};
    atoms_.push_back(m);
  }
  // The atoms follow each other in both files, so a single run from the fragment's row 0 covers
  // them all.
  if (fragment.num_basis > 0) runs_.push_back({first_row, 0, fragment.num_basis});
  next_atom_ = start + static_cast<std::int32_t>(fragment.atoms.size());
}

// Turns the pairs into runs ordered by molecule row, joining neighbours where it can. No two pairs
// share a partner, so the sorted order is unique.
void AtomMatcher::add_runs_by_row(const AtomTable& fragment, std::size_t first_atom,
                                  std::size_t first_run) {
  const std::size_t count = atoms_.size() - first_atom;
  const auto partner = [&](std::int32_t i) {
    return atoms_[first_atom + static_cast<std::size_t>(i)];
  };
  by_row_.resize(count);
  for (std::size_t i = 0; i < count; ++i) by_row_[i] = static_cast<std::int32_t>(i);
  std::sort(by_row_.begin(), by_row_.end(),
            [&](std::int32_t a, std::int32_t b) { return partner(a) < partner(b); });
  for (const std::int32_t i : by_row_) {
    const TableAtom& f = fragment.atoms[static_cast<std::size_t>(i)];
    const TableAtom& m = molecule_.atoms[static_cast<std::size_t>(partner(i))];
    if (f.function_count == 0) continue;
    // Without this test the first atom could extend the last run of an earlier fragment.
    if (runs_.size() > first_run) {
      RowRun& last = runs_.back();
      // Both sides must continue. Two atoms of five rows going from fragment rows 0 and 5 to
      // molecule rows 20 and 25 make one run {20, 0, 10}; if they are swapped, the runs are {20,
      // 5, 5} and {25, 0, 5}.
      if (last.molecule_first_row + last.count == m.first_row &&
          last.fragment_first_row + last.count == f.first_row) {
        last.count += f.function_count;
        continue;
      }
    }
    runs_.push_back({m.first_row, f.first_row, f.function_count});
  }
}

// Tries list order first and turns to positions only when that fails. A refusal carries the reason
// list order failed as well, and leaves no claims behind.
PlaceResult AtomMatcher::place(const AtomTable& fragment, std::int64_t first_row) {
  const std::size_t first_run = runs_.size(), first_atom = atoms_.size();
  std::int32_t start = 0;
  std::optional<AtomRefusal> shells;
  const InOrderMiss miss = check_in_order(fragment, first_row, start, shells);
  if (miss == InOrderMiss::none) {
    claim_in_order(fragment, start, first_row);
    return commit(PlacementKind::in_order, miss, first_run, first_atom);
  }
  // In order with other shells: the pairing by position would be the same atoms.
  std::optional<AtomRefusal> refused =
      miss == InOrderMiss::shells ? shells : match_by_position(fragment, true);
  if (refused) {
    refused->fragment = placed();
    refused->in_order_miss = miss;
    return {refused, {}};
  }
  // The fragment's atoms in the order of their molecule rows, each atom's rows one run.
  add_runs_by_row(fragment, first_atom, first_run);
  // finish_set looks for uncovered atoms only once this is set. There is also no telling which
  // atom a following fragment should begin with, hence the -1.
  any_by_position_ = true;
  next_atom_ = -1;
  return commit(PlacementKind::by_position, miss, first_run, first_atom);
}

// The atom whose functions begin at `row`, or -1 when the row lies inside an atom or past the last
// one. Atoms without functions share the row of the next atom and are passed over.
std::int32_t AtomMatcher::atom_at_row(std::int64_t row) const {
  const auto& atoms = molecule_.atoms;
  auto at = std::partition_point(atoms.begin(), atoms.end(),
                                 [&](const TableAtom& a) { return a.first_row < row; });
  while (at != atoms.end() && at->first_row == row && at->function_count == 0) ++at;
  if (at == atoms.end() || at->first_row != row) return -1;
  return static_cast<std::int32_t>(at - atoms.begin());
}

// Matches by element and position without comparing shells, then requires the partners to be
// consecutive. The fragment needs at least one atom, since the first pair is read without a test.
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
  // When the molecule's rows are unknown and no atom is expected next, any first atom is accepted.
  if ((rows_known || expected >= 0) && pairs.front() != expected) miss = 0;
  // Partners 4, 5, 7 stop at index 2, where atom 6 was expected.
  for (std::size_t i = 1; miss < 0 && i < pairs.size(); ++i)
    if (pairs[i] != pairs[i - 1] + 1) {
      miss = static_cast<std::int32_t>(i);
      expected = pairs[i - 1] + 1;
    }
  if (miss < 0 && rows_known) {
    const TableAtom& last = molecule_.atoms[static_cast<std::size_t>(pairs.back())];
    // Rows from 10 on, 8 of them, must end where the last atom's functions end, at 18. Otherwise
    // the last atom is reported, with no other atom to name in its place.
    if (last.first_row + last.function_count != first_row + num_rows) {
      miss = static_cast<std::int32_t>(pairs.size() - 1);
      expected = -1;
    }
  }
  if (miss >= 0) {
    // Built before the claims are released: `pairs` views the end of atoms_, which release_claims
    // cuts off.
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

// Places by row numbers alone and claims each atom that has functions in [first_row, end_row),
// even if only partly covered, so that a later fragment cannot take it too.
PlaceResult AtomMatcher::place_without_records(std::int64_t first_row, std::int64_t num_rows) {
  const std::int32_t index = placed();
  const std::size_t first_run = runs_.size(), first_atom = atoms_.size();
  const auto& atoms = molecule_.atoms;
  const std::int64_t end_row = first_row + num_rows;
  // Finds the first atom that ends after `first_row`. If atom 0 has rows 0 to 4, a first row of 3
  // begins with it and a first row of 5 passes it.
  const auto touched = std::partition_point(atoms.begin(), atoms.end(), [&](const TableAtom& a) {
    return a.first_row + a.function_count <= first_row;
  });
  for (auto at = touched; at != atoms.end() && at->first_row < end_row; ++at) {
    const auto m = static_cast<std::size_t>(at - atoms.begin());
    if (at->function_count == 0) continue;
    if (const Claim claim = claims_[m]; claim.fragment >= 0) {
      // Only the atoms this call has claimed are given back; the earlier fragment keeps the one in
      // dispute.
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
    // The atom within the fragment is unknown without records, hence -1; a later refusal passes
    // this on as the earlier fragment's atom.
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

// Once every fragment is placed, refuses a set that leaves atoms with functions uncovered. A set
// in which nothing was placed by position passes without this test.
std::optional<AtomRefusal> AtomMatcher::finish_set() const {
  if (!any_by_position_) return std::nullopt;
  AtomRefusal r;
  r.kind = AtomRefusalKind::atoms_uncovered;
  // The refusal concerns the whole set, so it names no fragment.
  r.fragment = -1;
  for (std::size_t m = 0; m < claims_.size(); ++m) {
    // An atom without basis functions has no rows to leave empty.
    if (claims_[m].fragment >= 0 || molecule_.atoms[m].function_count == 0) continue;
    // The list stops at kMaxListedAtoms while the count goes on, so the count can exceed the
    // number of atoms listed.
    if (r.uncovered_count < kMaxListedAtoms)
      r.uncovered[static_cast<std::size_t>(r.uncovered_count)] = static_cast<std::int32_t>(m);
    ++r.uncovered_count;
  }
  if (r.uncovered_count == 0) return std::nullopt;
  return r;
}

}  // namespace merge
