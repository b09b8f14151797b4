/*
 * Compares the verdicts of check_file_end with expected ones on temporary files written for each
 * case. The short cases go through file_end_of, which reads a record after the check, so that a
 * stream the check had moved would show. Many cases are a whole text cut at a byte count, so the
 * exact widths of records and fields decide what each one tests. The tests cover cut sections and
 * records, trailing NUL bytes with the line they are reported in, and a section of thousands of
 * records.
 */
#include "checkpoint/file_end.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fchk_records.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

std::string line_text(const Record& record) { return std::string(record.data(), record.size()); }
// `s` may have 80 characters at most: the subtraction is unsigned and wraps for a longer one.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

std::string header(const std::string& label, char type, long long count) {
  return fchk_records::array_header(label, type, count);
}

// check_file_end on a file of `text`; `stays` tells whether the stream is still at its start, the
// record "title".
FileEnd file_end_of(const std::string& text, bool& stays) {
  TempFile f(text);
  InputFile in;
  in.open(f.path());
  const FileEnd end = check_file_end(in);
  std::string_view record;
  // Read after the check, or a stream it had moved would go unnoticed. `stays` can be true only
  // for a text whose first record is "title", and the CR LF cases count on next() giving that
  // record without its CR.
  stays = in.next(record).ok() && record == "title";
  return end;
}

TEST(CheckFileEnd, JudgesTheLastSection) {
  const std::string head =
      "title\nSP RHF\n" + header("Atomic numbers", 'I', 2) + "           8           1\n";
  // The first record is 5 x 16 columns and a line feed, 81 bytes; the second brings the text to
  // 98. So 97 bytes lose only the last line feed, 81 keep the first record alone, 90 leave 9 of
  // the sixth value's 16 columns, and 40 end in the middle of the third value.
  const std::string reals =
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00"
      "  5.00000000E+00\n  6.00000000E+00\n";
  // 61 columns and a line feed: 61 bytes keep the count whole, 55 end inside its field (the 6
  // stands in column 61), and 20 end before the type in column 44.
  const std::string density = header("Total SCF Density", 'R', 6);
  using State = FileEnd::State;
  // A header whole through its count names the section even when no value follows; one that ends
  // earlier is only a cut record. The cut integers lose the line feed and 4 columns, which leaves
  // 20 of the 24 that two fields need. The cut real scalar ends in column 62, where an integer
  // scalar would be whole but a real one, which needs 71, is not.
  const struct {
    const char* what;
    std::string text;
    State state;
    const char* label;  // section_cut: the section
  } kCases[] = {
      {"complete", head + density + reals, State::complete, ""},
      {"the last record whole without its line feed", head + density + reals.substr(0, 97),
       State::complete, ""},
      {"a record short", head + density + reals.substr(0, 81), State::section_cut,
       "Total SCF Density"},
      {"cut inside the last record", head + density + reals.substr(0, 90), State::section_cut,
       "Total SCF Density"},
      {"cut inside a full record", head + density + reals.substr(0, 40), State::section_cut,
       "Total SCF Density"},
      {"only the header", head + density, State::section_cut, "Total SCF Density"},
      {"the header without its line feed", head + density.substr(0, 61), State::section_cut,
       "Total SCF Density"},
      {"the header cut before its count", head + density.substr(0, 55), State::record_cut, ""},
      {"the header cut before its type", head + density.substr(0, 20), State::record_cut, ""},
      {"integers six to a record", head.substr(0, head.size() - 1), State::complete, ""},
      {"integers cut", head.substr(0, head.size() - 5), State::section_cut, "Atomic numbers"},
      {"an integer scalar last",
       head + "Charge                                     I            0\n", State::complete, ""},
      {"an integer scalar cut", head + "Charge                                     I         ",
       State::record_cut, ""},
      {"a real scalar whole",
       head + "Total Energy                               R     -7.602679634138123e+01",
       State::complete, ""},
      {"a real scalar cut", head + "Total Energy                               R     -7.6026796341",
       State::record_cut, ""},
      {"an empty section", head + header("Total SCF Density", 'R', 0), State::complete, ""},
      {"records after a complete section", head + density + reals + "\n\n", State::complete, ""},
      {"no label at all", "title\n  1.0", State::complete, ""},
      {"CR LF records",
       "title\r\nTotal SCF Density                          R   N=           2\r\n"
       "  1.00000000E+00  2.00000000E+00\r\n",
       State::complete, ""},
      {"CR LF records cut",
       "title\r\nTotal SCF Density                          R   N=           2\r\n"
       "  1.00000000E+00  2.000\r",
       State::section_cut, "Total SCF Density"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    bool stays = false;
    const FileEnd end = file_end_of(c.text, stays);
    EXPECT_EQ(end.state, c.state);
    if (c.state == State::section_cut) {
      // Only the label's 40 columns are compared, since the type and the count follow them in the
      // record; the expected label is blank-filled to the same width.
      EXPECT_EQ(line_text(end.label).substr(0, 40), padded(c.label).substr(0, 40));
    }
    EXPECT_TRUE(stays);  // the stream has not moved
  }
}

// A file whose last byte is NUL ends in damage: the line named is the one in which its last run of
// NUL bytes begins, or an earlier one that holds NUL bytes too.
TEST(CheckFileEnd, NamesTheLineWhereTrailingNulBytesBegin) {
  const std::string head = "title\n" + header("Total SCF Density", 'R', 2) +
                           "  1.00000000E+00  2.00000000E+00\n";  // three lines
  const struct {
    const char* what;
    std::string text;
    std::int64_t line;
  } kCases[] = {
      {"after the last line feed", head + std::string(5000, '\0'), 4},
      {"one NUL byte", head + std::string(1, '\0'), 4},
      {"inside the last record", head.substr(0, head.size() - 10) + std::string(70000, '\0'), 3},
      {"a whole file of them", std::string(100, '\0'), 1},
      {"after a long record", head + std::string(100000, 'x') + "\n" + std::string(3, '\0'), 5},
      {"after a record of NUL bytes, which is named",
       head + std::string(3, '\0') + "\n" + "x\n" + std::string(20, '\0'), 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    bool stays = false;
    const FileEnd end = file_end_of(c.text, stays);
    EXPECT_EQ(end.state, FileEnd::State::nul_bytes);
    EXPECT_EQ(end.line, c.line);
  }
}

// A last section longer than the pieces the check reads the file in.
TEST(CheckFileEnd, ReadsALongLastSectionInPieces) {
  const long long count = 20000;  // 4000 records of five values, some 320 kB
  std::string text = "title\n" + header("Total SCF Density", 'R', count);
  for (long long r = 0; r < count / 5; ++r)
    text += "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  {
    TempFile f(text);
    InputFile in;
    in.open(f.path());
    EXPECT_EQ(check_file_end(in).state, FileEnd::State::complete);
  }
  // 81 bytes are one whole record, so this file still ends in a full record and its line feed,
  // with 19995 of the 20000 values. Only the header's count, more than 320 kB before the end,
  // shows that a record is absent.
  TempFile f(text.substr(0, text.size() - 81));
  InputFile in;
  in.open(f.path());
  EXPECT_EQ(check_file_end(in).state, FileEnd::State::section_cut);
}

}  // namespace
}  // namespace checkpoint
