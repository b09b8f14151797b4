#include "checkpoint/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace checkpoint {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kNumCleanupSignals = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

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

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kCleanupSignals) sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void disarm_cleanup() {
  g_cleanup_armed = 0;
  for (int i = 0; i < kNumCleanupSignals; ++i)
    if (g_installed[i]) ::sigaction(kCleanupSignals[i], &g_previous_actions[i], nullptr);
}

std::string directory_of(std::string_view final_name) {
  const std::size_t slash = final_name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(final_name.substr(0, slash));
}

std::string unique_name(std::string_view base) {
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
  std::string name(base);
  name += '.';
  for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

TemporaryFile make_temporary(std::string_view final_name, Temporary temporary) {
  TemporaryFile made;
  if (temporary == Temporary::unnamed_where_possible) {
    const std::string directory = directory_of(final_name);
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The name is given through /proc when linking the descriptor itself needs a privilege
      // the run lacks; without /proc that cannot work, so such a system gets the fallback.
      const std::string via_proc = "/proc/self/fd/" + std::to_string(fd);
      struct stat st;
      if (::stat(via_proc.c_str(), &st) == 0) {
        made.fd = fd;
        return made;
      }
      ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      made.error = errno;
      return made;
    }
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = unique_name(final_name);
    const SignalsHeld held;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      made.error = errno;
      return made;
    }
    made.fd = fd;
    made.name = std::move(name);
    arm_cleanup(made.name);
    return made;
  }
  return made;
}

void remove_temporary(TemporaryFile& file) {
  if (file.fd < 0) return;
  ::close(file.fd);
  file.fd = -1;
  if (file.name.empty()) return;  // an unnamed file is gone with its last descriptor
  const SignalsHeld held;
  ::unlink(file.name.c_str());
  disarm_cleanup();
  file.name.clear();
}

}  // namespace checkpoint
