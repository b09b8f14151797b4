/*
 * Checks how atom records become an AtomTable: the function count of a shell type, the layout of a
 * small water-like system, an atom without shells, and the depth reached when one array is
 * spoiled. The fixtures from the support header supply complete records, which the later tests
 * alter before calling build_atom_table. Expected rows, shells and exponent offsets are running
 * sums over the shells in file order, so a change to the fixtures shifts many of the numbers here.
 */
#include "merge/atom_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/atom_test_support.h"

namespace merge {
namespace {

using namespace atom_test;

TEST(ShellFunctions, CountsEachShellType) {
  // Type 2 gives 3 * 4 / 2 = 6 cartesian functions and -2 gives 2 * 2 + 1 = 5 pure ones. Type -1
  // breaks the pattern of the negative types: it is an sp shell with 1 + 3 = 4, not a pure p shell
  // with 3.
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {0, 1}, {1, 3}, {-1, 4}, {2, 6}, {-2, 5}, {3, 10}, {-3, 7}, {4, 15}, {-4, 9}, {5, 21}};
  for (const auto& [type, functions] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(shell_functions(type), functions);
  }
}

TEST(BuildAtomTable, GivesEachAtomItsShellsAndRows) {
  AtomTable t = table_of({kOw, kH1, kH2});
  ASSERT_EQ(t.atoms.size(), 3u);
  EXPECT_EQ(t.num_basis, 13);
  // Pairs of first_row and function_count. The oxygen's s, sp and sp shells give 1 + 4 + 4 = 9
  // rows, so the hydrogens start at 9 and 11, and the last one ends at 13, the basis total.
  const std::int64_t rows[][2] = {{0, 9}, {9, 2}, {11, 2}};
  // Each sp shell of the oxygen counts as an s shell and a p shell.
  const std::int32_t shells[][2] = {{0, 5}, {5, 2}, {7, 2}};
  for (std::size_t a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(t.atoms[a].first_row, rows[a][0]);
    EXPECT_EQ(t.atoms[a].function_count, rows[a][1]);
    EXPECT_EQ(t.atoms[a].first_shell, shells[a][0]);
    EXPECT_EQ(t.atoms[a].shell_count, shells[a][1]);
  }
  EXPECT_EQ(t.atoms[1].atomic_number, 1);
  EXPECT_DOUBLE_EQ(t.atoms[1].position[0], 3.76 * kBohrPerAngstrom);
  // Shell 6 is the first hydrogen's second shell, as the oxygen takes 0 to 4. Its exponent offset
  // counts the primitives of each sp shell once, although that shell fills two table entries.
  EXPECT_EQ(t.shells[6].type, 0);
  EXPECT_EQ(t.shells[6].primitives, 1);
  EXPECT_EQ(t.shells[6].first_exponent, 13);
  EXPECT_EQ(t.exponents[13], 0.1612778);
  // The oxygen's first sp shell: an s and a p shell on the same three exponents, each with its
  // own coefficients, scaled to norm 1.
  const std::int32_t types[] = {0, 0, 1, 0, 1};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(t.shells[k].type, types[k]) << k;
  EXPECT_EQ(t.shells[1].first_exponent, 6);
  EXPECT_EQ(t.shells[2].first_exponent, 6);
  EXPECT_EQ(t.shells[2].primitives, 3);
  // Coefficients, unlike exponents, are stored separately for the two parts: the s part starts at
  // 6 and the p part at 6 + 3 = 9. One offset serves both coefficient vectors because they grow in
  // step. The file's values are copied unscaled, so exact comparison holds.
  EXPECT_EQ(t.file_coefficients[static_cast<std::size_t>(t.shells[1].first_coefficient)], 0.3);
  EXPECT_EQ(t.file_coefficients[static_cast<std::size_t>(t.shells[2].first_coefficient)], 0.6);
  EXPECT_FALSE(t.atoms[0].ghost);
}

TEST(BuildAtomTable, KeepsAtomsWithoutShells) {
  checkpoint::AtomRecords r = records_of({kOw, kH1});
  // A third atom before the hydrogen, carrying no basis functions.
  r.atomic_numbers = {8, 0, 1};
  // Index 3 is just past the oxygen's x, y and z. The array must grow along with the atomic
  // numbers, or the build stops with wrong_length.
  r.coordinates.insert(r.coordinates.begin() + 3, {0.0, 0.0, 0.0});
  // The hydrogen is now the third atom, so its 1-based map entries move from 2 to 3; left alone,
  // they would put its shells on the new atom.
  for (auto& on : r.shell_to_atom)
    if (on == 2) on = 3;
  r.nuclear_charges = {8, 0, 1};
  AtomTable t;
  // The total is 9 + 2 = 11, since the added atom brings no functions.
  ASSERT_EQ(build_atom_table(r, 11, t), TableDepth::contractions);
  EXPECT_TRUE(t.atoms[1].ghost);
  EXPECT_EQ(t.atoms[1].function_count, 0);
  EXPECT_EQ(t.atoms[1].shell_count, 0);
  // An atom without shells starts where the rows before it ended, so it shares first_row 9 with
  // the hydrogen and first_row still never decreases.
  EXPECT_EQ(t.atoms[1].first_row, 9);
  EXPECT_EQ(t.atoms[2].first_row, 9);
  EXPECT_EQ(t.atoms[2].first_shell, 5);
}

TEST(BuildAtomTable, GoesAsFarAsTheRecordsAllow) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because none of the lambdas captures anything.
    void (*spoil)(checkpoint::AtomRecords&);
    std::int64_t num_basis;
    TableDepth depth;
    GapCause cause;
    AtomArray array;
  };
  using R = checkpoint::AtomRecords;
  using D = TableDepth;
  using G = GapCause;
  using A = AtomArray;
  // The depth is the last level completed before the spoiled array is needed. A length gap names
  // the array being measured, not necessarily the one altered: dropping a shell type blames
  // shell_to_atom. With a basis total of 14 the rows end at 13 and differ; with 12 the layout
  // stops as soon as 13 exceeds it. The smallest 32-bit type is widened before it is negated,
  // giving 2 * 2147483648 + 1 functions, far past 13.
  const Case cases[] = {
      {"as written", [](R&) {}, 13, D::contractions, G::none, A::atomic_numbers},
      {"no nuclear charges", [](R& r) { drop(r, A::nuclear_charges); }, 13, D::contractions,
       G::none, A::atomic_numbers},
      {"no atomic numbers", [](R& r) { drop(r, A::atomic_numbers); }, 13, D::none, G::array,
       A::atomic_numbers},
      {"no coordinates", [](R& r) { drop(r, A::coordinates); }, 13, D::none, G::array,
       A::coordinates},
      {"coordinates malformed",
       [](R& r) {
         drop(r, A::coordinates);
         // Any status other than read yields GapCause::array; the status itself is passed on in
         // gap.status, which the loop below does not compare.
         r.status[static_cast<std::size_t>(A::coordinates)] = {ArrayProblem::bad_value, 12};
       },
       13, D::none, G::array, A::coordinates},
      {"coordinates short", [](R& r) { r.coordinates.pop_back(); }, 13, D::none, G::wrong_length,
       A::coordinates},
      {"an atom more than coordinates", [](R& r) { r.atomic_numbers.push_back(1); }, 13, D::none,
       G::wrong_length, A::coordinates},
      {"no atoms", [](R& r) { r.atomic_numbers.clear(); }, 13, D::none, G::empty,
       A::atomic_numbers},
      {"no shell types", [](R& r) { drop(r, A::shell_types); }, 13, D::atoms, G::array,
       A::shell_types},
      {"no shell map", [](R& r) { drop(r, A::shell_to_atom); }, 13, D::atoms, G::array,
       A::shell_to_atom},
      {"shell types short", [](R& r) { r.shell_types.pop_back(); }, 13, D::atoms, G::wrong_length,
       A::shell_to_atom},
      {"shell map short", [](R& r) { r.shell_to_atom.pop_back(); }, 13, D::atoms, G::wrong_length,
       A::shell_to_atom},
      {"shell on atom 0", [](R& r) { r.shell_to_atom[0] = 0; }, 13, D::atoms, G::atom_out_of_range,
       A::shell_to_atom},
      {"shell past the last atom", [](R& r) { r.shell_to_atom.back() = 4; }, 13, D::atoms,
       G::atom_out_of_range, A::shell_to_atom},
      {"shells of an atom apart", [](R& r) { r.shell_to_atom[4] = 1; }, 13, D::atoms,
       G::map_goes_back, A::shell_to_atom},
      {"a huge shell type",
       [](R& r) { r.shell_types[0] = std::numeric_limits<std::int32_t>::min(); }, 13, D::atoms,
       G::basis_total, A::shell_types},
      {"fewer functions than the file's", [](R&) {}, 14, D::atoms, G::basis_total, A::shell_types},
      {"more functions than the file's", [](R&) {}, 12, D::atoms, G::basis_total, A::shell_types},
      {"no primitives", [](R& r) { drop(r, A::primitives_per_shell); }, 13, D::shells, G::array,
       A::primitives_per_shell},
      {"primitives short", [](R& r) { r.primitives_per_shell.pop_back(); }, 13, D::shells,
       G::wrong_length, A::primitives_per_shell},
      {"no primitive", [](R& r) { r.primitives_per_shell[1] = 0; }, 13, D::shells, G::no_primitives,
       A::primitives_per_shell},
      {"negative primitives", [](R& r) { r.primitives_per_shell[1] = -3; }, 13, D::shells,
       G::no_primitives, A::primitives_per_shell},
      {"no exponents", [](R& r) { drop(r, A::primitive_exponents); }, 13, D::shells, G::array,
       A::primitive_exponents},
      {"more primitives than exponents", [](R& r) { r.primitives_per_shell.back() = 2; }, 13,
       D::shells, G::wrong_length, A::primitive_exponents},
      {"more exponents than primitives", [](R& r) { r.primitive_exponents.push_back(1.0); }, 13,
       D::shells, G::wrong_length, A::primitive_exponents},
      {"no coefficients", [](R& r) { drop(r, A::contraction_coefficients); }, 13, D::exponents,
       G::array, A::contraction_coefficients},
      {"a coefficient short", [](R& r) { r.contraction_coefficients.pop_back(); }, 13, D::exponents,
       G::wrong_length, A::contraction_coefficients},
      {"sp shells without their p coefficients",
       [](R& r) { drop(r, A::sp_contraction_coefficients); }, 13, D::exponents, G::array,
       A::sp_contraction_coefficients},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so one case's damage cannot reach the next.
    R r = records_of(kWater);
    c.spoil(r);
    AtomTable t;
    EXPECT_EQ(build_atom_table(r, c.num_basis, t), c.depth);
    EXPECT_EQ(t.depth, c.depth);
    EXPECT_TRUE(t.has_records);
    EXPECT_EQ(t.gap.cause, c.cause);
    // With no gap the array field only holds its default, so the column means nothing for those
    // cases.
    if (c.cause != GapCause::none) {
      EXPECT_EQ(t.gap.array, c.array);
    }
    // What stops a level leaves nothing of it behind.
    EXPECT_EQ(t.atoms.empty(), c.depth < TableDepth::atoms);
    // In the case where shells go back to atom 1, six table shells are already laid out when the
    // fifth file shell fails, so this holds only because read_shells clears them.
    EXPECT_EQ(t.shells.empty(), c.depth < TableDepth::shells);
    EXPECT_EQ(t.exponents.empty(), c.depth < TableDepth::exponents);
    // Both coefficient arrays are checked before anything is appended, so missing p coefficients
    // leave no s coefficients either.
    EXPECT_EQ(t.coefficients.empty(), c.depth < TableDepth::contractions);
  }
  // Without a single atom record: a file merged without the check, and said to have none.
  AtomTable t;
  EXPECT_EQ(build_atom_table(checkpoint::AtomRecords{}, 13, t), TableDepth::none);
  // Depth none alone is ambiguous: records with an empty atom list give it too, but with
  // has_records true.
  EXPECT_FALSE(t.has_records);
}

}  // namespace
}  // namespace merge
