// command_line.h: a run with arguments.
//
// No argument is a run; --check alone is a run that writes nothing (run_sequence.h, Mode::check),
// and --check with --json, in either order, the same with its plan as one JSON document
// (Mode::check_json). Otherwise no file is touched: --help/-h and --version, each alone, print to
// standard output and return 0 (1 when that output cannot be written); anything else is a usage
// error on standard error, status 2, naming the first wrong argument: an unknown one, a repeated
// one, one that does not go with those before it, or a --json without --check.
#ifndef FRAGMERGE_RUN_COMMAND_LINE_H
#define FRAGMERGE_RUN_COMMAND_LINE_H

namespace run {

enum class Invocation { run, check, check_json, other };

// What the arguments ask for; `other` is for command_line().
Invocation invocation(int argc, char** argv);

int command_line(int argc, char** argv);

}  // namespace run

#endif
