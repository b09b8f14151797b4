// output_safety_support.h: what the output-safety tests need beyond e2e_support.h: a run of the
// tool that the test holds at a FIFO and ends or lets go, a look at the size of the run's output
// while it writes, and a child without root's privileges.
#ifndef FRAGMERGE_TESTS_E2E_OUTPUT_SAFETY_SUPPORT_H
#define FRAGMERGE_TESTS_E2E_OUTPUT_SAFETY_SUPPORT_H

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "e2e_support.h"

namespace e2e {

inline constexpr uid_t kNobodyId = 65534;

// Drops root's privileges in a child, so that permission bits hold for the tool; without root
// nothing changes.
inline void without_privileges() {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)
    ::_exit(126);
}

// A copy of the tool that any user can run, for a child without privileges: the build tree may
// sit below a directory that only its owner can enter.
inline const std::string& shared_binary() {
  static const std::string path = [] {
    char templ[] = "/tmp/fragmerge-bin-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return std::string(FRAGMERGE_BINARY);
    const fs::path dir = templ;
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir, open);
    fs::copy_file(FRAGMERGE_BINARY, dir / "fragmerge");
    fs::permissions(dir / "fragmerge", open);
    // Removed when the test program ends.
    static const struct Remover {
      fs::path dir;
      ~Remover() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
    } remover{dir};
    return (dir / "fragmerge").string();
  }();
  return path;
}

// A run of the tool started in `dir` and left running: the test holds it at a FIFO, then kills
// it or lets it finish.
class StartedRun {
 public:
  StartedRun(const std::string& binary, const fs::path& dir,
             const std::function<void()>& in_child = {})
      : out_(dir.string() + ".out"), err_(dir.string() + ".err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(o, 1);
      ::dup2(e, 2);
      const rlimit no_core{0, 0};  // SIGQUIT would leave a core file in the working directory
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (in_child) in_child();
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~StartedRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const {
    if (waited_) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // The outcome, as RunResult gives it: 128 + the signal for a run that a signal ended.
  RunResult wait() {
    RunResult r;
    int wstatus = 0;
    ::waitpid(pid_, &wstatus, 0);
    waited_ = true;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(out_);
    r.err = slurp(err_);
    fs::remove(out_);
    fs::remove(err_);
    return r;
  }

  // The write end of the FIFO `fifo`, once the run has opened it for reading (it then waits
  // there, with everything before that point done), or -1 when the run ends first. Polls,
  // because a blocking open would hang the test when the run never comes.
  int open_fifo(const fs::path& fifo) const {
    for (int tries = 0; tries < 60000; ++tries) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);  // blocking writes from here on
        // The run's open returns only now: wait for it, so that holds() tells its close.
        while (running() && !holds(fifo) && ++tries < 60000)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fd;
      }
      if (errno != ENXIO || !running()) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  // Feeds one open of `fifo`: writes the bytes and closes, then waits until the run has closed
  // its end too, so that a later open_fifo meets the run's next open of it and not this one.
  // The bytes must end in what the run reads last, without a line feed: the run then reads up to
  // the end, and cannot close and open again while the test still holds this write end.
  // False when the run never opened it.
  bool feed(const fs::path& fifo, const std::string& bytes) const {
    const int fd = open_fifo(fifo);
    if (fd < 0) return false;
    feed_open(fd, bytes, fifo);
    return true;
  }
  // The same through the write end `fd` that open_fifo gave, which it closes. The run may close
  // its end before it has read everything (it reads only as far as it needs).
  void feed_open(int fd, const std::string& bytes, const fs::path& fifo) const {
    (void)write_all(fd, bytes);
    ::close(fd);
    for (int tries = 0; tries < 60000 && running() && holds(fifo); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Whether the run has `file` open.
  bool holds(const fs::path& file) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec))
      if (fs::read_symlink(e.path(), ec) == file) return true;
    return false;
  }

  // The size of the file that the run has open for writing in `dir` (its output, named or not),
  // or -1 when it has none.
  long long output_size(const fs::path& dir) const {
    const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
    std::error_code ec;
    long long size = -1;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
      const std::string fd = e.path().filename();
      const fs::path target = fs::read_symlink(e.path(), ec);
      if (ec || !target.string().starts_with(dir.string() + "/")) continue;
      std::ifstream info("/proc/" + std::to_string(pid_) + "/fdinfo/" + fd);
      std::string key;
      long long flags = -1;
      while (info >> key)
        if (key == "flags:") {
          std::string octal;
          info >> octal;
          flags = std::stoll(octal, nullptr, 8);
        }
      struct stat st;
      if ((flags & O_ACCMODE) == O_WRONLY && ::stat(e.path().c_str(), &st) == 0)
        size = std::max<long long>(size, st.st_size);
    }
    return size;
  }

  static bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string out_, err_;
};

}  // namespace e2e

#endif
