// setup_check_test.cpp: the checks of a setup before its merge: atoms and basis against the
// molecule's, electron and orbital counts, and --check, which prints the plan and writes nothing.
//
// The setups are real Psi4-written files from tests/setups and examples/, copied into a fresh
// directory; the count and layout cases write small fixtures of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

const fs::path kSource = FRAGMERGE_SOURCE_DIR;

class SetupTest : public WorkDir {
 protected:
  std::string sha256(const std::string& name) const {
    const std::string command = "sha256sum '" + path(name).string() + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return {};
    char buf[65] = {};
    const std::size_t n = std::fread(buf, 1, 64, p);
    ::pclose(p);
    return std::string(buf, n);
  }
};

// --- Real setups: refused, warned, or merged as before ---------------------------------------

struct SetupCase {
  const char* name;
  int status;
  std::string out, err;
  const char* sha256;  // of merged.fchk; empty: not written (or its values not pinned here)
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

std::vector<SetupCase> setup_cases() {
  return {
      {"moved", 1,
       " 'o2B_moved.fchk': atom 1 (O) has no partner in 'o2o2_water.fchk': nearest O (atom 3) is "
       "0.200 Angstrom away; compute the fragment at the molecule's geometry without "
       "reorientation\n" +
           kVerdict,
       "", ""},
      {"other_basis", 1,
       " 'water_minix.fchk': exponent 1 of shell 1 of atom 1 (O) is 281.86658, on atom 5 of "
       "'o2o2_water.fchk' it is 130.70932; compute the fragment in the molecule's basis\n" +
           kVerdict,
       "", ""},
      // The letters give other electron counts: merged as before, and the user is told.
      {"wrong_letter", 0, "",
       "fragmerge: warning: the fragments give 23 alpha and 19 beta electrons; o2o2_water.fchk "
       "has 21 and 21\n",
       "60a2e1aaabf13eae613bdcd2da4c50af75f7776f1d11272746b2067f674633c1"},
      // What fragmerge 1.0.0 wrote for this setup, with the molecule's beta orbital energies
      // between the two merged sections.
      {"ordered", 0, "", "", "7006df30fc330f733123b4c12c0490f50ca8e4911706957219e9c3289033180d"},
      // Atoms elsewhere in the molecule are matched by position, no longer refused.
      {"interleaved", 0, "", "", ""},
      {"swapped", 0, "", "", ""},
  };
}

class SetupCaseTest : public SetupTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupCaseTest, RefusesWarnsOrMergesAsBefore) {
  const SetupCase& c = GetParam();
  put_dir(kSource / "tests" / "setups" / c.name);
  const RunResult r = run();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  if (c.status != 0) {
    expect_only_inputs();
    return;
  }
  ASSERT_TRUE(exists("merged.fchk"));
  if (*c.sha256 != '\0') {
    EXPECT_EQ(sha256("merged.fchk"), c.sha256);
  }
}

TEST_P(SetupCaseTest, CheckExitsAsTheRunDoes) {
  put_dir(kSource / "tests" / "setups" / GetParam().name);
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Setups, SetupCaseTest, ::testing::ValuesIn(setup_cases()), CaseName());

// --- --check -------------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  fs::path dir;
  int status;
  std::string out;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::vector<CheckCase> check_cases() {
  const fs::path setups = kSource / "tests" / "setups";
  const fs::path examples = kSource / "examples";
  return {
      {"H2Stretched", examples / "h2_stretched", 0,
       " molecule 'h2.fchk': 2 atoms, 4 basis functions, 4 independent functions, 1 alpha and 1 "
       "beta electrons\n"
       " line 1: a 'hA.fchk': atom 1, rows 1-2; 2 basis functions, 2 orbitals, 1 alpha and 0 beta "
       "electrons; as it is: 1 occupied to the alpha set, 0 to the beta set\n"
       " line 2: b 'hB.fchk': atom 2, rows 3-4; 2 basis functions, 2 orbitals, 1 alpha and 0 beta "
       "electrons; flipped, its beta orbitals to the alpha set: 0 occupied to the alpha set, 1 "
       "to the beta set\n"
       " alpha set: 1 occupied and 3 virtual orbitals; 'h2.fchk' has 4 independent functions\n"
       " beta set: 1 occupied and 3 virtual orbitals; 'h2.fchk' has 4 independent functions\n"
       " electrons: the fragments give 1 alpha and 1 beta; 'h2.fchk' has 1 and 1\n"
       " A run would write merged.fchk.\n"},
      {"O2DimerWater", examples / "o2_dimer_water", 0,
       " molecule 'o2o2_water.fchk': 7 atoms, 80 basis functions, 80 independent functions, 21 "
       "alpha and 21 beta electrons\n"
       " line 1: a 'o2A.fchk': atoms 1-2, rows 1-28; 28 basis functions, 28 orbitals, 9 alpha and "
       "7 beta electrons; as it is: 9 occupied to the alpha set, 7 to the beta set\n"
       " line 2: b 'o2B.fchk': atoms 3-4, rows 29-56; 28 basis functions, 28 orbitals, 9 alpha and "
       "7 beta electrons; flipped, its beta orbitals to the alpha set: 7 occupied to the alpha "
       "set, 9 to the beta set\n"
       " line 3: b 'water.fchk': atoms 5-7, rows 57-80; 24 basis functions, 24 orbitals, 5 alpha "
       "and 5 beta electrons; restricted, its alpha orbitals to both sets: 5 occupied to the "
       "alpha set, 5 to the beta set\n"
       " alpha set: 21 occupied and 59 virtual orbitals; 'o2o2_water.fchk' has 80 independent "
       "functions\n"
       " beta set: 21 occupied and 59 virtual orbitals; 'o2o2_water.fchk' has 80 independent "
       "functions\n"
       " electrons: the fragments give 21 alpha and 21 beta; 'o2o2_water.fchk' has 21 and 21\n"
       " A run would write merged.fchk.\n"},
      // The reason line of the run, before the last line; the fragments reached before it shown.
      {"Moved", setups / "moved", 1,
       " molecule 'o2o2_water.fchk': 7 atoms, 27 basis functions, 27 independent functions, 21 "
       "alpha and 21 beta electrons\n"
       " line 1: a 'o2A.fchk': atoms 1-2, rows 1-10; 10 basis functions, 10 orbitals, 9 alpha and "
       "? beta electrons; as it is: 9 occupied to the alpha set, ? to the beta set\n"
       " 'o2B_moved.fchk': atom 1 (O) has no partner in 'o2o2_water.fchk': nearest O (atom 3) is "
       "0.200 Angstrom away; compute the fragment at the molecule's geometry without "
       "reorientation\n"
       " A run would not write merged.fchk.\n"},
      {"WrongLetter", setups / "wrong_letter", 0,
       " molecule 'o2o2_water.fchk': 7 atoms, 27 basis functions, 27 independent functions, 21 "
       "alpha and 21 beta electrons\n"
       " line 1: a 'o2A.fchk': atoms 1-2, rows 1-10; 10 basis functions, 10 orbitals, 9 alpha and "
       "7 beta electrons; as it is: 9 occupied to the alpha set, 7 to the beta set\n"
       " line 2: a 'o2B.fchk': atoms 3-4, rows 11-20; 10 basis functions, 10 orbitals, 9 alpha and "
       "7 beta electrons; as it is: 9 occupied to the alpha set, 7 to the beta set\n"
       " line 3: b 'water.fchk': atoms 5-7, rows 21-27; 7 basis functions, 7 orbitals, 5 alpha and "
       "5 beta electrons; restricted, its alpha orbitals to both sets: 5 occupied to the alpha "
       "set, 5 to the beta set\n"
       " alpha set: 23 occupied and 4 virtual orbitals; 'o2o2_water.fchk' has 27 independent "
       "functions\n"
       " beta set: 19 occupied and 8 virtual orbitals; 'o2o2_water.fchk' has 27 independent "
       "functions\n"
       " electrons: the fragments give 23 alpha and 19 beta; 'o2o2_water.fchk' has 21 and 21 (they "
       "differ)\n"
       " A run would write merged.fchk.\n"},
  };
}

class CheckCaseTest : public SetupTest, public ::testing::WithParamInterface<CheckCase> {};

// With or without a debug file: the plan, no trace, and nothing written.
TEST_P(CheckCaseTest, PrintsThePlanAndWritesNothing) {
  const CheckCase& c = GetParam();
  put_dir(c.dir);
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "normal");
    if (debug) put("debug", "");
    const RunResult r = run({"--check"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }
}

INSTANTIATE_TEST_SUITE_P(Check, CheckCaseTest, ::testing::ValuesIn(check_cases()), CaseName());

// The rows of fragments whose atoms stand elsewhere in the molecule: the atoms they matched.
TEST_F(SetupTest, CheckShowsTheAtomsMatchedByPosition) {
  put_dir(kSource / "tests" / "setups" / "interleaved");
  const RunResult r = run({"--check"});
  EXPECT_EQ(r.status, 0);
  for (const char* row :
       {" line 1: a 'o2A.fchk': atoms 1, 5 (matched by position), rows 1-5, 17-21;",
        " line 2: b 'o2B.fchk': atoms 3, 7 (matched by position), rows 11-15, 23-27;",
        " line 3: b 'water.fchk': atoms 2, 4, 6 (matched by position), rows 6-10, 16, 22;"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  EXPECT_TRUE(r.out.ends_with(" A run would write merged.fchk.\n"));
  expect_only_inputs();
}

// A run would stop at an existing merged.fchk without debug, and replace it with debug; --check
// says so, exits as that run would, and leaves the file as it was.
TEST_F(SetupTest, CheckTellsOfAnExistingOutput) {
  put_dir(kSource / "examples" / "h2_stretched");
  put("merged.fchk", "older result\n");
  RunResult r = run({"--check"});
  EXPECT_EQ(r.status, 10);
  EXPECT_TRUE(r.out.ends_with(
      "\n A run would not write merged.fchk: it would stop at the start, as merged.fchk already "
      "exists (I/O status 10)\n"));
  put("debug", "");
  r = run({"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("\n A run would write merged.fchk.\n"));
  EXPECT_EQ(read("merged.fchk"), "older result\n");
  expect_only_inputs();
}

// --- Counts: fixtures of their own ----------------------------------------------------------

// A molecule of one atom with `nbasis` s shells, its atom records among its header records:
// what a real writer's file has, so that its counts are checked.
std::string molecule_with_atoms(long long nbasis, long long nindep) {
  std::string atoms = int_array("Atomic numbers", {1}) +
                      array_header("Current cartesian coordinates", 3) +
                      value_records({0.0, 0.0, 0.0});
  std::vector<long long> zeros(static_cast<std::size_t>(nbasis), 0), ones(zeros.size(), 1);
  std::vector<double> exponents;
  for (long long i = 0; i < nbasis; ++i) exponents.push_back(1.0 / static_cast<double>(i + 1));
  atoms += int_array("Shell types", zeros) + int_array("Number of primitives per shell", ones) +
           int_array("Shell to atom map", ones) + array_header("Primitive exponents", nbasis) +
           value_records(exponents);
  std::string text = checkpoint(nbasis, nindep, 1, 1, 9).text();
  text.insert(text.find("Alpha Orbital Energies"), atoms);
  return text;
}

struct CountCase {
  const char* name;
  long long mol_nbasis, mol_nindep;
  Fchk fragment;
  int status;
  std::string out, err;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

std::vector<CountCase> count_cases() {
  return {
      {"OccupiedOrbitalsPastTheIndependentFunctionsAreRefused", 2, 1, checkpoint(2, 2, 2, 1, 1), 1,
       " 'mol.fchk': the merged alpha set has 2 occupied orbitals, but only 1 independent "
       "functions\n" +
           kVerdict,
       ""},
      {"CutVirtualOrbitalsAreWarnedAbout", 2, 1, checkpoint(2, 2, 1, 1, 1), 0, "",
       "fragmerge: warning: the alpha set loses its last 1 virtual orbitals: the fragments give "
       "2 orbitals, mol.fchk has 1 independent functions\n"
       "fragmerge: warning: the beta set loses its last 1 virtual orbitals: the fragments give 2 "
       "orbitals, mol.fchk has 1 independent functions\n"},
      {"AZeroTailIsWarnedAbout", 2, 2, checkpoint(2, 1, 1, 1, 1), 0, "",
       "fragmerge: warning: the alpha set ends with 1 zero orbitals: the fragments give 1 "
       "orbitals, mol.fchk has 2 independent functions\n"
       "fragmerge: warning: the beta set ends with 1 zero orbitals: the fragments give 1 "
       "orbitals, mol.fchk has 2 independent functions\n"},
  };
}

class CountCaseTest : public SetupTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountCaseTest, RefusesOrWarnsAfterTheMerge) {
  const CountCase& c = GetParam();
  put("mol.fchk", molecule_with_atoms(c.mol_nbasis, c.mol_nindep));
  put("F1.fchk", c.fragment.text());
  put("mergelist", "aF1.fchk\n\nmol.fchk\n");
  const RunResult r = run();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  if (c.status != 0) {
    expect_only_inputs();
    return;
  }
  EXPECT_TRUE(exists("merged.fchk"));
}

INSTANTIATE_TEST_SUITE_P(Counts, CountCaseTest, ::testing::ValuesIn(count_cases()), CaseName());

// The warnings of a run that goes on name the molecule's file bare, but escaped as every name is:
// a tab in the electron-count warning, non-ASCII bytes in the orbital warnings.
struct WarningCase {
  const char* name;
  std::string molecule_name;
  long long mol_nbasis, mol_nindep;
  Fchk fragment;
  std::string err;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class WarningTest : public SetupTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(WarningTest, NamesTheMoleculeEscaped) {
  const WarningCase& c = GetParam();
  put(c.molecule_name, molecule_with_atoms(c.mol_nbasis, c.mol_nindep));
  put("F1.fchk", c.fragment.text());
  put("mergelist", "aF1.fchk\n\n" + c.molecule_name + "\n");
  expect_run(0, "", c.err);
  EXPECT_TRUE(exists("merged.fchk"));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, WarningTest,
    ::testing::Values(
        WarningCase{"TabInTheElectronCountWarning", "mol\tecule.fchk", 2, 2,
                    checkpoint(2, 2, 2, 0, 1),
                    "fragmerge: warning: the fragments give 2 alpha and 0 beta electrons; "
                    "mol\\tecule.fchk has 1 and 1\n"},
        WarningCase{"NonAsciiInTheOrbitalWarnings", "m\xC3\xA9l.fchk", 2, 1,
                    checkpoint(2, 2, 1, 1, 1),
                    "fragmerge: warning: the alpha set loses its last 1 virtual orbitals: the "
                    "fragments give 2 orbitals, m\\xC3\\xA9l.fchk has 1 independent functions\n"
                    "fragmerge: warning: the beta set loses its last 1 virtual orbitals: the "
                    "fragments give 2 orbitals, m\\xC3\\xA9l.fchk has 1 independent functions\n"}),
    CaseName());

// --- Where a fragment's independent-functions record stands ---------------------------------

// The same fragment in other writers' layouts merges to the same merged.fchk as in the usual one.
TEST_F(SetupTest, IndependentFunctionsComeFromTheirRecordOrTheAlphaBlock) {
  const Fchk usual = checkpoint(3, 2, 1, 1, 1);
  std::string qchem = usual.text();  // other records after the basis functions, the count last
  const std::string independent = scalar("Number of independent functions", 2);
  qchem.erase(qchem.find(independent), independent.size());
  qchem.insert(qchem.find("Alpha Orbital Energies"), scalar("Number of contracted shells", 2));
  qchem.insert(qchem.find("Alpha MO coefficients"), independent);
  Fchk older = usual;  // no independent-functions record at all
  older.with_nindep = false;
  Fchk spelled = usual;
  std::string independant = spelled.text();
  independant.replace(independant.find("independent"), 11, "independant");

  put("mol.fchk", checkpoint(3, 2, 1, 1, 9).text());
  put("mergelist", "aF1.fchk\n\nmol.fchk\n");
  put("F1.fchk", usual.text());
  ASSERT_EQ(run().status, 0);
  const std::string expected = read("merged.fchk");
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"qchem", qchem},
                                   {"older", older.text()},
                                   {"independant", independant}}) {
    SCOPED_TRACE(name);
    fs::remove(path("merged.fchk"));
    write("F1.fchk", text);
    const RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read("merged.fchk"), expected);
  }
}

}  // namespace
}  // namespace e2e
