#include "checkpoint/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "checkpoint/io_status.h"

namespace checkpoint {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// Small enough that the disk starts early and the commit waits for little; large enough that the
// calls, and the interruptions of the copies into the buffer, stay few (about 100 for 800 MB).
constexpr std::uint64_t kWritebackChunk = std::uint64_t{8} << 20;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kNumCleanupSignals = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
constexpr int kNameAttempts = 100;

// The named fallback's cleanup: the name is built before the handlers can run, and the handler
// does no more than unlink it and let the signal end the process as it would have.
char g_cleanup_name[PATH_MAX];
volatile sig_atomic_t g_cleanup_armed = 0;
struct sigaction g_previous_actions[kNumCleanupSignals];
bool g_installed[kNumCleanupSignals];

extern "C" void remove_temporary_and_reraise(int signal_number) {
  if (g_cleanup_armed) ::unlink(g_cleanup_name);
  g_cleanup_armed = 0;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // Blocked while the handler runs, the signal is delivered again as it returns, and ends the
  // process with the default action, so the exit status still tells which signal it was.
  ::raise(signal_number);
}

// Holds back the cleanup signals while a name is given or taken, so that a signal cannot fall
// between the change of a name and the record of it; a held signal is delivered at the end.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kCleanupSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// With the signals held: the name that the handlers remove, and the handlers themselves. A
// signal that was ignored keeps being ignored; a run started with nohup still runs.
void arm_cleanup(const std::string& name) {
  const std::size_t n = std::min(name.size(), sizeof g_cleanup_name - 1);
  std::memcpy(g_cleanup_name, name.data(), n);
  g_cleanup_name[n] = '\0';
  g_cleanup_armed = 1;
  for (int i = 0; i < kNumCleanupSignals; ++i) {
    g_installed[i] = false;
    if (::sigaction(kCleanupSignals[i], nullptr, &g_previous_actions[i]) != 0) continue;
    if (!(g_previous_actions[i].sa_flags & SA_SIGINFO) &&
        g_previous_actions[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction cleanup = {};
    cleanup.sa_handler = remove_temporary_and_reraise;
    sigemptyset(&cleanup.sa_mask);
    for (const int s : kCleanupSignals) sigaddset(&cleanup.sa_mask, s);
    g_installed[i] = ::sigaction(kCleanupSignals[i], &cleanup, nullptr) == 0;
  }
}

// With the signals held: the handlers that were there before.
void disarm_cleanup() {
  g_cleanup_armed = 0;
  for (int i = 0; i < kNumCleanupSignals; ++i)
    if (g_installed[i]) ::sigaction(kCleanupSignals[i], &g_previous_actions[i], nullptr);
}

// A name beside `base` that no one is likely to have taken: base.XXXXXX, six random letters.
std::string unique_name(const std::string& base) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(::getpid()) << 32);
    for (unsigned char& r : random) {
      r = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      r ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string name = base + ".";
  for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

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
  const std::size_t slash = final_name_.rfind('/');
  directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : final_name_.substr(0, slash);
  refuse_unless_replaceable("already exists");

  fd_ = -1;
  temp_name_.clear();
  if (temporary_ == Temporary::unnamed_where_possible) {
    const int fd = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The name is given through /proc when linking the descriptor itself needs a privilege
      // the run lacks; without /proc that cannot work, so such a system gets the fallback.
      const std::string via_proc = "/proc/self/fd/" + std::to_string(fd);
      struct stat st;
      if (::stat(via_proc.c_str(), &st) == 0) {
        fd_ = fd;
      } else {
        ::close(fd);
      }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      stop_create(errno, final_name);
    }
  }
  if (fd_ < 0) open_named_temporary();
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

void OutputFile::open_named_temporary() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = unique_name(final_name_);
    const SignalsHeld held;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      stop_create(errno, final_name_);
    }
    fd_ = fd;
    temp_name_ = std::move(name);
    arm_cleanup(temp_name_);
    return;
  }
  stop_io(IoStatus::write_failed, "cannot create", final_name_);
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
  ::close(fd_);
  fd_ = -1;
  used_ = buffered_piece_start_ = static_bytes_ = 0;
  num_pieces_ = 0;
  if (temp_name_.empty()) return;  // an unnamed file is gone with its last descriptor
  const SignalsHeld held;
  ::unlink(temp_name_.c_str());
  disarm_cleanup();
  temp_name_.clear();
}

}  // namespace checkpoint
