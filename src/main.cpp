// fragmerge: builds a broken-symmetry starting guess for a molecule from its fragments'
// formatted checkpoint files, as listed in "mergelist" in the working directory.
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  if (argc > 1) return run::command_line(argc, argv);
  try {
    run::Streams streams;  // every open file; destructors close them and drop unfinished output
    return run::run_sequence(streams);
  } catch (const checkpoint::IoStop& stop) {  // streams are already closed by unwinding
    run::report_io_stop(stop);
    return stop.status;
  }
}
