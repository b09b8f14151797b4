#include "checkpoint/file_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "checkpoint/fields.h"
#include "checkpoint/format.h"

namespace checkpoint {
namespace {

// Backward through a file's records with pread, one fixed window at a time.
class TailReader {
 public:
  TailReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  // The byte at `offset`, or -1 when it cannot be read.
  int byte_at(std::int64_t offset) {
    if (!load(offset)) return -1;
    return static_cast<unsigned char>(window_[offset - window_begin_]);
  }
  // The offset of the last line feed before `end`, or -1 when there is none; -2 on a failed read.
  std::int64_t line_feed_before(std::int64_t end) {
    while (end > 0) {
      if (!load(end - 1)) return -2;
      const std::int64_t from = window_begin_;
      const void* lf = ::memrchr(window_, '\n', static_cast<std::size_t>(end - from));
      if (lf != nullptr) return from + (static_cast<const char*>(lf) - window_);
      end = from;
    }
    return -1;
  }
  // Up to `n` bytes from `offset` into `dest`; the number read, or -1.
  std::int64_t read(std::int64_t offset, char* dest, std::size_t n) {
    const ssize_t got = pread_all(dest, n, offset);
    return got;
  }
  // Where the run of NUL bytes that ends the file begins, found by doubling the distance from the
  // end and then halving it: a NUL byte after one that is not, at the run's start or (where NUL
  // bytes stand before the run too) before it. -1 on a failed read.
  std::int64_t nul_run_begin() {
    std::int64_t nul = size_ - 1;  // a NUL byte
    std::int64_t text = -1;        // a byte that is not one, or -1 before the file
    for (std::int64_t step = 1; nul - step >= 0; step *= 2) {
      const int b = byte_at(nul - step);
      if (b < 0) return -1;
      if (b != 0) {
        text = nul - step;
        break;
      }
      nul -= step;
    }
    while (nul - text > 1) {
      const std::int64_t mid = text + (nul - text) / 2;
      const int b = byte_at(mid);
      if (b < 0) return -1;
      (b == 0 ? nul : text) = mid;
    }
    return nul;
  }
  // The 1-based line that holds `offset`: the line feeds before it, read through the window.
  // 0 when they cannot be read.
  std::int64_t line_at(std::int64_t offset) {
    std::int64_t line = 1;
    window_begin_ = window_end_ = 0;
    for (std::int64_t at = 0; at < offset;) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, offset - at));
      const ssize_t got = pread_all(window_, want, at);
      if (got <= 0) return 0;
      line += std::count(window_, window_ + got, '\n');
      at += got;
    }
    return line;
  }

 private:
  static constexpr std::int64_t kWindow = 16 * 1024;  // most last sections are a few records

  ssize_t pread_all(char* dest, std::size_t n, std::int64_t offset) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, dest + done, n - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }
  // Makes the window hold `offset`, ending there or at the end of the file.
  bool load(std::int64_t offset) {
    if (offset >= window_begin_ && offset < window_end_) return true;
    const std::int64_t end = std::min(size_, offset + 1);
    const std::int64_t begin = std::max<std::int64_t>(0, end - kWindow);
    const ssize_t got = pread_all(window_, static_cast<std::size_t>(end - begin), begin);
    if (got != end - begin) {
      window_begin_ = window_end_ = 0;
      return false;
    }
    window_begin_ = begin;
    window_end_ = end;
    return true;
  }

  int fd_;
  std::int64_t size_;
  char window_[kWindow];
  std::int64_t window_begin_ = 0;
  std::int64_t window_end_ = 0;
};

// Whether `record` is a label record: blanks between the label and the type, a type letter.
bool is_label_record(const Record& record) {
  return std::all_of(record.begin() + kLabelWidth, record.begin() + kTypeColumn,
                     [](char c) { return c == ' '; }) &&
         record[kTypeColumn + 1] == ' ' && array_layout(record[kTypeColumn]) != nullptr;
}

// The end of a file whose last label record is `record`, `length` columns long, with
// `records_after` records after it, the last of them `last_length` columns long.
FileEnd judge_section(const Record& record, std::int64_t length, std::int64_t records_after,
                      bool terminated, std::int64_t last_length) {
  FileEnd cut;
  cut.label = record;
  const bool cut_label = records_after == 0 && !terminated;
  const char type = record[kTypeColumn];
  const bool array =
      std::string_view(record.data() + kCountMarkColumn, kCountMark.size()) == kCountMark;
  if (!array) {
    const auto needed =
        static_cast<std::int64_t>(type == kRealLayout.type ? kRealValueEnd : kValueEnd);
    if (cut_label && length < needed) cut.state = FileEnd::State::record_cut;
    return cut;
  }
  if (cut_label && length < static_cast<std::int64_t>(kValueEnd)) {
    cut.state = FileEnd::State::record_cut;
    return cut;
  }
  std::int64_t count = 0;
  if (!parse_int_field(std::string_view(record.data() + kCountColumn, kCountWidth), count) ||
      count <= 0)
    return {};
  const ArrayLayout& layout = *array_layout(type);
  const std::int64_t per_record = layout.values_per_record, width = layout.field_width;
  const std::int64_t needed = (count + per_record - 1) / per_record;
  const std::int64_t last_fields = count - (needed - 1) * per_record;
  if (records_after < needed ||
      (records_after == needed && !terminated && last_length < last_fields * width))
    cut.state = FileEnd::State::section_cut;
  else
    cut.label = Record{};
  return cut;
}

// A file whose last byte is NUL. No writer ends a file so: a crash left NUL bytes where its
// records should be. Walking back through them to the last line feed would read them all, however
// many gigabytes they are.
FileEnd nul_damage(TailReader& tail) {
  const std::int64_t begin = tail.nul_run_begin();
  if (begin < 0) return {};
  FileEnd damaged;
  damaged.state = FileEnd::State::nul_bytes;
  damaged.line = tail.line_at(begin);
  return damaged;
}

// The record of `length` columns at `begin`, blank-filled; none when it cannot be read.
std::optional<Record> record_at(TailReader& tail, std::int64_t begin, std::int64_t length) {
  char bytes[kRecordWidth];
  const std::int64_t got = tail.read(
      begin, bytes, static_cast<std::size_t>(std::min<std::int64_t>(length, kRecordWidth)));
  if (got < 0) return std::nullopt;
  Record record;
  record.fill(' ');
  std::memcpy(record.data(), bytes, static_cast<std::size_t>(got));
  return record;
}

// Walks back from the file's last record to its last label record and judges the section it
// begins. `end` is the offset of the line feed that ends a record, or of the end of the file for
// an unterminated last record.
FileEnd judge_last_section(TailReader& tail, std::int64_t size, bool terminated) {
  std::int64_t end = terminated ? size - 1 : size;
  std::int64_t records_after = 0;  // records after the one looked at
  std::int64_t last_length = 0;    // of the file's last record, carriage return dropped
  for (;;) {
    const std::int64_t lf = tail.line_feed_before(end);
    if (lf == -2) return {};
    const std::int64_t begin = lf + 1;
    std::int64_t length = end - begin;
    if (length > 0 && tail.byte_at(end - 1) == '\r') --length;
    if (records_after == 0) last_length = length;
    const char first = static_cast<char>(length > 0 ? tail.byte_at(begin) : ' ');
    if (record_start(std::string_view(&first, 1)) == RecordStart::label) {
      const std::optional<Record> record = record_at(tail, begin, length);
      if (!record) return {};
      const bool label = is_label_record(*record);
      // A last record without a line feed that cannot even hold a label's type column is a
      // label record cut short (value records begin with a blank or a sign).
      if (!label && records_after == 0 && !terminated &&
          length < static_cast<std::int64_t>(kTypeColumn + 1))
        return {FileEnd::State::record_cut, Record{}};
      if (label) return judge_section(*record, length, records_after, terminated, last_length);
    }
    if (begin == 0) return {};  // no label record at all: nothing declared that could be cut
    ++records_after;
    end = lf;
  }
}

}  // namespace

FileEnd check_file_end(const InputFile& in) {
  const int fd = in.fd();
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  TailReader tail(fd, st.st_size);
  const int last = tail.byte_at(st.st_size - 1);
  if (last < 0) return {};
  if (last == 0) return nul_damage(tail);
  return judge_last_section(tail, st.st_size, last == '\n');
}

}  // namespace checkpoint
