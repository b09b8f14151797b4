// input_file.h: one sequential input stream that holds at most one file at a time.
//
// Records are the bytes up to each line feed, without it and without a carriage return just
// before it; a last line without a line feed is a record too. Reads go through one buffer of
// 1 MiB, allocated at the first open and reused for every later file on the same stream; it never
// grows, so memory stays the same whatever the input. A record longer than the buffer is handed
// over in pieces of at most the buffer's size (next(), then next_piece()), and whatever part of it
// the caller does not ask for is skipped unseen by the next read. Opening a file closes the one
// held before.
//
// Only regular files are read: a device such as /dev/zero never ends, and a FIFO gives its bytes
// to one reader once, so a second pass over it would read nothing. Opening never waits (a FIFO
// without a writer would block an ordinary open); the kind of file is taken from the descriptor
// itself, so that a name swapped meanwhile cannot slip another kind past the test.
#ifndef FRAGMERGE_CHECKPOINT_INPUT_FILE_H
#define FRAGMERGE_CHECKPOINT_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "checkpoint/io_status.h"
#include "checkpoint/mapped_file.h"

namespace checkpoint {

// What a name opened for reading turned out to be.
enum class FileKind { regular, fifo, character_device, block_device, socket, other };

class InputFile {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;
  // `buffer_size` (at least 128 bytes) is for tests, which look at records across its edge.
  explicit InputFile(std::size_t buffer_size = kDefaultBufferSize);
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing file for reading. Failure is a fatal I/O stop: status 29 when there is no
  // such file, 9 when access is denied, 39 when it cannot be read (a directory, or any other file
  // that is not a regular file).
  void open(std::string_view name);
  // The same for a file that the caller refuses by name when it is not a regular file: such a
  // file is closed unread, nothing is held, and its kind is returned. A directory and every other
  // failure to open stop as for open(). FileKind::regular: the file is held.
  [[nodiscard]] FileKind open_regular(std::string_view name);
  // Opens any existing file, a FIFO or device too, without reading it: failure is reported as
  // false and nothing is held. For a marker file, whose presence is all that counts.
  bool try_open(std::string_view name);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // The next record, as a view into the buffer that stays valid until the next call; for a
  // record longer than the buffer, its first piece (record_continues() then tells).
  // End of file and failed reads (status 39) are reported, never thrown. A record whose 80
  // columns (all of it, when shorter) are NUL bytes is damage, not a record: it is reported as
  // ReadResult::nul_record(), with record_offset() at its start, and the stream stays there.
  ReadResult next(std::string_view& record);
  // Whether the record last handed over goes on past the piece the caller holds.
  bool record_continues() const { return in_record_; }
  // Whether the record last handed over ended at the end of the file without a line feed: the
  // last record of a file that may have been cut inside it.
  bool record_unterminated() const { return unterminated_; }
  // The next piece of that record: ok and an empty piece when nothing of it is left. A carriage
  // return that ends the record is dropped even when it ends a piece; one inside is kept.
  ReadResult next_piece(std::string_view& piece);
  // The file offset of the record that the last next() handed over, to come back to it.
  std::uint64_t record_offset() const { return record_offset_; }
  // Moves to the record that begins at `offset` (from record_offset() on the same file); the
  // buffer refills from there. A failed seek is a failed read (39).
  ReadResult seek_to(std::uint64_t offset);
  // The 1-based line number of the record that the last next() handed over or failed to read,
  // for a message: counted by reading the file again from its start up to that record, so that
  // reads that succeed pay nothing for it. 0 when the file cannot be read again.
  std::int64_t line_of_last_record() const;
  // The size of the read buffer, which no input changes.
  std::size_t buffer_capacity() const { return capacity_; }
  // Allocates the read buffer now rather than at the first open; false when there is not the
  // memory for it (nothing is thrown). A stream without its buffer allocates it at open.
  bool reserve_buffer();

  // Moves to the next record whose first byte is `first`, skipping the others unseen: labels
  // begin in column 1, so a search jumps through blocks of values at the speed of memchr. A
  // record of NUL bytes that runs past the end of the buffer (the tail a crash leaves), or a
  // record that runs into NUL bytes past it, is not skipped: it is reported as next() reports
  // it, without a byte more of it read.
  //
  // A search that goes on past the buffer while much of the file is left reads it through a
  // mapping instead of copying it into the buffer: the same windows of the file, one buffer's
  // size each, are looked at in the same order, and where the search stops the buffer is filled
  // with the window it stopped in, so that the stream stands exactly where reads would have left
  // it. A file that shrinks under the mapping is read on from that window.
  ReadResult skip_to_record_starting_with(char first);
  // How much of the file must lie past the buffer for a search to map it; 0 maps every search
  // that leaves the buffer (for tests, which compare both ways).
  static constexpr std::uint64_t kMappedSearchMin = std::uint64_t{8} << 20;
  void set_mapped_search_min(std::uint64_t bytes) { mapped_search_min_ = bytes; }

  // A full value record (80 columns, then LF or CR LF) at the current position, without
  // consuming it: the caller checks its fields and then calls consume(). Null when the next
  // record is not of that shape or not yet in the buffer (next() then reads it the slow way).
  const char* peek_full_record() {
    if (in_record_ || (end_ - begin_ < 82 && !fill_for_peek())) return nullptr;
    const char* p = buffer_.get() + begin_;
    return p[80] == '\n' || (p[80] == '\r' && p[81] == '\n') ? p : nullptr;
  }
  void consume_full_record() { begin_ += buffer_[begin_ + 80] == '\r' ? 82 : 81; }

  // The descriptor of the file held (-1 when none), for a mapping of the same file.
  int fd() const { return fd_; }
  // The position in the file of the first unread byte, at a record boundary.
  std::uint64_t offset() const { return buffer_offset_ + begin_; }
  // Moves on `n` bytes from offset(), unseen: within the buffer, or by a seek that drops it.
  // A position past the end of the file reads as its end.
  void skip(std::uint64_t n);

 private:
  int open_fd(std::string_view name, int& error, FileKind& kind);
  // The bytes from buffer_offset_ on that the stream holds: the buffer, or during a mapped search
  // the same window of the mapping.
  const char* window() const {
    return searching_mapped_ ? search_mapping_.data() + buffer_offset_ : buffer_.get();
  }
  ReadResult search(char first, bool may_map);
  void start_mapped_search();
  bool advance_mapped_window();
  void end_mapped_search();
  void adopt(int fd, std::string_view name);
  bool refill(int& error);  // false on a read error; sets eof_ at the end of the file
  bool fill_for_peek();     // true when at least 82 bytes are buffered
  // Bytes from begin_ up to the end of the record or a full buffer, whichever comes first.
  // `at_record_start`: an empty end of file is eof rather than an empty last piece.
  ReadResult take_piece(std::string_view& piece, bool at_record_start);
  // Past the line feed of the record in hand; a piece of it without a line feed that holds a NUL
  // byte is damage (nul_record), reported without reading on.
  ReadResult skip_rest_of_record();

  int fd_ = -1;
  std::string name_;
  std::uint64_t buffer_offset_ = 0;  // file offset of the buffer's first byte
  std::uint64_t record_offset_ = 0;  // file offset of the record of the last next()
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first unread byte: a record's first byte unless in_record_
  std::size_t end_ = 0;    // one past the last byte in the buffer
  bool eof_ = false;
  bool in_record_ = false;     // begin_ stands inside a record that was handed over in part
  bool unterminated_ = false;  // the record last handed over had no line feed
  std::uint64_t mapped_search_min_ = kMappedSearchMin;
  MappedFile search_mapping_;
  bool searching_mapped_ = false;
};

}  // namespace checkpoint

#endif
