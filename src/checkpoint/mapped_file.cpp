#include "checkpoint/mapped_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace checkpoint {
namespace {

struct Guard {
  sigjmp_buf jump;
  Guard* outer;
};

thread_local Guard* active_guard = nullptr;
struct sigaction previous_action;
bool handler_installed = false;

void on_bus_error(int signal, siginfo_t* info, void* ucontext) {
  Guard* guard = active_guard;
  if (guard != nullptr && info->si_code == BUS_ADRERR) siglongjmp(guard->jump, 1);
  // Not a lost page under a guard: hand the fault on. Returning re-runs the faulting access,
  // which then meets the earlier disposition.
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal, info, ucontext);
    return;
  }
  if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN &&
      previous_action.sa_handler != nullptr) {
    previous_action.sa_handler(signal);
    return;
  }
  handler_installed = false;  // the next guard puts it back
  ::signal(SIGBUS, SIG_DFL);
}

void install_handler() {
  if (handler_installed) return;
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  // SA_NODEFER: the jump out of the handler restores no signal mask (sigsetjmp without saving it
  // costs no system call per guard), so SIGBUS must not stay blocked after it.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_action);
  handler_installed = true;
}

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

namespace detail {

bool run_guarded(void (*body)(void*), void* context) {
  install_handler();
  Guard guard;
  guard.outer = active_guard;
  if (sigsetjmp(guard.jump, 0) != 0) {
    active_guard = guard.outer;
    return false;
  }
  active_guard = &guard;
  body(context);
  active_guard = guard.outer;
  return true;
}

}  // namespace detail

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

bool MappedFile::map(int fd, std::string_view name) {
  unmap();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > 0) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, size, MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(p);
  }
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  size_ = size;
  mapped_ = true;
  name_ = name;
  return true;
}

bool MappedFile::map(std::string_view name) {
  unmap();
  const std::string path(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = map(fd, name);
  ::close(fd);
  return ok;
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  fd_ = -1;
}

bool MappedFile::covers(std::size_t end) const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && static_cast<std::size_t>(st.st_size) >= end;
}

void MappedFile::release(std::size_t offset, std::size_t length) {
  if (data_ == nullptr || offset >= size_) return;
  length = std::min(length, size_ - offset);
  // Whole pages around the range: a shared read-only mapping loses nothing by dropping a page
  // that also holds bytes outside it, which simply read the file again when touched.
  const std::size_t page = page_size();
  const std::size_t first = offset / page * page;
  const std::size_t last =
      std::min((offset + length + page - 1) / page * page, (size_ + page - 1) / page * page);
  ::madvise(const_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
}

}  // namespace checkpoint
