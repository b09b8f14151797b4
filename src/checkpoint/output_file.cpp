#include "checkpoint/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "checkpoint/io_status.h"

namespace checkpoint {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

int current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<int>(mask);
}

}  // namespace

void OutputFile::create(std::string_view final_name) {
  discard();
  final_name_ = final_name;
  struct stat st;
  if (::lstat(final_name_.c_str(), &st) == 0) stop_io(IoStatus::already_exists, "already exists", final_name);

  temp_name_ = final_name_ + ".XXXXXX";
  const int fd = ::mkstemp(temp_name_.data());
  if (fd < 0) {
    const bool denied = errno == EACCES || errno == EPERM || errno == EROFS;
    stop_io(denied ? IoStatus::open_denied : IoStatus::write_failed, denied ? "permission denied" : "cannot create",
            final_name);
  }
  // mkstemp makes the file private; the output gets the permissions of any new file.
  ::fchmod(fd, static_cast<mode_t>(0666 & ~current_umask()));
  fd_ = fd;
  if (!buffer_) {
    buffer_ = std::make_unique<char[]>(kBufferSize);
    capacity_ = kBufferSize;
  }
  used_ = 0;
}

void OutputFile::make_room(std::size_t n) {
  flush();
  if (n > capacity_) stop_io(IoStatus::write_failed, "record too long for the output buffer", final_name_);
}

void OutputFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      used_ = 0;
      stop_io(IoStatus::write_failed, errno == ENOSPC ? "no space left on device" : "cannot write",
              final_name_);
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

void OutputFile::commit() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    ::unlink(temp_name_.c_str());
    stop_io(IoStatus::write_failed, "cannot write", final_name_);
  }
  int rc = ::renameat2(AT_FDCWD, temp_name_.c_str(), AT_FDCWD, final_name_.c_str(),
                       RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without an atomic no-replace rename: a hard link refuses an existing name too.
    rc = ::link(temp_name_.c_str(), final_name_.c_str());
    if (rc == 0) ::unlink(temp_name_.c_str());
  }
  if (rc != 0) {
    const bool exists = errno == EEXIST;
    ::unlink(temp_name_.c_str());
    stop_io(exists ? IoStatus::already_exists : IoStatus::write_failed, exists ? "already exists" : "cannot rename",
            final_name_);
  }
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  used_ = 0;
  ::unlink(temp_name_.c_str());
}

}  // namespace checkpoint
