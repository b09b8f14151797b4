// temporary_file.h: the file an output's bytes wait in until it gets its name (output_file.h),
// and the one place that chooses and names it: the run's output and --check's probe of it
// (commit_probe.h) make it by the same call, so the probe meets what the run would.
//
// make_temporary makes it in the directory of the final name: unnamed (O_TMPFILE) where the file
// system has unnamed files and /proc can give one a name later; otherwise named beside the final
// name, "<final name>.XXXXXX" with six random letters and digits, made exclusively, with a fresh
// name for each one that is taken (up to kNameAttempts). Either way with the permissions of any new
// file (0666 less the umask). An unnamed file is gone with its last descriptor. A named one is
// removed by SIGINT, SIGTERM, SIGHUP and SIGQUIT before the signal ends the process as it would
// have (a signal that was ignored stays ignored), until disarm_cleanup; only one named temporary
// file at a time may be armed so. SIGKILL leaves it behind.
#ifndef FRAGMERGE_CHECKPOINT_TEMPORARY_FILE_H
#define FRAGMERGE_CHECKPOINT_TEMPORARY_FILE_H

#include <signal.h>

#include <string>
#include <string_view>

namespace checkpoint {

inline constexpr int kNameAttempts = 100;  // fresh names tried before giving up

// Where the bytes wait. `named` is the fallback, chosen here only by tests of it.
enum class Temporary { unnamed_where_possible, named };

struct TemporaryFile {
  int fd = -1;       // -1: not made, and `error` says why
  std::string name;  // the named file's name, armed for removal by the signals; empty if unnamed
  int error = 0;     // the errno of the call that failed; 0 when every name tried was taken
};

TemporaryFile make_temporary(std::string_view final_name, Temporary temporary);

// Closes the file and removes a named one, disarming its cleanup; nothing when none is open.
void remove_temporary(TemporaryFile& file);

// With the signals held: a named file's cleanup is over (it was renamed or removed), and the
// handlers that were there before are back.
void disarm_cleanup();

// Where the final name stands: "." or the part before its last '/'.
std::string directory_of(std::string_view final_name);

// A name beside `base` that no one is likely to have taken: base.XXXXXX, six random letters and
// digits.
std::string unique_name(std::string_view base);

// Holds back the cleanup signals while a name is given or taken, so that a signal cannot fall
// between the change of a name and the record of it; a held signal is delivered at the end.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace checkpoint

#endif
