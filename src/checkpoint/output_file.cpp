#include "checkpoint/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "checkpoint/io_status.h"
#include "checkpoint/temporary_file.h"

namespace checkpoint {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// Small enough that the disk starts early and the commit waits for little; large enough that the
// calls, and the interruptions of the copies into the buffer, stay few (about 100 for 800 MB).
constexpr std::uint64_t kWritebackChunk = std::uint64_t{8} << 20;
bool replaceable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

[[noreturn]] void stop_commit(int error, const char* otherwise, std::string_view name) {
  const IoFailure f = io_failure(error, FileStep::commit, otherwise);
  stop_io(f.status, f.kind, name);
}

[[noreturn]] void stop_create(int error, std::string_view name) {
  const IoFailure f = io_failure(error, FileStep::create);
  stop_io(f.status, f.kind, name);
}

}  // namespace

void OutputFile::create(std::string_view final_name, Existing existing) {
  discard();
  final_name_ = final_name;
  existing_ = existing;
  directory_ = directory_of(final_name_);
  refuse_unless_replaceable("already exists");

  TemporaryFile made = make_temporary(final_name_, temporary_);
  if (made.fd < 0) {
    if (made.error == 0) stop_io(IoStatus::write_failed, "cannot create", final_name_);
    stop_create(made.error, final_name_);
  }
  fd_ = made.fd;
  temp_name_ = std::move(made.name);
  if (!buffer_) {
    buffer_ = std::make_unique<char[]>(kBufferSize);
    capacity_ = kBufferSize;
  }
  used_ = buffered_piece_start_ = static_bytes_ = 0;
  num_pieces_ = 0;
  flushed_ = 0;
  writeback_started_ = 0;
  early_writeback_ = true;
}

bool OutputFile::reserve_buffer() {
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (buffer_) capacity_ = kBufferSize;
  }
  return buffer_ != nullptr;
}

std::size_t OutputFile::buffer_size() { return kBufferSize; }

std::size_t OutputFile::writeback_chunk() { return kWritebackChunk; }

void OutputFile::refuse_unless_replaceable(const char* when_refused) {
  struct stat st;
  if (::lstat(final_name_.c_str(), &st) != 0) return;
  if (existing_ == Existing::refuse) stop_io(IoStatus::already_exists, when_refused, final_name_);
  if (!replaceable(st))
    stop_io(IoStatus::already_exists, "already exists and is not a regular file or link",
            final_name_);
}

void OutputFile::make_room(std::size_t n) {
  flush();
  if (n > capacity_)
    stop_io(IoStatus::write_failed, "record too long for the output buffer", final_name_);
}

void OutputFile::write_past_buffer(std::string_view bytes) {
  flush();
  if (bytes.size() >= capacity_) {
    write_all(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::write_all(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      used_ = 0;
      const IoFailure f = io_failure(errno, FileStep::write);
      stop_io(f.status, f.kind, final_name_);
    }
    done += static_cast<std::size_t>(n);
  }
  count_written(size);
}

void OutputFile::count_written(std::uint64_t n) {
  flushed_ += n;
  if (early_writeback_ && flushed_ - writeback_started_ >= kWritebackChunk) start_writeback();
}

void OutputFile::write_static(std::string_view bytes) {
  if (bytes.size() < kMinStaticRun) return write(bytes);
  end_buffered_piece();
  add_piece(bytes.data(), bytes.size());
  static_bytes_ += bytes.size();
  // Room for the buffered piece that may come before the next run, and calls of about a buffer.
  if (num_pieces_ + 2 > kMaxPieces || used_ + static_bytes_ >= capacity_) flush();
}

void OutputFile::add_piece(const char* bytes, std::size_t n) {
  pieces_[num_pieces_++] = iovec{const_cast<char*>(bytes), n};
}

void OutputFile::end_buffered_piece() {
  if (used_ == buffered_piece_start_) return;
  add_piece(buffer_.get() + buffered_piece_start_, used_ - buffered_piece_start_);
  buffered_piece_start_ = used_;
}

// One write call for all pieces as long as the file takes them whole; after a short write the
// rest goes again from where it stopped.
void OutputFile::write_pieces() {
  std::uint64_t total = 0;
  int first = 0;
  while (first < num_pieces_) {
    const ssize_t n = ::writev(fd_, pieces_ + first, num_pieces_ - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      used_ = buffered_piece_start_ = static_bytes_ = 0;
      num_pieces_ = 0;
      const IoFailure f = io_failure(errno, FileStep::write);
      stop_io(f.status, f.kind, final_name_);
    }
    total += static_cast<std::uint64_t>(n);
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      iovec& piece = pieces_[first];
      const std::size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first;
    }
  }
  num_pieces_ = 0;
  static_bytes_ = 0;
  count_written(total);
}

// Hands the whole chunks written since the last call to the disk, and returns at once. A chunk
// ends on a page boundary, so no page is submitted while the next write still fills it.
void OutputFile::start_writeback() {
  const std::uint64_t end = flushed_ / kWritebackChunk * kWritebackChunk;
  if (::sync_file_range(fd_, static_cast<off_t>(writeback_started_),
                        static_cast<off_t>(end - writeback_started_), SYNC_FILE_RANGE_WRITE) != 0) {
    early_writeback_ = false;
    return;
  }
  writeback_started_ = end;
}

void OutputFile::preallocate(std::uint64_t bytes) {
  if (fd_ < 0 || bytes == 0) return;
  // A failure changes nothing: the writes that follow meet a full disk themselves, where they
  // would without it.
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void OutputFile::flush() {
  if (num_pieces_ == 0) {
    write_all(buffer_.get(), used_);
  } else {
    end_buffered_piece();
    write_pieces();
  }
  used_ = buffered_piece_start_ = 0;
}

// A failed sync is a write that did not reach the disk: the same status as a failed write.
void OutputFile::sync_file() {
  if (::fsync(fd_) == 0) return;
  const int error = errno;
  stop_io(IoStatus::write_failed, error == ENOSPC ? "no space left on device" : "cannot write",
          final_name_);
}

void OutputFile::commit() {
  flush();
  sync_file();
  if (temp_name_.empty()) {
    commit_unnamed();
  } else {
    commit_named();
  }
  sync_directory();
}

void OutputFile::commit_unnamed() {
  refuse_unless_replaceable("already exists");
  const std::string via_proc = "/proc/self/fd/" + std::to_string(fd_);
  // Links the unnamed file under `name`: through the descriptor itself where the run may, or
  // else through its entry in /proc, which names the same file.
  const auto link_as = [&](const std::string& name) {
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    if (::linkat(AT_FDCWD, via_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    return errno;
  };
  if (existing_ == Existing::refuse) {
    const int error = link_as(final_name_);
    if (error != 0) stop_commit(error, "cannot link", final_name_);
  } else {
    // A link cannot replace a name: link under a fresh name beside it, then rename that over the
    // old file in one step. The signals wait, so that no handler-less exit leaves the fresh name.
    const SignalsHeld held;
    std::string name;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
      name = unique_name(final_name_);
      error = link_as(name);
    }
    if (error != 0) stop_commit(error, "cannot link", final_name_);
    if (::rename(name.c_str(), final_name_.c_str()) != 0) {
      error = errno;
      ::unlink(name.c_str());
      // A directory that took the name meanwhile is refused as at the start.
      if (error == EISDIR || error == ENOTEMPTY) error = EEXIST;
      stop_commit(error, "cannot rename", final_name_);
    }
  }
  ::close(fd_);  // synced already: nothing is left for close to report
  fd_ = -1;
}

void OutputFile::commit_named() {
  const int fd = fd_;
  fd_ = -1;
  const SignalsHeld held;
  const auto give_up = [&](int error, const char* otherwise) {
    ::unlink(temp_name_.c_str());
    disarm_cleanup();
    temp_name_.clear();
    stop_commit(error, otherwise, final_name_);
  };
  if (::close(fd) != 0) {
    ::unlink(temp_name_.c_str());
    disarm_cleanup();
    temp_name_.clear();
    stop_io(IoStatus::write_failed, "cannot write", final_name_);
  }
  struct stat st;
  if (::lstat(final_name_.c_str(), &st) == 0 && (existing_ == Existing::refuse || !replaceable(st)))
    give_up(EEXIST, "already exists");
  int rc = 0;
  if (existing_ == Existing::replace) {
    rc = ::rename(temp_name_.c_str(), final_name_.c_str());
    if (rc != 0 && (errno == EISDIR || errno == ENOTEMPTY)) errno = EEXIST;
  } else {
    rc = ::renameat2(AT_FDCWD, temp_name_.c_str(), AT_FDCWD, final_name_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without an atomic no-replace rename: a hard link refuses an existing name.
      rc = ::link(temp_name_.c_str(), final_name_.c_str());
      if (rc == 0) ::unlink(temp_name_.c_str());
    }
  }
  if (rc != 0) give_up(errno, "cannot rename");
  disarm_cleanup();
  temp_name_.clear();
}

// Makes the new name itself durable. A file system that cannot sync a directory says EINVAL;
// the name stands then as on any such system. When the sync fails, a new name goes again; a
// replaced file cannot come back, so the new one stays in its place.
void OutputFile::sync_directory() {
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const int rc = ::fsync(dir);
  const int error = errno;
  ::close(dir);
  if (rc == 0 || error == EINVAL) return;
  if (existing_ == Existing::refuse) ::unlink(final_name_.c_str());
  stop_commit(error, "cannot sync the directory", final_name_);
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  TemporaryFile file{fd_, std::move(temp_name_)};
  fd_ = -1;
  temp_name_.clear();
  used_ = buffered_piece_start_ = static_bytes_ = 0;
  num_pieces_ = 0;
  remove_temporary(file);
}

}  // namespace checkpoint
