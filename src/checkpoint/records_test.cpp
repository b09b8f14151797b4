/*
 * Checks record reading, label matching, the fixed integer columns, blocks of reals and the
 * handling of NUL bytes, mostly by comparing small literal inputs with the exact outcome. The
 * tests that need a file write their text to a TempFile, open it with an InputFile and read
 * forward, so the order of the calls matters: one read starts where the last one stopped. Where a
 * table drives a test, a row gets a stream and a destination of its own, and SCOPED_TRACE, where
 * used, names the row that failed.
 */
#include "checkpoint/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "checkpoint/file_end.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

// Keeps the trailing blanks, so that a comparison with padded() also checks the fill up to column
// 80.
std::string line_text(const Record& record) { return std::string(record.data(), record.size()); }
// `s` must have at most 80 characters: the subtraction is unsigned and would wrap to a huge length
// for a longer one.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// Four records in one file: one ending in CR LF, one of 90 columns, an empty one and one without a
// line feed. `raw` is compared before the next read, which ends its validity.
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
  // An empty line is a record of its own, all blanks, and not the end of the file.
  EXPECT_EQ(line_text(record), std::string(80, ' '));
  ASSERT_TRUE(read_record(in, record).ok());
  EXPECT_EQ(line_text(record), padded("no line feed at the end"));
  // The unterminated text before this still counted as a record; only the read after it meets the
  // end.
  EXPECT_EQ(read_record(in, record).state, ReadState::eof);
}

// A record longer than the buffer comes in pieces that together are the whole record; the
// buffer never grows for it.
TEST(ReadRecord, ARecordLongerThanTheBufferIsReadInPieces) {
  // 3145728 bytes, meant to exceed the default buffer. With a buffer that held it whole the loop
  // below would not run and the test would pass without trying the pieces, so keep this size above
  // the capacity.
  const std::string huge(3 << 20, 'y');
  TempFile f(huge + "\nnext\n");
  InputFile in;
  in.open(f.path());
  const std::size_t capacity = in.buffer_capacity();
  Record record;
  std::string_view raw;
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  // The first piece already fills the record, up to its last column.
  EXPECT_EQ(record[79], 'y');
  std::size_t whole = raw.size();
  while (in.record_continues()) {
    // Looks at the piece of the pass before, the first time at the one read_record gave;
    // next_piece then replaces it.
    EXPECT_LE(raw.size(), capacity);
    ASSERT_TRUE(in.next_piece(raw).ok());
    // No character but 'y' may appear, so the line feed that ends the record is not handed over
    // with a piece.
    EXPECT_EQ(raw.find_first_not_of('y'), std::string_view::npos);
    whole += raw.size();
  }
  EXPECT_EQ(whole, huge.size());
  EXPECT_EQ(in.buffer_capacity(), capacity);
  // Once the last piece is taken, the stream stands at the following record.
  ASSERT_TRUE(read_record(in, record, &raw).ok());
  EXPECT_EQ(raw, "next");
}

struct MatchCase {
  std::string record;
  Label label;
  bool match;
};

TEST(LabelMatch, ComparesTheLeadingColumnsWithBlanksFilled) {
  // The alpha label has 21 characters and a width of 25, so columns 22-25 must be blank: an X in
  // column 22 fails, while text from column 26 on is ignored. The beta label has 20: an X in
  // column 25 fails width 25 and passes width 24, and one in column 24 fails both. The two
  // spellings of "independent" part at column 19, well within their width of 31.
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
    // The same text without the fill: here label_match itself has to supply the blanks that a
    // short record lacks, where the call above got them from the array.
    EXPECT_EQ(label_match(std::string_view(c.record), c.label), c.match);
  }
}

TEST(FindLabel, SearchesForwardOnly) {
  TempFile f(
      "Number of basis functions                  I               12\n"
      "Alpha MO coefficients                      R   N=           1\n"
      "  1.00000000E+00\n");
  InputFile in;
  in.open(f.path());
  Record record;
  // Passes over the basis record on the way and leaves the value record unread.
  ASSERT_TRUE(find_label(in, kAlphaLabel, record).ok());
  EXPECT_EQ(read_count_field(record, "f"), 1);
  // The basis record stands before the current position: not found.
  EXPECT_EQ(find_label(in, kBasisLabel, record).state, ReadState::eof);
}

TEST(IntegerFields, ReadTheirFixedColumns) {
  Record record;
  // Blanks the whole record first, so that nothing of the previous sample stays behind a shorter
  // one. `s` must fit in the 80 columns, as the copy is not cut.
  const auto set = [&](const std::string& s) {
    record.fill(' ');
    s.copy(record.data(), s.size());
  };
  set("Number of basis functions                  I              108");
  EXPECT_EQ(read_int_field(record, "f"), 108);
  set("Number of basis functions                  I");
  // A blank field is 0 and not malformed.
  EXPECT_EQ(read_int_field(record, "f"), 0);
  set("Number of basis functions                  I        123456789");
  // The nine digits stand in columns 53-61, so the leading 1 falls outside the field. The count
  // field below starts at column 50 and takes all nine from the same columns.
  EXPECT_EQ(read_int_field(record, "f"), 23456789);  // only columns 54-61
  set("Alpha MO coefficients                      R   N=   123456789");
  EXPECT_EQ(read_count_field(record, "f"), 123456789);
  set("Alpha MO coefficients                      R   N=           7                   ");
  EXPECT_EQ(read_count_field(record, "f"), 7);  // blanks after the field, to column 80
  // Malformed: a point, or anything right of the field (which would read as a blank field, 0).
  for (const char* malformed :
       {"Number of basis functions                  I              1.5",
        "Number of basis functions                  I                  2",
        "Number of basis functions                  I              108x",
        "Number of basis functions                  I              108                  0",
        "Alpha MO coefficients                      R   N=             7"}) {
    SCOPED_TRACE(malformed);
    set(malformed);
    try {
      // The first letter picks the reader: the one sample that is an array header begins with 'A',
      // the others with 'N'.
      if (malformed[0] == 'A')
        read_count_field(record, "mol.fchk");
      else
        read_int_field(record, "mol.fchk");
      // Reached only when the call returned. FAIL also leaves the test, so the samples after this
      // one are not tried.
      FAIL() << "no stop";
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.status, IoStatus::malformed_number);
      EXPECT_EQ(stop.name, "mol.fchk");
    }
  }
}

// One row of the block test. `values` lists ten elements because the destination has ten; -1
// stands for an element that was not written. A row that expects ReadState::failed has its
// `values` ignored, and only such a row needs to name a status.
struct BlockCase {
  const char* what;
  std::string text;
  std::int64_t count;
  ReadState state;
  std::vector<double> values;  // what dest holds afterwards
  IoStatus status = IoStatus::none;
};

TEST(ReadRealBlock, FiveToARecord) {
  // Five fields of 16 columns make 80 characters, and the line feed is the 81st; substr(0, 80) in
  // the rows below therefore removes just the line feed.
  const std::string full =
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  const std::string full2 =
      "  6.00000000E+00  7.00000000E+00  8.00000000E+00  9.00000000E+00  1.00000000E+01\n";
  // Count 7 is 7 / 5 = 1 full record and 7 % 5 = 2 fields of the next. The line feed decides about
  // short records: three numbers followed by one give two zeros, but 70 or 64 columns at the end
  // of the file without one are less than the 80 the block takes, so the read is eof and even the
  // four whole fields are not stored.
  const BlockCase kCases[] = {
      {"count 7: a full record and two of the next",
       full + full2,
       7,
       ReadState::ok,
       {1, 2, 3, 4, 5, 6, 7, -1, -1, -1}},
      {"count 10: two full records",
       full + full2,
       10,
       ReadState::ok,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"count 0 reads nothing", full, 0, ReadState::ok, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"a full record with three numbers gives two zeros",
       "  1.00000000E+00  2.00000000E+00  3.00000000E+00\n" + full2,
       10,
       ReadState::ok,
       {1, 2, 3, 0, 0, 6, 7, 8, 9, 10}},
      {"end of file in the full records",
       full,
       10,
       ReadState::eof,
       {1, 2, 3, 4, 5, -1, -1, -1, -1, -1}},
      {"a malformed field in a full record",
       "  1.00000000E+00  x\n" + full2,
       10,
       ReadState::failed,
       {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
       IoStatus::malformed_number},
      {"CR LF records",
       "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\r\n"
       "  6.00000000E+00\r\n",
       6,
       ReadState::ok,
       {1, 2, 3, 4, 5, 6, -1, -1, -1, -1}},
      // The file's last record without a line feed: whole, it reads; cut, it is the end of file.
      {"a whole full record without a line feed",
       full + full2.substr(0, 80),
       10,
       ReadState::ok,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a whole full record without a line feed after its carriage return",
       full + full2.substr(0, 80) + "\r",
       10,
       ReadState::ok,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a full record cut inside a field",
       full + full2.substr(0, 70),
       10,
       ReadState::eof,
       {1, 2, 3, 4, 5, -1, -1, -1, -1, -1}},
      {"a full record cut between fields",
       full + full2.substr(0, 64),
       10,
       ReadState::eof,
       {1, 2, 3, 4, 5, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.text);
    InputFile in;
    in.open(f.path());
    // No input holds -1, so an element still at -1 shows that the block wrote neither past `count`
    // nor from a record it refused.
    std::vector<Coefficient> dest(10, from_double(-1));
    const ReadResult r = read_real_block(in, c.count, dest.data());
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.status, c.status);
    // What the destination holds after a failed read is left open here; callers should not count
    // on it.
    if (c.state != ReadState::failed) {
      std::vector<double> values;
      for (const Coefficient v : dest) values.push_back(to_double(v));
      EXPECT_EQ(values, c.values);
    }
  }
}

TEST(ReadRealBlock, TheLastShorterRecordHasNoStatus) {
  const std::string full =
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  // Count 7 takes two fields, 32 columns, from the second record. The third row ends after 22
  // columns and the fourth after 16: its one field is whole, yet the record is still too short and
  // stops the run like a missing one.
  const struct {
    std::string text;
    IoStatus status;
  } kCases[] = {
      {full, IoStatus::end_of_file},
      {full + "  1.0000000x\n", IoStatus::malformed_number},
      // Cut inside the two fields it must hold: "4.27" of a field is never read as a value.
      {full + "  6.00000000E+00  4.27", IoStatus::end_of_file},
      {full + "  6.00000000E+00", IoStatus::end_of_file},
  };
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
      // read_real_block is given no name, so the one in the stop comes from the stream.
      EXPECT_EQ(stop.name, f.path());
    }
  }
}

// The counterpart of the cut records above: the second record ends at exactly column 32, which is
// all that count 7 needs from it, so the missing line feed does not matter.
TEST(ReadRealBlock, AWholeLastShorterRecordWithoutLineFeedReads) {
  TempFile f(
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n"
      "  6.00000000E+00  4.27000000E-01");
  InputFile in;
  in.open(f.path());
  std::vector<Coefficient> dest(7);
  ASSERT_TRUE(read_real_block(in, 7, dest.data()).ok());
  EXPECT_EQ(to_double(dest[6]), 0.427);
}

// A value that is not a finite number ends the block in any of its records, with the stream's
// last record at it; the largest finite value and an underflow to zero read.
TEST(ReadRealBlock, ValuesThatAreNotFiniteNumbersAreRefusedWhereTheyStand) {
  const std::string full =
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  const auto with_field = [&](int k, const std::string& text) {
    std::string block = "title\n" + full + full + "  1.00000000E+00  2.00000000E+00\n";
    block.replace(6 + static_cast<std::size_t>(k / 5) * 81 + static_cast<std::size_t>(k % 5) * 16,
                  16, text);
    return block;
  };
  const struct {
    const char* what;
    std::string text;
    bool finite;
    std::int64_t line;  // of the record refused
  } kCases[] = {
      {"NaN in a full record", with_field(7, "             NaN"), false, 3},
      {"an infinity in the first record", with_field(0, "       -Infinity"), false, 2},
      {"inf, lower case", with_field(4, "  inf           "), false, 2},
      {"out of range", with_field(9, "  2.00000000+308"), false, 3},
      {"out of range with a letter", with_field(3, "  1.00000000D400"), false, 2},
      {"NaN in the last, shorter record", with_field(11, "            -nan"), false, 4},
      {"out of range in the last record", with_field(10, " -9.99999999+999"), false, 4},
      {"the largest value", with_field(10, "  1.79769313+308"), true, 0},
      {"an underflow", with_field(10, "  1.00000000-400"), true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.text);
    InputFile in;
    in.open(f.path());
    Record record;
    ASSERT_TRUE(read_record(in, record).ok());
    std::vector<Coefficient> dest(12);
    // Two full records and two fields of a third. A value that is not finite comes back as a
    // result even from that shorter record, where a malformed field would throw IoStop.
    const ReadResult r = read_real_block(in, 12, dest.data());
    if (c.finite) {
      EXPECT_TRUE(r.ok());
      // Both finite rows put their value in field 10, hence this element.
      EXPECT_TRUE(is_finite(dest[10]));
      continue;
    }
    EXPECT_EQ(r.state, ReadState::failed);
    EXPECT_EQ(r.status, IoStatus::malformed_number);
    // The status is the one a malformed field gets; `fault` is what tells the two apart.
    EXPECT_EQ(r.fault, ReadFault::not_finite);
    EXPECT_EQ(in.line_of_last_record(), c.line);
  }
}

// A record whose 80 columns (all of it, when shorter) are NUL bytes is damage wherever a read
// takes it as a record; the stream stays at it, so that a second read meets it again.
TEST(NulRecords, AreDamageWhereARecordShouldBegin) {
  const std::string nul80(80, '\0');
  const std::string full =
      "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n";
  enum class Reader { record, block };
  const struct {
    const char* what;
    std::string text;  // after a first record "title"
    Reader reader;
    bool damaged;
    std::int64_t line;
  } kCases[] = {
      {"a short record", std::string(3, '\0') + "\nnext\n", Reader::record, true, 2},
      {"with CR LF", std::string(3, '\0') + "\r\nnext\n", Reader::record, true, 2},
      {"one NUL byte at the end of the file", std::string(1, '\0'), Reader::record, true, 2},
      {"80 columns, then text", nul80 + "text\n", Reader::record, true, 2},
      {"a NUL byte, then text", std::string(1, '\0') + "text\n", Reader::record, false, 0},
      {"text, then NUL bytes", "x" + nul80 + "\n", Reader::record, false, 0},
      {"a full record of a block", full + nul80 + "\n" + full, Reader::block, true, 3},
      {"the last, shorter record", full + full + std::string(32, '\0') + "\n", Reader::block, true,
       4},
      {"the tail after a block's full records", full + full + nul80 + nul80, Reader::block, true,
       4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f("title\n" + c.text);
    InputFile in;
    in.open(f.path());
    Record record;
    ASSERT_TRUE(read_record(in, record).ok());
    std::vector<Coefficient> dest(12);
    ReadResult r =
        c.reader == Reader::record ? read_record(in, record) : read_real_block(in, 12, dest.data());
    if (!c.damaged) {
      EXPECT_TRUE(r.ok());
      continue;
    }
    EXPECT_EQ(r.state, ReadState::failed);
    EXPECT_EQ(r.status, IoStatus::read_failed);
    EXPECT_EQ(r.fault, ReadFault::nul_record);
    EXPECT_EQ(in.line_of_last_record(), c.line);
    // The damaged record was not consumed: reading again, by read_record even where the block
    // reader met it first, gives the same fault.
    r = read_record(in, record);
    EXPECT_EQ(r.fault, ReadFault::nul_record);
  }
}

// A search skips records unseen, a short one of NUL bytes too; one that outruns the buffer (the
// tail a crash leaves) it reports where it begins instead of reading it to its end.
TEST(NulRecords, ASearchStopsAtOneLongerThanItsBuffer) {
  const std::string label = "Beta MO coefficients                       R   N=           1\n";
  {
    TempFile f("title\n" + std::string(40, '\0') + "\n" + label);
    // The 40 NUL bytes fit in a buffer of 128, so the search passes over them and reaches the
    // label behind.
    InputFile in(128);
    in.open(f.path());
    Record record;
    EXPECT_TRUE(find_label(in, kBetaLabel, record).ok());
  }
  for (const std::size_t before : {std::size_t{0}, std::size_t{100}, std::size_t{1000}}) {
    SCOPED_TRACE(before);
    std::string text = "title\n";
    for (std::size_t i = 0; text.size() < before; ++i) text += "record " + std::to_string(i) + "\n";
    const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    TempFile f(text + std::string(1000, '\0'));
    InputFile in(128);
    in.open(f.path());
    Record record;
    const ReadResult r = find_label(in, kBetaLabel, record);
    EXPECT_EQ(r.fault, ReadFault::nul_record);
    EXPECT_EQ(in.line_of_last_record(), lines + 1);
  }
}

// What this process has read through read and pread so far.
std::int64_t bytes_read_so_far() {
  // Gives -1 when the file cannot be opened or has no rchar entry, which the caller takes as a
  // reason to skip. The counter covers the whole process, so only the difference of two calls
  // means anything.
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  long long rchar = -1;
  char name[32];
  long long value = 0;
  // The width 31 leaves room for the terminating NUL in `name`; the loop ends at the first entry
  // that is not a name and a number.
  while (std::fscanf(io, "%31s %lld", name, &value) == 2)
    if (std::string_view(name) == "rchar:") rchar = value;
  std::fclose(io);
  return rchar;
}

// A terabyte of NUL bytes after a file's records, as a sparse file: neither a search nor the look
// at the file's end reads more than a few buffers of it.
TEST(NulRecords, ATerabyteTailIsNotRead) {
  const std::string text =
      "title\nAlpha MO coefficients                      R   N=           1\n"
      "  1.00000000E+00\n";
  TempFile f(text);
  constexpr std::int64_t kTail = std::int64_t{1} << 40;
  // Extending a file with truncate writes no data: the added range reads as NUL bytes and takes no
  // space on a file system with sparse files. Where that size is refused, the test is skipped
  // rather than failed.
  if (::truncate(f.path().c_str(), static_cast<off_t>(text.size() + kTail)) != 0 ||
      bytes_read_so_far() < 0)
    GTEST_SKIP() << "no sparse terabyte file or no /proc/self/io here";
  const std::int64_t before = bytes_read_so_far();
  InputFile in;
  in.open(f.path());
  Record record;
  const ReadResult r = find_label(in, kBetaLabel, record);
  EXPECT_EQ(r.fault, ReadFault::nul_record);
  EXPECT_EQ(in.line_of_last_record(), 4);
  // Runs on the same stream after the search stopped, and must place the tail on the same line,
  // the one after the three text records.
  const FileEnd end = check_file_end(in);
  EXPECT_EQ(end.state, FileEnd::State::nul_bytes);
  EXPECT_EQ(end.line, 4);
  // The limit is 16 MiB for the search and the look at the end together, against a tail of 2^40
  // bytes; reading through the tail would exceed it by far.
  EXPECT_LT(bytes_read_so_far() - before, std::int64_t{16} << 20);
}

}  // namespace
}  // namespace checkpoint
