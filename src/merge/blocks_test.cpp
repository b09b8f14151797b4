#include "merge/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/merge_test_support.h"

namespace merge {
namespace {

struct FragmentShape {
  std::int64_t num_basis, num_independent, num_electrons;
  double tag;
  std::vector<RowRun> runs = {};  // empty: the rows after the fragments before it
};

// The fragments of a set, the molecule's section size, and the merged orbitals expected: each
// orbital is {fragment, its column} on the fragment's rows (its runs, or the rows after the
// fragments before it), zero elsewhere; {-1, -1} is an orbital of zeros past the fragments'
// orbitals.
struct PlacementCase {
  const char* name;
  std::vector<FragmentShape> fragments;
  std::int64_t num_basis, num_independent;  // the molecule's
  std::vector<std::pair<int, std::int64_t>> orbitals;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

const PlacementCase kPlacementCases[] = {
    // Fragments of 3 and 2 basis functions with one electron each: occupied orbitals of both
    // first, then their virtual ones.
    {"OccupiedFirstThenVirtual",
     {{3, 3, 1, 1}, {2, 2, 1, 3}},
     5,
     5,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}}},
    {"CutAtTheMoleculesOrbitals",
     {{3, 3, 1, 1}, {2, 2, 1, 3}},
     5,
     4,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}}},
    {"ZeroTailPastTheFragments",
     {{3, 3, 1, 1}, {2, 2, 1, 3}},
     5,
     6,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {-1, -1}}},
    // No occupied orbital, all occupied, and a fragment with fewer orbitals than rows.
    {"NoneOrAllOccupied",
     {{2, 2, 0, 1}, {1, 1, 1, 3}, {2, 2, 1, 5}},
     5,
     5,
     {{1, 0}, {2, 0}, {0, 0}, {0, 1}, {2, 1}}},
    {"FewerOrbitalsThanRows",
     {{4, 3, 1, 1}, {2, 2, 1, 3}},
     6,
     5,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}}},
    // Atoms elsewhere in the molecule: runs {molecule row, fragment row, count}. Fragment 0 on
    // rows 0, 2-3 and fragment 1 on rows 1 and 4: the runs of the two interleave, one starts at
    // row 0 and one ends on the last row.
    {"InterleavedRuns",
     {{3, 3, 1, 1, {{0, 0, 1}, {2, 1, 2}}}, {2, 2, 1, 3, {{1, 0, 1}, {4, 1, 1}}}},
     5,
     5,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}}},
    // Swapped atoms: the runs follow the molecule's rows, the fragment's rows go backwards.
    {"RunsAgainstTheFragmentsOrder",
     {{3, 3, 2, 1, {{1, 2, 1}, {3, 0, 2}}}, {2, 2, 1, 3, {{0, 0, 1}, {2, 1, 1}}}},
     5,
     5,
     {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}}},
    // A fragment in order (no runs) before two that interleave on the rows after it.
    {"InOrderThenRuns",
     {{2, 2, 1, 1}, {2, 2, 1, 3, {{3, 0, 1}, {5, 1, 1}}}, {2, 2, 1, 5, {{2, 0, 1}, {4, 1, 1}}}},
     6,
     6,
     {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    {"RunsCutAtTheMoleculesOrbitals",
     {{3, 3, 1, 1, {{0, 0, 1}, {2, 1, 2}}}, {2, 2, 1, 3, {{1, 0, 1}, {4, 1, 1}}}},
     5,
     3,
     {{0, 0}, {1, 0}, {0, 1}}},
    {"RunsWithZeroTail",
     {{3, 3, 1, 1, {{0, 0, 1}, {2, 1, 2}}}, {2, 2, 1, 3, {{1, 0, 1}, {4, 1, 1}}}},
     5,
     7,
     {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {-1, -1}, {-1, -1}}},
    // Runs of several values that cross record boundaries (five values to a record).
    {"LongRunsAcrossRecords",
     {{9, 2, 1, 1, {{0, 0, 4}, {7, 4, 5}}}, {5, 2, 1, 3, {{4, 0, 3}, {12, 3, 2}}}},
     14,
     4,
     {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, WritesEachOrbitalOnItsFragmentsRows) {
  const PlacementCase& c = GetParam();
  SpinSet set;
  RecordingProgress progress;
  start_set(set, static_cast<std::int32_t>(c.fragments.size()));
  for (const FragmentShape& s : c.fragments) {
    FragmentOrbitals& f = next_fragment(set);
    fill_fragment(f, s.num_basis, s.num_independent, s.num_electrons, s.tag);
    f.row_runs = s.runs;
    place_fragment(set, progress);
  }
  ASSERT_FALSE(check_merged_basis(set, c.num_basis, c.num_independent, progress));

  std::vector<std::int64_t> first_rows;
  std::int64_t row = 0;
  for (const FragmentShape& s : c.fragments) {
    first_rows.push_back(row);
    row += s.num_basis;
  }
  std::vector<double> expected;
  for (const auto& [k, j] : c.orbitals) {
    std::vector<double> orbital(static_cast<std::size_t>(c.num_basis), 0.0);
    if (k >= 0) {
      const FragmentShape& s = c.fragments[static_cast<std::size_t>(k)];
      const std::vector<RowRun> runs =
          s.runs.empty()
              ? std::vector<RowRun>{{first_rows[static_cast<std::size_t>(k)], 0, s.num_basis}}
              : s.runs;
      for (const RowRun& run : runs)
        for (std::int64_t i = 0; i < run.count; ++i)
          orbital[static_cast<std::size_t>(run.molecule_first_row + i)] =
              s.tag * 1000 + static_cast<double>(j * s.num_basis + run.fragment_first_row + i + 1);
    }
    expected.insert(expected.end(), orbital.begin(), orbital.end());
  }
  EXPECT_EQ(written_values(c.num_basis * c.num_independent,
                           [&](checkpoint::ValueRecords& r) { write_merged(set, r); }),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Sets, Placement, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                           return info.param.name;
                         });

TEST(PlaceFragment, ReportsTheOffsetsBehindEachFragmentOnce) {
  SpinSet set;
  RecordingProgress progress;
  start_set(set, 2);
  fill_fragment(next_fragment(set), 3, 3, 1, 1);
  place_fragment(set, progress);
  fill_fragment(next_fragment(set), 2, 2, 2, 3);
  place_fragment(set, progress);
  EXPECT_FALSE(check_merged_basis(set, 5, 5, progress));
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{"placed 0 3 1 2", "placed 3 5 3 2", "finished 25 25"}));
  // A new set starts from the first row again and keeps the buffers.
  const checkpoint::Coefficient* kept = set.fragments[0].block.buffer();
  start_set(set, 2);
  EXPECT_EQ(set.offsets.next_row, 0);
  EXPECT_EQ(set.placed, 0);
  EXPECT_EQ(&next_fragment(set), &set.fragments[0]);
  EXPECT_EQ(set.fragments[0].block.buffer(), kept);
}

// Fragments with row runs move the offsets as any other: first_row and next_row count the rows
// of the fragments placed so far, which the trace prints and the end of the set checks.
TEST(PlaceFragment, OffsetsStayCountsForFragmentsWithRuns) {
  SpinSet set;
  RecordingProgress progress;
  start_set(set, 2);
  FragmentOrbitals& first = next_fragment(set);
  fill_fragment(first, 3, 3, 1, 1);
  first.row_runs = {{0, 0, 1}, {2, 1, 2}};
  place_fragment(set, progress);
  FragmentOrbitals& second = next_fragment(set);
  fill_fragment(second, 2, 2, 2, 3);
  second.row_runs = {{1, 0, 1}, {4, 1, 1}};
  place_fragment(set, progress);
  EXPECT_FALSE(check_merged_basis(set, 5, 5, progress));
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{"placed 0 3 1 2", "placed 3 5 3 2", "finished 25 25"}));
  const Outcome refused = check_merged_basis(set, 6, 6, progress);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::basis_mismatch);
  EXPECT_EQ(shown_numbers(*refused).first, 5);
}

// The end of a set: the merged rows against the limit and the molecule.
struct EndCase {
  const char* name;
  std::vector<std::int64_t> fragment_rows;
  std::int64_t num_basis;  // the molecule's
  std::optional<Reason> reason;
  std::int64_t first, second;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEndCases[] = {
    {"MoleculesBasis", {2500, 2500}, 5000, std::nullopt, 0, 0},
    {"OverTheLimit", {2500, 2501}, 5001, Reason::merged_basis_over_limit, 0, 0},
    {"DiffersFromTheMolecule", {3, 2}, 6, Reason::basis_mismatch, 5, 6},
    {"EmptyList", {}, 0, Reason::basis_mismatch, 0, 0},
};

class EndOfSet : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfSet, RefusesWhatTheMoleculeCannotTake) {
  const EndCase& c = GetParam();
  SpinSet set;
  RecordingProgress progress;
  start_set(set, static_cast<std::int32_t>(c.fragment_rows.size()));
  for (const std::int64_t rows : c.fragment_rows) {
    fill_fragment(next_fragment(set), rows, 1, 1, 1);
    place_fragment(set, progress);
  }
  const Outcome refused = check_merged_basis(set, c.num_basis, 1, progress);
  EXPECT_EQ(progress.calls.back(), "finished " +
                                       std::to_string(set.offsets.next_row * set.offsets.next_row) +
                                       " " + std::to_string(c.num_basis));
  ASSERT_EQ(refused.has_value(), c.reason.has_value());
  if (!refused) return;
  EXPECT_EQ(refused->reason, *c.reason);
  EXPECT_EQ(shown_numbers(*refused).first, c.first);
  EXPECT_EQ(shown_numbers(*refused).second, c.second);
}

INSTANTIATE_TEST_SUITE_P(Sets, EndOfSet, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return info.param.name;
                         });

// Once the rows pass the limit, later fragments load into the scratch block: the set is refused at
// its end anyway.
TEST(NextFragment, ASetOverTheLimitLoadsIntoScratch) {
  SpinSet set;
  RecordingProgress progress;
  start_set(set, 3);
  fill_fragment(next_fragment(set), 5001, 1, 1, 1);
  place_fragment(set, progress);
  EXPECT_EQ(&next_fragment(set), &set.scratch);
}

}  // namespace
}  // namespace merge
