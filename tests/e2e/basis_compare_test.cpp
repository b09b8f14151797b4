// basis_compare_test.cpp: the atoms and basis of a fragment against the molecule's, as writers
// of different programs write the same basis: sp shells or separate s and p shells, exponents
// and contraction coefficients printed and normalised differently; and files whose atom records
// the check can use only in part.
//
// Every fixture is written by the test: hydroxyl (O and H, 6 basis functions, 5 alpha and 4
// beta electrons) in a minimal basis, its atom records among the records a writer puts before the
// orbitals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

constexpr double kBohrPerAngstrom = 1.0 / 0.52917721092;

struct FixShell {
  int type;  // as in "Shell types": 0 s, 1 p, -1 sp, -2 pure d, 2 Cartesian d
  std::vector<double> exponents, coefficients, p_coefficients;
};
struct FixAtom {
  int atomic_number;
  double nuclear_charge;
  std::array<double, 3> position;  // bohr
  std::vector<FixShell> shells;
};
using Molecule = std::vector<FixAtom>;

const std::vector<double> kCore = {130.70932, 23.808861, 6.4436083};
const std::vector<double> kCoreCoefficients = {0.15432897, 0.53532814, 0.44463454};
const std::vector<double> kValence = {5.0331513, 1.1695961, 0.380389};
const std::vector<double> kValenceS = {-0.09996723, 0.39951283, 0.70011547};
const std::vector<double> kValenceP = {0.15591627, 0.60768372, 0.39195739};
const std::vector<double> kHydrogen = {3.42525091, 0.62391373, 0.1688554};

// The oxygen as a writer with sp shells writes it (1s, then 2sp), and as one without (1s, 2s, 2p).
const std::vector<FixShell> kOxygenSp = {{0, kCore, kCoreCoefficients, {}},
                                         {-1, kValence, kValenceS, kValenceP}};
const std::vector<FixShell> kOxygenSplit = {
    {0, kCore, kCoreCoefficients, {}}, {0, kValence, kValenceS, {}}, {1, kValence, kValenceP, {}}};
const std::vector<FixShell> kHydrogenShells = {{0, kHydrogen, kCoreCoefficients, {}}};

Molecule hydroxyl(const std::vector<FixShell>& oxygen) {
  return {{8, 8.0, {0.0, 0.0, 0.2267671}, oxygen},
          {1, 1.0, {0.0, 1.4301, -0.9071}, kHydrogenShells}};
}

long long functions(int type) {
  if (type == -1) return 4;
  const long long l = type < 0 ? -type : type;
  return type < 0 ? 2 * l + 1 : (l + 1) * (l + 2) / 2;
}

long long basis_functions(const Molecule& m) {
  long long n = 0;
  for (const FixAtom& a : m)
    for (const FixShell& s : a.shells) n += functions(s.type);
  return n;
}

// The atom records in the order a writer puts them.
std::string atom_records(const Molecule& m) {
  std::vector<long long> numbers, types, primitives, map;
  std::vector<double> charges, xyz, exponents, coefficients, p_coefficients;
  for (std::size_t a = 0; a < m.size(); ++a) {
    numbers.push_back(m[a].atomic_number);
    charges.push_back(m[a].nuclear_charge);
    xyz.insert(xyz.end(), m[a].position.begin(), m[a].position.end());
    for (const FixShell& s : m[a].shells) {
      types.push_back(s.type);
      primitives.push_back(static_cast<long long>(s.exponents.size()));
      map.push_back(static_cast<long long>(a + 1));
      exponents.insert(exponents.end(), s.exponents.begin(), s.exponents.end());
      coefficients.insert(coefficients.end(), s.coefficients.begin(), s.coefficients.end());
      for (std::size_t p = 0; p < s.exponents.size(); ++p)
        p_coefficients.push_back(s.type == -1 ? s.p_coefficients[p] : 0.0);
    }
  }
  return int_array("Atomic numbers", numbers) + real_array("Nuclear charges", charges) +
         real_array("Current cartesian coordinates", xyz) + int_array("Shell types", types) +
         int_array("Number of primitives per shell", primitives) +
         int_array("Shell to atom map", map) + real_array("Primitive exponents", exponents) +
         real_array("Contraction coefficients", coefficients) +
         real_array("P(S=P) Contraction coefficients", p_coefficients);
}

// A whole file of the molecule: its counts, atom records and orbitals (tagged by `tag`).
std::string checkpoint_of(const Molecule& m, double tag) {
  const long long n = basis_functions(m);
  std::string text = checkpoint(n, n, 5, 4, tag).text();
  text.insert(text.find("Alpha Orbital Energies"), atom_records(m));
  return text;
}

Molecule moved(Molecule m, std::size_t atom, double angstrom) {
  m[atom].position[1] += angstrom * kBohrPerAngstrom;
  return m;
}

// The record after the one that begins with `label`, its first byte replaced: a value record
// that begins with a tab, say.
std::string first_value_begins_with(std::string text, const std::string& label, char c) {
  const std::size_t at = text.find("\n" + label);
  text[text.find('\n', at + 1) + 1] = c;
  return text;
}

std::string relabelled(std::string text, const std::string& label, const std::string& other) {
  text.replace(text.find("\n" + label) + 1, label.size(), other);
  return text;
}

class BasisCompareTest : public WorkDir {
 protected:
  // The molecule's file, the fragment's, and the mergelist that takes the fragment as it is.
  void setup(const std::string& molecule, const std::string& fragment) {
    put("mol.fchk", molecule);
    put("frag.fchk", fragment);
    put("mergelist", "afrag.fchk\n\nmol.fchk\n");
  }
  // What a run gives: exit status, stdout, stderr, and merged.fchk (empty when not written,
  // and then nothing but the inputs may be left).
  struct Outcome {
    int status;
    std::string out, err, merged;
  };
  Outcome merge() {
    const RunResult r = run();
    Outcome o{r.status, r.out, r.err, {}};
    if (exists("merged.fchk"))
      o.merged = read("merged.fchk");
    else
      expect_only_inputs();
    return o;
  }
};

// --- The same basis from two writers merges; another basis is refused -----------------------

struct BasisCase {
  const char* name;
  Molecule molecule, fragment;
  int status;
  std::string out;
};

void PrintTo(const BasisCase& c, std::ostream* os) { *os << c.name; }

std::vector<FixShell> with(std::vector<FixShell> shells, std::size_t shell,
                           const std::function<void(FixShell&)>& change) {
  change(shells[shell]);
  return shells;
}

std::vector<BasisCase> basis_cases() {
  const auto refused = [](const std::string& line) {
    return " 'frag.fchk': " + line + "; compute the fragment in the molecule's basis\n" + kVerdict;
  };
  // The exponents of a library that prints fewer digits (23.8088661 against 23.808861).
  const auto printed = with(kOxygenSp, 0, [](FixShell& s) { s.exponents[1] = 23.8088661; });
  // Another writer's normalisation: the same contracted functions, every coefficient scaled.
  const auto normalised = with(with(kOxygenSp, 0,
                                    [](FixShell& s) {
                                      for (double& c : s.coefficients) c *= 0.9995;
                                    }),
                               1, [](FixShell& s) {
                                 for (double& c : s.p_coefficients) c *= 1.0004;
                               });
  const auto other_exponent = with(kOxygenSp, 1, [](FixShell& s) { s.exponents[1] *= 1.01; });
  const auto other_contraction =
      with(kOxygenSp, 0, [](FixShell& s) { s.coefficients[2] = 0.44908736; });
  const auto other_p_contraction =
      with(kOxygenSp, 1, [](FixShell& s) { s.p_coefficients[0] = 0.16591627; });
  std::vector<FixShell> pure_d = kOxygenSplit, cartesian_d = kOxygenSp;
  pure_d.push_back({-2, {1.2}, {1.0}, {}});
  cartesian_d.push_back({2, {1.2}, {1.0}, {}});
  return {
      {"SpShellsAgainstSAndPShells", hydroxyl(kOxygenSplit), hydroxyl(kOxygenSp), 0, ""},
      {"SAndPShellsAgainstSpShells", hydroxyl(kOxygenSp), hydroxyl(kOxygenSplit), 0, ""},
      {"ExponentsPrintedToOtherDigits", hydroxyl(kOxygenSplit), hydroxyl(printed), 0, ""},
      {"CoefficientsOfAnotherNormalisation", hydroxyl(kOxygenSplit), hydroxyl(normalised), 0, ""},
      {"AnExponentAPercentOff", hydroxyl(kOxygenSplit), hydroxyl(other_exponent), 1,
       refused("exponent 2 of shell 2 of atom 1 (O) is 1.1812921, on atom 1 of 'mol.fchk' it is "
               "1.1695961")},
      {"OtherContractionCoefficients", hydroxyl(kOxygenSplit), hydroxyl(other_contraction), 1,
       refused("contraction coefficient 3 of shell 1 of atom 1 (O) is 0.44908736, on atom 1 of "
               "'mol.fchk' it is 0.44463454")},
      {"OtherPCoefficientsOfAnSpShell", hydroxyl(kOxygenSplit), hydroxyl(other_p_contraction), 1,
       refused("contraction coefficient 1 of shell 3 of atom 1 (O) is 0.16591627, on atom 1 of "
               "'mol.fchk' it is 0.15591627")},
      {"CartesianAgainstPureD", hydroxyl(pure_d), hydroxyl(cartesian_d), 1,
       refused("shell 4 of atom 1 (O) is a Cartesian d shell, on atom 1 of 'mol.fchk' it is a "
               "pure d shell")},
  };
}

class BasisCaseTest : public BasisCompareTest, public ::testing::WithParamInterface<BasisCase> {};

// A fragment in the molecule's basis, however its writer wrote it, gives the merged.fchk that
// the molecule's own writer's copy gives; another basis is refused, naming what differs.
TEST_P(BasisCaseTest, MergesTheSameBasisAndRefusesAnother) {
  const BasisCase& c = GetParam();
  setup(checkpoint_of(c.molecule, 9), checkpoint_of(c.molecule, 1));
  const Outcome reference = merge();
  ASSERT_EQ(reference.status, 0) << reference.out;
  fs::remove(path("merged.fchk"));

  write("frag.fchk", checkpoint_of(c.fragment, 1));
  const Outcome o = merge();
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.merged, c.status == 0 ? reference.merged : "");
}

INSTANTIATE_TEST_SUITE_P(Basis, BasisCaseTest, ::testing::ValuesIn(basis_cases()), CaseName());

// --- Atom records the check can use only in part ---------------------------------------------

struct RecordsCase {
  const char* name;
  std::function<std::string(const std::string&)> spoil;  // of the fragment's file
  // Unmoved: the warning on stderr (empty: none); moved by 0.2 Angstrom: the reason line.
  std::string warning, moved_refusal;
};

void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.name; }

const std::string kMovedH =
    " 'frag.fchk': atom 2 (H) has no partner in 'mol.fchk': nearest H (atom 2) is 0.200 Angstrom "
    "away; compute the fragment at the molecule's geometry without reorientation\n";

std::vector<RecordsCase> records_cases() {
  return {
      // Read by the field rules of every record: a real field may begin with a tab.
      {"CoordinatesThatBeginWithATab",
       [](const std::string& t) {
         return first_value_begins_with(t, "Current cartesian coordinates", '\t');
       },
       "", kMovedH},
      {"NoPrimitiveExponents",
       [](const std::string& t) {
         return relabelled(t, "Primitive exponents", "Primitive exponentz");
       },
       "fragmerge: warning: 'frag.fchk': its exponents and contraction coefficients are not "
       "checked against 'mol.fchk': it has no Primitive exponents section\n",
       kMovedH},
      // An integer field may not begin with a tab: the shells cannot be used, the positions can.
      {"ShellTypesThatBeginWithATab",
       [](const std::string& t) { return first_value_begins_with(t, "Shell types", '\t'); },
       "fragmerge: warning: 'frag.fchk': its shells are not checked against 'mol.fchk', and its "
       "rows stay in list order: its Shell types section holds a malformed or missing value on "
       "line 18\n",
       kMovedH},
      {"NoContractionCoefficients",
       [](const std::string& t) {
         return relabelled(t, "Contraction coefficients", "Contraction coefficientz");
       },
       "fragmerge: warning: 'frag.fchk': its contraction coefficients are not checked against "
       "'mol.fchk': it has no Contraction coefficients section\n",
       kMovedH},
      // Without positions nothing can be checked: merged in list order, and the user is told.
      {"NoAtomicNumbers",
       [](const std::string& t) { return relabelled(t, "Atomic numbers", "Atomic mumbers"); },
       "fragmerge: warning: 'frag.fchk': its atoms are not checked against 'mol.fchk': it has no "
       "Atomic numbers section\n",
       ""},
  };
}

class RecordsCaseTest : public BasisCompareTest,
                        public ::testing::WithParamInterface<RecordsCase> {};

// Unmoved, the fragment merges to the same merged.fchk as with all its records, with a warning
// that says what was not checked and why; --check says the same in its plan. Moved, it is
// refused wherever its positions can still be read.
TEST_P(RecordsCaseTest, ChecksAsFarAsTheRecordsGoAndSaysWhatNot) {
  const RecordsCase& c = GetParam();
  const Molecule molecule = hydroxyl(kOxygenSplit);
  setup(checkpoint_of(molecule, 9), checkpoint_of(hydroxyl(kOxygenSp), 1));
  const Outcome reference = merge();
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(reference.err, "");
  fs::remove(path("merged.fchk"));

  write("frag.fchk", c.spoil(checkpoint_of(hydroxyl(kOxygenSp), 1)));
  Outcome o = merge();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, c.warning);
  EXPECT_EQ(o.merged, reference.merged);
  fs::remove(path("merged.fchk"));

  const RunResult check = run({"--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  const std::string plan_warning =
      c.warning.empty()
          ? ""
          : " warning: " + c.warning.substr(std::string("fragmerge: warning: ").size());
  const std::string fragment_line =
      " line 1: a 'frag.fchk': atoms 1-2, rows 1-6; 6 basis functions, 6 orbitals, 5 alpha and 4 "
      "beta electrons; as it is: 5 occupied to the alpha set, 4 to the beta set\n";
  const std::string unchecked_line =
      " line 1: a 'frag.fchk': atoms 1-2, rows 1-6 (atoms not checked); 6 basis functions, 6 "
      "orbitals, 5 alpha and 4 beta electrons; as it is: 5 occupied to the alpha set, 4 to the "
      "beta set\n";
  const bool positions = !c.moved_refusal.empty();
  EXPECT_NE(check.out.find((positions ? fragment_line : unchecked_line) + plan_warning),
            std::string::npos)
      << check.out;
  expect_only_inputs();

  write("frag.fchk", c.spoil(checkpoint_of(moved(hydroxyl(kOxygenSp), 1, 0.2), 1)));
  o = merge();
  if (!positions) {
    EXPECT_EQ(o.status, 0);
    return;
  }
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, c.moved_refusal + kVerdict);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.merged, "");
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsCaseTest, ::testing::ValuesIn(records_cases()),
                         CaseName());

// --- What the messages say of atoms ----------------------------------------------------------

struct WordingCase {
  const char* name;
  Molecule fragment;
  std::string out;
};

void PrintTo(const WordingCase& c, std::ostream* os) { *os << c.name; }

std::vector<WordingCase> wording_cases() {
  Molecule ghost = moved(hydroxyl(kOxygenSplit), 1, 0.2);
  ghost[1].nuclear_charge = 0.0;  // basis functions without a nucleus, as a ghost atom has them
  Molecule bare_ghost = ghost;
  bare_ghost[1].atomic_number = 0;  // some writers give a ghost no element at all
  return {
      // Just past the tolerance: the digits that show it is past.
      {"JustPastTheTolerance", moved(hydroxyl(kOxygenSplit), 1, 0.0501),
       " 'frag.fchk': atom 2 (H) has no partner in 'mol.fchk': nearest H (atom 2) is 0.0501 "
       "Angstrom away; compute the fragment at the molecule's geometry without reorientation\n"},
      {"GhostOfAnElement", ghost,
       " 'frag.fchk': atom 2 (ghost H) has no partner in 'mol.fchk': nearest H (atom 2) is 0.200 "
       "Angstrom away; compute the fragment at the molecule's geometry without reorientation\n"},
      {"GhostWithoutAnElement", bare_ghost,
       " 'frag.fchk': atom 2 (ghost) has no partner in 'mol.fchk': it has no ghost atom\n"},
  };
}

class WordingCaseTest : public BasisCompareTest,
                        public ::testing::WithParamInterface<WordingCase> {};

TEST_P(WordingCaseTest, NamesTheAtomAndTheDistance) {
  const WordingCase& c = GetParam();
  setup(checkpoint_of(hydroxyl(kOxygenSplit), 9), checkpoint_of(c.fragment, 1));
  const Outcome o = merge();
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, c.out + kVerdict);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.merged, "");
}

INSTANTIATE_TEST_SUITE_P(Wording, WordingCaseTest, ::testing::ValuesIn(wording_cases()),
                         CaseName());

}  // namespace
}  // namespace e2e
