/*
 * Drives AtomMatcher with small O and H molecules and compares whole results, both accepted
 * placements and refusals, against tables of cases. Each test turns lists of atoms into tables,
 * starts a set and places fragments one by one, and passes the running sum of the earlier
 * fragments' rows as the first row, as the matcher expects. In these tables an O atom carries 9
 * rows and an H atom 2, so every run can be worked out by hand from the order of the atoms. The
 * refusal tests also check that a refused fragment leaves the set as it found it, since the next
 * call builds on that state. The last two tests cut one table short and check how much is then
 * still compared.
 */
#include "merge/atom_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/atom_test_support.h"

namespace merge {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stand in the namespace of RowRun; inside the unnamed namespace below it would not be found.
// The order is molecule row, fragment row, count, as in the run literals of the cases.
void PrintTo(const RowRun& r, std::ostream* os) {
  *os << "{" << r.molecule_first_row << ", " << r.fragment_first_row << ", " << r.count << "}";
}

namespace {

using namespace atom_test;

// One fragment of a set as a test places it, and what it must give.
struct FragmentCase {
  Atoms atoms;
  // Kind and miss go together: a fragment found in order has miss none, and one matched by
  // position carries the reason why the in-order check failed.
  PlacementKind kind;
  InOrderMiss miss;
  // Sorted by molecule row, so the fragment rows in the second place need not rise: {{9, 9, 9},
  // {18, 0, 9}} puts the fragment's second atom first.
  std::vector<RowRun> runs;
  // In the fragment's own atom order, unlike the runs.
  std::vector<std::int32_t> molecule_atoms;
  // When set, the atoms only supply the number of rows; the matcher never sees their table.
  bool without_records = false;
};

struct SetCase {
  const char* what;
  Atoms molecule;
  std::vector<FragmentCase> fragments;
  std::vector<std::int32_t> uncovered = {};  // listed by the end-of-set refusal; empty: accepted
  // Kept apart from the list because a refusal names at most kMaxListedAtoms atoms but counts all
  // of them: 7 left over gives 5 names and the count 7.
  std::int32_t uncovered_count = 0;
};

// Places every fragment on its rows in list order (after the rows of the ones before it).
void place_all(AtomMatcher& matcher, const std::vector<FragmentCase>& fragments) {
  // Stays in list order even when a fragment's rows go elsewhere: after the pair with its 18 rows,
  // the water starts at 18 wherever the pair was put.
  std::int64_t first_row = 0;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "fragment " << i);
    const FragmentCase& f = fragments[i];
    const AtomTable table = table_of(f.atoms);
    const PlaceResult placed = f.without_records
                                   ? matcher.place_without_records(first_row, table.num_basis)
                                   : matcher.place(table, first_row);
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller's own checks still run afterwards.
    ASSERT_FALSE(placed.refusal) << static_cast<int>(placed.refusal->kind);
    first_row += table.num_basis;
    // The result of the call and the placement looked up later by index must agree. Both hold
    // spans that are good only until the next placement, so they are compared inside this
    // iteration.
    for (const Placement& p : {placed.placement, matcher.placement(static_cast<std::int32_t>(i))}) {
      EXPECT_EQ(p.kind, f.kind);
      EXPECT_EQ(p.in_order_miss, f.miss);
      EXPECT_EQ(std::vector<RowRun>(p.runs.begin(), p.runs.end()), f.runs);
      EXPECT_EQ(std::vector<std::int32_t>(p.molecule_atoms.begin(), p.molecule_atoms.end()),
                f.molecule_atoms);
    }
  }
}

TEST(AtomMatcher, PlacesEachFragmentOnItsAtoms) {
  using K = PlacementKind;
  using M = InOrderMiss;
  // Interleaved case traced: Oa, Ow, Ob, H1, H2 start at rows 0, 9, 18, 27, 29. The pair takes
  // rows 0 and 18 as two runs. The water starts at 18 in list order, which is Ob and already
  // covered, hence atom_taken; its O goes to 9, and its two H atoms, adjacent in both files, merge
  // into {27, 9, 4}. Merging needs neighbours on both sides: H2, Ow, H1 on Ow, H1, H2 gives {18,
  // 2, 11} for Ow and H1, and a separate {29, 0, 2} for H2.
  const SetCase cases[] = {
      {"in order: the rows in list order, one run each",
       {kOa, kOb, kOw, kH1, kH2},
       {{kPair, K::in_order, M::none, {{0, 0, 18}}, {0, 1}},
        {kWater, K::in_order, M::none, {{18, 0, 13}}, {2, 3, 4}}}},
      {"in order within the tolerance",
       {kOa, kOb, kOw, kH1, kH2},
       {{{moved(kOa, 0.049), kOb}, K::in_order, M::none, {{0, 0, 18}}, {0, 1}},
        {kWater, K::in_order, M::none, {{18, 0, 13}}, {2, 3, 4}}}},
      {"interleaved: each atom on its own rows, neighbours merged",
       {kOa, kOw, kOb, kH1, kH2},
       {{kPair, K::by_position, M::position, {{0, 0, 9}, {18, 9, 9}}, {0, 2}},
        {kWater, K::by_position, M::atom_taken, {{9, 0, 9}, {27, 9, 4}}, {1, 3, 4}}}},
      {"like atoms of two fragments swapped",
       {kOw, kOb, kOa, kH1, kH2},
       {{kPair, K::by_position, M::position, {{9, 9, 9}, {18, 0, 9}}, {2, 1}},
        {kWater, K::by_position, M::atom_taken, {{0, 0, 9}, {27, 9, 4}}, {0, 3, 4}}}},
      {"a fragment's atoms in another order than the molecule's",
       {kOa, kOb, kOw, kH1, kH2},
       {{kPair, K::in_order, M::none, {{0, 0, 18}}, {0, 1}},
        {{kH2, kOw, kH1}, K::by_position, M::element, {{18, 2, 11}, {29, 0, 2}}, {4, 2, 3}}}},
      {"first row inside an atom after a match by position",
       {kOw, kH1, kH2, kOa, kOb},
       {{kPair, K::by_position, M::position, {{13, 0, 18}}, {3, 4}},
        {kWater, K::by_position, M::off_atom_boundary, {{0, 0, 13}}, {0, 1, 2}}}},
      {"first row past the molecule's rows",
       {kH1, kOa, kOb},
       {{kPair, K::by_position, M::element, {{2, 0, 18}}, {1, 2}},
        {{kH1}, K::by_position, M::off_atom_boundary, {{0, 0, 2}}, {0}}}},
      {"in order after an atom without basis functions",
       {kOa, kPoint, kOw, kH1, kH2},
       {{{kOa, kPoint}, K::in_order, M::none, {{0, 0, 9}}, {0, 1}},
        {kWater, K::in_order, M::none, {{9, 0, 13}}, {2, 3, 4}}}},
      {"a point without basis functions need not be covered",
       {kPoint, kOw, kH1, kH2},
       {{{kH1, kOw, kH2},
         K::by_position,
         M::element,
         {{0, 2, 9}, {9, 0, 2}, {11, 11, 2}},
         {2, 1, 3}}}},
      {"a fragment without records keeps its rows in list order",
       {kOa, kOb, kOw, kH1, kH2},
       {{kPair, K::without_records, M::none, {{0, 0, 18}}, {0, 1}, true},
        {kWater, K::in_order, M::none, {{18, 0, 13}}, {2, 3, 4}}}},
      {"a molecule atom left over after a match by position",
       {kOa, kOw, kOb, kH1, kH2},
       {{kPair, K::by_position, M::position, {{0, 0, 9}, {18, 9, 9}}, {0, 2}},
        {{kOw, kH1}, K::by_position, M::atom_taken, {{9, 0, 9}, {27, 9, 2}}, {1, 3}}},
       {4},
       1},
      {"many left over: the first few named, all counted",
       {kH1, kH1, kH1, kH1, kH1, kH1, kH1, moved(kH1, 1.0)},
       {{{moved(kH1, 1.0)}, K::by_position, M::position, {{14, 0, 2}}, {7}}},
       {0, 1, 2, 3, 4},
       7},
      {"in order, an atom left over: the basis total decides, not the atoms",
       {kOa, kOb, kOw, kH1, kH2},
       {{kPair, K::in_order, M::none, {{0, 0, 18}}, {0, 1}}}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    const AtomTable molecule = table_of(c.molecule);
    // The matcher keeps a reference to the molecule's table, so the table is a named local
    // declared before it.
    AtomMatcher matcher(molecule);
    // Both spin sets: the second starts afresh on the same molecule.
    for (int set = 0; set < 2; ++set) {
      SCOPED_TRACE(set == 0 ? "alpha" : "beta");
      // Must drop the claims of the alpha pass; if any stayed, the beta pass would find its atoms
      // taken and the same expectations would fail.
      matcher.start_set(static_cast<std::int32_t>(c.fragments.size()));
      place_all(matcher, c.fragments);
      EXPECT_EQ(matcher.placed(), static_cast<std::int32_t>(c.fragments.size()));
      const auto end = matcher.finish_set();
      // An atom left over is refused only when some fragment was matched by position. The last
      // case leaves three atoms uncovered with its only fragment in order, and expects no refusal.
      ASSERT_EQ(end.has_value(), !c.uncovered.empty());
      if (!end) continue;
      EXPECT_EQ(end->kind, AtomRefusalKind::atoms_uncovered);
      EXPECT_EQ(end->uncovered_count, c.uncovered_count);
      // The refusal's array has a fixed size, so only as many entries as the case lists are
      // compared; the count above covers the rest.
      EXPECT_EQ(std::vector<std::int32_t>(end->uncovered.begin(),
                                          end->uncovered.begin() + c.uncovered.size()),
                c.uncovered);
    }
  }
}

// A fragment refused after the ones before it were placed.
struct RefusalCase {
  const char* what;
  Atoms molecule;
  std::vector<FragmentCase> before;  // placed first; only their atoms and records matter
  Atoms refused;
  // Sends the refused fragment through place_without_records, which gets its row count and nothing
  // about its atoms.
  bool refused_without_records;
  AtomRefusal expect;  // the fields compared are those the kind uses
};

// Fields not set here keep their defaults, and the test compares most of them for every kind. A
// case therefore also expects, for example, -1 for other_molecule_atom when its kind has no second
// atom.
AtomRefusal refusal(AtomRefusalKind kind, InOrderMiss miss, std::int32_t fragment,
                    std::int32_t atom, std::int32_t z, std::int32_t molecule_atom,
                    std::int32_t molecule_z) {
  AtomRefusal r;
  r.kind = kind;
  r.in_order_miss = miss;
  r.fragment = fragment;
  r.fragment_atom = atom;
  r.fragment_atomic_number = z;
  r.molecule_atom = molecule_atom;
  r.molecule_atomic_number = molecule_z;
  return r;
}
AtomRefusal with_distance(AtomRefusal r, double angstrom) {
  r.distance_angstrom = angstrom;
  return r;
}
// Fragment values come before molecule values throughout. For a type difference the two counts
// carry the shell types instead, so 1 and 0 mean type 1 in the fragment against type 0 in the
// molecule.
AtomRefusal with_shells(AtomRefusal r, ShellDifference what, std::int32_t shell,
                        std::int32_t primitive, std::int64_t fragment_count,
                        std::int64_t molecule_count, double fragment_value = 0,
                        double molecule_value = 0) {
  // Filled by position, so the order must follow the members of ShellMismatch; two swapped counts
  // of the same type would still compile.
  r.shells = {what,           shell,          primitive,     fragment_count,
              molecule_count, fragment_value, molecule_value};
  return r;
}
// An atom of -1 stands for an earlier fragment without records, which covers atoms by its rows
// alone.
AtomRefusal with_earlier(AtomRefusal r, std::int32_t fragment, std::int32_t atom) {
  r.earlier_fragment = fragment;
  r.earlier_fragment_atom = atom;
  return r;
}
AtomRefusal with_other(AtomRefusal r, std::int32_t atom) {
  r.other_molecule_atom = atom;
  return r;
}

// Differs from the molecule's 5484.6717 by 0.6717, about 1.2e-4 of the value, which must count as
// another basis.
const Basis kOBeyond = with_exponent(kO, 5484.0);
// Differs by 0.4717, about 8.6e-5 of the value, which must still count as the same basis. Together
// with the one above it brackets the tolerance from both sides.
const Basis kOWithin = with_exponent(kO, 5484.2);

TEST(AtomMatcher, RefusesWithTheCause) {
  using K = AtomRefusalKind;
  using M = InOrderMiss;
  using D = ShellDifference;
  // Only the atoms and the records flag are read in this test, so the kind and the empty runs are
  // fillers; on the ordered molecule the pair is in fact placed in order.
  const FragmentCase pair_first{kPair, PlacementKind::by_position, M::none, {}, {}};
  const Atoms ordered = {kOa, kOb, kOw, kH1, kH2};
  // The atoms start at the same rows as in the ordered molecule, but row 18 is now Ob instead of
  // Ow. A second fragment after the pair thus meets a covered atom, and its in-order miss is
  // atom_taken.
  const Atoms interleaved = {kOa, kOw, kOb, kH1, kH2};
  // Overlap case traced: with Ow, H1, H2, Oa, Ob the pair is moved to rows 13 to 30. The water
  // without records then claims rows 18 to 30 in list order, which touch Oa (rows 13 to 21), so
  // atom 3 is reported as covered by atom 0 of fragment 0. In the last case 11 rows without
  // records reach into Ob, which starts at row 9; the next fragment starts inside that atom and
  // finds its partner taken.
  const RefusalCase cases[] = {
      {"moved by 0.2 Angstrom: the atom and its nearest like atom",
       ordered,
       {pair_first},
       {moved(kOw, 0.2), kH1, kH2},
       false,
       with_distance(refusal(K::no_partner, M::position, 1, 0, 8, 2, 8), 0.2)},
      {"moved, interleaved: the atom that has no partner",
       interleaved,
       {pair_first},
       {kOw, kH1, moved(kH2, -0.2)},
       false,
       with_distance(refusal(K::no_partner, M::atom_taken, 1, 2, 1, 4, 1), 0.2)},
      {"an element the molecule lacks",
       ordered,
       {},
       {{7, 10.0, 0, 0, &kO}},
       false,
       refusal(K::no_partner, M::element, 0, 0, 7, -1, 0)},
      {"another element on the atom",
       ordered,
       {},
       {kOa, {9, kO2x[1], 0, 0.01, &kO}},
       false,
       with_distance(refusal(K::element_differs, M::element, 0, 1, 9, 1, 8), 0.01)},
      {"in order, other primitives with the same functions",
       ordered,
       {},
       {kOa, with_basis(kOb, &kOSmall)},
       false,
       with_shells(refusal(K::shells_differ, M::shells, 0, 1, 8, 1, 8), D::primitives, 0, 0, 3, 6)},
      {"in order, shell types swapped with the same functions",
       {kOa, kOb, kOw, with_basis(kH1, &kHsp), kH2},
       {pair_first},
       {kOw, with_basis(kH1, &kHps), kH2},
       false,
       with_shells(refusal(K::shells_differ, M::shells, 1, 1, 1, 3, 1), D::type, 0, 0, 1, 0)},
      {"in order, fewer shells",
       ordered,
       {},
       {{8, 0, 0, 0, &kH}, kOb},
       false,
       with_shells(refusal(K::shells_differ, M::shells, 0, 0, 8, 0, 8), D::shell_count, 0, 0, 2,
                   5)},
      {"in order, an exponent beyond the tolerance",
       ordered,
       {},
       {with_basis(kOa, &kOBeyond), kOb},
       false,
       with_shells(refusal(K::shells_differ, M::shells, 0, 0, 8, 0, 8), D::exponent, 0, 0, 0, 0,
                   5484.0, 5484.6717)},
      {"by position, other shells on the partner",
       interleaved,
       {pair_first},
       {with_basis(kOw, &kOSmall), kH1, kH2},
       false,
       with_shells(refusal(K::shells_differ, M::atom_taken, 1, 0, 8, 1, 8), D::primitives, 0, 0, 3,
                   6)},
      {"an atom claimed by an earlier fragment",
       interleaved,
       {pair_first},
       {moved(kOa, 0.01)},
       false,
       with_earlier(refusal(K::claimed_twice, M::atom_taken, 1, 0, 8, 0, 8), 0, 0)},
      {"an atom claimed twice within the fragment",
       interleaved,
       {},
       {kOb, kOw, moved(kOb, 0.02)},
       false,
       with_earlier(refusal(K::claimed_twice, M::position, 0, 2, 8, 2, 8), 0, 0)},
      {"two like atoms within the tolerance",
       {kOw, kOa, moved(kOa, 0.06)},
       {},
       {moved(kOa, 0.03)},
       false,
       with_other(refusal(K::ambiguous_partner, M::position, 0, 0, 8, 1, 8), 2)},
      {"rows without records on atoms matched by position",
       {kOw, kH1, kH2, kOa, kOb},
       {pair_first},
       kWater,
       true,
       with_earlier(refusal(K::rows_overlap, M::none, 1, -1, 0, 3, 8), 0, 0)},
      {"an atom touched by the rows of a fragment without records",
       ordered,
       {{{kOa, kH1}, PlacementKind::without_records, M::none, {}, {}, true}},
       {kOb},
       false,
       with_earlier(refusal(K::claimed_twice, M::off_atom_boundary, 1, 0, 8, 1, 8), 0, -1)},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const AtomTable molecule = table_of(c.molecule);
    AtomMatcher matcher(molecule);
    matcher.start_set(static_cast<std::int32_t>(c.before.size() + 1));
    std::int64_t first_row = 0;
    for (const FragmentCase& f : c.before) {
      const AtomTable t = table_of(f.atoms);
      const PlaceResult p = f.without_records
                                ? matcher.place_without_records(first_row, t.num_basis)
                                : matcher.place(t, first_row);
      ASSERT_FALSE(p.refusal);
      first_row += t.num_basis;
    }
    const AtomTable refused = table_of(c.refused);
    // Copied out, because the placement's spans point into storage that the next placement may
    // change.
    std::vector<RowRun> runs_before;
    // With nothing placed there is no last fragment to look up, and the index would be -1.
    if (matcher.placed() > 0) {
      const Placement last = matcher.placement(matcher.placed() - 1);
      runs_before.assign(last.runs.begin(), last.runs.end());
    }
    const PlaceResult p = c.refused_without_records
                              ? matcher.place_without_records(first_row, refused.num_basis)
                              : matcher.place(refused, first_row);
    // Has to stop the test here, since the refusal is dereferenced on the next line.
    ASSERT_TRUE(p.refusal);
    const AtomRefusal& r = *p.refusal;
    const AtomRefusal& e = c.expect;
    EXPECT_EQ(r.kind, e.kind);
    EXPECT_EQ(r.in_order_miss, e.in_order_miss);
    EXPECT_EQ(r.fragment, e.fragment);
    EXPECT_EQ(r.fragment_atom, e.fragment_atom);
    EXPECT_EQ(r.fragment_atomic_number, e.fragment_atomic_number);
    EXPECT_EQ(r.molecule_atom, e.molecule_atom);
    EXPECT_EQ(r.molecule_atomic_number, e.molecule_atomic_number);
    EXPECT_EQ(r.other_molecule_atom, e.other_molecule_atom);
    // The distance is computed from coordinates and so carries rounding; the indices and counts
    // around it are exact.
    EXPECT_NEAR(r.distance_angstrom, e.distance_angstrom, 1e-9);
    EXPECT_EQ(r.earlier_fragment, e.earlier_fragment);
    EXPECT_EQ(r.earlier_fragment_atom, e.earlier_fragment_atom);
    if (r.kind == K::shells_differ) {
      EXPECT_EQ(r.shells.what, e.shells.what);
      EXPECT_EQ(r.shells.shell, e.shells.shell);
      EXPECT_EQ(r.shells.primitive, e.shells.primitive);
      EXPECT_EQ(r.shells.fragment_count, e.shells.fragment_count);
      EXPECT_EQ(r.shells.molecule_count, e.shells.molecule_count);
      // Compared exactly: the refusal must report the two exponents as the tables hold them, with
      // no rounding or scaling.
      EXPECT_EQ(r.shells.fragment_value, e.shells.fragment_value);
      EXPECT_EQ(r.shells.molecule_value, e.shells.molecule_value);
    }
    // A refused fragment leaves the set as it was: nothing placed, none of its claims kept.
    EXPECT_EQ(matcher.placed(), static_cast<std::int32_t>(c.before.size()));
    if (matcher.placed() > 0) {
      const Placement last = matcher.placement(matcher.placed() - 1);
      EXPECT_EQ(std::vector<RowRun>(last.runs.begin(), last.runs.end()), runs_before);
    }
  }
}

TEST(AtomMatcher, ExponentsWithinTheToleranceAreTheSameBasis) {
  const AtomTable molecule = table_of({kOa, kOb, kOw, kH1, kH2});
  AtomMatcher matcher(molecule);
  matcher.start_set(1);
  // The fragment's table is a temporary that is gone after this statement, so what is read from
  // the result below must not depend on it.
  const PlaceResult p = matcher.place(table_of({with_basis(kOa, &kOWithin), kOb}), 0);
  ASSERT_FALSE(p.refusal);
  EXPECT_EQ(p.placement.kind, PlacementKind::in_order);
}

TEST(AtomMatcher, ARefusedFragmentReleasesItsAtoms) {
  // The water's oxygen is found, then a hydrogen has no partner; the oxygen must stay free.
  const AtomTable molecule = table_of({kOw, kH1, kH2});
  AtomMatcher matcher(molecule);
  matcher.start_set(2);
  // In order fails at H2, then matching by position claims Ow and H1 before H2, 0.5 away, finds no
  // partner.
  ASSERT_TRUE(matcher.place(table_of({kOw, kH1, moved(kH2, 0.5)}), 0).refusal);
  // Starts at row 0 again because the refused fragment took no rows. A claim left behind would
  // show up here as atom_taken, and the placement could not be in order.
  const PlaceResult p = matcher.place(table_of(kWater), 0);
  ASSERT_FALSE(p.refusal);
  EXPECT_EQ(p.placement.kind, PlacementKind::in_order);
  EXPECT_FALSE(matcher.finish_set());
}

TEST(AtomMatcher, ComparesSpShellsAndCoefficientsAcrossWriters) {
  const Basis split = split_sp(kO);
  // One common factor on all coefficients describes the same contraction, so the comparison has to
  // ignore it, although 5e-4 is ten times the change that the next basis makes to a single
  // coefficient.
  const Basis scaled = with_coefficients(kO, [](std::vector<double>& c) {
    for (double& x : c) x *= 0.9995;  // another writer's normalisation of the same function
  });
  const Basis near = with_coefficients(kO, [](std::vector<double>& c) { c[1] *= 1 + 5e-5; });
  const Basis other = with_coefficients(kO, [](std::vector<double>& c) { c[1] *= 1.01; });
  struct Case {
    const char* what;
    const Basis* molecule;
    const Basis* fragment;
    bool same;
  };
  // The split and the changed basis are each tried on both sides, so that neither the comparison
  // nor the reported values depend on which table is the molecule's.
  const Case cases[] = {
      {"sp shells against s and p shells", &kO, &split, true},
      {"s and p shells against sp shells", &split, &kO, true},
      {"coefficients of another normalisation", &kO, &scaled, true},
      {"a coefficient within the tolerance", &kO, &near, true},
      {"a coefficient a percent off: another contraction", &kO, &other, false},
      {"a coefficient a percent off, the other way", &other, &kO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtomTable molecule = table_of({with_basis(kOa, c.molecule), kOb});
    AtomMatcher matcher(molecule);
    matcher.start_set(1);
    const PlaceResult p = matcher.place(table_of({with_basis(kOa, c.fragment), kOb}), 0);
    EXPECT_EQ(!p.refusal, c.same);
    if (c.same) {
      EXPECT_EQ(p.placement.kind, PlacementKind::in_order);
      continue;
    }
    ASSERT_TRUE(p.refusal);
    EXPECT_EQ(p.refusal->kind, AtomRefusalKind::shells_differ);
    EXPECT_EQ(p.refusal->shells.what, ShellDifference::coefficient);
    EXPECT_EQ(p.refusal->shells.shell, 0);
    EXPECT_EQ(p.refusal->shells.primitive, 1);  // the largest difference, not the first
    // The coefficients as the files hold them, not the scaled ones.
    const double changed = s_coefficient(1) * 1.01;
    // Exact equality works because the expected value is formed by the same multiplication that
    // built the changed basis. Comparing the pointers tells which side holds the changed
    // coefficient.
    EXPECT_EQ(p.refusal->shells.fragment_value, c.fragment == &other ? changed : s_coefficient(1));
    EXPECT_EQ(p.refusal->shells.molecule_value, c.molecule == &other ? changed : s_coefficient(1));
  }
}

TEST(AtomMatcher, ComparesAsFarAsTheShallowerTableGoes) {
  // Other exponents on the fragment's first oxygen: told only where both tables have exponents.
  const Atoms molecule_atoms = {kOa, kOb};
  const Atoms fragment_atoms = {with_basis(kOa, &kOBeyond), kOb};
  for (const TableDepth depth :
       {TableDepth::shells, TableDepth::exponents, TableDepth::contractions}) {
    SCOPED_TRACE(static_cast<int>(depth));
    // Cuts the fragment's table or the molecule's to the given depth and leaves the other full, so
    // the shallower table must set the limit whichever side it is on.
    for (const bool fragment_short : {false, true}) {
      const AtomTable molecule =
          fragment_short ? table_of(molecule_atoms) : table_to(molecule_atoms, depth);
      const AtomTable fragment =
          fragment_short ? table_to(fragment_atoms, depth) : table_of(fragment_atoms);
      AtomMatcher matcher(molecule);
      matcher.start_set(1);
      const PlaceResult p = matcher.place(fragment, 0);
      // At depth shells the exponents are missing on one side, so the differing one goes unseen
      // and the fragment is accepted; at both deeper levels it must be refused.
      EXPECT_EQ(!p.refusal, depth == TableDepth::shells);
    }
  }
}

TEST(AtomMatcher, PairsByPositionAloneWhereShellsAreMissing) {
  using K = AtomRefusalKind;
  struct Case {
    const char* what;
    bool molecule_rows;  // which table has shells: the molecule's, or else the fragments'
    Atoms molecule;
    std::vector<Atoms> fragments;
    K refusal;  // of the last fragment; no_partner with -1 below: all placed
    std::int32_t fragment_atom, molecule_atom, other_molecule_atom;
  };
  // Rows do not move in this mode, so a pair found elsewhere is refused. With H1, H2 after the
  // pair on a molecule without rows, the next atom in list order is 2 but H1 pairs with atom 3,
  // giving 0, 3, 2. With Ow between Oa and Ob, the fragment's second atom pairs with atom 2 where
  // its rows stand on atom 1, giving 1, 2, 1.
  const Case cases[] = {
      {"in order, the molecule's rows known",
       true,
       {kOa, kOb, kOw, kH1, kH2},
       {kPair, kWater},
       K::no_partner,
       -1,
       -1,
       -1},
      {"in order, the molecule without rows",
       false,
       {kOa, kOb, kOw, kH1, kH2},
       {kPair, kWater},
       K::no_partner,
       -1,
       -1,
       -1},
      {"moved by 0.2 Angstrom",
       true,
       {kOa, kOb, kOw, kH1, kH2},
       {{kOa, moved(kOb, 0.2)}},
       K::no_partner,
       1,
       1,
       -1},
      {"moved, the molecule without rows",
       false,
       {kOa, kOb, kOw, kH1, kH2},
       {{kOa, moved(kOb, 0.2)}},
       K::no_partner,
       1,
       1,
       -1},
      {"elsewhere in the molecule: its rows would not follow",
       true,
       {kOw, kH1, kH2, kOa, kOb},
       {kPair},
       K::rows_elsewhere,
       0,
       3,
       0},
      {"not first in the molecule without rows",
       false,
       {kOa, kOb, kOw, kH1, kH2},
       {kWater},
       K::rows_elsewhere,
       0,
       2,
       0},
      {"not next in the molecule without rows",
       false,
       {kOa, kOb, kOw, kH1, kH2},
       {kPair, {kH1, kH2}},
       K::rows_elsewhere,
       0,
       3,
       2},
      {"its atoms apart in the molecule",
       true,
       {kOa, kOw, kOb, kH1, kH2},
       {kPair},
       K::rows_elsewhere,
       1,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtomTable molecule =
        c.molecule_rows ? table_of(c.molecule) : table_to(c.molecule, TableDepth::atoms);
    AtomMatcher matcher(molecule);
    matcher.start_set(static_cast<std::int32_t>(c.fragments.size()));
    std::int64_t first_row = 0;
    for (std::size_t i = 0; i < c.fragments.size(); ++i) {
      // The opposite choice to the molecule's table, so exactly one of the two reaches shells.
      const AtomTable fragment =
          c.molecule_rows ? table_to(c.fragments[i], TableDepth::atoms) : table_of(c.fragments[i]);
      // Counted from the test's atoms, since the fragment's table may be cut to atoms and the call
      // takes the number of rows separately.
      const std::int64_t rows = functions_of(c.fragments[i]);
      const PlaceResult p = matcher.place_by_atoms(fragment, first_row, rows);
      const bool last = i + 1 == c.fragments.size();
      // Only the last fragment may be refused; the ones before it must be placed, and a
      // fragment_atom of -1 means that the last one must be placed too.
      if (last && c.fragment_atom >= 0) {
        ASSERT_TRUE(p.refusal);
        EXPECT_EQ(p.refusal->kind, c.refusal);
        EXPECT_EQ(p.refusal->fragment_atom, c.fragment_atom);
        EXPECT_EQ(p.refusal->molecule_atom, c.molecule_atom);
        if (c.refusal == K::rows_elsewhere) {
          EXPECT_EQ(p.refusal->other_molecule_atom, c.other_molecule_atom);
        }
        // The i fragments before the refused one stay placed, and the refused one is not counted.
        EXPECT_EQ(matcher.placed(), static_cast<std::int32_t>(i));
        break;
      }
      ASSERT_FALSE(p.refusal);
      EXPECT_EQ(p.placement.kind, PlacementKind::by_atoms);
      // The whole fragment is one run at its place in list order: {0, 0, 18} for the pair, then
      // {18, 0, 13} for the water. The parentheses around the braced vector keep the macro from
      // splitting its arguments at the commas.
      EXPECT_EQ(std::vector<RowRun>(p.placement.runs.begin(), p.placement.runs.end()),
                (std::vector<RowRun>{{first_row, 0, rows}}));
      first_row += rows;
    }
  }
}

}  // namespace
}  // namespace merge
