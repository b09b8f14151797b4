// The input stream against a plain model of its records, across the edge of small buffers, and
// records far longer than the default buffer, which must come in pieces without it growing.
#include "checkpoint/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

namespace checkpoint {
namespace {

// The records of `bytes` as the stream defines them: up to each line feed, one carriage return
// before it dropped, a last line without a line feed (and its last carriage return) too.
std::vector<std::string> model_records(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    const bool has_lf = end != std::string::npos;
    if (!has_lf) end = bytes.size();
    std::string r = bytes.substr(pos, end - pos);
    if (!r.empty() && r.back() == '\r') r.pop_back();
    records.push_back(r);
    pos = has_lf ? end + 1 : end;
  }
  return records;
}

// The raw first byte of each record, which is what a label search looks at.
std::vector<char> model_first_bytes(const std::string& bytes) {
  std::vector<char> first;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    first.push_back(bytes[pos]);
    const std::size_t end = bytes.find('\n', pos);
    pos = end == std::string::npos ? bytes.size() : end + 1;
  }
  return first;
}

// Records of random lengths around the buffer size, from a few letters, carriage returns inside
// and before line feeds, and an end with or without a line feed.
std::string random_file(std::mt19937_64& rng, std::size_t buffer) {
  static constexpr char kBytes[] = {'A', 'B', 'x', ' ', '\r'};
  std::uniform_int_distribution<int> pick(0, 4), records(0, 12), ending(0, 3);
  std::uniform_int_distribution<std::size_t> length(0, 3 * buffer);
  std::string s;
  const int n = records(rng);
  for (int i = 0; i < n; ++i) {
    const std::size_t len = length(rng);
    for (std::size_t k = 0; k < len; ++k) s += kBytes[pick(rng)];
    switch (ending(rng)) {
      case 0:
        s += "\r\n";
        break;
      case 1:
        s += "\r";
        [[fallthrough]];
      default:
        s += "\n";
        break;
    }
  }
  if (ending(rng) == 0) s += "Atail\r";
  return s;
}

constexpr std::size_t kBufferSizes[] = {128, 129, 200, 1000};

TEST(InputFile, RecordsAndTheirPiecesMatchTheModel) {
  std::mt19937_64 rng(11);
  for (const std::size_t buffer : kBufferSizes) {
    for (int round = 0; round < 200; ++round) {
      const std::string bytes = random_file(rng, buffer);
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", round " + std::to_string(round));
      const std::vector<std::string> expected = model_records(bytes);
      TempFile f(bytes);
      InputFile in(buffer);
      in.open(f.path());
      // Every other record is read whole through its pieces, the others by their first piece.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string_view piece;
        ASSERT_TRUE(in.next(piece).ok());
        ASSERT_LE(piece.size(), buffer);
        ASSERT_EQ(piece, std::string_view(expected[i]).substr(0, piece.size()));
        ASSERT_GE(piece.size(), std::min(expected[i].size(), buffer - 1));
        if (i % 2 == 1) continue;
        std::string whole(piece);
        while (in.record_continues()) {
          ASSERT_TRUE(in.next_piece(piece).ok());
          ASSERT_LE(piece.size(), buffer);
          whole += piece;
        }
        ASSERT_EQ(whole, expected[i]);
      }
      std::string_view rest;
      EXPECT_EQ(in.next(rest).state, ReadState::eof);
      EXPECT_EQ(in.buffer_capacity(), buffer);
    }
  }
}

// The label search lands on the next record that begins with the byte, however long the records
// it passes or the one it starts in, and the full-record peek never looks inside a record.
TEST(InputFile, SearchesSkipLongRecordsUnseen) {
  std::mt19937_64 rng(12);
  for (const std::size_t buffer : kBufferSizes) {
    for (int round = 0; round < 200; ++round) {
      const std::string bytes = random_file(rng, buffer);
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", round " + std::to_string(round));
      const std::vector<std::string> records = model_records(bytes);
      const std::vector<char> first = model_first_bytes(bytes);
      TempFile f(bytes);
      InputFile in(buffer);
      in.open(f.path());
      std::size_t at = 0;  // the record the stream stands at
      for (int step = 0; step < 8 && at <= records.size(); ++step) {
        const char target = step % 2 == 0 ? 'A' : 'B';
        std::size_t hit = at;
        while (hit < records.size() && first[hit] != target) ++hit;
        if (hit == records.size()) {
          EXPECT_EQ(in.skip_to_record_starting_with(target).state, ReadState::eof);
          break;
        }
        ASSERT_TRUE(in.skip_to_record_starting_with(target).ok());
        std::string_view piece;
        ASSERT_TRUE(in.next(piece).ok());
        ASSERT_EQ(piece, std::string_view(records[hit]).substr(0, piece.size()));
        // Only the first piece of it was taken: the peek must not see the rest as a record.
        if (in.record_continues()) {
          EXPECT_EQ(in.peek_full_record(), nullptr);
        }
        at = hit + 1;
      }
    }
  }
}

// Files for the mapped search: label-like and value-like records, long records, CR LF, NUL
// bytes inside records and records of NUL bytes longer than the buffer, with and without a line
// feed after them.
std::string random_damaged_file(std::mt19937_64& rng, std::size_t buffer) {
  static constexpr char kBytes[] = {'A', 'B', 'x', ' ', '\r', '\0', '1'};
  std::uniform_int_distribution<int> pick(0, 6), kind(0, 9), records(0, 40);
  std::uniform_int_distribution<std::size_t> length(0, 3 * buffer);
  std::string s;
  const int n = records(rng);
  for (int i = 0; i < n; ++i) {
    switch (kind(rng)) {
      case 0:  // NUL bytes past the buffer
        s.append(buffer + length(rng), '\0');
        break;
      case 1:
      case 2:  // a label
        s += rng() % 2 == 0 ? "Alpha" : "Beta";
        break;
      case 3:
      case 4:
      case 5:  // a value record
        s += "  1.00000000E+00 -2.00000000E-01";
        break;
      default:
        for (std::size_t k = length(rng); k > 0; --k) s += kBytes[pick(rng)];
    }
    if (rng() % 8 != 0) s += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  return s;
}

bool same(const ReadResult& a, const ReadResult& b) {
  return a.state == b.state && a.status == b.status && a.fault == b.fault;
}

// A search through a mapping against the same search by reads, on files of every kind of damage,
// in random sequences of searches, records, pieces and peeks: every result, every byte handed
// over and every position the same, so nothing after a search can tell how it was made.
TEST(InputFile, AMappedSearchLeavesTheStreamAsReadsWould) {
  std::mt19937_64 rng(13);
  for (const std::size_t buffer : kBufferSizes) {
    for (int round = 0; round < 300; ++round) {
      const std::string bytes = random_damaged_file(rng, buffer);
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", round " + std::to_string(round));
      TempFile f(bytes);
      InputFile by_reads(buffer), mapped(buffer);
      by_reads.set_mapped_search_min(UINT64_MAX);
      mapped.set_mapped_search_min(0);
      by_reads.open(f.path());
      mapped.open(f.path());
      for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int op = static_cast<int>(rng() % 5);
        if (op <= 1) {
          const char target = op == 0 ? 'A' : 'B';
          ASSERT_TRUE(same(by_reads.skip_to_record_starting_with(target),
                           mapped.skip_to_record_starting_with(target)));
        } else if (op == 2 || op == 3) {
          std::string_view a, b;
          const ReadResult ra = op == 2 ? by_reads.next(a) : by_reads.next_piece(a);
          const ReadResult rb = op == 2 ? mapped.next(b) : mapped.next_piece(b);
          ASSERT_TRUE(same(ra, rb));
          ASSERT_EQ(a, b);
        } else {
          const char* a = by_reads.peek_full_record();
          const char* b = mapped.peek_full_record();
          ASSERT_EQ(a == nullptr, b == nullptr);
          if (a != nullptr) {
            ASSERT_EQ(std::string_view(a, 82).substr(0, 81), std::string_view(b, 82).substr(0, 81));
            by_reads.consume_full_record();
            mapped.consume_full_record();
          }
        }
        ASSERT_EQ(by_reads.record_offset(), mapped.record_offset());
        ASSERT_EQ(by_reads.offset(), mapped.offset());
        ASSERT_EQ(by_reads.record_continues(), mapped.record_continues());
        ASSERT_EQ(by_reads.record_unterminated(), mapped.record_unterminated());
      }
      EXPECT_EQ(by_reads.line_of_last_record(), mapped.line_of_last_record());
    }
  }
}

// Far longer than the default buffer, with and without a line feed: handed over in pieces of at
// most the buffer, or skipped whole, and the buffer keeps its size.
TEST(InputFile, ARecordFarLongerThanTheBufferLeavesTheBufferAsItWas) {
  const std::string huge(8u << 20, '0');
  const struct {
    const char* what;
    std::string bytes;
    bool next_record;
  } kCases[] = {
      {"followed by a record", huge + "\r\nnext\n", true},
      {"without a line feed", huge, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.bytes);
    InputFile in;
    in.open(f.path());
    const std::size_t capacity = in.buffer_capacity();
    EXPECT_EQ(capacity, InputFile::kDefaultBufferSize);
    std::string_view piece;
    ASSERT_TRUE(in.next(piece).ok());
    std::size_t total = piece.size();
    while (in.record_continues()) {
      ASSERT_TRUE(in.next_piece(piece).ok());
      EXPECT_LE(piece.size(), capacity);
      EXPECT_EQ(piece.find_first_not_of('0'), std::string_view::npos);
      total += piece.size();
    }
    EXPECT_EQ(total, huge.size());
    if (c.next_record) {
      ASSERT_TRUE(in.next(piece).ok());
      EXPECT_EQ(piece, "next");
    }
    EXPECT_EQ(in.next(piece).state, ReadState::eof);

    // Skipped rather than read: by the next read, and by a label search.
    in.open(f.path());
    ASSERT_TRUE(in.next(piece).ok());
    EXPECT_EQ(in.next(piece).state, c.next_record ? ReadState::ok : ReadState::eof);
    if (c.next_record) {
      EXPECT_EQ(piece, "next");
    }
    in.open(f.path());
    EXPECT_EQ(in.skip_to_record_starting_with('n').state,
              c.next_record ? ReadState::ok : ReadState::eof);
    EXPECT_EQ(in.buffer_capacity(), capacity);
  }
}

// Each record's file offset and 1-based line, against the bytes themselves; a seek back to a
// record hands over the same record again.
TEST(InputFile, RecordOffsetsLinesAndSeeksMatchTheModel) {
  std::mt19937_64 rng(11);
  for (const std::size_t buffer : kBufferSizes) {
    for (int round = 0; round < 50; ++round) {
      const std::string bytes = random_file(rng, buffer);
      SCOPED_TRACE(round);
      TempFile f(bytes);
      InputFile in(buffer);
      in.open(f.path());
      std::vector<std::uint64_t> offsets;
      std::vector<std::string> firsts;
      std::uint64_t model_offset = 0;
      std::int64_t model_line = 1;
      std::string_view piece;
      while (in.next(piece).ok()) {
        EXPECT_EQ(in.record_offset(), model_offset);
        EXPECT_EQ(in.line_of_last_record(), model_line);
        offsets.push_back(in.record_offset());
        firsts.emplace_back(piece);
        const std::size_t end = bytes.find('\n', model_offset);
        model_offset = end == std::string::npos ? bytes.size() : end + 1;
        ++model_line;
      }
      for (std::size_t k = offsets.size(); k-- > 0;) {
        ASSERT_TRUE(in.seek_to(offsets[k]).ok());
        ASSERT_TRUE(in.next(piece).ok());
        EXPECT_EQ(piece, firsts[k]);
        EXPECT_EQ(in.record_offset(), offsets[k]);
      }
    }
  }
}

// offset() is the file position of the next record, and skip() moves on to any later one, within
// the buffer or past it, across buffer edges (records stay shorter than the smallest buffer).
TEST(InputFile, OffsetAndSkipFollowTheFilePosition) {
  std::string bytes;
  std::vector<std::size_t> starts;  // where each record begins
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    starts.push_back(bytes.size());
    bytes += "record " + std::to_string(i) + std::string(rng() % 110, 'x') + "\n";
  }
  const TempFile file(bytes);
  const std::vector<std::string> model = model_records(bytes);
  for (const std::size_t buffer : {128, 1000, 1 << 20}) {
    SCOPED_TRACE(buffer);
    InputFile in(buffer);
    in.open(file.path());
    std::size_t r = 0;
    while (r < model.size()) {
      ASSERT_EQ(in.offset(), starts[r]);
      const std::size_t to = std::min(model.size(), r + rng() % 7);
      if (to > r) {
        in.skip((to < starts.size() ? starts[to] : bytes.size()) - starts[r]);
        r = to;
        if (r == model.size()) break;
        ASSERT_EQ(in.offset(), starts[r]);
      }
      std::string_view record;
      ASSERT_TRUE(in.next(record).ok());
      EXPECT_EQ(record, model[r]);
      ++r;
    }
    std::string_view record;
    EXPECT_EQ(in.next(record).state, ReadState::eof);
    EXPECT_EQ(in.offset(), bytes.size());
  }
}

// Only a regular file is held. A FIFO without a writer is opened without waiting for one (this
// test would hang otherwise) and, like a device, given back by its kind with nothing held;
// open() stops on it with 39. The marker probe takes any file, unread.
TEST(InputFile, OnlyARegularFileIsHeld) {
  char templ[] = "/tmp/fragmerge-unit-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string fifo = std::string(templ) + "/f";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  InputFile in;
  EXPECT_EQ(in.open_regular(fifo), FileKind::fifo);
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(in.open_regular("/dev/null"), FileKind::character_device);
  EXPECT_FALSE(in.is_open());
  try {
    in.open(fifo);
    ADD_FAILURE() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, IoStatus::read_failed);
    EXPECT_STREQ(stop.kind, "is not a regular file");
  }
  EXPECT_TRUE(in.try_open(fifo));
  in.close();
  const TempFile file("record\n");
  ASSERT_EQ(in.open_regular(file.path()), FileKind::regular);
  std::string_view record;
  ASSERT_TRUE(in.next(record).ok());
  EXPECT_EQ(record, "record");
  in.close();
  ::unlink(fifo.c_str());
  ::rmdir(templ);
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
