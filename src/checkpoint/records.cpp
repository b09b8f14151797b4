#include "checkpoint/records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "checkpoint/fields.h"

namespace checkpoint {
namespace {

void fill_record(std::string_view raw, Record& record) {
  const std::size_t n = std::min<std::size_t>(raw.size(), kRecordWidth);
  std::memcpy(record.data(), raw.data(), n);
  std::memset(record.data() + n, ' ', kRecordWidth - n);
}

enum class Values { ok, malformed, not_finite };

// Converts the first n fields of a record; fields past its end are blank. Only records off the
// written form come here, so the finiteness test costs the common record nothing.
Values parse_values(std::string_view record, int n, Coefficient* dest) {
  const char* fields = record.data();
  Record padded;
  if (record.size() < static_cast<std::size_t>(n * kRealFieldWidth)) {
    fill_record(record, padded);
    fields = padded.data();
  }
  for (int i = 0; i < n; ++i) {
    if (!read_coefficient(fields + i * kRealFieldWidth, dest[i])) return Values::malformed;
    if (!is_finite(dest[i])) return Values::not_finite;
  }
  return Values::ok;
}

// The file's last record, without a line feed, too short for the `n` fields a block takes from
// it: the file was cut inside it, maybe inside a field ("4.27" of "4.27000000E-01").
bool cut_short(const InputFile& in, std::string_view record, int n) {
  return in.record_unterminated() && record.size() < static_cast<std::size_t>(n * kRealFieldWidth);
}

std::int64_t int_columns(const Record& record, int first, int last, std::string_view file) {
  std::int64_t value = 0;
  const std::string_view field(record.data() + first - 1,
                               static_cast<std::size_t>(last - first + 1));
  if (!parse_int_field(field, value))
    stop_io(IoStatus::malformed_number, "malformed integer field", file);
  return value;
}

}  // namespace

bool label_match(std::string_view record, const Label& label) {
  const auto w = static_cast<std::size_t>(label.width);
  const std::string_view text = label.text;
  const std::size_t span = std::max(w, text.size());
  for (std::size_t i = 0; i < span; ++i) {
    const char r = i < w && i < record.size() ? record[i] : ' ';
    const char l = i < text.size() ? text[i] : ' ';
    if (r != l) return false;
  }
  return true;
}

ReadResult read_record(InputFile& in, Record& record, std::string_view* raw) {
  std::string_view bytes;
  const ReadResult r = in.next(bytes);
  if (!r.ok()) return r;
  fill_record(bytes, record);
  if (raw != nullptr) *raw = bytes;
  return r;
}

ReadResult find_label(InputFile& in, const Label& label, Record& record) {
  std::string_view bytes;
  for (;;) {
    // Labels begin in column 1 and never with a blank: only records with the label's first byte
    // need a look, and the stream finds them without handing out the others.
    ReadResult r = in.skip_to_record_starting_with(label.text[0]);
    if (!r.ok()) return r;
    r = in.next(bytes);
    if (!r.ok()) return r;
    if (label_match(bytes, label)) {
      fill_record(bytes, record);
      return r;
    }
  }
}

std::int64_t read_int_field(const Record& record, std::string_view file) {
  return int_columns(record, 54, 61, file);
}

std::int64_t read_count_field(const Record& record, std::string_view file) {
  return int_columns(record, 50, 61, file);
}

ReadResult read_real_block(InputFile& in, std::int64_t count, Coefficient* dest) {
  const std::int64_t full = count / kValuesPerRecord;
  std::string_view record;
  for (std::int64_t r = 0; r < full; ++r) {
    // The common record: five fields in the written form and a line feed in column 81.
    if (const char* p = in.peek_full_record(); p != nullptr) {
      bool written = true;
      for (int i = 0; i < kValuesPerRecord; ++i)
        written &= read_written_form(p + i * kRealFieldWidth, dest[i]);
      if (written) {
        in.consume_full_record();
        dest += kValuesPerRecord;
        continue;
      }
    }
    const ReadResult result = in.next(record);
    if (!result.ok()) return result;
    if (cut_short(in, record, kValuesPerRecord)) return ReadResult::eof();
    switch (parse_values(record, kValuesPerRecord, dest)) {
      case Values::ok:
        break;
      case Values::malformed:
        return ReadResult::failed(IoStatus::malformed_number);
      case Values::not_finite:
        return ReadResult::not_finite();
    }
    dest += kValuesPerRecord;
  }
  if (count != full * kValuesPerRecord) {
    const ReadResult result = in.next(record);
    if (result.state == ReadState::eof)
      stop_io(IoStatus::end_of_file, "ends inside a block of values", in.name());
    // Damage is the file's, not the read's: refused with its line like a full record's.
    if (result.fault == ReadFault::nul_record) return result;
    if (!result.ok()) stop_io(result.status, "cannot read", in.name());
    const auto rest = static_cast<int>(count - full * kValuesPerRecord);
    if (cut_short(in, record, rest))
      stop_io(IoStatus::end_of_file, "ends inside a block of values", in.name());
    const Values values = rest > 0 ? parse_values(record, rest, dest) : Values::ok;
    if (values == Values::malformed)
      stop_io(IoStatus::malformed_number, "malformed real field", in.name());
    if (values == Values::not_finite) return ReadResult::not_finite();
  }
  return {};
}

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

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Values to a record and columns to a value of an array of `type`; false for another type.
bool array_layout(char type, std::int64_t& per_record, std::int64_t& width) {
  switch (type) {
    case 'I':
      per_record = 6, width = 12;
      return true;
    case 'R':
      per_record = 5, width = 16;
      return true;
    case 'C':
      per_record = 5, width = 12;
      return true;
    case 'H':
      per_record = 9, width = 8;
      return true;
    case 'L':
      per_record = 72, width = 1;
      return true;
    default:
      return false;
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
  if (last == 0) {
    // No writer ends a file so: a crash left NUL bytes where its records should be. Walking back
    // through them to the last line feed would read them all, however many gigabytes they are.
    FileEnd damaged;
    const std::int64_t begin = tail.nul_run_begin();
    if (begin < 0) return {};
    damaged.state = FileEnd::State::nul_bytes;
    damaged.line = tail.line_at(begin);
    return damaged;
  }
  const bool terminated = last == '\n';

  // Records from the last one back; `end` is the offset of the line feed that ends a record, or
  // of the end of the file for an unterminated last record.
  std::int64_t end = terminated ? st.st_size - 1 : st.st_size;
  std::int64_t records_after = 0;  // records after the one looked at
  std::int64_t last_length = 0;    // of the file's last record, carriage return dropped
  for (;;) {
    const std::int64_t lf = tail.line_feed_before(end);
    if (lf == -2) return {};
    const std::int64_t begin = lf + 1;
    std::int64_t length = end - begin;
    if (length > 0 && tail.byte_at(end - 1) == '\r') --length;
    if (records_after == 0) last_length = length;
    if (length > 0 && is_letter(tail.byte_at(begin))) {
      char bytes[kRecordWidth];
      const std::int64_t got = tail.read(
          begin, bytes, static_cast<std::size_t>(std::min<std::int64_t>(length, kRecordWidth)));
      if (got < 0) return {};
      Record record;
      fill_record(std::string_view(bytes, static_cast<std::size_t>(got)), record);
      const bool label = record[40] == ' ' && record[41] == ' ' && record[42] == ' ' &&
                         record[44] == ' ' && std::strchr("IRCHL", record[43]) != nullptr &&
                         record[43] != '\0';
      // A last record without a line feed that cannot even hold a label's type column is a
      // label record cut short (value records begin with a blank or a sign).
      if (!label && records_after == 0 && !terminated && length < 44)
        return {FileEnd::State::record_cut, Record{}};
      if (label) {
        FileEnd cut;
        cut.label = record;
        const bool cut_label = records_after == 0 && !terminated;
        const bool array = record[47] == 'N' && record[48] == '=';
        if (!array) {
          const std::int64_t needed = record[43] == 'R' ? 71 : 61;
          if (cut_label && length < needed) cut.state = FileEnd::State::record_cut;
          return cut;
        }
        if (cut_label && length < 61) {
          cut.state = FileEnd::State::record_cut;
          return cut;
        }
        std::int64_t count = 0, per_record = 0, width = 0;
        if (!parse_int_field(std::string_view(record.data() + 49, 12), count) ||
            !array_layout(record[43], per_record, width) || count <= 0)
          return {};
        const std::int64_t needed = (count + per_record - 1) / per_record;
        const std::int64_t last_fields = count - (needed - 1) * per_record;
        if (records_after < needed ||
            (records_after == needed && !terminated && last_length < last_fields * width))
          cut.state = FileEnd::State::section_cut;
        else
          cut.label = Record{};
        return cut;
      }
    }
    if (begin == 0) return {};  // no label record at all: nothing declared that could be cut
    ++records_after;
    end = lf;
  }
}

}  // namespace checkpoint
