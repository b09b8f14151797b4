// messages_test.cpp: what a user reads when a run stops: names that are too long or missing on
// the list's lines, the tool's own reason lines as single lines of plain text, the line of a
// record that cannot be read, and names shown quoted with their odd bytes escaped. Also where
// merged.fchk puts the molecule's beta orbital energies, which a reader needs to see the file as
// unrestricted.
//
// Every case writes its inputs, runs the built binary in a fresh directory and checks the exit
// status, stdout and stderr byte for byte, and that nothing but the inputs is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

// One alpha electron on each of two one-function fragments; the molecule has their two functions.
std::string fragment(double tag) { return checkpoint(1, 1, 1, 0, tag).text(); }
std::string molecule() { return checkpoint(2, 2, 1, 1, 9).text(); }

// The text with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first value field of the record after the header of `section`, spoiled; `line` receives
// that record's 1-based line number, counted here from the text itself.
std::string spoiled_after(std::string text, const std::string& section, long long& line) {
  const std::size_t header = text.find(section);
  const std::size_t record = text.find('\n', header) + 1;
  text.replace(record, 16, "  1.00000000X+00");
  line = 1;
  for (std::size_t i = 0; i < record; ++i) line += text[i] == '\n';
  return text;
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes; mergelist among them
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MessagesTest : public WorkDir, public ::testing::WithParamInterface<Case> {};

TEST_P(MessagesTest, ExitStatusAndEveryLine) {
  const Case& c = GetParam();
  put_files(c.files);
  expect_run(c.status, c.out, c.err);
  expect_only_inputs();
}

// Every case above, through --check first: it exits as the run does.
TEST_P(MessagesTest, CheckExitsAsTheRunDoes) {
  put_files(GetParam().files);
  expect_check_predicts_run();
}

const std::string kFifty(50, 'n');

std::vector<Case> list_cases() {
  const std::string f1 = fragment(1), f2 = fragment(3), mol = molecule();
  return {
      // A name cut to 50 columns would read this other file, which exists.
      {"FragmentNameOf51Characters",
       {{"mergelist", "a" + kFifty + "x\nbF2.fchk\n\nmol.fchk\n"},
        {kFifty, f1},
        {"F2.fchk", f2},
        {"mol.fchk", mol}},
       1,
       " 'mergelist', line 1: the file name is longer than 50 characters\n" + kVerdict,
       ""},
      // Trailing blanks do not count; anything else past column 51 does, tab included.
      {"SecondFragmentLineWithATabPastColumn51",
       {{"mergelist", "aF1.fchk\nb" + kFifty + "\t   \n\nmol.fchk\n"},
        {"F1.fchk", f1},
        {kFifty, f2},
        {"mol.fchk", mol}},
       1,
       " 'mergelist', line 2: the file name is longer than 50 characters\n" + kVerdict,
       ""},
      {"MoleculeNameOf51Characters",
       {{"mergelist", "aF1.fchk\nbF2.fchk\n\n" + kFifty + "x\n"},
        {"F1.fchk", f1},
        {"F2.fchk", f2},
        {kFifty, mol}},
       1,
       " 'mergelist', line 4: the file name is longer than 50 characters\n" + kVerdict,
       ""},
      // The molecule's field starts in column 1: leading blanks count towards its 50 columns.
      {"MoleculeNameEndingPastColumn50",
       {{"mergelist", "aF1.fchk\n\n  " + kFifty.substr(2) + "x  \n"},
        {"F1.fchk", f1},
        {kFifty.substr(2), mol}},
       1,
       " 'mergelist', line 3: the file name is longer than 50 characters\n" + kVerdict,
       ""},
      // Two empty lines after the fragments: the second is the molecule line.
      {"EmptyMoleculeLine",
       {{"mergelist", "aF1.fchk\nbF2.fchk\n\n\n"}, {"F1.fchk", f1}, {"F2.fchk", f2}},
       1,
       " 'mergelist', line 4: the molecule line is empty; it must name the molecule's file\n" +
           kVerdict,
       ""},
      {"MoleculeLineOfBlanks",
       {{"mergelist", "aF1.fchk\n\n      \r\n"}, {"F1.fchk", f1}},
       1,
       " 'mergelist', line 3: the molecule line is empty; it must name the molecule's file\n" +
           kVerdict,
       ""},
  };
}

INSTANTIATE_TEST_SUITE_P(ListLines, MessagesTest, ::testing::ValuesIn(list_cases()), CaseName());

// Our own reasons: one line each, the numbers inside the sentence, however long the line.
std::vector<Case> reason_cases() {
  const std::string f2 = fragment(3), mol = molecule();
  const std::string list = "aF1.fchk\nbF2.fchk\n\nmol.fchk\n";
  Fchk no_nindep = checkpoint(2, 2, 1, 1, 9);
  no_nindep.with_nindep = false;
  no_nindep.alpha.resize(3);
  Fchk huge = checkpoint(2, 2, 1, 1, 9);
  huge.nbasis = 5001;
  huge.nindep = 5000;
  huge.alpha.clear();
  const std::string long_name = kFifty.substr(0, 45) + ".fchk";
  return {
      {"MoreAlphaElectronsThanIndependentFunctions",
       {{"mergelist", list},
        {"F1.fchk", checkpoint(1, 1, 2, 0, 1).text()},
        {"F2.fchk", f2},
        {"mol.fchk", mol}},
       1,
       " 'F1.fchk': 2 alpha electrons but only 1 independent functions\n" + kVerdict,
       ""},
      // Eighty columns and more: still one line.
      {"ALongNameKeepsItsReasonOnOneLine",
       {{"mergelist", "aF1.fchk\nb" + long_name + "\n\nmol.fchk\n"},
        {"F1.fchk", fragment(1)},
        {long_name, checkpoint(1, 1, 1, 5, 3).text()},
        {"mol.fchk", mol}},
       1,
       " '" + long_name + "': 5 beta electrons but only 1 independent functions\n" + kVerdict,
       ""},
      {"MoleculeAlphaCountNoMultipleOfTheBasis",
       {{"mergelist", list},
        {"F1.fchk", fragment(1)},
        {"F2.fchk", f2},
        {"mol.fchk", no_nindep.text()}},
       1,
       " 'mol.fchk': no Number of independent functions, and Alpha MO coefficients N= 3 is no "
       "multiple of the 2 basis functions\n" +
           kVerdict,
       ""},
      {"MoleculeOverTheSectionLimit",
       {{"mergelist", list},
        {"F1.fchk", fragment(1)},
        {"F2.fchk", f2},
        {"mol.fchk", replaced(huge.text(), "N=           0", "N=    25005000")}},
       1,
       " 'mol.fchk': MO coefficients are limited to 25000000, not 25005000\n" + kVerdict,
       ""},
      {"BasisMismatch",
       {{"mergelist", "aF1.fchk\n\nmol.fchk\n"}, {"F1.fchk", fragment(1)}, {"mol.fchk", mol}},
       1,
       " Fragments and molecule differ in basis functions: the fragments have 1, the molecule 2\n" +
           kVerdict,
       ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Reasons, MessagesTest, ::testing::ValuesIn(reason_cases()), CaseName());

// A record that cannot be read: its file and line come before the fixed message.
std::vector<Case> unreadable_cases() {
  // Five functions: one full value record, read by the path that reports a failed read.
  auto fragment = [](double tag) { return checkpoint(5, 1, 1, 0, tag).text(); };
  const std::string list = "aF1.fchk\nbF2.fchk\n\nmol.fchk\n";
  const std::string mol = checkpoint(10, 2, 1, 1, 9).text();
  long long alpha_line = 0, beta_line = 0, crlf_line = 0, far_line = 0;
  const std::string alpha = spoiled_after(fragment(1), "Alpha MO coefficients", alpha_line);
  // F2's beta side goes to the alpha set: its beta block is read, first.
  const std::string beta = spoiled_after(fragment(3), "Beta MO coefficients", beta_line);
  Fchk crlf = checkpoint(5, 1, 1, 0, 1);
  crlf.eol = "\r\n";
  const std::string crlf_text = spoiled_after(crlf.text(), "Alpha MO coefficients", crlf_line);
  // Megabytes of other records before the block: the line is counted past the read buffer.
  std::string filler;
  for (int i = 0; i < 40000; ++i) filler += scalar("Filler", i);
  const std::string far = spoiled_after(
      replaced(fragment(1), "Alpha Orbital Energies", filler + "Alpha Orbital Energies"),
      "Alpha MO coefficients", far_line);
  auto expected = [](const std::string& file, long long line) {
    return " '" + file + "': the record on line " + std::to_string(line) +
           " holds a malformed number\n Not suppose to be here:           64\n" + kVerdict;
  };
  return {
      {"AlphaBlock",
       {{"mergelist", list}, {"F1.fchk", alpha}, {"F2.fchk", fragment(3)}, {"mol.fchk", mol}},
       1,
       expected("F1.fchk", 13),
       ""},
      {"BetaBlock",
       {{"mergelist", list}, {"F1.fchk", fragment(1)}, {"F2.fchk", beta}, {"mol.fchk", mol}},
       1,
       expected("F2.fchk", beta_line),
       ""},
      {"CrLfLines",
       {{"mergelist", list}, {"F1.fchk", crlf_text}, {"F2.fchk", fragment(3)}, {"mol.fchk", mol}},
       1,
       expected("F1.fchk", crlf_line),
       ""},
      {"PastTheReadBuffer",
       {{"mergelist", list}, {"F1.fchk", far}, {"F2.fchk", fragment(3)}, {"mol.fchk", mol}},
       1,
       expected("F1.fchk", far_line),
       ""},
  };
}

INSTANTIATE_TEST_SUITE_P(UnreadableRecord, MessagesTest, ::testing::ValuesIn(unreadable_cases()),
                         CaseName());

// Names in single quotes, tabs, control bytes, non-ASCII bytes and quotes escaped: on stderr for
// a fatal stop, and in our reason lines.
std::vector<Case> name_cases() {
  const std::string mol = molecule();
  return {
      {"TabInAMissingFragment",
       {{"mergelist", "aF\t1.fchk\n\nmol.fchk\n"}, {"mol.fchk", mol}},
       29,
       "",
       "fragmerge: 'F\\t1.fchk': no such file (I/O status 29)\n"},
      {"ByteOrderMarkBeforeTheMolecule",
       {{"mergelist", "aF1.fchk\n\n\xEF\xBB\xBFmol.fchk\n"}, {"F1.fchk", fragment(1)}},
       29,
       "",
       "fragmerge: '\\xEF\\xBB\\xBFmol.fchk': no such file (I/O status 29)\n"},
      {"ControlByteAndQuote",
       {{"mergelist", "aF'1\x1b[2J.fchk\n\nmol.fchk\n"}, {"mol.fchk", mol}},
       29,
       "",
       "fragmerge: 'F\\'1\\x1B[2J.fchk': no such file (I/O status 29)\n"},
      {"NonAsciiNameInAReasonLine",
       {{"mergelist", "aF\xC3\xA9.fchk\n\nmol.fchk\n"},
        {"F\xC3\xA9.fchk", checkpoint(1, 1, 1, 0, 1).text().substr(0, 20)},
        {"mol.fchk", mol}},
       1,
       " Missing the Number of alpha electrons record in 'F\\xC3\\xA9.fchk'\n" + kVerdict,
       ""},
      {"ListEndsEarly",
       {{"mergelist", "aF1.fchk\n"}},
       1,
       " Missing the blank line that ends the fragment list in 'mergelist'\n" + kVerdict,
       ""},
  };
}

INSTANTIATE_TEST_SUITE_P(QuotedNames, MessagesTest, ::testing::ValuesIn(name_cases()), CaseName());

// Names of exactly 50 columns, trailing blanks after them, are read as they stand.
TEST_F(WorkDir, FiftyColumnNamesWithTrailingBlanksStillMerge) {
  const std::string molecule_name = std::string(45, 'm') + ".fchk";
  put("mergelist", "a" + kFifty + "      \nbF2.fchk\n\n" + molecule_name + "   \n");
  put(kFifty, fragment(1));
  put("F2.fchk", fragment(3));
  put(molecule_name, molecule());
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(exists("merged.fchk"));
}

// The section that begins with the record `label` in `text`: that record and its ceil(N / 5)
// value records, as they stand. Empty when there is none.
std::string section_of(const std::string& text, const std::string& label) {
  std::size_t at = text.rfind("\n" + label);
  if (at == std::string::npos) return {};
  ++at;
  std::size_t end = text.find('\n', at) + 1;
  const long long count = std::stoll(text.substr(at + 49, 12));
  for (long long i = 0; i < (count + 4) / 5; ++i) end = text.find('\n', end) + 1;
  return text.substr(at, end - at);
}

// What the header copy writes: the molecule's records up to its alpha section, each filled to 80
// columns, with a line feed.
std::string header_copy(const std::string& molecule) {
  std::string out;
  for (std::size_t pos = 0; pos < molecule.size();) {
    const std::size_t end = molecule.find('\n', pos);
    std::string record = molecule.substr(pos, end - pos);
    if (record.starts_with("Alpha MO coefficients")) break;
    if (record.size() < 80) record.resize(80, ' ');
    out += record + "\n";
    pos = end + 1;
  }
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A molecule that keeps its beta orbital energies after the alpha section (as Psi4 writes it):
// merged.fchk has that section, byte for byte, between its merged alpha and beta sections.
class ExampleTest : public WorkDir, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExampleTest, BetaOrbitalEnergiesStandBetweenTheMergedSections) {
  const fs::path example = fs::path(FRAGMERGE_EXAMPLES) / GetParam();
  for (const auto& e : fs::directory_iterator(example))
    if (e.path().filename() == "mergelist" || e.path().extension() == ".fchk")
      put(e.path().filename(), slurp(e.path()));
  const std::string list = read("mergelist");
  const std::string molecule_name =
      list.substr(list.find("\n\n") + 2, list.rfind('\n') - list.find("\n\n") - 2);
  const std::string molecule = read(molecule_name);
  const std::string energies = section_of(molecule, "Beta Orbital Energies");
  ASSERT_FALSE(energies.empty());
  ASSERT_GT(molecule.find(energies), molecule.find("\nAlpha MO coefficients"));

  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = inputs_;
  expected.push_back("merged.fchk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);

  const std::string merged = read("merged.fchk");
  EXPECT_EQ(occurrences(merged, "Beta Orbital Energies"), 1u);
  const std::size_t alpha = merged.find("\nAlpha MO coefficients");
  const std::size_t beta = merged.find("\nBeta MO coefficients");
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(beta, std::string::npos);
  // The merged alpha section, then the molecule's bytes, then the merged beta section.
  const std::string alpha_section = section_of(merged, "Alpha MO coefficients");
  EXPECT_EQ(merged.substr(alpha + 1, alpha_section.size() + energies.size()),
            alpha_section + energies);
  EXPECT_EQ(alpha + 1 + alpha_section.size() + energies.size(), beta + 1);
  EXPECT_TRUE(merged.starts_with(header_copy(molecule)));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::Values("h2_stretched", "o2_dimer_water"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The same molecule in three layouts: the beta orbital energies after the alpha section, before
// it (copied with the header, as Gaussian writes them), or not at all. The merged sections are
// the same in all three; only the first has the record between them.
class LayoutTest : public WorkDir {
 protected:
  void SetUp() override {
    WorkDir::SetUp();
    put("F1.fchk", fragment(1));
    put("F2.fchk", fragment(3));
    put("mergelist", "aF1.fchk\nbF2.fchk\n\nmol.fchk\n");
  }
  // merged.fchk from the molecule `text`; the run must succeed and leave only it.
  std::string merged_from(const std::string& text) {
    write("mol.fchk", text);
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = {"F1.fchk", "F2.fchk", "merged.fchk", "mergelist",
                                         "mol.fchk"};
    EXPECT_EQ(entries(), expected);
    const std::string merged = read("merged.fchk");
    fs::remove(path("merged.fchk"));
    return merged;
  }
};

TEST_F(LayoutTest, OnlyAnAfterTheAlphaSectionRecordIsAdded) {
  const std::string psi4 = molecule();
  const std::string energies = section_of(psi4, "Beta Orbital Energies");
  ASSERT_EQ(energies, array_header("Beta Orbital Energies", 2) + value_records({-0.5, 0.25}));
  const std::string merged = merged_from(psi4);
  const std::string alpha = section_of(merged, "Alpha MO coefficients");
  const std::string beta = section_of(merged, "Beta MO coefficients");
  EXPECT_EQ(merged, header_copy(psi4) + alpha + energies + beta);

  // Gaussian's layout: the record stands before the alpha section and comes with the header.
  std::string gaussian = psi4;
  gaussian.erase(gaussian.find(energies), energies.size());
  gaussian.insert(gaussian.find("Alpha MO coefficients"), energies);
  const std::string from_gaussian = merged_from(gaussian);
  EXPECT_EQ(from_gaussian, header_copy(gaussian) + alpha + beta);
  EXPECT_NE(header_copy(gaussian).find("Beta Orbital Energies"), std::string::npos);

  std::string without = psi4;
  without.erase(without.find(energies), energies.size());
  EXPECT_EQ(merged_from(without), header_copy(without) + alpha + beta);

  // Its count is not checked against the orbitals: a section of three values is copied whole.
  std::string odd = psi4;
  const std::string three = array_header("Beta Orbital Energies", 3) + value_records({-1, 0, 1});
  odd.replace(odd.find(energies), energies.size(), three);
  EXPECT_EQ(merged_from(odd), header_copy(odd) + alpha + three + beta);
}

// A section that ends before its N= count of values: the reason, the verdict, nothing written.
std::vector<Case> early_end_cases() {
  const std::string psi4 = molecule();
  const std::string energies =
      array_header("Beta Orbital Energies", 2) + value_records({-0.5, 0.25});
  std::string short_section = psi4;
  short_section.replace(short_section.find(energies), energies.size(),
                        array_header("Beta Orbital Energies", 6) + value_records({-0.5, 0.25}));
  // Cut inside the section, the file has lost its beta section: it ends early.
  const std::string cut = psi4.substr(0, psi4.find(energies) + energies.size() - 5);
  const std::vector<std::pair<std::string, std::string>> fragments = {
      {"mergelist", "aF1.fchk\nbF2.fchk\n\nmol.fchk\n"},
      {"F1.fchk", fragment(1)},
      {"F2.fchk", fragment(3)}};
  auto with = [&](const std::string& mol) {
    auto files = fragments;
    files.emplace_back("mol.fchk", mol);
    return files;
  };
  return {
      {"FewerValuesThanItsCount", with(short_section), 1,
       " Missing values of the Beta Orbital Energies section in 'mol.fchk'\n" + kVerdict, ""},
      {"FileCutInsideTheSection", with(cut), 1,
       " Missing values of the Beta Orbital Energies section in 'mol.fchk'\n" + kVerdict, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(BetaOrbitalEnergies, MessagesTest, ::testing::ValuesIn(early_end_cases()),
                         CaseName());

}  // namespace
}  // namespace e2e
