/*
 * Checks the tolerance of same_exponent on pairs of numbers, then the mismatch that compare_shells
 * reports for variants of one basis. Each variant is built into a one-atom fragment table and
 * compared with the same molecule table, down to the depth its case names. A difference that lies
 * deeper than that depth must go unreported.
 */
#include "merge/shell_compare.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/atom_test_support.h"

namespace merge {
namespace {

using namespace atom_test;

TEST(SameExponent, AgreesWithinTheRelativeTolerance) {
  struct Case {
    double a, b;
    bool same;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The tolerance scales with the larger number: 5484.6717 allows about 0.548, less than the
  // 0.6717 between that pair. Hence 1e-300 does not equal 0, whose pair allows only 1e-304, and
  // NaN fails every comparison, even with itself.
  const Case cases[] = {
      {1.234567, 1.234567, true},
      {23.8088661, 23.808861, true},         // STO-3G oxygen in two libraries
      {0.0285645, 0.028565, true},           // 3-21G lithium
      {4173.5115, 4173.511, true},           // 6-31G nitrogen
      {0.82454724, 0.824547, true},          // 3-21G hydrogen
      {1.0, 1.0001, true},                   // at the tolerance
      {1.0, 1.00011, false},                 // past it
      {5484.6717, 5484.0, false},            // a unit in the fourth digit: another basis
      {130.70932, 130.70932 * 1.01, false},  // a percent, as basis sets differ
      {-2.5, -2.50001, true},
      {0.0, 0.0, true},
      {0.0, 1e-300, false},
      {nan, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(same_exponent(c.a, c.b), c.same);
    // Swapping the arguments must not matter, as the larger magnitude sets the scale whichever
    // side it is on.
    EXPECT_EQ(same_exponent(c.b, c.a), c.same);
  }
}

// The first difference between two atoms' shells, each kind with the numbers a message shows,
// and none where only the depth that is not compared differs.
TEST(CompareShells, NamesTheFirstDifference) {
  const Basis beyond = with_exponent(kO, 5484.0);
  // An sp shell counts as two, so these two entries make 3 shells against the molecule's 5.
  const Basis fewer = {kO[0], kO[1]};
  // The changed entry is the third, but its mismatch is expected at shell 3: the s shell is 0, the
  // first sp pair 1 and 2, and this pair starts at 3.
  const Basis other_primitives = {kO[0], kO[1], {-1, {0.2700058, 0.1}}};
  // Doubling one coefficient shifts the scaled values of its whole shell; the case expects
  // primitive 2 to be named, as the one that moved most.
  const Basis other_coefficient = with_coefficients(kO, [](std::vector<double>& c) { c[2] *= 2; });
  Basis other_type = kO;
  other_type[0].type = 1;
  using D = ShellDifference;
  // Numbers that do not belong to a case's kind of difference are expected to keep ShellMismatch's
  // default of 0. The bases are held by pointer, so they must outlive the table.
  const struct {
    const char* what;
    const Basis* fragment;
    TableDepth depth;
    bool differs;
    ShellDifference difference;
    std::int32_t shell, primitive;
    std::int64_t fragment_count, molecule_count;
    double fragment_value, molecule_value;
  } kCases[] = {
      {"the same basis", &kO, TableDepth::contractions, false, {}, 0, 0, 0, 0, 0, 0},
      {"a shell fewer", &fewer, TableDepth::shells, true, D::shell_count, 0, 0, 3, 5, 0, 0},
      {"another type", &other_type, TableDepth::shells, true, D::type, 0, 0, 1, 0, 0, 0},
      {"other primitives, types compared only",
       &other_primitives,
       TableDepth::shells,
       false,
       {},
       0,
       0,
       0,
       0,
       0,
       0},
      {"other primitives", &other_primitives, TableDepth::exponents, true, D::primitives, 3, 0, 2,
       1, 0, 0},
      {"another exponent", &beyond, TableDepth::exponents, true, D::exponent, 0, 0, 0, 0, 5484.0,
       5484.6717},
      {"another exponent, types compared only",
       &beyond,
       TableDepth::shells,
       false,
       {},
       0,
       0,
       0,
       0,
       0,
       0},
      {"another coefficient", &other_coefficient, TableDepth::contractions, true, D::coefficient, 0,
       2, 0, 0, 2 * s_coefficient(2), s_coefficient(2)},
      {"another coefficient, exponents compared only",
       &other_coefficient,
       TableDepth::exponents,
       false,
       {},
       0,
       0,
       0,
       0,
       0,
       0},
  };
  const AtomTable molecule = table_of({kOa});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const AtomTable fragment = table_of({with_basis(kOa, c.fragment)});
    const auto d =
        compare_shells(fragment, fragment.atoms[0], molecule, molecule.atoms[0], c.depth);
    // Fatal on failure, because the checks below dereference the result.
    ASSERT_EQ(d.has_value(), c.differs);
    if (!c.differs) continue;
    EXPECT_EQ(d->what, c.difference);
    EXPECT_EQ(d->shell, c.shell);
    EXPECT_EQ(d->primitive, c.primitive);
    EXPECT_EQ(d->fragment_count, c.fragment_count);
    EXPECT_EQ(d->molecule_count, c.molecule_count);
    // Exact equality is right here: the mismatch carries the tables' exponents and file
    // coefficients without arithmetic on them.
    EXPECT_EQ(d->fragment_value, c.fragment_value);
    EXPECT_EQ(d->molecule_value, c.molecule_value);
  }
}

}  // namespace
}  // namespace merge
