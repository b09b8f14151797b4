// fragmerge: builds a broken-symmetry starting guess for a molecule from its fragments'
// formatted checkpoint files, as listed in "mergelist" in the working directory.
#include <csignal>

#include "report/messages.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  const run::Invocation invoked = run::invocation(argc, argv);
  if (invoked == run::Invocation::other) return run::command_line(argc, argv);
  // Past a file-size limit a write then fails with EFBIG, which stops the run cleanly and removes
  // the unfinished output, instead of the signal killing the process and leaving it behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const run::Mode mode = invoked == run::Invocation::check        ? run::Mode::check
                         : invoked == run::Invocation::check_json ? run::Mode::check_json
                                                                  : run::Mode::run;
  checkpoint::CommitForecast commit_stop;  // --check: where a run would stop first
  try {
    run::Streams streams;  // every open file; destructors close them and drop unfinished output
    return run::run_sequence(streams, mode, &commit_stop);
  } catch (const checkpoint::IoStop& stop) {  // streams are already closed by unwinding
    report::print_io_stop(stop);
    return run::status_after_stop(stop, mode, commit_stop);
  }
}
