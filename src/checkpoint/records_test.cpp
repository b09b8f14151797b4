#include "checkpoint/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkpoint/test_files.h"

namespace checkpoint {
namespace {

std::string line_text(const Record& record) { return std::string(record.data(), record.size()); }
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST(ReadRecord, CutsPadsAndDropsTheCarriageReturn) {
  const std::string long_line(90, 'x');
  TempFile f("short\r\n" + long_line + "\n\nno line feed at the end");
  InputFile in;
  in.open(f.path());
  Record record;
  std::string_view raw;
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  EXPECT_EQ(line_text(record), padded("short"));
  EXPECT_EQ(raw, "short");
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  EXPECT_EQ(line_text(record), long_line.substr(0, 80));
  EXPECT_EQ(raw, long_line);  // the whole record stays available to the header copy
  ASSERT_TRUE(read_record(in, record).ok());
  EXPECT_EQ(line_text(record), std::string(80, ' '));
  ASSERT_TRUE(read_record(in, record).ok());
  EXPECT_EQ(line_text(record), padded("no line feed at the end"));
  EXPECT_EQ(read_record(in, record).state, ReadState::eof);
}

// A record longer than the buffer comes in pieces that together are the whole record; the
// buffer never grows for it.
TEST(ReadRecord, ARecordLongerThanTheBufferIsReadInPieces) {
  const std::string huge(3 << 20, 'y');
  TempFile f(huge + "\nnext\n");
  InputFile in;
  in.open(f.path());
  const std::size_t capacity = in.buffer_capacity();
  Record record;
  std::string_view raw;
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  EXPECT_EQ(record[79], 'y');
  std::size_t whole = raw.size();
  while (in.record_continues()) {
    EXPECT_LE(raw.size(), capacity);
    ASSERT_TRUE(in.next_piece(raw).ok());
    EXPECT_EQ(raw.find_first_not_of('y'), std::string_view::npos);
    whole += raw.size();
  }
  EXPECT_EQ(whole, huge.size());
  EXPECT_EQ(in.buffer_capacity(), capacity);
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  EXPECT_EQ(raw, "next");
}

struct MatchCase {
  std::string record;
  Label label;
  bool match;
};

TEST(LabelMatch, ComparesTheLeadingColumnsWithBlanksFilled) {
  const MatchCase kCases[] = {
      {"Alpha MO coefficients                      R   N=          64", kAlphaLabel, true},
      {"Alpha MO coefficientsX", kAlphaLabel, false},
      {"Alpha MO coefficients    anything", kAlphaLabel, true},
      {"Alpha MO coefficients", kAlphaLabel, true},  // short record: blank-filled
      {" Alpha MO coefficients", kAlphaLabel, false},
      {"alpha MO coefficients", kAlphaLabel, false},
      {"Beta MO coefficients    X", kUnrestrictedLabel, true},  // column 25 not looked at
      {"Beta MO coefficients    X", kBetaLabel, false},
      {"Beta MO coefficients   X", kUnrestrictedLabel, false},
      {"Number of independent functions            I", kIndependentLabel, true},
      {"Number of independant functions            I", kIndependentLabel, false},
      {"Number of basis functions                  I", kBasisLabel, true},
      {"Number of beta electrons                   I", kBetaElectronsLabel, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    Record record;
    record.fill(' ');
    c.record.copy(record.data(), std::min<std::size_t>(c.record.size(), 80));
    EXPECT_EQ(label_match(record, c.label), c.match);
    EXPECT_EQ(label_match(std::string_view(c.record), c.label), c.match);
  }
}

TEST(FindLabel, SearchesForwardOnly) {
  TempFile f("Number of basis functions                  I               12\n"
             "Alpha MO coefficients                      R   N=           1\n"
             "  1.00000000E+00\n");
  InputFile in;
  in.open(f.path());
  Record record;
  ASSERT_TRUE(find_label(in, kAlphaLabel, record).ok());
  EXPECT_EQ(read_count_field(record, "f"), 1);
  // The basis record stands before the current position: not found.
  EXPECT_EQ(find_label(in, kBasisLabel, record).state, ReadState::eof);
}

TEST(IntegerFields, ReadTheirFixedColumns) {
  Record record;
  const auto set = [&](const std::string& s) {
    record.fill(' ');
    s.copy(record.data(), s.size());
  };
  set("Number of basis functions                  I              108");
  EXPECT_EQ(read_int_field(record, "f"), 108);
  set("Number of basis functions                  I");
  EXPECT_EQ(read_int_field(record, "f"), 0);
  set("Number of basis functions                  I        123456789");
  EXPECT_EQ(read_int_field(record, "f"), 23456789);  // only columns 54-61
  set("Alpha MO coefficients                      R   N=   123456789");
  EXPECT_EQ(read_count_field(record, "f"), 123456789);
  set("Number of basis functions                  I              1.5");
  try {
    read_int_field(record, "mol.fchk");
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, IoStatus::malformed_number);
    EXPECT_EQ(stop.name, "mol.fchk");
  }
}

struct BlockCase {
  const char* what;
  std::string text;
  std::int64_t count;
  ReadState state;
  std::vector<double> values;  // what dest holds afterwards
  IoStatus status = IoStatus::none;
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
       ReadState::failed, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, IoStatus::malformed_number},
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
    IoStatus status;
  } kCases[] = {{full, IoStatus::end_of_file}, {full + "  1.0000000x\n", IoStatus::malformed_number}};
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
    EXPECT_EQ(stop.status, IoStatus::no_such_file);
  }
  try {
    in.open("/tmp");
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, IoStatus::read_failed);
  }
  EXPECT_FALSE(in.try_open("/nonexistent/fragmerge/file"));
  EXPECT_FALSE(in.is_open());
}

}  // namespace
}  // namespace checkpoint
