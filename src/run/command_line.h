// command_line.h: a run with arguments, which touches no file.
//
// --help/-h and --version print to standard output and return 0 (1 when that output cannot be
// written); anything else is a usage error on standard error, status 2.
#ifndef FRAGMERGE_RUN_COMMAND_LINE_H
#define FRAGMERGE_RUN_COMMAND_LINE_H

namespace run {

int command_line(int argc, char** argv);

}  // namespace run

#endif
