// held_run.h: a run of the built tool that the test holds at a known point by tracing its system
// calls (ptrace): at its return from opening a given file, or from a write once its output has
// grown to a given size. Held there, the run has done everything before that point and nothing
// after it; the test changes the files around it, then lets it go on or sends it a signal. The
// inputs are ordinary regular files: no FIFO or slow disk is needed to hold a run.
#ifndef FRAGMERGE_TESTS_SUPPORT_HELD_RUN_H
#define FRAGMERGE_TESTS_SUPPORT_HELD_RUN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/e2e_support.h"

namespace e2e {

class HeldRun {
 public:
  // Starts the tool in `dir`, stopped before its first instruction; `in_child` runs in the child
  // just before exec, as for WorkDir::run_with.
  HeldRun(const std::string& binary, const fs::path& dir,
          const std::function<void()>& in_child = {})
      : out_(dir.string() + ".out"), err_(dir.string() + ".err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
      ::raise(SIGSTOP);  // the parent sets its options here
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
    int status = 0;
    traced_ = ::waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status) &&
              ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
                       reinterpret_cast<void*>(static_cast<long>(
                           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL))) == 0;
    if (!WIFSTOPPED(status)) {
      ended_ = true;
      status_ = status;
    }
  }
  ~HeldRun() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the run is traced: not once let go, nor from the start on a system that forbids
  // ptrace, which cannot hold a run at all.
  bool traced() const { return traced_; }

  // Lets the run go on until it returns from its `nth` successful open of `file` from here on.
  // False when it ends first (or cannot be traced).
  bool hold_at_open(const fs::path& file, int nth = 1) {
    const fs::path wanted = fs::weakly_canonical(file);
    int seen = 0;
    return go_until([&](long call, long long result) {
      if (!is_open_call(call) || result < 0) return false;
      std::error_code ec;
      const fs::path opened = fs::read_symlink(fd_path(result), ec);
      return !ec && opened == wanted && ++seen == nth;
    });
  }

  // Lets the run go on until it returns from a write after which the file it writes in `dir`
  // holds at least `bytes`.
  bool hold_at_output_size(const fs::path& dir, long long bytes) {
    return go_until([&](long call, long long) {
      return (call == SYS_write || call == SYS_writev) && output_size(dir) >= bytes;
    });
  }

  // The held run goes on by itself, no longer traced.
  void release() {
    if (traced_ && !ended_) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    traced_ = false;
  }
  // Sends `signal_number` to the held run and lets it go, so that it meets the signal before
  // anything past the point where it was held.
  void send(int signal_number) {
    ::kill(pid_, signal_number);
    release();
  }

  // The outcome, as RunResult gives it: 128 + the signal for a run that a signal ended.
  RunResult wait() {
    release();
    if (!ended_) {
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    RunResult r;
    r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    r.out = slurp(out_);
    r.err = slurp(err_);
    fs::remove(out_);
    fs::remove(err_);
    return r;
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

 private:
  static bool is_open_call(long call) {
#ifdef SYS_open
    if (call == SYS_open) return true;
#endif
    return call == SYS_openat;
  }
  fs::path fd_path(long long fd) const {
    return "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
  }

  // Resumes the run from one stop to the next, passing its own signals on, until `stop_here`
  // accepts the return from a system call (its number and result).
  bool go_until(const std::function<bool(long, long long)>& stop_here) {
    while (traced_ && !ended_) {
      const auto signal_data = reinterpret_cast<void*>(static_cast<long>(pending_signal_));
      pending_signal_ = 0;
      if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, signal_data) != 0) return false;
      int status = 0;
      if (::waitpid(pid_, &status, 0) != pid_) return false;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        status_ = status;
        return false;
      }
      if (!WIFSTOPPED(status)) continue;
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info) <=
            0)
          continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) call_ = static_cast<long>(info.entry.nr);
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && stop_here(call_, info.exit.rval)) return true;
        continue;
      }
      if (status >> 16 != 0) continue;     // the stop at exec
      pending_signal_ = WSTOPSIG(status);  // the run's own signal, delivered as it goes on
    }
    return false;
  }

  pid_t pid_ = -1;
  bool traced_ = false;
  bool ended_ = false;
  int status_ = 0;
  int pending_signal_ = 0;
  long call_ = -1;
  std::string out_, err_;
};

}  // namespace e2e

#endif
