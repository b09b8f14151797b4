// merge_test.cpp: the merged orbitals that a run writes, and the fragments it refuses.
//
// Every test writes its own small checkpoint files, runs the built binary in a fresh directory in
// normal mode and checks merged.fchk value by value (and byte by byte where the layout matters),
// or, for a refused run, the exact console lines, exit status 1, and a directory holding only the
// test's own inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

// The molecule: only its dimensions and its beta label matter; its own orbitals (tag 9) must not
// reach the output.
std::string molecule(long long nbasis, long long nindep) {
  return checkpoint(nbasis, nindep, 1, 1, 9).text();
}

// The fragment lines (letter and name), the terminator line, and the molecule line.
std::string merge_list(const std::vector<std::string>& fragment_lines) {
  std::string s;
  for (const std::string& line : fragment_lines) s += line + "\n";
  return s + "\nmol.fchk\n";
}

// One merged orbital: column j (from 1) of a fragment's block, on the fragment's rows from
// first_row (from 1), zero on every other row of the nbtot merged rows.
std::vector<double> orbital(const std::vector<double>& block, long long nbasf, long long j,
                            long long first_row, long long nbtot) {
  std::vector<double> v(static_cast<std::size_t>(nbtot), 0.0);
  for (long long i = 0; i < nbasf; ++i)
    v[static_cast<std::size_t>(first_row - 1 + i)] =
        block[static_cast<std::size_t>((j - 1) * nbasf + i)];
  return v;
}

std::vector<double> concat(const std::vector<std::vector<double>>& orbitals) {
  std::vector<double> v;
  for (const auto& o : orbitals) v.insert(v.end(), o.begin(), o.end());
  return v;
}

// The two merged sections exactly as they must stand at the end of merged.fchk, with the
// molecule fixture's beta orbital energies between them (it has them after its alpha section).
std::string sections(const std::vector<double>& alpha, const std::vector<double>& beta) {
  return array_header("Alpha MO coefficients", static_cast<long long>(alpha.size())) +
         value_records(alpha) + array_header("Beta Orbital Energies", 2) +
         value_records({-0.5, 0.25}) +
         array_header("Beta MO coefficients", static_cast<long long>(beta.size())) +
         value_records(beta);
}

// What merged.fchk holds from its alpha section on: the sections and nothing after them.
std::string written_sections(const std::string& merged) {
  const std::size_t at = merged.find("\nAlpha MO coefficients");
  return at == std::string::npos ? std::string() : merged.substr(at + 1);
}

std::string i32(int v) { return fchk_records::int_field(v); }

// A fragment file that ends early: before the record holding `marker`, or `records_after`
// records after it.
std::string cut_before(const std::string& text, const std::string& marker) {
  return text.substr(0, text.find(marker));
}

std::string cut_after(const std::string& text, const std::string& marker, int records_after = 0) {
  std::size_t end = text.find('\n', text.find(marker)) + 1;
  for (int r = 0; r < records_after; ++r) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// The record holding `marker` moved to stand right after the record holding `after`.
std::string move_record(const std::string& text, const std::string& marker,
                        const std::string& after) {
  const std::size_t at = text.find(marker);
  const std::size_t len = text.find('\n', at) + 1 - at;
  const std::string record = text.substr(at, len);
  std::string s = text;
  s.erase(at, len);
  const std::size_t to = s.find('\n', s.find(after)) + 1;
  return s.insert(to, record);
}

// Replaces the 16-column value field `field_index` (from 0) of the record that follows the
// record holding `marker`.
std::string spoil_value(const std::string& text, const std::string& marker, int record_after,
                        int field_index, const std::string& field16) {
  std::size_t pos = text.find('\n', text.find(marker)) + 1;
  for (int r = 1; r < record_after; ++r) pos = text.find('\n', pos) + 1;
  std::string s = text;
  s.replace(pos + static_cast<std::size_t>(field_index) * 16, 16, field16);
  return s;
}

class MergeTest : public WorkDir {
 protected:
  // A refused run: the console lines, the verdict last, exit status 1, and nothing of its own
  // left in the directory (no merged.fchk, no temporary file).
  void expect_refused(const RunResult& r, const std::string& reason) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, reason + kVerdict);
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }

  // A successful run in normal mode prints nothing and leaves merged.fchk beside the inputs.
  void expect_merged(const RunResult& r, const std::vector<double>& alpha,
                     const std::vector<double>& beta, const std::string& warnings = "") {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, warnings);
    ASSERT_TRUE(exists("merged.fchk"));
    const std::string merged = read("merged.fchk");
    EXPECT_EQ(section_values(merged, "Alpha MO coefficients"), alpha);
    EXPECT_EQ(section_values(merged, "Beta MO coefficients"), beta);
    EXPECT_EQ(written_sections(merged), sections(alpha, beta));
  }
};

// The worked example of two fragments of 3 and 2 basis functions with one electron of each spin,
// against a molecule of 5 basis functions and 5, 4 (the last virtual orbital cut) or 6 (a zero
// orbital added) independent functions; also with CR LF fragment files, which read the same, and
// with one CR LF file beside one in the written form, so that one block is copied as it stands and
// the other converted (in a build that copies) into the same section.
struct WorkedExampleCase {
  const char* name;
  long long nindep;
  const char* eol;
  const char* eol_of_b = nullptr;  // when B's differs
  const char* warnings = "";       // stderr: a cut or a zero tail is told once merged.fchk is done
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const WorkedExampleCase& c, std::ostream* os) { *os << c.name; }

class WorkedExampleTest : public MergeTest,
                          public ::testing::WithParamInterface<WorkedExampleCase> {};

TEST_P(WorkedExampleTest, OccupiedOrbitalsOfAllFragmentsThenVirtualOnes) {
  const WorkedExampleCase& c = GetParam();
  Fchk a = checkpoint(3, 3, 1, 1, 1);  // a(i, j) = 1000 + 3(j - 1) + i, beta 2000 + ...
  Fchk b = checkpoint(2, 2, 1, 1, 3);  // b(i, j) = 3000 + 2(j - 1) + i, beta 4000 + ...
  a.eol = b.eol = c.eol;
  if (c.eol_of_b != nullptr) b.eol = c.eol_of_b;
  put("A.fchk", a.text());
  put("B.fchk", b.text());
  put("mol.fchk", molecule(5, c.nindep));
  put("mergelist", merge_list({"aA.fchk", "aB.fchk"}));

  const RunResult r = run();

  // Five values per merged orbital, in the order of the worked example.
  std::vector<double> alpha = {1001, 1002, 1003, 0,    0,      // a(., 1)
                               0,    0,    0,    3001, 3002,   // b(., 1)
                               1004, 1005, 1006, 0,    0,      // a(., 2)
                               1007, 1008, 1009, 0,    0,      // a(., 3)
                               0,    0,    0,    3003, 3004};  // b(., 2)
  std::vector<double> beta = {2001, 2002, 2003, 0,    0,       //
                              0,    0,    0,    4001, 4002,    //
                              2004, 2005, 2006, 0,    0,       //
                              2007, 2008, 2009, 0,    0,       //
                              0,    0,    0,    4003, 4004};
  alpha.resize(static_cast<std::size_t>(5 * c.nindep), 0.0);
  beta.resize(static_cast<std::size_t>(5 * c.nindep), 0.0);
  expect_merged(r, alpha, beta, c.warnings);

  // The section header records and the first value record, byte for byte (the whole sections
  // were compared above against text built with the same field layout).
  const std::string merged = written_sections(read("merged.fchk"));
  const std::string count = fchk_records::int_field(5 * c.nindep);
  EXPECT_EQ(merged.substr(0, merged.find('\n') + 1),
            std::string("Alpha MO coefficients                      R   N=") + count + "\n");
  EXPECT_NE(merged.find(std::string("\nBeta MO coefficients                       R   N=") + count +
                        "\n"),
            std::string::npos);
  EXPECT_NE(merged.find("\n  1.00100000E+03  1.00200000E+03  1.00300000E+03  0.00000000E+00"
                        "  0.00000000E+00\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Molecules, WorkedExampleTest,
    ::testing::Values(WorkedExampleCase{"Exact", 5, "\n"},
                      WorkedExampleCase{
                          "Cut", 4, "\n", nullptr,
                          "fragmerge: warning: the alpha set loses its last 1 virtual "
                          "orbitals: the fragments give 5 orbitals, mol.fchk has 4 "
                          "independent functions\n"
                          "fragmerge: warning: the beta set loses its last 1 virtual "
                          "orbitals: the fragments give 5 orbitals, mol.fchk has 4 "
                          "independent functions\n"},
                      WorkedExampleCase{"ZeroTail", 6, "\n", nullptr,
                                        "fragmerge: warning: the alpha set ends with 1 zero "
                                        "orbitals: the fragments give 5 orbitals, mol.fchk has 6 "
                                        "independent functions\n"
                                        "fragmerge: warning: the beta set ends with 1 zero "
                                        "orbitals: the fragments give 5 orbitals, mol.fchk has 6 "
                                        "independent functions\n"},
                      WorkedExampleCase{"CrLfFragments", 5, "\r\n"},
                      WorkedExampleCase{"CopiedAndConvertedFragments", 5, "\n", "\r\n"}),
    CaseName());

TEST_F(MergeTest, LetterBFlipsTheSpinsOfItsFragmentInBothSets) {
  // F1 (letter b) gives its beta side (1 electron) to the alpha section and its alpha side
  // (2 electrons) to the beta section; F2 (letter a) the other way round.
  const Fchk f1 = checkpoint(2, 2, 2, 1, 1);
  const Fchk f2 = checkpoint(2, 2, 1, 0, 3);
  put("F1.fchk", f1.text());
  put("F2.fchk", f2.text());
  put("mol.fchk", molecule(4, 4));
  put("mergelist", merge_list({"bF1.fchk", "aF2.fchk"}));

  const RunResult r = run();

  const std::vector<double> alpha =
      concat({orbital(f1.beta, 2, 1, 1, 4), orbital(f2.alpha, 2, 1, 3, 4),
              orbital(f1.beta, 2, 2, 1, 4), orbital(f2.alpha, 2, 2, 3, 4)});
  const std::vector<double> beta =
      concat({orbital(f1.alpha, 2, 1, 1, 4), orbital(f1.alpha, 2, 2, 1, 4),
              orbital(f2.beta, 2, 1, 3, 4), orbital(f2.beta, 2, 2, 3, 4)});
  expect_merged(r, alpha, beta);
}

TEST_F(MergeTest, SameFileOnTwoLinesIsTwoFragments) {
  // Lines a and b of one file give both of its spins to each section, on separate rows.
  const Fchk f = checkpoint(2, 2, 2, 1, 1);
  put("F.fchk", f.text());
  put("mol.fchk", molecule(4, 4));
  put("mergelist", merge_list({"aF.fchk", "bF.fchk"}));

  const RunResult r = run();

  const std::vector<double> alpha =
      concat({orbital(f.alpha, 2, 1, 1, 4), orbital(f.alpha, 2, 2, 1, 4),
              orbital(f.beta, 2, 1, 3, 4), orbital(f.beta, 2, 2, 3, 4)});
  const std::vector<double> beta =
      concat({orbital(f.beta, 2, 1, 1, 4), orbital(f.alpha, 2, 1, 3, 4),
              orbital(f.alpha, 2, 2, 3, 4), orbital(f.beta, 2, 2, 1, 4)});
  expect_merged(r, alpha, beta);
}

TEST_F(MergeTest, FragmentsWithNoOrAllOrbitalsOccupied) {
  // P has no alpha electrons (all its orbitals virtual) and 2 of 2 beta electrons (none virtual);
  // Q has 1 of 1 alpha and no beta electron. The fragment after them must land right behind.
  const Fchk p = checkpoint(2, 2, 0, 2, 1);
  const Fchk q = checkpoint(1, 1, 1, 0, 3);
  const Fchk s = checkpoint(2, 2, 1, 1, 5);
  put("P.fchk", p.text());
  put("Q.fchk", q.text());
  put("S.fchk", s.text());
  put("mol.fchk", molecule(5, 5));
  put("mergelist", merge_list({"aP.fchk", "aQ.fchk", "aS.fchk"}));

  const RunResult r = run();

  const std::vector<double> alpha = concat(
      {orbital(q.alpha, 1, 1, 3, 5), orbital(s.alpha, 2, 1, 4, 5), orbital(p.alpha, 2, 1, 1, 5),
       orbital(p.alpha, 2, 2, 1, 5), orbital(s.alpha, 2, 2, 4, 5)});
  const std::vector<double> beta =
      concat({orbital(p.beta, 2, 1, 1, 5), orbital(p.beta, 2, 2, 1, 5), orbital(s.beta, 2, 1, 4, 5),
              orbital(q.beta, 1, 1, 3, 5), orbital(s.beta, 2, 2, 4, 5)});
  expect_merged(r, alpha, beta);
}

TEST_F(MergeTest, FewerIndependentFunctionsThanBasisFunctions) {
  // F1: 4 basis functions, 3 orbitals, so its orbital 2 is block values 5 to 8; the merged matrix
  // has 6 rows and only 5 orbitals.
  const Fchk f1 = checkpoint(4, 3, 1, 1, 1);
  const Fchk f2 = checkpoint(2, 2, 1, 1, 3);
  put("F1.fchk", f1.text());
  put("F2.fchk", f2.text());
  put("mol.fchk", molecule(6, 5));
  put("mergelist", merge_list({"aF1.fchk", "aF2.fchk"}));

  const RunResult r = run();

  const std::vector<double> alpha = {1001, 1002, 1003, 1004, 0,    0,     //
                                     0,    0,    0,    0,    3001, 3002,  //
                                     1005, 1006, 1007, 1008, 0,    0,     //
                                     1009, 1010, 1011, 1012, 0,    0,     //
                                     0,    0,    0,    0,    3003, 3004};
  const std::vector<double> beta = concat(
      {orbital(f1.beta, 4, 1, 1, 6), orbital(f2.beta, 2, 1, 5, 6), orbital(f1.beta, 4, 2, 1, 6),
       orbital(f1.beta, 4, 3, 1, 6), orbital(f2.beta, 2, 2, 5, 6)});
  expect_merged(r, alpha, beta);
}

TEST_F(MergeTest, LetterBWithoutBetaSectionUsesAlphaOrbitalsWithBetaElectronCount) {
  // R (letter b, restricted: no beta section) has 2 alpha and 1 beta electrons. The alpha section
  // takes 1 occupied orbital of its alpha block, the beta section 2; T shows where the split is.
  Fchk restricted = checkpoint(3, 3, 2, 1, 1);
  restricted.with_beta = false;
  const Fchk t = checkpoint(1, 1, 1, 1, 3);
  put("R.fchk", restricted.text());
  put("T.fchk", t.text());
  put("mol.fchk", molecule(4, 4));
  put("mergelist", merge_list({"bR.fchk", "bT.fchk"}));

  const RunResult r = run();

  const std::vector<double>& a = restricted.alpha;
  const std::vector<double> alpha = concat({orbital(a, 3, 1, 1, 4), orbital(t.beta, 1, 1, 4, 4),
                                            orbital(a, 3, 2, 1, 4), orbital(a, 3, 3, 1, 4)});
  const std::vector<double> beta = concat({orbital(a, 3, 1, 1, 4), orbital(a, 3, 2, 1, 4),
                                           orbital(t.alpha, 1, 1, 4, 4), orbital(a, 3, 3, 1, 4)});
  expect_merged(r, alpha, beta);
}

// 5000 basis functions are accepted, per fragment and per merged set; the fragments have one
// orbital each to keep the files small.
struct AcceptedSizeCase {
  const char* name;
  std::vector<long long> fragment_sizes;
};

void PrintTo(const AcceptedSizeCase& c, std::ostream* os) { *os << c.name; }

class AcceptedSizeTest : public MergeTest,
                         public ::testing::WithParamInterface<AcceptedSizeCase> {};

TEST_P(AcceptedSizeTest, FiveThousandBasisFunctionsAreMerged) {
  const std::vector<long long>& sizes = GetParam().fragment_sizes;
  long long nbtot = 0;
  for (long long n : sizes) nbtot += n;
  std::vector<Fchk> fragments;
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    fragments.push_back(checkpoint(sizes[k], 1, 1, 0, static_cast<double>(2 * k + 1)));
    const std::string name = "F" + std::to_string(k + 1) + ".fchk";
    put(name, fragments.back().text());
    lines.push_back("a" + name);
  }
  const auto count = static_cast<long long>(sizes.size());
  put("mol.fchk", molecule(nbtot, count));
  put("mergelist", merge_list(lines));

  const RunResult r = run();

  std::vector<std::vector<double>> alpha_orbitals, beta_orbitals;
  long long row = 1;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    alpha_orbitals.push_back(orbital(fragments[k].alpha, sizes[k], 1, row, nbtot));
    beta_orbitals.push_back(orbital(fragments[k].beta, sizes[k], 1, row, nbtot));
    row += sizes[k];
  }
  expect_merged(r, concat(alpha_orbitals), concat(beta_orbitals));
}

INSTANTIATE_TEST_SUITE_P(Limits, AcceptedSizeTest,
                         ::testing::Values(AcceptedSizeCase{"OneFragment", {5000}},
                                           AcceptedSizeCase{"MergedSet", {2500, 2500}}),
                         CaseName());

// Runs that must be refused: the console lines before the verdict, exit status 1, no output.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> fragments;  // list line (letter, name), text
  long long mol_nbasis, mol_nindep;
  std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusalCase> refusal_cases() {
  const std::string a3 = checkpoint(3, 3, 1, 1, 1).text();
  Fchk short_alpha = checkpoint(2, 2, 1, 1, 1);
  short_alpha.alpha.pop_back();
  Fchk long_beta = checkpoint(2, 2, 1, 1, 1);
  long_beta.beta.push_back(1.0);
  // Without an independent-functions record the alpha block's length gives the orbitals: 8
  // values on 3 basis functions give no whole number of them.
  Fchk old_file = checkpoint(3, 3, 1, 1, 1);
  old_file.with_nindep = false;
  old_file.alpha.resize(8);

  return {
      {"FragmentOf5001BasisFunctions",
       {{"aF1.fchk", checkpoint(5001, 1, 1, 1, 1).text()}},
       5001,
       1,
       " The number of basis functions is limited to" + i32(5000) + "\n"},
      {"MergedSetOf5001BasisFunctions",
       {{"aF1.fchk", checkpoint(2500, 1, 1, 1, 1).text()},
        {"aF2.fchk", checkpoint(2501, 1, 1, 1, 3).text()}},
       5001,
       2,
       " Number of basis functions for merged WFN is more then" + i32(5000) + "\n"},
      {"MergedBasisDiffersFromMolecule",
       {{"aF1.fchk", a3}, {"aF2.fchk", checkpoint(2, 2, 1, 1, 3).text()}},
       6,
       5,
       " Fragments and molecule differ in basis functions: the fragments have 5, the molecule 6\n"},
      {"AlphaBlockCountIsNotBasisTimesIndependent",
       {{"aF1.fchk", short_alpha.text()}},
       2,
       2,
       " 'F1.fchk': Alpha MO coefficients N= 3, but basis x independent functions is 4\n"},
      {"OldFileWhoseAlphaBlockDoesNotDivide",
       {{"aF1.fchk", old_file.text()}},
       3,
       3,
       " 'F1.fchk': no Number of independent functions, and Alpha MO coefficients N= 8 is no "
       "multiple of the 3 basis functions\n"},
      // Letter a in the list: the beta block is read, and refused, in the second set.
      {"BetaBlockCountIsNotBasisTimesIndependent",
       {{"aF1.fchk", long_beta.text()}},
       2,
       2,
       " 'F1.fchk': Beta MO coefficients N= 5, but basis x independent functions is 4\n"},
      {"NegativeElectronCount",
       {{"aF1.fchk", checkpoint(3, 3, -1, 1, 1).text()}},
       3,
       3,
       " 'F1.fchk': negative electron count: -1\n"},
      {"NegativeBasisFunctions",
       {{"aF1.fchk", checkpoint(-3, 3, 1, 1, 1).text()}},
       3,
       3,
       " 'F1.fchk': negative number of basis functions: -3\n"},
      {"NegativeIndependentFunctions",
       {{"aF1.fchk", checkpoint(3, -3, 1, 1, 1).text()}},
       3,
       3,
       " 'F1.fchk': negative number of independent functions: -3\n"},
      {"MoreElectronsThanIndependentFunctions",
       {{"bF1.fchk", checkpoint(3, 3, 1, 4, 1).text()}},
       3,
       3,
       " 'F1.fchk': 4 beta electrons but only 3 independent functions\n"},
      {"MoreThan5000IndependentFunctions",
       {{"aF1.fchk", checkpoint(1, 5001, 1, 1, 1).text()}},
       1,
       1,
       " 'F1.fchk': independent functions are limited to 5000, not 5001\n"},
      // End of file in a fragment file: what was missing, and where.
      {"EndBeforeAlphaElectrons",
       {{"aF1.fchk", cut_before(a3, "Number of alpha electrons")}},
       3,
       3,
       " Missing the Number of alpha electrons record in 'F1.fchk'\n"},
      {"EndBeforeBetaElectrons",
       {{"bF1.fchk", cut_before(a3, "Number of beta electrons")}},
       3,
       3,
       " Missing the Number of beta electrons record in 'F1.fchk'\n"},
      {"EndBeforeBasisFunctions",
       {{"aF1.fchk", cut_before(a3, "Number of basis functions")}},
       3,
       3,
       " Missing the Number of basis functions record in 'F1.fchk'\n"},
      // The file is read forward only: an electron count behind the basis functions leaves
      // nothing for the basis search to find.
      {"ElectronCountAfterBasisFunctions",
       {{"aF1.fchk",
         move_record(a3, "Number of alpha electrons", "Number of independent functions")}},
       3,
       3,
       " Missing the Number of basis functions record in 'F1.fchk'\n"},
      {"EndRightAfterBasisFunctions",
       {{"aF1.fchk", cut_after(a3, "Number of basis functions")}},
       3,
       3,
       " Missing the record after Number of basis functions in 'F1.fchk'\n"},
      {"EndBeforeAlphaBlock",
       {{"aF1.fchk", cut_before(a3, "Alpha MO coefficients")}},
       3,
       3,
       " Missing the Alpha MO coefficients section in 'F1.fchk'\n"},
      {"EndInFullRecordsOfAlphaBlock",
       {{"aF1.fchk", cut_after(a3, "Alpha MO coefficients")}},
       3,
       3,
       " Missing values of the Alpha MO coefficients section in 'F1.fchk'\n"},
      {"EndInFullRecordsOfBetaBlock",
       {{"bF1.fchk", cut_after(a3, "Beta MO coefficients")}},
       3,
       3,
       " Missing values of the Beta MO coefficients section in 'F1.fchk'\n"},
      // A malformed number in a full record of a block is a failed read, status 64.
      {"MalformedValueInFullRecord",
       {{"aF1.fchk", spoil_value(a3, "Alpha MO coefficients", 1, 1, "  1.00000000X+00")}},
       3,
       3,
       " 'F1.fchk': the record on line 13 holds a malformed number\n"
       " Not suppose to be here: " +
           i32(64) + "\n"},
  };
}

class RefusalTest : public MergeTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // The case's fragments, its molecule and the list that names them.
  void put_case(const RefusalCase& c) {
    std::vector<std::string> lines;
    for (const auto& [line, text] : c.fragments) {
      put(line.substr(1), text);
      lines.push_back(line);
    }
    put("mol.fchk", molecule(c.mol_nbasis, c.mol_nindep));
    put("mergelist", merge_list(lines));
  }
};

TEST_P(RefusalTest, PrintsTheReasonThenTheVerdictAndLeavesNoOutput) {
  put_case(GetParam());
  expect_refused(run(), GetParam().reason);
}

TEST_P(RefusalTest, CheckExitsAsTheRunDoes) {
  put_case(GetParam());
  expect_check_exits(1);
}

INSTANTIATE_TEST_SUITE_P(Fragments, RefusalTest, ::testing::ValuesIn(refusal_cases()), CaseName());

// The last, shorter record of a block has no end-of-file or failure handling of its own: the run
// stops at once with the I/O status code, names the file, and still leaves nothing behind.
struct StopCase {
  const char* name;
  std::string fragment;
  int status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class LastRecordStopTest : public MergeTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LastRecordStopTest, StopsWithTheStatusCode) {
  const StopCase& c = GetParam();
  put("F1.fchk", c.fragment);
  put("mol.fchk", molecule(3, 3));
  put("mergelist", merge_list({"aF1.fchk"}));
  const RunResult r = run();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("F1.fchk"), std::string::npos) << r.err;
  expect_only_inputs();
}

TEST_P(LastRecordStopTest, CheckExitsAsTheRunDoes) {
  put("F1.fchk", GetParam().fragment);
  put("mol.fchk", molecule(3, 3));
  put("mergelist", merge_list({"aF1.fchk"}));
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, LastRecordStopTest,
    ::testing::Values(
        // Nine values: one full record and a last record of four, which is missing here.
        StopCase{"EndOfFile",
                 cut_after(checkpoint(3, 3, 1, 1, 1).text(), "Alpha MO coefficients", 1), 24},
        StopCase{"MalformedValue",
                 spoil_value(checkpoint(3, 3, 1, 1, 1).text(), "Alpha MO coefficients", 2, 0,
                             "  1.00000000X+00"),
                 64}),
    CaseName());

// Coefficient fields that the fuzzing of the field readers and writers turned up: a fragment's
// field is written into merged.fchk in the written form of its value, whichever form it was read
// in, through a full record of five fields and through a shorter last record alike.
struct WrittenFormCase {
  const char* name;
  int count;  // values in the block: 5 fill one record, 4 a shorter last one
};

void PrintTo(const WrittenFormCase& c, std::ostream* os) { *os << c.name; }

class WrittenFormTest : public MergeTest, public ::testing::WithParamInterface<WrittenFormCase> {};

TEST_P(WrittenFormTest, FragmentFieldsAreWrittenBackInTheWrittenForm) {
  const struct {
    const char* in;
    const char* out;
  } kFields[] = {
      {" -2.50000000E-00", " -2.50000000E+00"},  // exponent -00 is exponent 0
      {"  7.50000000d-00", "  7.50000000E+00"},
      {"  2.50000000D+00", "  2.50000000E+00"},
      {" -0.00000000E+00", "  0.00000000E+00"},
      {"      1234567890", "  1.23456789E+09"},  // no point, no exponent: the integer itself
  };
  const int count = GetParam().count;
  std::string in, out;
  for (int i = 0; i < count; ++i) {
    in += kFields[i].in;
    out += kFields[i].out;
  }
  Fchk molecule;
  molecule.nbasis = count;
  molecule.alpha = numbered(1, static_cast<std::size_t>(count));
  molecule.beta = numbered(2, static_cast<std::size_t>(count));
  const std::string block = array_header("Alpha MO coefficients", count) + in + "\n";
  write("mol.fchk", molecule.text());
  write("frag.fchk", "fragment\n" + scalar("Number of alpha electrons", 1) +
                         scalar("Number of beta electrons", 1) +
                         scalar("Number of basis functions", count) +
                         scalar("Number of independent functions", 1) + block +
                         array_header("Beta MO coefficients", count) + in + "\n");
  write("mergelist", "afrag.fchk\n\nmol.fchk\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string merged = read("merged.fchk");
  EXPECT_NE(merged.find(array_header("Alpha MO coefficients", count) + out + "\n"),
            std::string::npos)
      << merged;
  EXPECT_NE(merged.find(array_header("Beta MO coefficients", count) + out + "\n"),
            std::string::npos)
      << merged;
}

INSTANTIATE_TEST_SUITE_P(Fields, WrittenFormTest,
                         ::testing::Values(WrittenFormCase{"FullRecord", 5},
                                           WrittenFormCase{"ShorterLastRecord", 4}),
                         CaseName());

}  // namespace
}  // namespace e2e
