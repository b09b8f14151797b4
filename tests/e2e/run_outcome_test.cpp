// The outcomes of a run: exit status, what is printed, and what is left in the directory.
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

// A molecule of two basis functions and a one-function fragment that fills half of it.
Fchk molecule() {
  // Two basis functions with two orbitals need 2 x 2 = 4 coefficients per section. The values 1 to
  // 8 appear in no expected result, so one left over in the merged sections would show.
  Fchk m;
  m.nbasis = 2;
  m.nindep = 2;
  m.alpha = {1, 2, 3, 4};
  m.beta = {5, 6, 7, 8};
  return m;
}

// Beta is the negative of alpha, so the sign of a merged coefficient tells which of the fragment's
// orbitals it came from.
Fchk fragment(double tag) {
  Fchk f;
  f.alpha = {tag};
  f.beta = {-tag};
  return f;
}

class RunOutcome : public WorkDir {
 protected:
  // Each fragment line is a letter followed directly by the file name. The blank line ends the
  // list, and the line after it names the molecule.
  void good_inputs() {
    write("mol.fchk", molecule().text());
    write("h1.fchk", fragment(0.5).text());
    write("h2.fchk", fragment(0.25).text());
    write("mergelist", "ah1.fchk\nbh2.fchk\n\nmol.fchk\n");
  }
};

TEST_F(RunOutcome, AGoodRunPrintsNothingAndWritesMergedFchk) {
  good_inputs();
  const RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string merged = read("merged.fchk");
  // h1 has letter a and goes in as it is: 0.5 to the alpha set, -0.5 to the beta set. h2 has
  // letter b and is flipped: its beta value -0.25 goes to the alpha set, its alpha value 0.25 to
  // the beta set. The zeros are each orbital's share in the other fragment's basis function.
  EXPECT_NE(merged.find("Alpha MO coefficients                      R   N=           4\n"
                        "  5.00000000E-01  0.00000000E+00  0.00000000E+00 -2.50000000E-01\n"
                        "Beta Orbital Energies                      R   N=           2\n"
                        " -5.00000000E-01  2.50000000E-01\n"
                        "Beta MO coefficients                       R   N=           4\n"
                        " -5.00000000E-01  0.00000000E+00  0.00000000E+00  2.50000000E-01\n"),
            std::string::npos);
  EXPECT_EQ(entries(), (std::vector<std::string>{"h1.fchk", "h2.fchk", "merged.fchk", "mergelist",
                                                 "mol.fchk"}));
}

// A failure reports in one of two ways: status 1 with the reason and the verdict on stdout and an
// empty stderr, or an I/O status with an empty stdout and one on stderr. A row therefore fills
// either out or err_has.
struct FailureCase {
  const char* name;
  bool with_list;  // whether mergelist is written at all
  std::string mergelist;
  // When empty, no mol.fchk is written, so such a row must fail before that file is needed.
  std::string molecule;
  int status;
  std::string out;      // stdout, exactly
  std::string err_has;  // a piece of stderr
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

std::vector<FailureCase> failure_cases() {
  std::string seventy_five, seventy_six;
  // Even i gives ah1 and odd i gives bh2, so 38 and 37 lines. Each fragment has one basis
  // function, hence the 75 against the molecule's 2 in the expected message.
  for (int i = 0; i < 75; ++i) seventy_five += (i % 2 ? "bh2.fchk\n" : "ah1.fchk\n");
  seventy_six = seventy_five + "ah1.fchk\n";
  Fchk restricted = molecule();
  restricted.with_beta = false;
  // The row with 76 fragments has no mol.fchk, so its status 1, not 29, shows that the limit is
  // applied before the molecule is opened. In MissingFragmentFile, "anothere.fchk" is the letter a
  // and the name nothere.fchk.
  return {
      {"NoMergelist", false, "", "", 29, "", "mergelist"},
      {"ListEndsAfterTheTerminator", true, "ah1.fchk\n\n", "", 24, "", "mergelist"},
      {"ListEndsBeforeTheTerminator", true, "ah1.fchk\n", "", 1,
       " Missing the blank line that ends the fragment list in 'mergelist'\n" + kVerdict, ""},
      {"EmptyList", true, "", "", 1,
       " Missing the blank line that ends the fragment list in 'mergelist'\n" + kVerdict, ""},
      {"SeventySixFragments", true, seventy_six + "\nmol.fchk\n", "", 1,
       " The number of fragments is limited to          75\n" + kVerdict, ""},
      // 75 fragments reach the merge (and their basis is too big).
      {"SeventyFiveFragments", true, seventy_five + "\nmol.fchk\n", molecule().text(), 1,
       " Fragments and molecule differ in basis functions: the fragments have 75, the molecule "
       "2\n" +
           kVerdict,
       ""},
      {"MoleculeWithoutBetaLabel", true, "ah1.fchk\n\nmol.fchk\n", restricted.text(), 1,
       " 'mol.fchk': no Beta MO coefficients section\n"
       " The molecule checkpoint file is not unrestricted!\n"
       " Rerun using the UHF Guess(Only,Save) keywords.\n" +
           kVerdict,
       ""},
      {"MissingMoleculeFile", true, "ah1.fchk\n\nnothere.fchk\n", "", 29, "", "nothere.fchk"},
      {"MissingFragmentFile", true, "ah1.fchk\nanothere.fchk\n\nmol.fchk\n", molecule().text(), 29,
       "", "nothere.fchk"},
      {"MoleculeHeaderWithoutAlphaSection", true, "ah1.fchk\n\nmol.fchk\n",
       "Beta MO coefficients                       R   N=           1\n  1.00000000E+00\n", 1,
       " Missing the Alpha MO coefficients section in 'mol.fchk'\n" + kVerdict, ""},
  };
}

class FailureTest : public RunOutcome, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // The case's list and molecule, where it has them, and the two fragments.
  void put_case(const FailureCase& c) {
    if (c.with_list) write("mergelist", c.mergelist);
    // Both fragments are there in every case, so a missing one can only be a name the list makes
    // up.
    write("h1.fchk", fragment(0.5).text());
    write("h2.fchk", fragment(0.25).text());
    if (!c.molecule.empty()) write("mol.fchk", c.molecule);
  }
};

TEST_P(FailureTest, FailuresAndTheirStatus) {
  const FailureCase& c = GetParam();
  put_case(c);
  const RunResult r = run();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  if (c.err_has.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("I/O status " + std::to_string(c.status)), std::string::npos) << r.err;
  }
  EXPECT_FALSE(exists("merged.fchk"));
  // Also catches a temporary file whose name merely begins with merged.fchk.
  for (const auto& name : entries()) EXPECT_FALSE(name.starts_with("merged.fchk")) << name;
}

// Uses the same rows as the test above, so a status changed in the table must hold for both the
// run and the check.
TEST_P(FailureTest, CheckExitsAsTheRunDoes) {
  put_case(GetParam());
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Runs, FailureTest, ::testing::ValuesIn(failure_cases()), CaseName());

TEST_F(RunOutcome, AnExistingMergedFchkIsNeverTouchedInNormalMode) {
  good_inputs();
  write("merged.fchk", "an earlier result\n");
  const RunResult r = run();
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("merged.fchk"), std::string::npos);
  EXPECT_EQ(read("merged.fchk"), "an earlier result\n");
  // The four inputs and the older merged.fchk.
  EXPECT_EQ(entries().size(), 5u);  // no temporary file left
}

TEST_F(RunOutcome, AnExistingMergedFchkStillGetsTheVerdictWhenTheRunFails) {
  good_inputs();
  Fchk restricted = molecule();
  restricted.with_beta = false;
  write("mol.fchk", restricted.text());
  write("merged.fchk", "an earlier result\n");
  const RunResult r = run();
  // Status 1, not 10: the molecule's fault is reported ahead of the existing file.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            " 'mol.fchk': no Beta MO coefficients section\n"
            " The molecule checkpoint file is not unrestricted!\n"
            " Rerun using the UHF Guess(Only,Save) keywords.\n" +
                kVerdict);
  EXPECT_EQ(read("merged.fchk"), "an earlier result\n");
}

TEST_F(RunOutcome, ALinkNamedMergedFchkCountsAsExisting) {
  good_inputs();
  // The link's target does not exist. A test for existence that followed the link would find
  // nothing, and writing through it would create "elsewhere".
  fs::create_symlink("elsewhere", path("merged.fchk"));
  EXPECT_EQ(run().status, 10);
  EXPECT_TRUE(fs::is_symlink(path("merged.fchk")));
  EXPECT_FALSE(exists("elsewhere"));
}

TEST_F(RunOutcome, DebugModeReplacesAnOldMergedFchk) {
  good_inputs();
  // The comma operator finishes the run before the file is read. This first run is in normal mode
  // and needs merged.fchk to be absent.
  const std::string fresh = (run(), read("merged.fchk"));
  write("merged.fchk", "an earlier result\n");
  write("debug", "");
  const RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("merged.fchk"), fresh);
  EXPECT_TRUE(r.out.ends_with(kDone));
}

TEST_F(RunOutcome, ADebugThatCannotBeOpenedIsNone) {
  good_inputs();
  fs::create_directory(path("debug"));
  const RunResult r = run();
  EXPECT_EQ(r.status, 0);
  // The empty stdout shows normal mode, since a successful debug run ends with kDone.
  EXPECT_EQ(r.out, "");
}

TEST_F(RunOutcome, ArgumentsTouchNoFile) {
  const struct {
    std::vector<const char*> args;
    int status;
    bool to_stdout;
  } kCases[] = {
      {{"--help"}, 0, true},        {{"-h"}, 0, true},         {{"--version"}, 0, true},
      {{"--frobnicate"}, 2, false}, {{"mergelist"}, 2, false}, {{"--help", "x"}, 2, false},
  };
  // With good inputs in place, a run that ignored its arguments would write merged.fchk and be
  // caught below.
  good_inputs();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r;
    if (c.args.size() == 1)
      r = run({c.args[0]});
    else
      r = run({c.args[0], c.args[1]});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.empty(), !c.to_stdout);
    EXPECT_EQ(r.err.empty(), c.to_stdout);
    EXPECT_FALSE(exists("merged.fchk"));
  }
}

// The header of the molecule is copied as it stands: CR LF in, LF out, short records filled to
// 80 columns, a 90-column record kept whole; then both sections at the molecule's size.
TEST_F(RunOutcome, TheHeaderIsCopiedAndTheSectionsHaveTheMoleculesSize) {
  good_inputs();
  Fchk m = molecule();
  m.eol = "\r\n";
  write("mol.fchk", m.text());
  ASSERT_EQ(run().status, 0);
  const std::string merged = read("merged.fchk");
  const std::string original = m.text();
  std::string expected;
  std::size_t pos = 0;
  // Rebuilds the expected header from the molecule's own text. The only way out is the Alpha MO
  // record, which the text must therefore contain.
  for (;;) {
    const std::size_t end = original.find("\r\n", pos);
    std::string rec = original.substr(pos, end - pos);
    if (rec.starts_with("Alpha MO coefficients")) break;
    // Without the test, resize would cut a record longer than 80 columns.
    if (rec.size() < 80) rec.resize(80, ' ');
    expected += rec + "\n";
    pos = end + 2;
  }
  // Must stop the test on failure: substr below throws if merged is shorter than expected.
  ASSERT_TRUE(merged.starts_with(expected));
  EXPECT_NE(expected.find("6-31+G(d,p)         \n"), std::string::npos);
  const std::string sections = merged.substr(expected.size());
  // Compares all that follows the header, so anything after the beta section would fail too.
  EXPECT_EQ(sections,
            "Alpha MO coefficients                      R   N=           4\n"
            "  5.00000000E-01  0.00000000E+00  0.00000000E+00 -2.50000000E-01\n"
            "Beta Orbital Energies                      R   N=           2\n"
            " -5.00000000E-01  2.50000000E-01\n"
            "Beta MO coefficients                       R   N=           4\n"
            " -5.00000000E-01  0.00000000E+00  0.00000000E+00  2.50000000E-01\n");
}

}  // namespace
}  // namespace e2e
