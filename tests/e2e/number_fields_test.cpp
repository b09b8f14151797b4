// number_fields_test.cpp: how a run reads the numbers in its checkpoint files. Every real field is
// read at its face value and written into merged.fchk in the written form of that value; a
// coefficient that is not a finite number is refused with its file, line and section; an integer
// field that holds only a sign, or a count whose digits stand right of its field, is malformed;
// and NUL bytes where records should be are refused as
// damage, naming the line, without the run reading them to their end (a sparse terabyte of them
// costs it no more than a few buffers).
//
// Every case writes its inputs, runs the built binary in a fresh directory and checks the exit
// status, stdout and stderr byte for byte, what the directory holds afterwards, and that --check
// ends with the run's status and reason. A build that converts every block runs the same cases.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

constexpr int kValues = 7;  // a full record of five values and a last one of two
constexpr long long kTerabyte = 1LL << 40;
constexpr long long kReadLimit = 64LL << 20;  // far below any tail of NUL bytes read through

// A run that read a terabyte tail would take many minutes: a limit on its CPU time makes that a
// failure (SIGXCPU) instead of a test that hangs. It is far above what any case needs.
void limit_cpu_time() {
  const rlimit limit{30, 30};
  if (::setrlimit(RLIMIT_CPU, &limit) != 0) ::_exit(126);
}

std::vector<std::string> written_fields(double tag) {
  std::vector<std::string> fields;
  for (int i = 1; i <= kValues; ++i) fields.push_back(field(tag * 1000 + i));
  return fields;
}

std::string records_of(const std::vector<std::string>& fields) {
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    s += fields[i];
    if (i % 5 == 4 || i + 1 == fields.size()) s += '\n';
  }
  return s;
}

// A fragment of seven basis functions and one orbital, its lines numbered as they stand:
// 1 title, 2-5 the counts, 6 the alpha header, 7-8 its values, 9 the beta header, 10-11 its values.
std::string fragment_text(const std::vector<std::string>& alpha,
                          const std::vector<std::string>& beta) {
  return "fragment\n" + scalar("Number of alpha electrons", 1) +
         scalar("Number of beta electrons", 0) + scalar("Number of basis functions", kValues) +
         scalar("Number of independent functions", 1) +
         array_header("Alpha MO coefficients", kValues) + records_of(alpha) +
         array_header("Beta MO coefficients", kValues) + records_of(beta);
}

std::string fragment_text() { return fragment_text(written_fields(2), written_fields(3)); }

// The molecule the fragment fills; its lines: 1-2 title and route, 3-9 the scalars, then sections.
std::string molecule_text() {
  Fchk molecule = checkpoint(kValues, 1, 1, 0, 1);
  return molecule.text();
}

// `text` with its 1-based line `line` replaced by `record` (without its line feed).
std::string with_line(std::string text, int line, const std::string& record) {
  std::size_t begin = 0;
  for (int i = 1; i < line; ++i) begin = text.find('\n', begin) + 1;
  const std::size_t end = text.find('\n', begin);
  return text.replace(begin, end - begin, record);
}

// `text` cut after its line `line` (or inside it, `inside` bytes into it).
std::string cut_after(const std::string& text, int line, std::size_t inside = std::string::npos) {
  std::size_t begin = 0;
  for (int i = 1; i < line; ++i) begin = text.find('\n', begin) + 1;
  if (inside != std::string::npos) return text.substr(0, begin + inside);
  return text.substr(0, text.find('\n', begin) + 1);
}

// The 1-based line that would follow the last of `text`.
int line_after(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class NumberFields : public WorkDir {
 protected:
  // A file of the test's own whose bytes go on with `nul_bytes` NUL bytes, left as a hole where
  // the file system has them. False when the file cannot have that size here.
  bool put_with_nul_tail(const std::string& name, const std::string& bytes, long long nul_bytes) {
    put(name, bytes);
    if (nul_bytes == 0) return true;
    return ::truncate(path(name).c_str(), static_cast<off_t>(bytes.size() + nul_bytes)) == 0;
  }
};

// Fields a hand can write, each read at its face value and written in the written form of that
// value: in the full record of the fragment's blocks and in their last, shorter record.
struct FaceValueCase {
  const char* name;
  const char* in;
  const char* out;
};

void PrintTo(const FaceValueCase& c, std::ostream* os) { *os << c.name; }

class FaceValueTest : public NumberFields, public ::testing::WithParamInterface<FaceValueCase> {};

TEST_P(FaceValueTest, IsWhatMergedFchkHolds) {
  const FaceValueCase& c = GetParam();
  std::vector<std::string> in = written_fields(2), out = written_fields(2);
  for (const int k : {2, 6}) {
    in[static_cast<std::size_t>(k)] = c.in;
    out[static_cast<std::size_t>(k)] = c.out;
  }
  put("mol.fchk", molecule_text());
  put("frag.fchk", fragment_text(in, in));
  put("mergelist", "afrag.fchk\n\nmol.fchk\n");
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string merged = read("merged.fchk");
  for (const char* label : {"Alpha MO coefficients", "Beta MO coefficients"})
    EXPECT_NE(merged.find(array_header(label, kValues) + records_of(out)), std::string::npos)
        << label << "\n"
        << merged;
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"frag.fchk", "merged.fchk", "mergelist", "mol.fchk"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FaceValueTest,
    ::testing::Values(
        FaceValueCase{"PointWithoutExponent", "      0.42743035", "  4.27430350E-01"},
        FaceValueCase{"Integer", "               1", "  1.00000000E+00"},
        FaceValueCase{"NegativeInteger", "-7              ", " -7.00000000E+00"},
        FaceValueCase{"IntegerWithExponent", "   123456789E+00", "  1.23456789E+08"},
        FaceValueCase{"LongInteger", "  12345678901234", "  1.23456789E+13"},
        FaceValueCase{"SignStartsTheExponent", "         1.5-003", "  1.50000000E-03"},
        FaceValueCase{"DExponentWithoutPoint", "         25D-1  ", "  2.50000000E+00"},
        FaceValueCase{"BlanksInside", "    -1.5 E -2   ", " -1.50000000E-02"},
        FaceValueCase{"LargestDouble", "  1.79769313+308", "  1.79769313+308"},
        FaceValueCase{"BelowTheSmallestDouble", "  1.00000000-400", "  0.00000000E+00"}),
    CaseName());

// The inputs of a run that is refused or stops, and what it must print.
struct Inputs {
  std::string molecule = molecule_text();
  std::string fragment = fragment_text();
  char letter = 'a';
  long long molecule_nul_tail = 0;  // NUL bytes after the molecule's, as a hole
  long long fragment_nul_tail = 0;
};

struct RefusalCase {
  const char* name;
  std::function<Inputs()> inputs;
  int status;
  std::string out;  // without the verdict, which every refusal (status 1) ends with
  std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class NumberFaultTest : public NumberFields, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NumberFaultTest, PrintsTheReasonAndLeavesOnlyTheInputs) {
  const RefusalCase& c = GetParam();
  const Inputs inputs = c.inputs();
  if (!put_with_nul_tail("mol.fchk", inputs.molecule, inputs.molecule_nul_tail) ||
      !put_with_nul_tail("frag.fchk", inputs.fragment, inputs.fragment_nul_tail))
    GTEST_SKIP() << "no sparse file of a terabyte here";
  put("mergelist", std::string(1, inputs.letter) + "frag.fchk\n\nmol.fchk\n");
  const RunResult r = run_with(limit_cpu_time);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.status == 1 ? c.out + kVerdict : c.out);
  EXPECT_EQ(r.err, c.err);
  expect_only_inputs();
  if (inputs.molecule_nul_tail + inputs.fragment_nul_tail >= kTerabyte && r.bytes_read >= 0) {
    EXPECT_LT(r.bytes_read, kReadLimit);
  }

  // The plan stops where the run does, with the same reason and status.
  const RunResult check = run_with(limit_cpu_time, {"--check"});
  EXPECT_EQ(check.status, c.status);
  EXPECT_NE(check.out.find(c.out), std::string::npos) << check.out;
  EXPECT_EQ(check.err, c.err);
  expect_only_inputs();
}

std::string not_finite(int line, const char* section) {
  return " 'frag.fchk', line " + std::to_string(line) + ": a value of the " + section +
         " section is not a finite number\n";
}

std::string nul_bytes(const char* file, int line) {
  return std::string(" '") + file + "', line " + std::to_string(line) +
         ": NUL bytes where records should be; the file is damaged from there on\n";
}

std::string malformed_integer(const char* file) {
  return std::string("fragmerge: '") + file + "': malformed integer field (I/O status 64)\n";
}

// The value columns 54-61 of a scalar record, as a hand might leave them.
std::string scalar_with(const std::string& label, const char* value) {
  std::string record = scalar(label, 0);
  record.pop_back();
  return record.replace(53, 8, value);
}

// A count's record with its value moved right of its field, to end in column `end`: the field
// (columns 54-61, or 50-61 after N=) blank, the digits after it.
std::string value_right_of_field(std::string record, std::size_t end) {
  record.pop_back();
  const std::size_t digits = record.size() - record.find_last_of(' ') - 1;
  const std::string value = record.substr(record.size() - digits);
  record.resize(record.size() - digits);
  return record + std::string(end - record.size() - digits, ' ') + value;
}

// The 1-based line of `text` that starts with `label`.
int line_of(const std::string& text, const std::string& label) {
  const std::size_t at = text.find("\n" + label);
  return 2 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

enum Block { alpha_block, beta_block };

// The fragment with field `k` of one of its blocks replaced, under the list letter `letter`.
Inputs with_coefficient(Block block, int k, const char* text, char letter = 'a') {
  std::vector<std::string> alpha = written_fields(2), beta = written_fields(3);
  (block == alpha_block ? alpha : beta)[static_cast<std::size_t>(k)] = text;
  Inputs i;
  i.fragment = fragment_text(alpha, beta);
  i.letter = letter;
  return i;
}

// The fragment, or the molecule, with its line `line` replaced by `record`.
Inputs fragment_line(int line, const std::string& record) {
  Inputs i;
  i.fragment = with_line(fragment_text(), line, record);
  return i;
}
Inputs molecule_line(int line, const std::string& record) {
  Inputs i;
  i.molecule = with_line(molecule_text(), line, record);
  return i;
}

const RefusalCase kRefusalCases[] = {
    // Coefficients that are not finite numbers, in either block and either kind of record.
    {"NaNInAFullRecord", [] { return with_coefficient(alpha_block, 2, "             NaN"); }, 1,
     not_finite(7, "Alpha MO coefficients"), ""},
    {"InfinityInTheLastRecord", [] { return with_coefficient(alpha_block, 6, "       -Infinity"); },
     1, not_finite(8, "Alpha MO coefficients"), ""},
    {"OutOfRangeInTheBetaBlock", [] { return with_coefficient(beta_block, 1, "  2.00000000+308"); },
     1, not_finite(10, "Beta MO coefficients"), ""},
    {"OverflowInTheBetaLastRecordOfAFlippedFragment",
     [] { return with_coefficient(beta_block, 5, "  1.0000000E+400", 'b'); }, 1,
     not_finite(11, "Beta MO coefficients"), ""},
    // A sign alone in an integer field, in a fragment's and in the molecule's counts.
    {"SignAloneInAnElectronCount",
     [] { return fragment_line(2, scalar_with("Number of alpha electrons", "       -")); }, 64, "",
     malformed_integer("frag.fchk")},
    {"SignAloneInTheMoleculesBasisCount",
     [] { return molecule_line(8, scalar_with("Number of basis functions", "+       ")); }, 64, "",
     malformed_integer("mol.fchk")},
    {"SignAloneInASectionCount",
     [] {
       std::string header = array_header("Alpha MO coefficients", 0);
       header.pop_back();
       return fragment_line(6, header.replace(49, 12, "           -"));
     },
     64, "", malformed_integer("frag.fchk")},
    // A count whose digits stand right of its field, where it would read as a blank field (0):
    // in a fragment's scalar, the molecule's, and the counts after N= of both blocks.
    {"DigitsRightOfAFragmentsBasisField",
     [] {
       return fragment_line(4, value_right_of_field(scalar("Number of basis functions", 7), 63));
     },
     64, "", malformed_integer("frag.fchk")},
    {"DigitsRightOfTheMoleculesIndependentField",
     [] {
       const std::string label = "Number of independent functions";
       return molecule_line(line_of(molecule_text(), label),
                            value_right_of_field(scalar(label, kValues), 80));
     },
     64, "", malformed_integer("mol.fchk")},
    {"DigitsRightOfAnAlphaCount",
     [] {
       return fragment_line(6, value_right_of_field(array_header("Alpha MO coefficients", 7), 62));
     },
     64, "", malformed_integer("frag.fchk")},
    {"DigitsRightOfABetaCount",
     [] {
       return fragment_line(9, value_right_of_field(array_header("Beta MO coefficients", 7), 70));
     },
     64, "", malformed_integer("frag.fchk")},
    // NUL bytes where records should be.
    {"NulBytesAfterTheLastRecord",
     [] {
       Inputs i;
       i.fragment += std::string(4096, '\0');
       return i;
     },
     1, nul_bytes("frag.fchk", line_after(fragment_text())), ""},
    {"ATerabyteOfThemAfterTheFragment",
     [] {
       Inputs i;
       i.fragment_nul_tail = kTerabyte;
       return i;
     },
     1, nul_bytes("frag.fchk", line_after(fragment_text())), ""},
    {"ATerabyteOfThemAfterTheMolecule",
     [] {
       Inputs i;
       i.molecule_nul_tail = kTerabyte;
       return i;
     },
     1, nul_bytes("mol.fchk", line_after(molecule_text())), ""},
    {"ATerabyteOfThemWhereAFlippedFragmentsBetaBlockShouldBe",
     [] {
       Inputs i;
       i.fragment = cut_after(fragment_text(), 8);
       i.fragment_nul_tail = kTerabyte;
       i.letter = 'b';
       return i;
     },
     1, nul_bytes("frag.fchk", 9), ""},
    // The tail begins inside a record, as where a crash cut the file: that record runs into it.
    {"ATerabyteOfThemInsideARecordBeforeTheBlock",
     [] {
       Inputs i;
       i.fragment = cut_after(fragment_text(), 5, 20);
       i.fragment_nul_tail = kTerabyte;
       return i;
     },
     1, nul_bytes("frag.fchk", 5), ""},
    {"ATerabyteOfThemInsideARecordWhereTheBetaBlockIsLookedFor",
     [] {
       Inputs i;
       i.fragment = cut_after(fragment_text(), 8) + "Total Energy";
       i.fragment_nul_tail = kTerabyte;
       i.letter = 'b';
       return i;
     },
     1, nul_bytes("frag.fchk", 9), ""},
    {"ThemAfterARecordCutShort",
     [] {
       Inputs i;
       i.fragment = cut_after(fragment_text(), 10, 30) + std::string(100000, '\0');
       return i;
     },
     1, nul_bytes("frag.fchk", 10), ""},
    {"ARecordOfThemInABlock", [] { return fragment_line(7, std::string(80, '\0')); }, 1,
     nul_bytes("frag.fchk", 7), ""},
    {"ARecordOfThemInTheMoleculesHeader", [] { return molecule_line(3, std::string(80, '\0')); }, 1,
     nul_bytes("mol.fchk", 3), ""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, NumberFaultTest, ::testing::ValuesIn(kRefusalCases), CaseName());

}  // namespace
}  // namespace e2e
