// output_safety_support.h: what the output-safety tests need beyond e2e_support.h: a child
// without root's privileges, and a copy of the tool that such a child can run. Holding a run at a
// point is held_run.h's.
#ifndef FRAGMERGE_TESTS_SUPPORT_OUTPUT_SAFETY_SUPPORT_H
#define FRAGMERGE_TESTS_SUPPORT_OUTPUT_SAFETY_SUPPORT_H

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

#include "support/e2e_support.h"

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

}  // namespace e2e

#endif
