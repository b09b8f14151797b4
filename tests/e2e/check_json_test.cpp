// check_json_test.cpp: `fragmerge --check --json`, the plan as one JSON document: the same checks
// and exit status as --check, nothing written, and a document a script can take the tool's
// decisions from (which atoms and rows each line covers, its letter, the electron counts), with
// every file name's bytes given back exactly.
//
// The example and the setups are the real Psi4-written files, copied into a fresh directory; the
// name cases rename the example's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/json_reader.h"

namespace e2e {
namespace {

const fs::path kSource = FRAGMERGE_SOURCE_DIR;

using json_reader::Value;

class CheckJsonTest : public WorkDir {
 protected:
  // --check --json, which must exit as --check does, write nothing and leave the directory as it
  // was, and print one document; both argument orders give the same bytes.
  Value check_json(int status) {
    const std::vector<std::string> before = entries();
    const RunResult text = run({"--check"});
    const RunResult r = run({"--check", "--json"});
    EXPECT_EQ(r.status, status) << r.out << r.err;
    EXPECT_EQ(text.status, r.status);
    EXPECT_EQ(r.err, text.err);  // a fatal stop's one line, or nothing
    EXPECT_EQ(entries(), before) << "--check --json left something behind";
    EXPECT_EQ(run({"--json", "--check"}).out, r.out);
    out_ = r.out;
    text_ = text.out;
    EXPECT_EQ(r.out.back(), '\n');
    return json_reader::parse(r.out);
  }
  std::string out_, text_;
};

// Every member the layout promises, in its order, in the document and in each fragment.
void expect_layout(const Value& doc) {
  const std::vector<std::string> top = {"fragmerge_plan", "molecule", "fragments",
                                        "electrons",      "warnings", "run",
                                        "refusal",        "io_stop",  "complete"};
  ASSERT_EQ(doc.keys.size(), top.size());
  for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(doc.keys[i], top[i]);
  EXPECT_EQ(doc["fragmerge_plan"].integer(), 1);
  const std::vector<std::string> fragment = {"line",
                                             "letter",
                                             "flipped",
                                             "file",
                                             "molecule_atoms",
                                             "rows",
                                             "basis_functions",
                                             "orbitals",
                                             "alpha_electrons",
                                             "beta_electrons",
                                             "restricted",
                                             "occupied_to_alpha",
                                             "occupied_to_beta"};
  for (const Value& f : doc["fragments"].items) {
    ASSERT_EQ(f.keys.size(), fragment.size());
    for (std::size_t i = 0; i < fragment.size(); ++i) EXPECT_EQ(f.keys[i], fragment[i]);
  }
  if (!doc["molecule"].is_null()) {
    for (const char* key : {"file", "basis_functions", "independent_functions", "alpha_electrons",
                            "beta_electrons", "atoms"})
      EXPECT_TRUE(doc["molecule"].has(key)) << key;
  }
  EXPECT_TRUE(doc["electrons"].has("alpha") && doc["electrons"].has("beta"));
  EXPECT_TRUE(doc["run"].has("writes"));
}

const char kH2Document[] =
    R"({"fragmerge_plan": 1,
 "molecule": {"file": "h2.fchk", "basis_functions": 4, "independent_functions": 4, "alpha_electrons": 1, "beta_electrons": 1, "atoms": 2},
 "fragments": [
  {"line": 1, "letter": "a", "flipped": false, "file": "hA.fchk", "molecule_atoms": [1], "rows": [[1, 2]], "basis_functions": 2, "orbitals": 2, "alpha_electrons": 1, "beta_electrons": 0, "restricted": false, "occupied_to_alpha": 1, "occupied_to_beta": 0},
  {"line": 2, "letter": "b", "flipped": true, "file": "hB.fchk", "molecule_atoms": [2], "rows": [[3, 4]], "basis_functions": 2, "orbitals": 2, "alpha_electrons": 1, "beta_electrons": 0, "restricted": false, "occupied_to_alpha": 0, "occupied_to_beta": 1}],
 "electrons": {"alpha": 1, "beta": 1},
 "warnings": [],
 "run": {"writes": true},
 "refusal": null,
 "io_stop": null,
 "complete": true}
)";

TEST_F(CheckJsonTest, TheH2ExampleGivesItsDocumentByteForByte) {
  put_dir(fs::path(FRAGMERGE_EXAMPLES) / "h2_stretched");
  expect_layout(check_json(0));
  EXPECT_EQ(out_, kH2Document);
}

// With merged.fchk in the way the whole plan is still reached: status 10, complete.
TEST_F(CheckJsonTest, AFileInTheWayIsTheRunsStopAndThePlanIsComplete) {
  put_dir(fs::path(FRAGMERGE_EXAMPLES) / "h2_stretched");
  put("merged.fchk", "old");
  const Value doc = check_json(10);
  expect_layout(doc);
  EXPECT_FALSE(doc["run"]["writes"].truth());
  EXPECT_EQ(doc["run"]["io_status"].integer(), 10);
  EXPECT_EQ(doc["run"]["reason"].bytes(), "merged.fchk already exists");
  EXPECT_TRUE(doc["complete"].truth());
  EXPECT_TRUE(doc["refusal"].is_null());
  EXPECT_EQ(doc["fragments"].items.size(), 2u);
  EXPECT_EQ(doc["electrons"]["beta"].integer(), 1);
  EXPECT_EQ(read("merged.fchk"), "old");
}

// --- The setups: each line's atoms and rows, the electrons, warnings and refusals ------------

struct LinePlan {
  const char* file;
  const char* letter;
  std::vector<std::int64_t> atoms;
  std::vector<std::vector<std::int64_t>> rows;
  bool restricted;
  std::int64_t to_alpha;  // -1: that set did not reach it (null)
  std::int64_t to_beta;
};

struct SetupCase {
  const char* name;
  int status;
  const char* molecule;
  std::vector<LinePlan> lines;
  std::int64_t alpha, beta;  // electrons: -1 for null
  std::vector<std::string> warnings;
  std::vector<std::string> refusal;  // empty: null
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

const std::string kVerdictLine = "Merging was unsuccessful. No merged.fchk was created.";

std::vector<SetupCase> setup_cases() {
  const LinePlan o2a = {"o2A.fchk", "a", {1, 2}, {{1, 10}}, false, 9, 7};
  const LinePlan o2b = {"o2B.fchk", "b", {3, 4}, {{11, 20}}, false, 7, 9};
  const LinePlan water = {"water.fchk", "b", {5, 6, 7}, {{21, 27}}, true, 5, 5};
  return {
      {"ordered", 0, "o2o2_water.fchk", {o2a, o2b, water}, 21, 21, {}, {}},
      {"interleaved",
       0,
       "o2o2_water_interleaved.fchk",
       {{"o2A.fchk", "a", {1, 5}, {{1, 5}, {17, 21}}, false, 9, 7},
        {"o2B.fchk", "b", {3, 7}, {{11, 15}, {23, 27}}, false, 7, 9},
        {"water.fchk", "b", {2, 4, 6}, {{6, 10}, {16, 16}, {22, 22}}, true, 5, 5}},
       21,
       21,
       {},
       {}},
      {"swapped",
       0,
       "o2o2_water_swapped.fchk",
       {{"o2A.fchk", "a", {1, 3}, {{1, 5}, {11, 15}}, false, 9, 7},
        {"o2B.fchk", "b", {2, 4}, {{6, 10}, {16, 20}}, false, 7, 9},
        water},
       21,
       21,
       {},
       {}},
      {"wrong_letter",
       0,
       "o2o2_water.fchk",
       {o2a, {"o2B.fchk", "a", {3, 4}, {{11, 20}}, false, 9, 7}, water},
       23,
       19,
       {"the fragments give 23 alpha and 19 beta electrons; o2o2_water.fchk has 21 and 21"},
       {}},
      {"moved",
       1,
       "o2o2_water.fchk",
       {{"o2A.fchk", "a", {1, 2}, {{1, 10}}, false, 9, -1}},
       -1,
       -1,
       {},
       {"'o2B_moved.fchk': atom 1 (O) has no partner in 'o2o2_water.fchk': nearest O (atom 3) is "
        "0.200 Angstrom away; compute the fragment at the molecule's geometry without "
        "reorientation",
        kVerdictLine}},
      {"other_basis",
       1,
       "o2o2_water.fchk",
       {{"o2A.fchk", "a", {1, 2}, {{1, 10}}, false, 9, -1},
        {"o2B.fchk", "b", {3, 4}, {{11, 20}}, false, 7, -1}},
       -1,
       -1,
       {},
       {"'water_minix.fchk': exponent 1 of shell 1 of atom 1 (O) is 281.86658, on atom 5 of "
        "'o2o2_water.fchk' it is 130.70932; compute the fragment in the molecule's basis",
        kVerdictLine}},
  };
}

class SetupJsonTest : public CheckJsonTest, public ::testing::WithParamInterface<SetupCase> {};

std::int64_t or_null(const Value& v) { return v.is_null() ? -1 : v.integer(); }

TEST_P(SetupJsonTest, GivesEachLinesAtomsRowsAndElectrons) {
  const SetupCase& c = GetParam();
  put_dir(kSource / "tests/setups" / c.name);
  const Value doc = check_json(c.status);
  expect_layout(doc);
  EXPECT_EQ(doc["molecule"]["file"].bytes(), c.molecule);
  EXPECT_EQ(doc["molecule"]["basis_functions"].integer(), 27);
  EXPECT_EQ(doc["molecule"]["atoms"].integer(), 7);
  EXPECT_EQ(doc["molecule"]["alpha_electrons"].integer(), 21);
  const Value& lines = doc["fragments"];
  ASSERT_EQ(lines.items.size(), c.lines.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    SCOPED_TRACE(i);
    const LinePlan& want = c.lines[i];
    const Value& got = lines[i];
    EXPECT_EQ(got["line"].integer(), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(got["file"].bytes(), want.file);
    EXPECT_EQ(got["letter"].bytes(), want.letter);
    EXPECT_EQ(got["flipped"].truth(), std::string(want.letter) == "b");
    EXPECT_EQ(got["molecule_atoms"].integers(), want.atoms);
    std::vector<std::vector<std::int64_t>> rows;
    for (const Value& r : got["rows"].items) rows.push_back(r.integers());
    EXPECT_EQ(rows, want.rows);
    EXPECT_EQ(got["restricted"].truth(), want.restricted);
    EXPECT_EQ(or_null(got["occupied_to_alpha"]), want.to_alpha);
    EXPECT_EQ(or_null(got["occupied_to_beta"]), want.to_beta);
  }
  EXPECT_EQ(or_null(doc["electrons"]["alpha"]), c.alpha);
  EXPECT_EQ(or_null(doc["electrons"]["beta"]), c.beta);
  EXPECT_EQ(doc["warnings"].strings(), c.warnings);
  if (c.refusal.empty()) {
    EXPECT_TRUE(doc["refusal"].is_null());
  } else {
    EXPECT_EQ(doc["refusal"].strings(), c.refusal);
    // The reason line --check prints, word for word.
    EXPECT_NE(text_.find("\n " + c.refusal[0] + "\n"), std::string::npos) << text_;
  }
  EXPECT_EQ(doc["run"]["writes"].truth(), c.status == 0);
  EXPECT_EQ(doc["complete"].truth(), c.status == 0);
  EXPECT_TRUE(doc["io_stop"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Setups, SetupJsonTest, ::testing::ValuesIn(setup_cases()),
                         e2e::CaseName());

// --- Names: the bytes come back whatever they are -------------------------------------------

// The example with its files renamed: a tab, a Latin-1 byte (not UTF-8) and a UTF-8 letter, and
// a quote and a backslash in the molecule's name.
TEST_F(CheckJsonTest, GivesEveryNameBackByteForByte) {
  const fs::path example = fs::path(FRAGMERGE_EXAMPLES) / "h2_stretched";
  const std::string a = "h\tA.fchk",
                    b = "h\xE9"
                        "B.fchk",
                    mol = "h2 \xC3\xA9\"\\.fchk";
  put(a, slurp(example / "hA.fchk"));
  put(b, slurp(example / "hB.fchk"));
  put(mol, slurp(example / "h2.fchk"));
  put("mergelist", "a" + a + "\nb" + b + "\n\n" + mol + "\n");
  const Value doc = check_json(0);
  EXPECT_EQ(doc["molecule"]["file"].bytes(), mol);
  EXPECT_EQ(doc["fragments"][0]["file"].bytes(), a);
  EXPECT_EQ(doc["fragments"][1]["file"].bytes(), b);
  EXPECT_NE(out_.find(R"("file": "h\u0009A.fchk")"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("file": "h\udcE9B.fchk")"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"file\": \"h2 \xC3\xA9\\\"\\\\.fchk\""), std::string::npos) << out_;
}

// A refusal before the molecule is read: no molecule, the refusal's line; a fatal stop: the plan
// as far as it went, the stop, its status, nothing complete.
TEST_F(CheckJsonTest, ARefusalOrAFatalStopEndsThePlanWhereItStopped) {
  put("mergelist", "a hA.fchk\n\nh2.fchk\n");
  Value doc = check_json(1);
  expect_layout(doc);
  EXPECT_TRUE(doc["molecule"].is_null());
  EXPECT_TRUE(doc["fragments"].items.empty());
  EXPECT_EQ(doc["refusal"].strings(),
            (std::vector<std::string>{"'mergelist', line 1: the file name starts in column 2, "
                                      "right after the letter; a line blank there ends the "
                                      "fragments",
                                      kVerdictLine}));
  EXPECT_FALSE(doc["complete"].truth());
  EXPECT_TRUE(doc["run"]["io_status"].is_null());

  const fs::path example = fs::path(FRAGMERGE_EXAMPLES) / "h2_stretched";
  put("mergelist", "ahA.fchk\nbno such.fchk\n\nh2.fchk\n");
  put("hA.fchk", slurp(example / "hA.fchk"));
  put("h2.fchk", slurp(example / "h2.fchk"));
  doc = check_json(29);
  expect_layout(doc);
  EXPECT_EQ(doc["molecule"]["file"].bytes(), "h2.fchk");
  EXPECT_EQ(doc["fragments"].items.size(), 1u);
  EXPECT_TRUE(doc["fragments"][0]["occupied_to_beta"].is_null());
  EXPECT_EQ(doc["io_stop"]["status"].integer(), 29);
  EXPECT_EQ(doc["io_stop"]["file"].bytes(), "no such.fchk");
  EXPECT_EQ(doc["io_stop"]["what"].bytes(), "no such file");
  EXPECT_EQ(doc["run"]["io_status"].integer(), 29);
  EXPECT_TRUE(doc["refusal"].is_null());
  EXPECT_FALSE(doc["complete"].truth());

  // With merged.fchk in the way too, the status is the run's first stop, as for --check.
  put("merged.fchk", "old");
  doc = check_json(10);
  EXPECT_EQ(doc["run"]["reason"].bytes(), "merged.fchk already exists");
  EXPECT_EQ(doc["io_stop"]["status"].integer(), 29);
  EXPECT_FALSE(doc["complete"].truth());
}

}  // namespace
}  // namespace e2e
