#include "checkpoint/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace checkpoint {
namespace {

// Room for a full value record of 82 bytes and a little more, whatever a test asks for.
constexpr std::size_t kMinBufferSize = 128;

// The bytes of a record that decide whether it is one of NUL bytes: its 80 columns.
constexpr std::size_t kNulRecordSpan = 80;

// Whether `bytes`, the beginning of a record, are NUL over the columns of a record (all of them
// when the record is shorter). Only a first byte of NUL costs more than one compare.
bool nul_columns(const char* bytes, std::size_t size) {
  if (size == 0 || bytes[0] != '\0') return false;
  const std::size_t n = std::min(size, kNulRecordSpan);
  return std::all_of(bytes, bytes + n, [](char c) { return c == '\0'; });
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

[[noreturn]] void stop_open(int error, std::string_view name) {
  const IoFailure failure = io_failure(error, FileStep::open);
  stop_io(failure.status, failure.kind, name);
}

}  // namespace

InputFile::InputFile(std::size_t buffer_size)
    : capacity_(buffer_size < kMinBufferSize ? kMinBufferSize : buffer_size) {}

int InputFile::open_fd(std::string_view name, int& error, FileKind& kind) {
  close();
  const std::string path(name);
  // O_NONBLOCK: an ordinary open of a FIFO waits for a writer, for ever if none comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = EISDIR;
    ::close(fd);
    return -1;
  }
  kind = kind_of(st.st_mode);
  if (kind != FileKind::regular) return fd;
  // A regular file never blocks; the descriptor is left as an ordinary open gives it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

FileKind InputFile::open_regular(std::string_view name) {
  int error = 0;
  FileKind kind = FileKind::regular;
  const int fd = open_fd(name, error, kind);
  if (fd < 0) stop_open(error, name);
  if (kind != FileKind::regular) {
    ::close(fd);
    return kind;
  }
  adopt(fd, name);
  return kind;
}

void InputFile::open(std::string_view name) {
  if (open_regular(name) != FileKind::regular)
    stop_io(IoStatus::read_failed, "is not a regular file", name);
}

bool InputFile::reserve_buffer() {
  if (!buffer_) buffer_.reset(new (std::nothrow) char[capacity_]);
  return buffer_ != nullptr;
}

void InputFile::adopt(int fd, std::string_view name) {
  fd_ = fd;
  name_ = name;
  if (!buffer_) buffer_ = std::make_unique<char[]>(capacity_);
  begin_ = end_ = 0;
  buffer_offset_ = record_offset_ = 0;
  eof_ = false;
  in_record_ = false;
  unterminated_ = false;
}

bool InputFile::try_open(std::string_view name) {
  int error = 0;
  FileKind kind = FileKind::regular;
  const int fd = open_fd(name, error, kind);
  if (fd < 0) return false;
  adopt(fd, name);
  return true;
}

void InputFile::close() {
  searching_mapped_ = false;
  search_mapping_.unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
  eof_ = false;
  in_record_ = false;
  unterminated_ = false;
}

bool InputFile::refill(int& error) {
  if (searching_mapped_) return advance_mapped_window();
  // Keep the unread tail and move it to the front; callers never refill a full buffer.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    buffer_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return true;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

ReadResult InputFile::take_piece(std::string_view& piece, bool at_record_start) {
  std::size_t scanned = begin_;
  for (;;) {
    const char* base = window();
    const void* lf = std::memchr(base + scanned, '\n', end_ - scanned);
    if (lf != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      std::size_t len = at - begin_;
      if (len > 0 && base[at - 1] == '\r') --len;
      piece = std::string_view(base + begin_, len);
      begin_ = at + 1;
      in_record_ = false;
      unterminated_ = false;
      return {};
    }
    if (eof_) {
      if (begin_ == end_ && at_record_start) return ReadResult::eof();
      std::size_t len = end_ - begin_;
      if (len > 0 && base[end_ - 1] == '\r') --len;
      piece = std::string_view(base + begin_, len);
      begin_ = end_;
      in_record_ = false;
      unterminated_ = true;
      return {};
    }
    if (begin_ == 0 && end_ == capacity_) {
      // One record fills the whole buffer: hand it over as it stands. A carriage return at the
      // end stays behind, since the line feed that would make it part of the line end may follow.
      std::size_t len = end_;
      if (base[len - 1] == '\r') --len;
      piece = std::string_view(base, len);
      begin_ = len;
      in_record_ = true;
      return {};
    }
    const std::size_t unread_scanned = end_ - begin_;
    int error = 0;
    if (!refill(error)) return ReadResult::failed(IoStatus::read_failed);
    scanned = begin_ + unread_scanned;
  }
}

ReadResult InputFile::skip_rest_of_record() {
  while (in_record_) {
    const char* base = window();
    const void* lf = std::memchr(base + begin_, '\n', end_ - begin_);
    if (lf != nullptr) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
      in_record_ = false;
    } else if (std::memchr(base + begin_, '\0', end_ - begin_) != nullptr) {
      // A record that outruns the buffer and holds NUL bytes: text that runs into the NUL tail a
      // crash leaves. Skipping it would read that tail to its end.
      return ReadResult::nul_record();
    } else {
      begin_ = end_;
      int error = 0;
      if (eof_) {
        in_record_ = false;
      } else if (!refill(error)) {
        return ReadResult::failed(IoStatus::read_failed);
      }
    }
  }
  return {};
}

ReadResult InputFile::next(std::string_view& record) {
  if (fd_ < 0) return ReadResult::failed(IoStatus::read_failed);
  if (const ReadResult skipped = skip_rest_of_record(); !skipped.ok()) return skipped;
  record_offset_ = buffer_offset_ + begin_;
  const ReadResult r = take_piece(record, true);
  if (r.ok() && nul_columns(record.data(), record.size())) {
    // Handed over as damage, not as a record: the stream stays at its start, so that nothing of
    // it (the whole tail of a file, maybe) is read.
    begin_ = static_cast<std::size_t>(record.data() - window());
    in_record_ = false;
    unterminated_ = false;
    record = {};
    return ReadResult::nul_record();
  }
  return r;
}

ReadResult InputFile::seek_to(std::uint64_t offset) {
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return ReadResult::failed(IoStatus::read_failed);
  begin_ = end_ = 0;
  buffer_offset_ = record_offset_ = offset;
  eof_ = false;
  in_record_ = false;
  unterminated_ = false;
  return {};
}

std::int64_t InputFile::line_of_last_record() const {
  if (fd_ < 0) return 0;
  char chunk[1 << 16];
  std::uint64_t at = 0;
  std::int64_t line = 1;
  while (at < record_offset_) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, record_offset_ - at);
    const ssize_t n = ::pread(fd_, chunk, static_cast<std::size_t>(want), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    line += std::count(chunk, chunk + n, '\n');
    at += static_cast<std::uint64_t>(n);
  }
  return line;
}

ReadResult InputFile::next_piece(std::string_view& piece) {
  if (fd_ < 0) return ReadResult::failed(IoStatus::read_failed);
  if (!in_record_) {
    piece = {};
    return {};
  }
  return take_piece(piece, false);
}

ReadResult InputFile::skip_to_record_starting_with(char first) {
  if (fd_ < 0) return ReadResult::failed(IoStatus::read_failed);
  ReadResult r;
  if (guard_mapped([&] { r = search(first, true); })) return r;
  // The file lost mapped pages: the stream is at the window the search stood in; reads go on.
  end_mapped_search();
  return search(first, false);
}

ReadResult InputFile::search(char first, bool may_map) {
  for (;;) {
    record_offset_ = buffer_offset_ + begin_;  // a failed read stops at this record
    if (const ReadResult skipped = skip_rest_of_record(); !skipped.ok()) {
      end_mapped_search();
      return skipped;
    }
    int error = 0;
    const char* base = window();
    std::size_t from = begin_;
    while (from < end_) {
      const void* hit = std::memchr(base + from, first, end_ - from);
      if (hit == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (at == begin_ || base[at - 1] == '\n') {
        begin_ = at;
        end_mapped_search();
        return {};
      }
      from = at + 1;
    }
    if (eof_) {
      begin_ = end_;
      end_mapped_search();
      return ReadResult::eof();
    }
    // Everything up to the last line feed is skipped records, and the partial one after it is
    // kept. Without any line feed, the record in hand has had its first byte looked at, and the
    // rest of it is skipped unseen, however long it is.
    const void* last_lf = ::memrchr(base + begin_, '\n', end_ - begin_);
    if (last_lf != nullptr) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(last_lf) - base) + 1;
    } else if (end_ - begin_ >= kNulRecordSpan && nul_columns(base + begin_, end_ - begin_)) {
      // A record of NUL bytes that outruns the buffer: the tail a crash leaves. Skipping it would
      // read it to its end; it is reported where it begins instead.
      record_offset_ = buffer_offset_ + begin_;
      end_mapped_search();
      return ReadResult::nul_record();
    } else if (begin_ < end_) {
      begin_ = end_;
      in_record_ = true;
      continue;
    }
    if (may_map && !searching_mapped_) start_mapped_search();
    if (!refill(error)) return ReadResult::failed(IoStatus::read_failed);
  }
}

// From here on the windows lie in a mapping, when enough of the file is left to be worth one.
// The fd's position stays where the last read left it, past the buffer's bytes.
void InputFile::start_mapped_search() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t held_end = buffer_offset_ + end_;
  if (size <= held_end || size - held_end < mapped_search_min_) return;
  if (!search_mapping_.map(fd_, name_)) return;
  searching_mapped_ = true;
}

// What refill() does, with the mapping for the buffer: the unread tail moves to the window's
// front, and the window takes as many more bytes as a read would give.
bool InputFile::advance_mapped_window() {
  buffer_offset_ += begin_;
  end_ -= begin_;
  begin_ = 0;
  const std::uint64_t at = buffer_offset_ + end_;
  const std::uint64_t size = search_mapping_.size();
  const std::uint64_t n = at < size ? std::min<std::uint64_t>(capacity_ - end_, size - at) : 0;
  if (n == 0) {
    eof_ = true;
  } else {
    end_ += static_cast<std::size_t>(n);
  }
  return true;
}

// Back to reads: the buffer gets the window's bytes and the descriptor stands past them, as
// reads would have left both. Bytes the file no longer has shorten the window.
void InputFile::end_mapped_search() {
  if (!searching_mapped_) return;
  searching_mapped_ = false;
  std::size_t got = 0;
  while (got < end_) {
    const ssize_t n =
        ::pread(fd_, buffer_.get() + got, end_ - got, static_cast<off_t>(buffer_offset_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  end_ = got;
  begin_ = std::min(begin_, end_);
  ::lseek(fd_, static_cast<off_t>(buffer_offset_ + end_), SEEK_SET);
  search_mapping_.unmap();
}

void InputFile::skip(std::uint64_t n) {
  if (n <= end_ - begin_) {
    begin_ += static_cast<std::size_t>(n);
    return;
  }
  const std::uint64_t to = offset() + n;
  const std::uint64_t read_end = buffer_offset_ + end_;
  begin_ = end_ = 0;
  eof_ = false;
  in_record_ = false;
  // A seek that fails (never on a regular file) leaves the stream where its last read ended.
  const off_t at = ::lseek(fd_, static_cast<off_t>(to), SEEK_SET);
  buffer_offset_ = at < 0 ? read_end : static_cast<std::uint64_t>(at);
}

bool InputFile::fill_for_peek() {
  if (eof_ || fd_ < 0) return false;
  int error = 0;
  if (!refill(error)) return false;  // the slow path meets the failure again and reports it
  return end_ - begin_ >= 82;
}

}  // namespace checkpoint
