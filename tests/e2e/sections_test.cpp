// sections_test.cpp: which of its files' sections a run takes, and from where. A molecule's
// orbital energies reach merged.fchk wherever its writer put them (before its alpha section,
// between its sections, after its beta section), each where a reader looks for them; a fragment
// whose beta orbital energies say it is unrestricted, but whose beta block is gone, is refused;
// and the names --check and the unrestricted test print are quoted and escaped.
//
// Every case writes its inputs, runs the built binary in a fresh directory (and again with
// --check) and checks the exit status, stdout and stderr byte for byte, what is left in the
// directory, and for a run that succeeds the bytes of merged.fchk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

const std::string kWouldWrite = " A run would write merged.fchk.\n";
const std::string kWouldNotWrite = " A run would not write merged.fchk.\n";

// The text with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A record as the header copy writes it: filled to 80 columns.
std::string wide(std::string record) {
  record.pop_back();
  if (record.size() < 80) record.resize(80, ' ');
  return record + "\n";
}

// The sections a checkpoint file is made of here, each given in the order its writer puts them.
enum class Part { alpha_energies, beta_energies, alpha_mo, beta_mo, density };

// One section's bytes. The energies are not in the written form (D exponents, a short last
// record), so that only a copy byte for byte gives them back as they stand; in the header (`wide`)
// every record is 80 columns, as the header copy writes it.
std::string part(Part p, bool wide_records, long long energies = 2) {
  std::vector<std::string> records;
  switch (p) {
    case Part::alpha_energies:
      records = {array_header("Alpha Orbital Energies", energies),
                 " -5.00000000D-01  2.50000000D-01\n"};
      break;
    case Part::beta_energies:
      records = {array_header("Beta Orbital Energies", energies),
                 " -3.75000000D-01  1.25000000D-01\n"};
      break;
    case Part::alpha_mo:
      records = {array_header("Alpha MO coefficients", 4), value_records({0.5, 0.5, 0.5, -0.5})};
      break;
    case Part::beta_mo:
      records = {array_header("Beta MO coefficients", 4), value_records({0.5, -0.5, 0.5, 0.5})};
      break;
    case Part::density:
      records = {array_header("Total SCF Density", 3), value_records({1, 0, 1})};
      break;
  }
  std::string s;
  for (const std::string& r : records) s += wide_records ? wide(r) : r;
  return s;
}

// A molecule of two basis functions with its sections in `order`; its header records are 80
// columns wide already, so that merged.fchk starts with its very bytes.
std::string molecule(const std::vector<Part>& order) {
  std::string s = wide("molecule\n") + wide(scalar("Number of alpha electrons", 1)) +
                  wide(scalar("Number of beta electrons", 1)) +
                  wide(scalar("Number of basis functions", 2)) +
                  wide(scalar("Number of independent functions", 2));
  bool in_header = true;
  for (const Part p : order) {
    in_header = in_header && p != Part::alpha_mo;
    s += part(p, in_header);
  }
  return s;
}

// A fragment of one basis function, one alpha and no beta electron, sections in `order`:
// alpha coefficient tag * 1000 + 1, beta (tag + 1) * 1000 + 1.
std::string fragment(double tag, const std::vector<Part>& order) {
  std::string s = "fragment\n" + scalar("Number of alpha electrons", 1) +
                  scalar("Number of beta electrons", 0) + scalar("Number of basis functions", 1) +
                  scalar("Number of independent functions", 1);
  for (const Part p : order) {
    if (p == Part::alpha_mo)
      s += array_header("Alpha MO coefficients", 1) + value_records({tag * 1000 + 1});
    else if (p == Part::beta_mo)
      s += array_header("Beta MO coefficients", 1) + value_records({(tag + 1) * 1000 + 1});
    else
      s += part(p, false, 1);
  }
  return s;
}

using enum Part;
const std::vector<Part> kGaussian = {alpha_energies, beta_energies, alpha_mo, beta_mo, density};
const std::vector<Part> kPsi4 = {alpha_energies, alpha_mo, density, beta_energies, beta_mo};
const std::vector<Part> kQChem = {alpha_mo, alpha_energies, beta_mo, beta_energies, density};

// "aF1.fchk" then "bF2.fchk": F1 (tag 1) gives its alpha orbital 1001 to the alpha set as its
// occupied orbital and its beta orbital 2001 to the beta set as a virtual one; F2 (tag 3) the
// other way round, flipped: 4001 a virtual alpha orbital, 3001 the occupied beta one.
const std::string kMergedAlpha =
    array_header("Alpha MO coefficients", 4) + value_records({1001, 0, 0, 4001});
const std::string kMergedBeta =
    array_header("Beta MO coefficients", 4) + value_records({0, 3001, 2001, 0});

class SectionsTest : public WorkDir {
 protected:
  void put_inputs(const std::string& list, const std::string& f2, const std::string& mol) {
    inputs_.clear();  // a case of a table writes the same names again
    put("mergelist", list);
    put("F1.fchk", fragment(1, kGaussian));
    put("F2.fchk", f2);
    put("mol.fchk", mol);
  }
  // A run and --check that both fail with `reason` (the lines before the verdict).
  void expect_refused(const std::string& reason) {
    RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, reason + kVerdict);
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
    r = run({"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(reason + kWouldNotWrite)) << r.out;
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }
  // A run that succeeds and writes `expected`, and a --check that says it would.
  void expect_merged(const std::string& expected) {
    RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names = inputs_;
    names.push_back("merged.fchk");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(), names);
    EXPECT_EQ(read("merged.fchk"), expected);
    fs::remove(path("merged.fchk"));
    r = run({"--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with(kWouldWrite)) << r.out;
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }
};

// --- The molecule's orbital energies --------------------------------------------------------

struct LayoutCase {
  const char* name;
  std::vector<Part> order;
  bool crlf;  // the molecule's lines end in CR LF
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"Gaussian", kGaussian, false},
    {"Psi4", kPsi4, false},
    {"QChem", kQChem, false},
    {"QChemWithCrLf", kQChem, true},
    {"BothEnergiesBetweenTheSections",
     {alpha_mo, alpha_energies, beta_energies, beta_mo, density},
     false},
    {"AlphaEnergiesAfterTheBetaSection",
     {beta_energies, alpha_mo, beta_mo, density, alpha_energies},
     false},
    {"NoEnergies", {alpha_mo, beta_mo, density}, false},
};

class LayoutTest : public SectionsTest, public ::testing::WithParamInterface<LayoutCase> {};

// merged.fchk: the molecule's header, then the alpha energies when they stood after its alpha
// section, the merged alpha section, the beta energies when they stood after it, the merged beta
// section; every energy record as the molecule has it.
TEST_P(LayoutTest, EnergiesStandWhereReadersLookForThem) {
  const LayoutCase& c = GetParam();
  const std::string mol = molecule(c.order);
  std::string mol_bytes = mol;
  if (c.crlf) {
    mol_bytes.clear();
    for (const char ch : mol) mol_bytes += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  }
  put_inputs("aF1.fchk\nbF2.fchk\n\nmol.fchk\n", fragment(3, kGaussian), mol_bytes);

  const std::string header = mol.substr(0, mol.find("Alpha MO coefficients"));
  const auto past_alpha = [&](Part p) {
    const std::string label =
        p == alpha_energies ? "Alpha Orbital Energies" : "Beta Orbital Energies";
    const std::size_t at = mol.find(label);
    return at != std::string::npos && at > header.size() ? part(p, false) : std::string();
  };
  expect_merged(header + past_alpha(alpha_energies) + kMergedAlpha + past_alpha(beta_energies) +
                kMergedBeta);
}

INSTANTIATE_TEST_SUITE_P(Molecule, LayoutTest, ::testing::ValuesIn(kLayouts), CaseName());

// A Q-Chem molecule whose energy sections end early: the reason, the verdict, nothing written;
// --check refuses it the same way.
TEST_F(SectionsTest, EnergySectionsThatEndEarlyAreRefused) {
  const std::string qchem = molecule(kQChem);
  const std::string alpha = part(alpha_energies, false), beta = part(beta_energies, false);
  const struct {
    const char* what;
    std::string mol;
    std::string reason;
  } kCases[] = {
      {"alpha energies with fewer values than their count",
       replaced(qchem, alpha, part(alpha_energies, false, 6)),
       " Missing values of the Alpha Orbital Energies section in 'mol.fchk'\n"},
      {"beta energies after the beta section with fewer values than their count",
       replaced(qchem, beta, part(beta_energies, false, 6)),
       " Missing values of the Beta Orbital Energies section in 'mol.fchk'\n"},
      {"a file cut inside its beta energies", qchem.substr(0, qchem.find(beta) + beta.size() - 5),
       " Missing values of the Beta Orbital Energies section in 'mol.fchk'\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    put_inputs("aF1.fchk\nbF2.fchk\n\nmol.fchk\n", fragment(3, kGaussian), c.mol);
    expect_refused(c.reason);
  }
}

// --- A fragment whose beta block is gone ----------------------------------------------------

struct FragmentCase {
  const char* name;
  const char* list;
  std::vector<Part> f2;
  std::string reason;  // empty: the run succeeds
};

void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }

const std::string kLostBeta = " Missing the Beta MO coefficients section in 'F2.fchk'\n";
const FragmentCase kFragments[] = {
    {"GaussianCutBeforeItsBetaBlock",
     "aF1.fchk\nbF2.fchk\n\nmol.fchk\n",
     {alpha_energies, beta_energies, alpha_mo},
     kLostBeta},
    {"Psi4CutBeforeItsBetaBlock",
     "aF1.fchk\nbF2.fchk\n\nmol.fchk\n",
     {alpha_energies, alpha_mo, density, beta_energies},
     kLostBeta},
    // Letter a: the beta block is looked for in the beta set, after the alpha section.
    {"LetterA",
     "aF1.fchk\naF2.fchk\n\nmol.fchk\n",
     {alpha_energies, beta_energies, alpha_mo},
     kLostBeta},
    {"Restricted", "aF1.fchk\nbF2.fchk\n\nmol.fchk\n", {alpha_energies, alpha_mo, density}, ""},
};

class LostBetaTest : public SectionsTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(LostBetaTest, OnlyARestrictedFileLendsItsAlphaOrbitals) {
  const FragmentCase& c = GetParam();
  const std::string mol = molecule(kGaussian);
  put_inputs(c.list, fragment(3, c.f2), mol);
  if (!c.reason.empty()) {
    expect_refused(c.reason);
    return;
  }
  // F2's alpha orbital 3001 serves both sets: a virtual alpha orbital and the occupied beta one.
  expect_merged(mol.substr(0, mol.find("Alpha MO coefficients")) +
                array_header("Alpha MO coefficients", 4) + value_records({1001, 0, 0, 3001}) +
                kMergedBeta);
}

INSTANTIATE_TEST_SUITE_P(Fragment, LostBetaTest, ::testing::ValuesIn(kFragments), CaseName());

// Beta orbital energies before the counts the merge looks for, in a file without a beta block:
// the file is still unrestricted, and has lost its beta block.
TEST_F(SectionsTest, BetaEnergiesBeforeTheCountsStillTellALostBetaBlock) {
  const std::string restricted = fragment(3, {alpha_energies, alpha_mo, density});
  const std::string beta = part(beta_energies, false);
  const struct {
    const char* where;
    std::string f2;
  } kCases[] = {
      {"before the electron counts", replaced(restricted, "fragment\n", "fragment\n" + beta)},
      {"between the electron counts and the basis",
       replaced(restricted, "Number of basis functions", beta + "Number of basis functions")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    ASSERT_NE(c.f2, restricted);
    put_inputs("aF1.fchk\nbF2.fchk\n\nmol.fchk\n", c.f2, molecule(kGaussian));
    expect_refused(kLostBeta);
  }
}

// --- Names in --check's plan and in the unrestricted test -----------------------------------

// Names with a tab, an escape sequence and a non-ASCII letter: shown quoted and escaped, so that
// nothing reaches the terminal but the letters of the message.
TEST_F(SectionsTest, CheckQuotesAndEscapesTheNames) {
  const std::string fa = "h\tA.fchk", fb = "h\x1b[2JB.fchk", mol = "h2\xc3\xa9.fchk";
  put("mergelist", "a" + fa + "\nb" + fb + "\n\n" + mol + "\n");
  put(fa, fragment(1, kGaussian));
  put(fb, fragment(3, kGaussian));
  put(mol, molecule(kGaussian));
  const RunResult r = run({"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      " molecule 'h2\\xC3\\xA9.fchk': no atom records, 2 basis functions, 2 independent "
      "functions, 1 alpha and 1 beta electrons\n"
      " line 1: a 'h\\tA.fchk': rows 1 (no atom records); 1 basis functions, 1 orbitals, 1 "
      "alpha and 0 beta electrons; as it is: 1 occupied to the alpha set, 0 to the beta "
      "set\n"
      " line 2: b 'h\\x1B[2JB.fchk': rows 2 (no atom records); 1 basis functions, 1 orbitals, "
      "1 alpha and 0 beta electrons; flipped, its beta orbitals to the alpha set: 0 "
      "occupied to the alpha set, 1 to the beta set\n"
      " alpha set: 1 occupied and 1 virtual orbitals; 'h2\\xC3\\xA9.fchk' has 2 independent "
      "functions\n"
      " beta set: 1 occupied and 1 virtual orbitals; 'h2\\xC3\\xA9.fchk' has 2 independent "
      "functions\n"
      " electrons: the fragments give 1 alpha and 1 beta; 'h2\\xC3\\xA9.fchk' has 1 and 1\n" +
          kWouldWrite);
  EXPECT_EQ(r.err, "");
  expect_only_inputs();
}

// A molecule without a beta section: the first line names it, the two fixed lines follow.
TEST_F(SectionsTest, NotUnrestrictedNamesTheMolecule) {
  const std::string mol = "m\tol.fchk";
  put("mergelist", "aF1.fchk\n\n" + mol + "\n");
  put("F1.fchk", fragment(1, kGaussian));
  put(mol, molecule({alpha_energies, alpha_mo, density}));
  const std::string reason =
      " 'm\\tol.fchk': no Beta MO coefficients section\n"
      " The molecule checkpoint file is not unrestricted!\n"
      " Rerun using the UHF Guess(Only,Save) keywords.\n";
  expect_refused(reason);
  const RunResult r = run({"--check"});
  EXPECT_EQ(r.out, reason + kWouldNotWrite);
}

}  // namespace
}  // namespace e2e
