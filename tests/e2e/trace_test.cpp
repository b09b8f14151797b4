// trace_test.cpp: the step-by-step trace that a "debug" file in the working directory switches on.
//
// Each test builds a run in a fresh directory and compares the whole of standard output with the
// expected lines, byte for byte, trailing blanks included. The expected text is put together from
// the trace's pieces below (the list read, the molecule, each fragment, each set's end), so that a
// case shows only what its run does differently. Runs that fail end their trace where the
// failure is met; the reason and the verdict follow, and nothing of the run is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

// The trace, piece by piece in the order a run prints it. Numbers stand right-aligned in 12 or 22
// columns, file names left-aligned in 50.
std::string i12(long long n) { return fchk_records::int_field(n); }
std::string i22(long long n) { return std::string(10, ' ') + i12(n); }
std::string name50(const std::string& name) {
  return " " + name + std::string(50 - name.size(), ' ');
}

// The list read, with its count of fragments shown for each set.
std::string list_read(int fragments) {
  return " Reading the list of fragment checkpoint files\n"
         " Starting with alpha set ...\n" +
         i12(fragments) + i12(fragments) + "\n";
}

std::string molecule_named(const std::string& name) {
  return " Merged WFN will be inserted into \n" + name50(name) + "\n";
}

std::string molecule_counts(long long num_basis, long long num_independent) {
  return " Processing the molecular checkpoint file\n"
         " Will consider " +
         i22(num_basis) + "  basis functions " + i22(num_independent) +
         " \n"
         "  independent functions for the molecule.\n";
}

// Both sets' letters and files, then the line that starts reading them.
std::string sets(const std::string& alpha_letters, const std::string& beta_letters,
                 const std::vector<std::string>& files) {
  std::string names;
  for (const std::string& f : files) names += name50(f) + "\n";
  const int n = static_cast<int>(files.size());
  return i12(n) + i12(n) + "\n to be used for the alpha set\n " + alpha_letters + "\n" + names +
         " to be used for the beta set\n " + beta_letters + "\n" + names +
         " Reading the individual fragment checkpoint files\n";
}

// A fragment file opened for set 1 or 2 as the set's `index`-th fragment.
std::string opened(const std::string& name, int set, int index) {
  return "  \n" + name50(name) + "has been opened" + i12(set) + "\n" + i12(index) + "\n";
}

// The fragment's counts read for `spin` ("alpha" or "beta").
std::string counts(const std::string& spin, long long electrons, long long num_basis,
                   long long num_independent) {
  return " Looking for " + spin + " electrons\n Will consider " + i22(electrons) +
         "  electrons for occupied orbitals\n Will consider " + i22(num_basis) +
         "  basis functions and \n" + i22(num_independent) + "  independent basis functions.\n";
}

std::string coefficients(long long count, bool square) {
  return " The number of coefficients is" + i22(count) + "\n" +
         (square ? "" : " THE MO MATRIX IS NOT SQUARE!\n");
}

std::string found(const std::string& spin) {
  return " Looking for " + spin + " coefficients\n Found the MO coefficients\n";
}

// The next row and column after the occupied orbitals, and after the virtual ones.
std::string placed(long long occupied_row, long long occupied_column, long long virtual_row,
                   long long virtual_column) {
  return " Filling up the occupied orbitals\n" + i22(occupied_row) + i22(occupied_column) +
         "\n Occupied orbitals\n Filling up the virtual orbitals\n" + i22(virtual_row) +
         i22(virtual_column) + "\n Virtual orbitals\n";
}

std::string set_merged(long long from_fragments, long long to_write) {
  return "  \n ==== THE MERGING IS DONE  ===\n  \n Number of coefficient from the fragment files" +
         i22(from_fragments) + "\n Number of coefficient to be written to the merged.fchk file\n" +
         i22(to_write) + "\n";
}

std::string written(const std::string& spin, long long records) {
  return " Write the merged " + spin +
         " orbitals out\n Number of lines of coefficients:" + i12(records) + "\n";
}

// A whole fragment in a set: opened, counted, found and placed.
std::string fragment(const std::string& name, int set, int index, const std::string& spin,
                     long long electrons, long long num_basis, long long num_independent,
                     const std::string& placement) {
  return opened(name, set, index) + counts(spin, electrons, num_basis, num_independent) +
         coefficients(num_basis * num_independent, num_basis == num_independent) + found(spin) +
         placement;
}

// The lines every one-fragment run of frag1.fchk into mol.fchk begins with.
std::string one_fragment_start(char letter, long long num_basis, long long num_independent) {
  const std::string other(1, letter == 'a' ? 'b' : 'a');
  return list_read(1) + molecule_named("mol.fchk") + molecule_counts(num_basis, num_independent) +
         sets(std::string(1, letter), other, {"frag1.fchk"});
}

Fchk restricted(Fchk f) {
  f.with_beta = false;
  return f;
}

class TraceTest : public WorkDir {
 protected:
  void put_debug() { put("debug", ""); }
};

// Fragments of 14 and 16 basis functions with 5 alpha and 4 beta electrons each, lettered a and
// b, merged into a molecule of 30 basis functions.
TEST_F(TraceTest, TwoFragmentRunPrintsEveryStep) {
  const std::string expected =
      list_read(2) + molecule_named("mol.fchk") + molecule_counts(30, 30) +
      sets("ab", "ba", {"frag1.fchk", "frag2.fchk"}) +
      fragment("frag1.fchk", 1, 1, "alpha", 5, 14, 14, placed(15, 6, 15, 10)) +
      fragment("frag2.fchk", 1, 2, "beta", 4, 16, 16, placed(31, 10, 31, 22)) +
      set_merged(900, 900) + written("alpha", 180) +
      fragment("frag1.fchk", 2, 1, "beta", 4, 14, 14, placed(15, 5, 15, 11)) +
      fragment("frag2.fchk", 2, 2, "alpha", 5, 16, 16, placed(31, 10, 31, 22)) +
      set_merged(900, 900) + written("beta", 180) + kDone;
  put_debug();
  put("frag1.fchk", checkpoint(14, 14, 5, 4, 1).text());
  put("frag2.fchk", checkpoint(16, 16, 5, 4, 3).text());
  put("mol.fchk", checkpoint(30, 30, 10, 8, 9).text());
  put("mergelist", "afrag1.fchk\nbfrag2.fchk\n\nmol.fchk\n");

  const RunResult r = run();

  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(exists("merged.fchk"));
}

// Runs that leave the usual path, each traced up to where it ends.
struct TraceCase {
  const char* name;
  std::string list;                                        // the fragment list file
  std::vector<std::pair<std::string, std::string>> files;  // fragment and molecule files
  std::string expected;                                    // standard output
  int status;
  const char* named_on_stderr;  // the file that a fatal stop names, or nullptr
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

std::string many_fragments(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "afrag1.fchk\n";
  return s + "\nmol.fchk\n";
}

std::vector<TraceCase> trace_cases() {
  return {
      // An empty list is refused once its count is shown: there is nothing to merge.
      {"NoFragments",
       "\nmol.fchk\n",
       {{"mol.fchk", checkpoint(2, 2, 1, 1, 9).text()}},
       list_read(0) +
           " 'mergelist', line 1: the fragment list is empty; one line per fragment comes before "
           "the line that ends it\n" +
           kVerdict,
       1,
       nullptr},
      // The count is shown before the limit test refuses it.
      {"SeventySixFragments",
       many_fragments(76),
       {{"frag1.fchk", checkpoint(1, 1, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(1, 1, 1, 1, 9).text()}},
       list_read(76) + " The number of fragments is limited to" + i12(75) + "\n" + kVerdict,
       1,
       nullptr},
      {"MoleculeWithoutBetaLabel",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(1, 1, 1, 1, 1).text()},
        {"mol.fchk", restricted(checkpoint(1, 1, 1, 1, 9)).text()}},
       list_read(1) + molecule_named("mol.fchk") +
           " 'mol.fchk': no Beta MO coefficients section\n"
           " The molecule checkpoint file is not unrestricted!\n"
           " Rerun using the UHF Guess(Only,Save) keywords.\n" +
           kVerdict,
       1,
       nullptr},
      // The opening lines of a fragment come before its file is opened.
      {"MissingFragmentFile",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"mol.fchk", checkpoint(3, 3, 1, 1, 9).text()}},
       one_fragment_start('a', 3, 3) + opened("frag1.fchk", 1, 1),
       29,
       "frag1.fchk"},
      // Letter b in the first set without a beta section: the restricted-calculation line takes
      // the place of "Found the MO coefficients"; the run goes on and succeeds.
      {"LetterBWithoutBetaSection",
       "bfrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", restricted(checkpoint(3, 3, 2, 1, 1)).text()},
        {"mol.fchk", checkpoint(3, 3, 2, 1, 9).text()}},
       one_fragment_start('b', 3, 3) + opened("frag1.fchk", 1, 1) + counts("beta", 1, 3, 3) +
           coefficients(9, true) +
           " Looking for beta coefficients\n"
           " Beta set not in the checkpoint file! Using alpha set (restricted calculation)\n" +
           placed(4, 2, 4, 3) + set_merged(9, 9) + written("alpha", 1) +
           fragment("frag1.fchk", 2, 1, "alpha", 2, 3, 3, placed(4, 3, 4, 2)) + set_merged(9, 9) +
           written("beta", 1) + kDone,
       0,
       nullptr},
      {"FragmentOver5000BasisFunctions",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(5001, 1, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(2, 2, 1, 1, 9).text()}},
       one_fragment_start('a', 2, 2) + opened("frag1.fchk", 1, 1) + counts("alpha", 1, 5001, 1) +
           " The number of basis functions is limited to" + i12(5000) + "\n" + kVerdict,
       1,
       nullptr},
      // 3 basis functions, 2 orbitals: one more line, and nothing else changes.
      {"NotSquare",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(3, 2, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(3, 2, 1, 1, 9).text()}},
       one_fragment_start('a', 3, 2) +
           fragment("frag1.fchk", 1, 1, "alpha", 1, 3, 2, placed(4, 2, 4, 2)) + set_merged(9, 6) +
           written("alpha", 1) + fragment("frag1.fchk", 2, 1, "beta", 1, 3, 2, placed(4, 2, 4, 2)) +
           set_merged(9, 6) + written("beta", 1) + kDone,
       0,
       nullptr},
      // Both fragments are traced before the merged size is tested.
      {"MergedBasisOver5000",
       "afrag1.fchk\nafrag2.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(2500, 1, 1, 1, 1).text()},
        {"frag2.fchk", checkpoint(2501, 1, 1, 1, 3).text()},
        {"mol.fchk", checkpoint(5001, 2, 1, 1, 9).text()}},
       list_read(2) + molecule_named("mol.fchk") + molecule_counts(5001, 2) +
           sets("aa", "bb", {"frag1.fchk", "frag2.fchk"}) +
           fragment("frag1.fchk", 1, 1, "alpha", 1, 2500, 1, placed(2501, 2, 2501, 1)) +
           fragment("frag2.fchk", 1, 2, "alpha", 1, 2501, 1, placed(5002, 3, 5002, 1)) +
           set_merged(25010001, 10002) + " Number of basis functions for merged WFN is more then" +
           i12(5000) + "\n" + kVerdict,
       1,
       nullptr},
  };
}

class TraceCaseTest : public TraceTest, public ::testing::WithParamInterface<TraceCase> {
 protected:
  void put_case(const TraceCase& c) {
    put_debug();
    put("mergelist", c.list);
    put_files(c.files);
  }
};

TEST_P(TraceCaseTest, TraceEndsWhereTheRunEnds) {
  const TraceCase& c = GetParam();
  put_case(c);
  if (c.named_on_stderr != nullptr) {
    expect_run(c.status, c.expected, c.named_on_stderr, ErrMatch::piece);
  } else {
    expect_run(c.status, c.expected, "");
  }
  if (c.status == 0) {
    EXPECT_TRUE(exists("merged.fchk"));
  }
}

// The same runs in debug mode, through --check first: it exits as the run does.
TEST_P(TraceCaseTest, CheckExitsAsTheRunDoes) {
  put_case(GetParam());
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Runs, TraceCaseTest, ::testing::ValuesIn(trace_cases()), CaseName());

}  // namespace
}  // namespace e2e
