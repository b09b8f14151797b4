// list_cases_test.cpp: the shared mergelist cases of tests/cases/lists/ (tests/cases/README.md),
// which the Python tests run too, through `fragmerge --check --json`: each fragment line's letter
// and file, the molecule's file, or the refusal's line, and the exit status.
//
// The h2 example's files stand under the names a case gives: the first line's from hA.fchk, the
// second's from hB.fchk, the molecule's from h2.fchk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_tables.h"
#include "support/e2e_support.h"
#include "support/json_reader.h"

namespace e2e {
namespace {

const fs::path kLists = fs::path(FRAGMERGE_SOURCE_DIR) / "tests/cases/lists";
const fs::path kExample = fs::path(FRAGMERGE_EXAMPLES) / "h2_stretched";

struct ListCase {
  std::string name;
  std::string mergelist;
  int status = -1;
  std::vector<std::pair<std::string, std::string>> lines;  // letter, file
  std::string molecule;
  std::string refusal;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// A table that cannot be read fails as one case, instead of the tests' registration.
std::vector<ListCase> list_cases() try {
  std::vector<ListCase> cases;
  for (const fs::path& file : case_tables::case_files(kLists)) {
    ListCase c;
    c.name = file.stem();
    for (const auto& [key, value] : case_tables::read_case(file)) {
      const std::string bytes = case_tables::unescape(value);
      if (key == "mergelist")
        c.mergelist = bytes;
      else if (key == "status")
        c.status = std::stoi(bytes);
      else if (key == "line")
        c.lines.emplace_back(bytes.substr(0, 1), bytes.substr(2));
      else if (key == "molecule")
        c.molecule = bytes;
      else if (key == "refusal")
        c.refusal = bytes;
      else
        throw std::runtime_error(file.string() + ": an unknown key " + key);
    }
    cases.push_back(std::move(c));
  }
  return cases;
} catch (const std::exception& e) {
  ListCase broken;
  broken.name = "unreadable";
  broken.refusal = e.what();
  return {broken};
}

class ListCaseTest : public WorkDir, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListCaseTest, GivesTheLinesTheMoleculeOrTheRefusalItsCaseSays) {
  const ListCase& c = GetParam();
  put("mergelist", c.mergelist);
  const char* const sources[] = {"hA.fchk", "hB.fchk"};
  for (std::size_t i = 0; i < c.lines.size() && i < 2; ++i)
    put(c.lines[i].second, slurp(kExample / sources[i]));
  if (!c.molecule.empty()) put(c.molecule, slurp(kExample / "h2.fchk"));

  const RunResult r = run({"--check", "--json"});
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(run({"--check"}).status, r.status);
  const json_reader::Value doc = json_reader::parse(r.out);
  const json_reader::Value& fragments = doc["fragments"];
  ASSERT_EQ(fragments.items.size(), c.lines.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_EQ(fragments[i]["letter"].bytes(), c.lines[i].first);
    EXPECT_EQ(fragments[i]["file"].bytes(), c.lines[i].second);
  }
  if (c.molecule.empty()) {
    EXPECT_TRUE(doc["molecule"].is_null());
  } else {
    EXPECT_EQ(doc["molecule"]["file"].bytes(), c.molecule);
  }
  if (c.refusal.empty()) {
    EXPECT_TRUE(doc["refusal"].is_null());
  } else {
    ASSERT_FALSE(doc["refusal"].is_null());
    EXPECT_EQ(doc["refusal"][0].bytes(), c.refusal);
  }
  // A fatal stop in the list (the file ends before its molecule line): the stop names it.
  if (c.status != 0 && c.status != 1) {
    EXPECT_EQ(doc["io_stop"]["file"].bytes(), "mergelist");
  }
  expect_only_inputs();
}

INSTANTIATE_TEST_SUITE_P(Lists, ListCaseTest, ::testing::ValuesIn(list_cases()), e2e::CaseName());

}  // namespace
}  // namespace e2e
