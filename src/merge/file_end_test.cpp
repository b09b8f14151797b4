#include "merge/file_end.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/test_files.h"

namespace merge {
namespace {

using checkpoint::TempFile;

// Each way a file can end, as the refusal the merge makes of it: the file named as the stream
// names it, the section's label for a cut section, the line for trailing NUL bytes.
TEST(CheckEnd, RefusesEachCutEnd) {
  const std::string head = "title\nTotal SCF Density                          R   N=           2\n";
  const struct {
    const char* what;
    std::string text;
    bool refused;
    Reason reason;
    std::string section;  // missing_section_values
    std::int64_t line;    // nul_record
  } kCases[] = {
      {"complete", head + "  1.00000000E+00  2.00000000E+00\n", false, {}, "", 0},
      {"a section cut", head + "  1.000", true, Reason::missing_section_values, "Total SCF Density",
       0},
      {"a label record cut", "title\nTotal SCF Den", true, Reason::missing_record_end, "", 0},
      {"trailing NUL bytes", head + std::string(7, '\0'), true, Reason::nul_record, "", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.text);
    checkpoint::InputFile in;
    in.open(f.path());
    const Outcome end = check_end(in);
    ASSERT_EQ(end.has_value(), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(end->reason, c.reason);
    EXPECT_EQ(end->file, in.name());
    if (c.reason == Reason::missing_section_values) {
      std::string section = c.section;
      section.resize(end->section.size(), ' ');
      EXPECT_EQ(std::string(end->section.data(), end->section.size()), section);
    }
    if (c.reason == Reason::nul_record) {
      ASSERT_TRUE(std::holds_alternative<AtLine>(end->detail));
      EXPECT_EQ(std::get<AtLine>(end->detail).line, c.line);
    }
  }
}

}  // namespace
}  // namespace merge
