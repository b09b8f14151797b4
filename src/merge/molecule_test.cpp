#include "merge/molecule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "checkpoint/test_files.h"
#include "merge/merge_test_support.h"

namespace merge {
namespace {

struct MoleculeCase {
  const char* name;
  checkpoint::MoleculeHeader header;
  std::optional<Reason> reason;
  std::int64_t first, second;
  std::int64_t num_independent;  // after the check, when accepted
};

void PrintTo(const MoleculeCase& c, std::ostream* os) { *os << c.name; }

checkpoint::MoleculeHeader header(std::int64_t num_basis, std::int64_t num_independent,
                                  std::int64_t alpha_count, bool has_independent = true,
                                  bool has_basis = true) {
  checkpoint::MoleculeHeader h;
  h.num_basis = num_basis;
  h.num_independent = num_independent;
  h.alpha_count = alpha_count;
  h.has_num_basis = has_basis;
  h.has_num_independent = has_independent;
  return h;
}

const MoleculeCase kMoleculeCases[] = {
    {"Square", header(4, 4, 16), std::nullopt, 0, 0, 4},
    {"FewerOrbitals", header(4, 3, 12), std::nullopt, 0, 0, 3},
    {"OlderFileTakesItsOrbitalsFromTheBlock", header(4, 0, 12, false), std::nullopt, 0, 0, 3},
    {"NoBasisRecord", header(0, 0, 1, true, false), Reason::missing_basis, 0, 0, 0},
    {"NegativeBasis", header(-4, 4, 16), Reason::negative_basis, -4, 0, 0},
    {"OlderFileWithABlockOfNoMultiple", header(4, 0, 10, false),
     Reason::alpha_not_multiple_of_basis, 10, 4, 0},
    {"OlderFileWithoutBasis", header(0, 0, 10, false), Reason::alpha_not_multiple_of_basis, 10, 0,
     0},
    {"BlockIsNotBasisTimesOrbitals", header(4, 4, 12), Reason::alpha_count_mismatch, 12, 16, 0},
    {"MoreThanTheSectionLimit", header(5001, 5000, 25'005'000), Reason::too_many_coefficients,
     25'005'000, 0, 0},
    {"TheSectionLimit", header(5000, 5000, 25'000'000), std::nullopt, 0, 0, 5000},
};

class Molecule : public ::testing::TestWithParam<MoleculeCase> {};

TEST_P(Molecule, DimensionsMustAgreeWithTheAlphaBlock) {
  const MoleculeCase& c = GetParam();
  checkpoint::MoleculeHeader h = c.header;
  const Outcome refused = check_molecule("mol.fchk", h);
  ASSERT_EQ(refused.has_value(), c.reason.has_value());
  if (!refused) {
    EXPECT_EQ(h.num_independent, c.num_independent);
    return;
  }
  EXPECT_EQ(refused->reason, *c.reason);
  EXPECT_EQ(refused->file, "mol.fchk");
  EXPECT_EQ(shown_numbers(*refused).first, c.first);
  EXPECT_EQ(shown_numbers(*refused).second, c.second);
}

INSTANTIATE_TEST_SUITE_P(Headers, Molecule, ::testing::ValuesIn(kMoleculeCases),
                         [](const ::testing::TestParamInfo<MoleculeCase>& info) {
                           return info.param.name;
                         });

TEST(CheckUnrestricted, NeedsTheBetaLabelOverItsOwnColumns) {
  const struct {
    const char* text;
    bool unrestricted;
  } kCases[] = {
      {"Beta MO coefficients                       R   N=           4\n", true},
      {"Beta MO coefficients    X\n", true},  // column 25 is not looked at
      {"Beta MO coefficients   X\n", false},
      {"Alpha MO coefficients                      R   N=           4\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The values of a declared section follow, so that the file does not end inside it.
    checkpoint::TempFile f(std::string("title\n") + c.text +
                           "  1.0E+00  1.0E+00  1.0E+00  1.0E+00\n");
    checkpoint::InputFile in;
    in.open(f.path());
    const Outcome refused = check_unrestricted(in);
    EXPECT_EQ(!refused, c.unrestricted);
    if (refused) {
      EXPECT_EQ(refused->reason, Reason::not_unrestricted);
    }
  }
}

// Where the beta orbital energies stand: the last such record before the beta label, by offset,
// or when there is none, the first after it.
TEST(CheckUnrestricted, NotesTheBetaOrbitalEnergiesOnTheWay) {
  const std::string energies = "Beta Orbital Energies                      R   N=           1\n";
  const std::string values = "  1.00000000E+00\n";
  const std::string alpha = "Alpha MO coefficients                      R   N=           1\n";
  const std::string beta = "Beta MO coefficients                       R   N=           1\n";
  const struct {
    const char* what;
    std::string text;
    std::optional<std::uint64_t> at;
  } kCases[] = {
      {"after the alpha section", "t\n" + alpha + values + energies + values + beta + values,
       2 + alpha.size() + values.size()},
      {"before it", "t\n" + energies + values + alpha + values + beta + values, 2},
      {"none", "t\n" + alpha + values + beta + values, std::nullopt},
      {"only after the beta label", "t\n" + alpha + values + beta + values + energies + values,
       2 + alpha.size() + values.size() + beta.size() + values.size()},
      {"before it and after it",
       "t\n" + energies + values + alpha + values + beta + values + energies + values, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    checkpoint::TempFile f(c.text);
    checkpoint::InputFile in;
    in.open(f.path());
    std::optional<std::uint64_t> at = 7;
    EXPECT_FALSE(check_unrestricted(in, at));
    EXPECT_EQ(at, c.at);
  }
}

// The orbital-energy sections past the alpha record, for each writer's layout: the header copy
// carries those before it; the others are found, by the offsets of their header records.
TEST(FindEnergySections, FindsTheSectionsPastTheAlphaRecord) {
  const std::string values = "  1.00000000E+00\n";
  const std::string ae = "Alpha Orbital Energies                     R   N=           1\n" + values;
  const std::string be = "Beta Orbital Energies                      R   N=           1\n" + values;
  const std::string amo =
      "Alpha MO coefficients                      R   N=           1\n" + values;
  const std::string bmo =
      "Beta MO coefficients                       R   N=           1\n" + values;
  const struct {
    const char* what;
    std::string text;
    bool alpha_past, beta_past;  // whether each stands past the alpha record
  } kCases[] = {
      {"Gaussian: both before the alpha section", ae + be + amo + bmo, false, false},
      {"Psi4: the beta ones between the sections", ae + amo + be + bmo, false, true},
      {"Q-Chem: each after its own section", amo + ae + bmo + be, true, true},
      {"both between the sections", amo + ae + be + bmo, true, true},
      {"the alpha ones after the beta section", be + amo + bmo + ae, true, false},
      {"none", amo + bmo, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string text = "t\n" + c.text;
    checkpoint::TempFile f(text);
    checkpoint::InputFile in;
    in.open(f.path());
    std::optional<std::uint64_t> beta_energies_at;
    ASSERT_FALSE(check_unrestricted(in, beta_energies_at));
    in.open(f.path());
    checkpoint::MoleculeHeader h;
    ASSERT_TRUE(checkpoint::read_header(in, h, nullptr).ok());
    EnergySections sections{7, 7};
    EXPECT_FALSE(find_energy_sections(in, h, beta_energies_at, sections));
    const auto at = [&](bool past, const char* label) -> std::optional<std::uint64_t> {
      if (!past) return std::nullopt;
      return text.find(label);
    };
    EXPECT_EQ(sections.alpha_at, at(c.alpha_past, "Alpha Orbital Energies"));
    EXPECT_EQ(sections.beta_at, at(c.beta_past, "Beta Orbital Energies"));
  }
}

// The copy writes the section as it stands; without an output it reads the same and refuses the
// same: a section that ends before its count is missing its values, for either spin.
TEST(CopyEnergies, CopiesOrOnlyChecksTheSection) {
  const std::string good =
      "Alpha Orbital Energies                     R   N=           2\n"
      "  1.0 -2.0\n";
  const std::string beta =
      "Beta Orbital Energies                      R   N=           6\n"
      "  1.0 -2.0\n";
  const std::string next = "Total SCF Density                          R   N=           1\n";
  const struct {
    const char* what;
    std::string section;
    checkpoint::Spin spin;
    std::optional<Reason> reason;
  } kCases[] = {
      {"alpha", good, checkpoint::Spin::alpha, std::nullopt},
      {"beta, ending before its count", beta, checkpoint::Spin::beta,
       Reason::missing_beta_energies_values},
      {"alpha, ending before its count",
       "Alpha Orbital Energies                     R   N=           6\n  1.0 -2.0\n",
       checkpoint::Spin::alpha, Reason::missing_alpha_energies_values},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    checkpoint::TempFile f("t\n" + c.section + next);
    char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    const std::string name = dir + "/merged.fchk";
    checkpoint::InputFile in;
    in.open(f.path());
    {
      checkpoint::OutputFile out;
      out.create(name);
      const Outcome copied = copy_energies(in, &out, c.spin, 2);
      EXPECT_EQ(copied ? std::optional<Reason>(copied->reason) : std::nullopt, c.reason);
      out.commit();
    }
    EXPECT_EQ(checkpoint::slurp(name), c.section);  // what came before the end, as it stands
    const Outcome checked = copy_energies(in, nullptr, c.spin, 2);
    EXPECT_EQ(checked ? std::optional<Reason>(checked->reason) : std::nullopt, c.reason);
    std::remove(name.c_str());
    ::rmdir(dir.c_str());
  }
}

}  // namespace
}  // namespace merge
