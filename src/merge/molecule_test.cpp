#include "merge/molecule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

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

// The copy writes the section as it stands; the check reads the same and refuses the same: a
// section that ends before its count is missing its values, for either spin.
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
      const Outcome copied = copy_energies(in, out, c.spin, 2);
      EXPECT_EQ(copied ? std::optional<Reason>(copied->reason) : std::nullopt, c.reason);
      out.commit();
    }
    EXPECT_EQ(checkpoint::slurp(name), c.section);  // what came before the end, as it stands
    const Outcome checked = check_energies(in, c.spin, 2);
    EXPECT_EQ(checked ? std::optional<Reason>(checked->reason) : std::nullopt, c.reason);
    std::remove(name.c_str());
    ::rmdir(dir.c_str());
  }
}

}  // namespace
}  // namespace merge
