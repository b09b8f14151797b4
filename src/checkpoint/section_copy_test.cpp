/*
 * Runs copy_section and then check_section over the same input and expects the same state from
 * both, with the copied bytes compared exactly. The check runs after the output file is removed,
 * so that an empty directory proves it wrote nothing.
 */
#include "checkpoint/section_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/test_files.h"

namespace checkpoint {
namespace {

constexpr Label kEnergies{"Beta Orbital Energies", 25};
// 61 characters before the line feed, the count ending in column 61; the CR LF row relies on this
// when it cuts the header with substr(0, 61).
const std::string kHeader2 = "Beta Orbital Energies                      R   N=           2\n";
const std::string kHeader7 = "Beta Orbital Energies                      R   N=           7\n";
// Uneven number formats on purpose: any conversion or realignment would change these bytes.
const std::string kFive = " -5.00000000E-01  2.50000000E-01  1.0e+00 2.0 3.0\n";  // as it stands
const std::string kNext = "Beta MO coefficients                       R   N=           4\n";

struct CopyCase {
  const char* what;
  std::string input;
  ReadState state;
  std::string copied;  // what the output holds, ok or not
};

TEST(CopySection, CopiesTheHeaderAndItsValueRecordsAsTheyStand) {
  // Count 7 means (7 + 4) / 5 = 2 value records. When the second is missing, the header and first
  // record are already written and stay; a wrong label is refused before anything is written.
  const CopyCase cases[] = {
      {"two values", kHeader2 + " -5.00000000E-01  2.50000000E-01\n" + kNext, ReadState::ok,
       kHeader2 + " -5.00000000E-01  2.50000000E-01\n"},
      {"seven values in two records, the short one kept short",
       kHeader7 + kFive + "-1 -2\n" + kNext, ReadState::ok, kHeader7 + kFive + "-1 -2\n"},
      {"CR LF lines", kHeader2.substr(0, 61) + "\r\n 1 2\r\n" + kNext, ReadState::ok,
       kHeader2 + " 1 2\n"},
      {"no line feed after the last record", kHeader2 + " 1 2", ReadState::ok, kHeader2 + " 1 2\n"},
      {"a count of 0", "Beta Orbital Energies                      R   N=           0\n" + kNext,
       ReadState::ok, "Beta Orbital Energies                      R   N=           0\n"},
      {"the next label where values are due", kHeader7 + kFive + kNext, ReadState::eof,
       kHeader7 + kFive},
      {"the end of the file where values are due", kHeader7 + kFive, ReadState::eof,
       kHeader7 + kFive},
      {"not the section", kNext, ReadState::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile in_file(c.input);
    char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    const std::string name = dir + "/merged.fchk";
    {
      OutputFile out;
      out.create(name);
      InputFile in;
      in.open(in_file.path());
      EXPECT_EQ(copy_section(in, out, kEnergies).state, c.state);
      // Committed whatever the outcome, so that the partial output of an eof row can be compared
      // too.
      out.commit();
    }
    EXPECT_EQ(slurp(name), c.copied);
    std::remove(name.c_str());
    // A check without an output comes to the same outcome and writes nothing.
    {
      InputFile in;
      in.open(in_file.path());
      EXPECT_EQ(check_section(in, kEnergies).state, c.state);
    }
    EXPECT_EQ(::rmdir(dir.c_str()), 0);  // empty: the check wrote nothing
  }
}

}  // namespace
}  // namespace checkpoint
