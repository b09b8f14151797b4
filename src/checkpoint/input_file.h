// input_file.h: one sequential input stream that holds at most one file at a time.
//
// Records are the bytes up to each line feed, without it and without a carriage return just
// before it; a last line without a line feed is a record too. Reads go through one buffer of
// 1 MiB, allocated at the first open and reused for every later file on the same stream; it grows
// only for a single record longer than itself. Opening a file closes the one held before.
#ifndef FRAGMERGE_CHECKPOINT_INPUT_FILE_H
#define FRAGMERGE_CHECKPOINT_INPUT_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "checkpoint/io_status.h"

namespace checkpoint {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing file for reading. Failure is a fatal I/O stop: status 29 when there is no
  // such file, 9 when access is denied, 39 when it cannot be read (a directory, say).
  void open(std::string_view name);
  // The same, but failure is reported as false and nothing is held.
  bool try_open(std::string_view name);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // The next record, as a view into the buffer that stays valid until the next call.
  // End of file and failed reads (status 39) are reported, never thrown.
  ReadResult next(std::string_view& record);

  // Moves to the next record whose first byte is `first`, skipping the others unseen: labels
  // begin in column 1, so a search jumps through blocks of values at the speed of memchr.
  ReadResult skip_to_record_starting_with(char first);

  // A full value record (80 columns, then LF or CR LF) at the current position, without
  // consuming it: the caller checks its fields and then calls consume(). Null when the next
  // record is not of that shape or not yet in the buffer (next() then reads it the slow way).
  const char* peek_full_record() {
    if (end_ - begin_ < 82 && !fill_for_peek()) return nullptr;
    const char* p = buffer_.get() + begin_;
    return p[80] == '\n' || (p[80] == '\r' && p[81] == '\n') ? p : nullptr;
  }
  void consume_full_record() { begin_ += buffer_[begin_ + 80] == '\r' ? 82 : 81; }

 private:
  int open_fd(std::string_view name, int& error);
  void adopt(int fd, std::string_view name);
  bool refill(int& error);  // false on a read error; sets eof_ at the end of the file
  bool fill_for_peek();     // true when at least 82 bytes are buffered

  int fd_ = -1;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte in the buffer
  bool eof_ = false;
};

}  // namespace checkpoint

#endif
