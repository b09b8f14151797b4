// any_order_test.cpp: fragments whose atoms stand anywhere in the molecule, from the real
// Psi4-written setups in tests/setups.
//
// A molecule that lists the same atoms in another order must get the same orbitals, each atom's
// rows moved with the atom; the atom positions and shells in the files give which rows those are.
// A setup whose atoms do not pair up one to one is refused with its reason, exit 1 and nothing
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

const fs::path kSetups = fs::path(__FILE__).parent_path().parent_path() / "setups";

// The values of an array record "label ... N= count" of a checkpoint file, read as numbers.
std::vector<double> array_values(const std::string& file, const std::string& label) {
  std::vector<double> v;
  const std::size_t at = file.find("\n" + label + " ");
  if (at == std::string::npos) return v;
  const std::size_t count_at = file.find("N=", at);
  const std::size_t line_end = file.find('\n', at + 1);
  if (count_at == std::string::npos || count_at > line_end) return v;
  const long long count = std::strtoll(file.c_str() + count_at + 2, nullptr, 10);
  const char* p = file.c_str() + line_end + 1;
  for (long long i = 0; i < count; ++i) {
    char* end = nullptr;
    v.push_back(std::strtod(p, &end));
    if (end == p) break;
    p = end;
  }
  return v;
}

// Per atom: element, position (bohr) and the range of its basis functions, from the shells.
struct AtomRows {
  int atomic_number = 0;
  std::array<double, 3> position{};
  long long first_row = 0, functions = 0;
};

long long shell_functions(long long type) {
  if (type == -1) return 4;
  const long long l = std::llabs(type);
  return type < 0 ? 2 * l + 1 : (l + 1) * (l + 2) / 2;
}

std::vector<AtomRows> atom_rows(const std::string& file) {
  const std::vector<double> numbers = array_values(file, "Atomic numbers");
  const std::vector<double> xyz = array_values(file, "Current cartesian coordinates");
  const std::vector<double> types = array_values(file, "Shell types");
  const std::vector<double> on = array_values(file, "Shell to atom map");
  std::vector<AtomRows> atoms(numbers.size());
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    atoms[a].atomic_number = static_cast<int>(numbers[a]);
    for (std::size_t k = 0; k < 3; ++k) atoms[a].position[k] = xyz[3 * a + k];
  }
  long long row = 0;
  for (std::size_t s = 0; s < types.size(); ++s) {
    AtomRows& a = atoms[static_cast<std::size_t>(on[s]) - 1];
    if (a.functions == 0) a.first_row = row;
    const long long n = shell_functions(static_cast<long long>(types[s]));
    a.functions += n;
    row += n;
  }
  return atoms;
}

// For each atom of `from`, the atom of `to` of the same element at the same place, or -1.
std::vector<int> partners(const std::vector<AtomRows>& from, const std::vector<AtomRows>& to) {
  std::vector<int> p(from.size(), -1);
  for (std::size_t a = 0; a < from.size(); ++a)
    for (std::size_t b = 0; b < to.size(); ++b) {
      double d2 = 0;
      for (std::size_t k = 0; k < 3; ++k)
        d2 += (from[a].position[k] - to[b].position[k]) * (from[a].position[k] - to[b].position[k]);
      if (to[b].atomic_number == from[a].atomic_number && d2 < 1e-12) p[a] = static_cast<int>(b);
    }
  return p;
}

class AnyOrder : public WorkDir {
 protected:
  // Puts a setup's files into the working directory, and a mergelist of our own when given.
  void use_setup(const std::string& setup, const std::string& mergelist = "") {
    for (const auto& e : fs::directory_iterator(kSetups / setup))
      if (mergelist.empty() || e.path().filename() != "mergelist")
        put(e.path().filename(), slurp(e.path()));
    if (!mergelist.empty()) put("mergelist", mergelist);
  }
  // Runs the setup in a cleared working directory; its merged.fchk, empty when none was written.
  std::string merged(const std::string& setup, RunResult& r) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    inputs_.clear();
    use_setup(setup);
    r = run();
    return exists("merged.fchk") ? read("merged.fchk") : std::string();
  }
};

struct ReorderedCase {
  const char* setup;
  const char* molecule;  // the setup's molecule file
};

void PrintTo(const ReorderedCase& c, std::ostream* os) { *os << c.setup; }

const ReorderedCase kReorderedCases[] = {
    // O2 A, water, O2 B, ... atom after atom: every fragment's rows in pieces.
    {"interleaved", "o2o2_water_interleaved.fchk"},
    // The second O of O2 A and the first of O2 B swapped: like atoms of different fragments.
    {"swapped", "o2o2_water_swapped.fchk"},
};

class Reordered : public AnyOrder, public ::testing::WithParamInterface<ReorderedCase> {};

// The ordered setup's merged orbitals are the reference: the same fragments on the same atoms,
// listed fragment by fragment.
TEST_P(Reordered, MergesTheOrderedSetupsOrbitalsOnEachAtomsRows) {
  const ReorderedCase& c = GetParam();
  RunResult ordered_run, reordered_run;
  const std::string ordered = merged("ordered", ordered_run);
  const std::vector<AtomRows> ordered_atoms = atom_rows(read("o2o2_water.fchk"));
  ASSERT_EQ(ordered_run.status, 0) << ordered_run.out << ordered_run.err;
  const std::string reordered = merged(c.setup, reordered_run);
  ASSERT_EQ(reordered_run.status, 0) << reordered_run.out << reordered_run.err;
  EXPECT_EQ(reordered_run.err, "");
  const std::vector<AtomRows> reordered_atoms = atom_rows(read(c.molecule));

  const std::vector<int> partner = partners(ordered_atoms, reordered_atoms);
  ASSERT_EQ(partner.size(), 7u);
  long long num_basis = 0;
  for (const AtomRows& a : ordered_atoms) num_basis += a.functions;
  ASSERT_EQ(num_basis, 27);  // O 5 functions, H 1
  for (std::size_t a = 0; a < partner.size(); ++a) {
    ASSERT_GE(partner[a], 0) << "atom " << a + 1;
    ASSERT_EQ(reordered_atoms[static_cast<std::size_t>(partner[a])].functions,
              ordered_atoms[a].functions);
  }
  for (const char* label : {"Alpha MO coefficients", "Beta MO coefficients"}) {
    SCOPED_TRACE(label);
    const std::vector<double> want = section_values(ordered, label);
    const std::vector<double> got = section_values(reordered, label);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(num_basis * num_basis));
    ASSERT_EQ(got.size(), want.size());
    std::vector<double> expected(want.size(), 0.0);
    for (long long j = 0; j < num_basis; ++j)
      for (std::size_t a = 0; a < partner.size(); ++a) {
        const AtomRows& to = reordered_atoms[static_cast<std::size_t>(partner[a])];
        for (long long k = 0; k < to.functions; ++k)
          expected[static_cast<std::size_t>(j * num_basis + to.first_row + k)] =
              want[static_cast<std::size_t>(j * num_basis + ordered_atoms[a].first_row + k)];
      }
    // Exact: the same fields of the same fragment files, copied.
    EXPECT_EQ(got, expected);
    EXPECT_NE(got, want);  // the rows did move
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, Reordered, ::testing::ValuesIn(kReorderedCases),
                         [](const ::testing::TestParamInfo<ReorderedCase>& info) {
                           return std::string(info.param.setup);
                         });

struct RefusedCase {
  const char* name;
  const char* setup;
  const char* mergelist;           // empty: the setup's own
  std::vector<std::string> lines;  // the reason lines, just before the verdict
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefusedCases[] = {
    // O2 B computed 0.2 Angstrom away: its atoms have no partner in order or by position.
    {"AtomWithoutPartner",
     "moved",
     "",
     {" 'o2B_moved.fchk': atom 1 (O) has no partner in 'o2o2_water.fchk': nearest O (atom 3) is "
      "0.200 "
      "Angstrom away; compute the fragment at the molecule's geometry without reorientation"}},
    // O2 A listed twice: the second finds its partners covered by the first.
    {"AtomClaimedTwice",
     "interleaved",
     "ao2A.fchk\nbo2A.fchk\nbwater.fchk\n\no2o2_water_interleaved.fchk\n",
     {" 'o2A.fchk': atom 1 (O) falls on atom 1 of 'o2o2_water_interleaved.fchk', which atom 1 "
      "of fragment 1 ('o2A.fchk') already covers"}},
    // O2 B left out: its two atoms (3 and 7 of the interleaved molecule) are covered by no
    // fragment. The atoms say more than the totals of basis functions, which differ too: when
    // every atom is matched with its shells, an uncovered atom always comes with other totals.
    {"MoleculeAtomUncovered",
     "interleaved",
     "ao2A.fchk\nbwater.fchk\n\no2o2_water_interleaved.fchk\n",
     {" 'o2o2_water_interleaved.fchk': 2 atoms are covered by no fragment in the alpha set: 3, 7"}},
};

class Refused : public AnyOrder, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NamesTheAtomsAndWritesNothing) {
  const RefusedCase& c = GetParam();
  use_setup(c.setup, c.mergelist);
  const RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_GE(r.out.size(), kVerdict.size());
  EXPECT_EQ(r.out.substr(r.out.size() - (kVerdict.size())), kVerdict) << r.out;
  std::string reasons;
  for (const std::string& line : c.lines) reasons += line + "\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), reasons.size() + kVerdict.size())),
            reasons + kVerdict);
  expect_only_inputs();
}

TEST_P(Refused, CheckExitsAsTheRunDoes) {
  use_setup(GetParam().setup, GetParam().mergelist);
  expect_check_exits(1);
}

INSTANTIATE_TEST_SUITE_P(Setups, Refused, ::testing::ValuesIn(kRefusedCases), CaseName());

}  // namespace
}  // namespace e2e
