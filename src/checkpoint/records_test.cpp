#include "checkpoint/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkpoint/test_files.h"

namespace checkpoint {
namespace {

std::string line_text(const Record& LINE) { return std::string(LINE.data(), LINE.size()); }
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST(ReadRecord, CutsPadsAndDropsTheCarriageReturn) {
  const std::string long_line(90, 'x');
  TempFile f("short\r\n" + long_line + "\n\nno line feed at the end");
  InputFile in;
  in.open(f.path());
  Record LINE;
  std::string_view raw;
  ASSERT_TRUE(read_record(in, LINE, &raw).ok());
  EXPECT_EQ(line_text(LINE), padded("short"));
  EXPECT_EQ(raw, "short");
  ASSERT_TRUE(read_record(in, LINE, &raw).ok());
  EXPECT_EQ(line_text(LINE), long_line.substr(0, 80));
  EXPECT_EQ(raw, long_line);  // the whole record stays available to the header copy
  ASSERT_TRUE(read_record(in, LINE).ok());
  EXPECT_EQ(line_text(LINE), std::string(80, ' '));
  ASSERT_TRUE(read_record(in, LINE).ok());
  EXPECT_EQ(line_text(LINE), padded("no line feed at the end"));
  EXPECT_EQ(read_record(in, LINE).state, ReadState::eof);
}

// A record longer than the buffer comes in pieces that together are the whole record; the
// buffer never grows for it.
TEST(ReadRecord, ARecordLongerThanTheBufferIsReadInPieces) {
  const std::string huge(3 << 20, 'y');
  TempFile f(huge + "\nnext\n");
  InputFile in;
  in.open(f.path());
  const std::size_t capacity = in.buffer_capacity();
  Record LINE;
  std::string_view raw;
  ASSERT_TRUE(read_record(in, LINE, &raw).ok());
  EXPECT_EQ(LINE[79], 'y');
  std::size_t whole = raw.size();
  while (in.record_continues()) {
    EXPECT_LE(raw.size(), capacity);
    ASSERT_TRUE(in.next_piece(raw).ok());
    EXPECT_EQ(raw.find_first_not_of('y'), std::string_view::npos);
    whole += raw.size();
  }
  EXPECT_EQ(whole, huge.size());
  EXPECT_EQ(in.buffer_capacity(), capacity);
  ASSERT_TRUE(read_record(in, LINE, &raw).ok());
  EXPECT_EQ(raw, "next");
}

struct MatchCase {
  std::string record;
  std::string_view label;
  int width;
  bool match;
};

TEST(LabelMatch, ComparesTheLeadingColumnsWithBlanksFilled) {
  const MatchCase kCases[] = {
      {"Alpha MO coefficients                      R   N=          64", kAlphaLabel, 25, true},
      {"Alpha MO coefficientsX", kAlphaLabel, 25, false},
      {"Alpha MO coefficients    anything", kAlphaLabel, 25, true},
      {"Alpha MO coefficients", kAlphaLabel, 25, true},  // short record: blank-filled
      {" Alpha MO coefficients", kAlphaLabel, 25, false},
      {"alpha MO coefficients", kAlphaLabel, 25, false},
      {"Beta MO coefficients    X", kBetaLabel, 24, true},  // column 25 not looked at
      {"Beta MO coefficients    X", kBetaLabel, 25, false},
      {"Beta MO coefficients   X", kBetaLabel, 24, false},
      {"Number of independent functions            I", kIndependentLabel, 31, true},
      {"Number of independant functions            I", kIndependentLabel, 31, false},
      {"Number of basis functions                  I", kBasisLabel, 25, true},
      {"Number of beta electrons                   I", kBetaElectronsLabel, 25, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    Record LINE;
    LINE.fill(' ');
    c.record.copy(LINE.data(), std::min<std::size_t>(c.record.size(), 80));
    EXPECT_EQ(label_match(LINE, c.label, c.width), c.match);
    EXPECT_EQ(label_match(std::string_view(c.record), c.label, c.width), c.match);
  }
}

TEST(FindLabel, SearchesForwardOnly) {
  TempFile f("Number of basis functions                  I               12\n"
             "Alpha MO coefficients                      R   N=           1\n"
             "  1.00000000E+00\n");
  InputFile in;
  in.open(f.path());
  Record LINE;
  ASSERT_TRUE(find_label(in, kAlphaLabel, 25, LINE).ok());
  EXPECT_EQ(read_count_field(LINE, "f"), 1);
  // The basis record stands before the current position: not found.
  EXPECT_EQ(find_label(in, kBasisLabel, 25, LINE).state, ReadState::eof);
}

TEST(IntegerFields, ReadTheirFixedColumns) {
  Record LINE;
  const auto set = [&](const std::string& s) {
    LINE.fill(' ');
    s.copy(LINE.data(), s.size());
  };
  set("Number of basis functions                  I              108");
  EXPECT_EQ(read_int_field(LINE, "f"), 108);
  set("Number of basis functions                  I");
  EXPECT_EQ(read_int_field(LINE, "f"), 0);
  set("Number of basis functions                  I        123456789");
  EXPECT_EQ(read_int_field(LINE, "f"), 23456789);  // only columns 54-61
  set("Alpha MO coefficients                      R   N=   123456789");
  EXPECT_EQ(read_count_field(LINE, "f"), 123456789);
  set("Number of basis functions                  I              1.5");
  try {
    read_int_field(LINE, "mol.fchk");
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, kMalformedNumber);
    EXPECT_EQ(stop.name, "mol.fchk");
  }
}

struct BlockCase {
  const char* what;
  std::string text;
  std::int64_t count;
  ReadState state;
  std::vector<double> values;  // what dest holds afterwards
  int status = 0;
};

TEST(ReadRealBlock, FiveToARecord) {
  const std::string full = "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  const std::string full2 = "  6.00000000E+00  7.00000000E+00  8.00000000E+00  9.00000000E+00  1.00000000E+01\n";
  const BlockCase kCases[] = {
      {"count 7: a full record and two of the next", full + full2, 7, ReadState::ok,
       {1, 2, 3, 4, 5, 6, 7, -1, -1, -1}},
      {"count 10: two full records", full + full2, 10, ReadState::ok, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"count 0 reads nothing", full, 0, ReadState::ok, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"a full record with three numbers gives two zeros",
       "  1.00000000E+00  2.00000000E+00  3.00000000E+00\n" + full2, 10, ReadState::ok,
       {1, 2, 3, 0, 0, 6, 7, 8, 9, 10}},
      {"end of file in the full records", full, 10, ReadState::eof,
       {1, 2, 3, 4, 5, -1, -1, -1, -1, -1}},
      {"a malformed field in a full record", "  1.00000000E+00  x\n" + full2, 10,
       ReadState::failed, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, kMalformedNumber},
      {"CR LF records", "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\r\n"
                        "  6.00000000E+00\r\n", 6, ReadState::ok, {1, 2, 3, 4, 5, 6, -1, -1, -1, -1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.text);
    InputFile in;
    in.open(f.path());
    std::vector<Coefficient> dest(10, from_double(-1));
    const ReadResult r = read_real_block(in, c.count, dest.data());
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.status, c.status);
    if (c.state != ReadState::failed) {
      std::vector<double> values;
      for (const Coefficient v : dest) values.push_back(to_double(v));
      EXPECT_EQ(values, c.values);
    }
  }
}

TEST(ReadRealBlock, TheLastShorterRecordHasNoStatus) {
  const std::string full = "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  const struct {
    std::string text;
    int status;
  } kCases[] = {{full, kEndOfFile}, {full + "  1.0000000x\n", kMalformedNumber}};
  for (const auto& c : kCases) {
    TempFile f(c.text);
    InputFile in;
    in.open(f.path());
    std::vector<Coefficient> dest(7);
    try {
      (void)read_real_block(in, 7, dest.data());
      FAIL() << "no stop";
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.status, c.status);
      EXPECT_EQ(stop.name, f.path());
    }
  }
}

TEST(InputFile, OpenFailuresStopWithTheirStatus) {
  InputFile in;
  try {
    in.open("/nonexistent/fragmerge/file");
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, kNoSuchFile);
  }
  try {
    in.open("/tmp");
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, kReadFailed);
  }
  EXPECT_FALSE(in.try_open("/nonexistent/fragmerge/file"));
  EXPECT_FALSE(in.is_open());
}

}  // namespace
}  // namespace checkpoint
