// command_line.h: a run with arguments.
//
// --check alone is a run that writes nothing (run_sequence.h, Mode::check). Otherwise no file is
// touched: --help/-h and --version print to standard output and return 0 (1 when that output cannot be
// written); anything else is a usage error on standard error, status 2.
#ifndef FRAGMERGE_RUN_COMMAND_LINE_H
#define FRAGMERGE_RUN_COMMAND_LINE_H

namespace run {

// Whether the arguments are exactly "--check".
bool is_check(int argc, char** argv);

int command_line(int argc, char** argv);

}  // namespace run

#endif
