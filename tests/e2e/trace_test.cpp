// trace_test.cpp: the step-by-step trace that a "debug" file in the working directory switches on.
//
// Each test builds a run in a fresh directory and compares the whole of standard output with the
// expected lines, byte for byte, trailing blanks included. Runs that fail end their trace where
// the failure is met; the reason and the verdict follow, and nothing of the run is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

// Expected outputs start after the raw string's first line feed, so that each line of the text
// stands in the source as it is printed.
std::string lines(const char* raw) { return raw + 1; }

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
  constexpr char kExpected[] = R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           2           2
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                     30  basis functions                     30 
  independent functions for the molecule.
           2           2
 to be used for the alpha set
 ab
 frag1.fchk                                        
 frag2.fchk                                        
 to be used for the beta set
 ba
 frag1.fchk                                        
 frag2.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
 Looking for alpha electrons
 Will consider                      5  electrons for occupied orbitals
 Will consider                     14  basis functions and 
                    14  independent basis functions.
 The number of coefficients is                   196
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                    15                     6
 Occupied orbitals
 Filling up the virtual orbitals
                    15                    10
 Virtual orbitals
  
 frag2.fchk                                        has been opened           1
           2
 Looking for beta electrons
 Will consider                      4  electrons for occupied orbitals
 Will consider                     16  basis functions and 
                    16  independent basis functions.
 The number of coefficients is                   256
 Looking for beta coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                    31                    10
 Occupied orbitals
 Filling up the virtual orbitals
                    31                    22
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                   900
 Number of coefficient to be written to the merged.fchk file
                   900
 Write the merged alpha orbitals out
 Number of lines of coefficients:         180
  
 frag1.fchk                                        has been opened           2
           1
 Looking for beta electrons
 Will consider                      4  electrons for occupied orbitals
 Will consider                     14  basis functions and 
                    14  independent basis functions.
 The number of coefficients is                   196
 Looking for beta coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                    15                     5
 Occupied orbitals
 Filling up the virtual orbitals
                    15                    11
 Virtual orbitals
  
 frag2.fchk                                        has been opened           2
           2
 Looking for alpha electrons
 Will consider                      5  electrons for occupied orbitals
 Will consider                     16  basis functions and 
                    16  independent basis functions.
 The number of coefficients is                   256
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                    31                    10
 Occupied orbitals
 Filling up the virtual orbitals
                    31                    22
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                   900
 Number of coefficient to be written to the merged.fchk file
                   900
 Write the merged beta orbitals out
 Number of lines of coefficients:         180
 The merging is done .....
)";
  put_debug();
  put("frag1.fchk", checkpoint(14, 14, 5, 4, 1).text());
  put("frag2.fchk", checkpoint(16, 16, 5, 4, 3).text());
  put("mol.fchk", checkpoint(30, 30, 10, 8, 9).text());
  put("mergelist", "afrag1.fchk\nbfrag2.fchk\n\nmol.fchk\n");

  const RunResult r = run();

  EXPECT_EQ(r.out, lines(kExpected));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(exists("merged.fchk"));
}

// Runs that leave the usual path, each traced up to where it ends.
struct TraceCase {
  const char* name;
  std::string list;                                        // the fragment list file
  std::vector<std::pair<std::string, std::string>> files;  // fragment and molecule files
  const char* expected;                                    // standard output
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
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           0           0
 'mergelist', line 1: the fragment list is empty; one line per fragment comes before the line that ends it
 Merging was unsuccessful. No merged.fchk was created.
)",
       1,
       nullptr},
      // The count is shown before the limit test refuses it.
      {"SeventySixFragments",
       many_fragments(76),
       {{"frag1.fchk", checkpoint(1, 1, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(1, 1, 1, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
          76          76
 The number of fragments is limited to          75
 Merging was unsuccessful. No merged.fchk was created.
)",
       1,
       nullptr},
      {"MoleculeWithoutBetaLabel",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(1, 1, 1, 1, 1).text()},
        {"mol.fchk", restricted(checkpoint(1, 1, 1, 1, 9)).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 'mol.fchk': no Beta MO coefficients section
 The molecule checkpoint file is not unrestricted!
 Rerun using the UHF Guess(Only,Save) keywords.
 Merging was unsuccessful. No merged.fchk was created.
)",
       1,
       nullptr},
      // The opening lines of a fragment come before its file is opened.
      {"MissingFragmentFile",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"mol.fchk", checkpoint(3, 3, 1, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                      3  basis functions                      3 
  independent functions for the molecule.
           1           1
 to be used for the alpha set
 a
 frag1.fchk                                        
 to be used for the beta set
 b
 frag1.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
)",
       29,
       "frag1.fchk"},
      // Letter b in the first set without a beta section: the restricted-calculation line takes
      // the place of "Found the MO coefficients"; the run goes on and succeeds.
      {"LetterBWithoutBetaSection",
       "bfrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", restricted(checkpoint(3, 3, 2, 1, 1)).text()},
        {"mol.fchk", checkpoint(3, 3, 2, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                      3  basis functions                      3 
  independent functions for the molecule.
           1           1
 to be used for the alpha set
 b
 frag1.fchk                                        
 to be used for the beta set
 a
 frag1.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
 Looking for beta electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                      3  basis functions and 
                     3  independent basis functions.
 The number of coefficients is                     9
 Looking for beta coefficients
 Beta set not in the checkpoint file! Using alpha set (restricted calculation)
 Filling up the occupied orbitals
                     4                     2
 Occupied orbitals
 Filling up the virtual orbitals
                     4                     3
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                     9
 Number of coefficient to be written to the merged.fchk file
                     9
 Write the merged alpha orbitals out
 Number of lines of coefficients:           1
  
 frag1.fchk                                        has been opened           2
           1
 Looking for alpha electrons
 Will consider                      2  electrons for occupied orbitals
 Will consider                      3  basis functions and 
                     3  independent basis functions.
 The number of coefficients is                     9
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                     4                     3
 Occupied orbitals
 Filling up the virtual orbitals
                     4                     2
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                     9
 Number of coefficient to be written to the merged.fchk file
                     9
 Write the merged beta orbitals out
 Number of lines of coefficients:           1
 The merging is done .....
)",
       0,
       nullptr},
      {"FragmentOver5000BasisFunctions",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(5001, 1, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(2, 2, 1, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                      2  basis functions                      2 
  independent functions for the molecule.
           1           1
 to be used for the alpha set
 a
 frag1.fchk                                        
 to be used for the beta set
 b
 frag1.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
 Looking for alpha electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                   5001  basis functions and 
                     1  independent basis functions.
 The number of basis functions is limited to        5000
 Merging was unsuccessful. No merged.fchk was created.
)",
       1,
       nullptr},
      // 3 basis functions, 2 orbitals: one more line, and nothing else changes.
      {"NotSquare",
       "afrag1.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(3, 2, 1, 1, 1).text()},
        {"mol.fchk", checkpoint(3, 2, 1, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                      3  basis functions                      2 
  independent functions for the molecule.
           1           1
 to be used for the alpha set
 a
 frag1.fchk                                        
 to be used for the beta set
 b
 frag1.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
 Looking for alpha electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                      3  basis functions and 
                     2  independent basis functions.
 The number of coefficients is                     6
 THE MO MATRIX IS NOT SQUARE!
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                     4                     2
 Occupied orbitals
 Filling up the virtual orbitals
                     4                     2
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                     9
 Number of coefficient to be written to the merged.fchk file
                     6
 Write the merged alpha orbitals out
 Number of lines of coefficients:           1
  
 frag1.fchk                                        has been opened           2
           1
 Looking for beta electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                      3  basis functions and 
                     2  independent basis functions.
 The number of coefficients is                     6
 THE MO MATRIX IS NOT SQUARE!
 Looking for beta coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                     4                     2
 Occupied orbitals
 Filling up the virtual orbitals
                     4                     2
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                     9
 Number of coefficient to be written to the merged.fchk file
                     6
 Write the merged beta orbitals out
 Number of lines of coefficients:           1
 The merging is done .....
)",
       0,
       nullptr},
      // Both fragments are traced before the merged size is tested.
      {"MergedBasisOver5000",
       "afrag1.fchk\nafrag2.fchk\n\nmol.fchk\n",
       {{"frag1.fchk", checkpoint(2500, 1, 1, 1, 1).text()},
        {"frag2.fchk", checkpoint(2501, 1, 1, 1, 3).text()},
        {"mol.fchk", checkpoint(5001, 2, 1, 1, 9).text()}},
       R"(
 Reading the list of fragment checkpoint files
 Starting with alpha set ...
           2           2
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                   5001  basis functions                      2 
  independent functions for the molecule.
           2           2
 to be used for the alpha set
 aa
 frag1.fchk                                        
 frag2.fchk                                        
 to be used for the beta set
 bb
 frag1.fchk                                        
 frag2.fchk                                        
 Reading the individual fragment checkpoint files
  
 frag1.fchk                                        has been opened           1
           1
 Looking for alpha electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                   2500  basis functions and 
                     1  independent basis functions.
 The number of coefficients is                  2500
 THE MO MATRIX IS NOT SQUARE!
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                  2501                     2
 Occupied orbitals
 Filling up the virtual orbitals
                  2501                     1
 Virtual orbitals
  
 frag2.fchk                                        has been opened           1
           2
 Looking for alpha electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                   2501  basis functions and 
                     1  independent basis functions.
 The number of coefficients is                  2501
 THE MO MATRIX IS NOT SQUARE!
 Looking for alpha coefficients
 Found the MO coefficients
 Filling up the occupied orbitals
                  5002                     3
 Occupied orbitals
 Filling up the virtual orbitals
                  5002                     1
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files              25010001
 Number of coefficient to be written to the merged.fchk file
                 10002
 Number of basis functions for merged WFN is more then        5000
 Merging was unsuccessful. No merged.fchk was created.
)",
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
    expect_run(c.status, lines(c.expected), c.named_on_stderr, ErrMatch::piece);
  } else {
    expect_run(c.status, lines(c.expected), "");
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
