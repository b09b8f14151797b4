// output_file.h: the output stream. Bytes go into a file without a name (O_TMPFILE) in the
// directory of the final name, and the file gets that name only when commit() succeeds, once it
// is complete and on disk: no reader ever sees a half-written merged.fchk, and a run that ends
// any other way, even by SIGKILL, leaves nothing behind and an older file of that name as it was.
//
// Where the file system has no unnamed files, the bytes go into a named temporary file beside
// the final name instead, which SIGINT, SIGTERM, SIGHUP and SIGQUIT remove before the signal
// ends the process as it would have (a signal that was ignored stays ignored). Only one output
// at a time may be open this way; SIGKILL leaves that file behind. Which file it is, and its
// name, are chosen in temporary_file.h, as --check's probe chooses them.
//
// commit() makes the file durable first (fsync), then gives it its name and syncs the directory.
// Without replacing, the name is given by a link that refuses any existing name (status 10);
// with replacing, by a rename over a regular file or a symbolic link of that name, never
// following the link, so the old file stays whole until the new one takes its place.
//
// One buffer of 1 MiB, filled with memcpy and flushed with one write call per full buffer; every
// call is checked, and a failed write is a fatal I/O stop (status 38). Long runs of bytes that
// never change (write_static) are not copied into the buffer: they go to the file by reference,
// in the same call (writev) as the buffered bytes around them, so the calls stay one per MiB. A
// failed commit step stops with the status of its cause (io_failure, io_status.h) and leaves
// nothing of the new output. Allocates the buffer once, at the first create().
//
// The disk writes while the run goes on: as soon as a whole writeback chunk (8 MiB) of the file
// has been handed to write calls, its writeback is started (sync_file_range, without waiting), so
// that the fsync at commit waits only for the last chunks instead of the whole file. Durability
// is decided by that fsync alone: where the call is missing or fails, the output is written as
// without it, and the fsync reports any error the writeback met.
#ifndef FRAGMERGE_CHECKPOINT_OUTPUT_FILE_H
#define FRAGMERGE_CHECKPOINT_OUTPUT_FILE_H

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "checkpoint/io_status.h"
#include "checkpoint/temporary_file.h"

namespace checkpoint {

// What create() does with a file that already has the final name.
enum class Existing {
  refuse,   // status 10, whatever it is
  replace,  // a regular file or a symbolic link is replaced at commit; anything else is refused
};

class OutputFile {
 public:
  explicit OutputFile(Temporary temporary = Temporary::unnamed_where_possible)
      : temporary_(temporary) {}
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Refuses with status 10 when `final_name` exists and may not be replaced (a dangling link
  // counts as existing); otherwise creates the new, empty output with the permissions of any new
  // file (0666 less the umask). Nothing of an existing file is touched here.
  void create(std::string_view final_name, Existing existing = Existing::refuse);
  bool is_open() const { return fd_ >= 0; }
  // Allocates the write buffer now rather than at create(); false when there is not the memory
  // for it (nothing is thrown).
  bool reserve_buffer();
  static std::size_t buffer_size();

  void write(std::string_view bytes) {
    if (bytes.size() > capacity_ - used_) return write_past_buffer(bytes);
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // `bytes` in storage that stays as it is while the process runs (a constant pattern): written
  // as write() would, but a run of at least kMinStaticRun bytes by reference, without a copy.
  void write_static(std::string_view bytes);
  static constexpr std::size_t kMinStaticRun = 4096;
  // Room for n bytes (n <= 1 MiB) to be filled in place and then claimed with advance(n).
  char* reserve(std::size_t n) {
    if (n > capacity_ - used_) make_room(n);
    return buffer_.get() + used_;
  }
  void advance(std::size_t n) { used_ += n; }
  // The bytes written so far, buffered ones included.
  std::uint64_t size() const { return flushed_ + used_ + static_bytes_; }
  // How many of the file's first bytes have had their writeback started: whole chunks only. It
  // stays 0 where the call is missing, and stops growing once it has failed.
  std::uint64_t writeback_started() const { return writeback_started_; }
  // The size of those chunks: a multiple of the page size, larger than the buffer.
  static std::size_t writeback_chunk();
  // Reserves disk space for the file's first `bytes` bytes (fallocate, keeping the file's size),
  // so that its writes find their blocks allocated. Only a hint: where the file system cannot
  // (EOPNOTSUPP) or the space is not there, nothing happens, and the writes report as ever.
  void preallocate(std::uint64_t bytes);

  // Flushes and syncs the file, gives it the final name as create() was told, and syncs the
  // directory. A name that has appeared meanwhile is refused as create() would have (status 10).
  void commit();
  // Closes and removes an uncommitted output; nothing happens when none is open.
  void discard();

 private:
  void make_room(std::size_t n);
  void write_past_buffer(std::string_view bytes);
  void write_all(const char* bytes, std::size_t n);
  void add_piece(const char* bytes, std::size_t n);
  void end_buffered_piece();
  void write_pieces();
  void count_written(std::uint64_t n);
  void flush();
  void start_writeback();
  void sync_file();
  void refuse_unless_replaceable(const char* when_refused);
  void commit_unnamed();
  void commit_named();
  void sync_directory();

  Temporary temporary_;
  Existing existing_ = Existing::refuse;
  int fd_ = -1;
  std::string final_name_;
  std::string directory_;  // where final_name_ stands: "." or the part before its last '/'
  std::string temp_name_;  // the fallback's name; empty for an unnamed file
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;  // bytes handed to write calls
  // What the next write call takes while write_static runs wait in it: pieces of the buffer and
  // those runs, in file order. The buffer's bytes from buffered_piece_start_ on are in no piece
  // yet; static_bytes_ are the runs' bytes.
  static constexpr int kMaxPieces = 128;
  iovec pieces_[kMaxPieces];
  int num_pieces_ = 0;
  std::size_t buffered_piece_start_ = 0;
  std::size_t static_bytes_ = 0;
  std::uint64_t writeback_started_ = 0;
  bool early_writeback_ = true;  // false once the call has failed for this file
};

}  // namespace checkpoint

#endif
