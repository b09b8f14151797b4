/*
 * Answers the command lines that do not start a merge: help and version on standard output,
 * anything else as a usage error. main asks is_check first and calls command_line only when there
 * is an argument and it is not a lone --check; command_line relies on both when it reads argv. The
 * synopsis is one string shared by the help and the error, so the two cannot differ.
 */
#include "run/command_line.h"

#include <cstdio>
#include <string_view>

#include "report/quoted.h"

namespace run {
namespace {

// FRAGMERGE_VERSION comes from the build: the project's version, kept in one place.
constexpr char kVersion[] = "fragmerge " FRAGMERGE_VERSION "\n";

// The synopsis: the first line of the help, and the line after a usage error.
constexpr char kUsage[] = "Usage: fragmerge [--check | --help | --version]\n";

// Printed straight after kUsage, hence the empty first line. The options and exit statuses are
// plain text here, so a change to them must be repeated by hand.
constexpr char kHelp[] =
    "\n"
    "Builds a broken-symmetry starting guess: merges the MO coefficients of fragments'\n"
    "formatted checkpoint files into the molecule's, as listed in ./mergelist, and writes\n"
    "./merged.fchk. A file named ./debug switches on a step-by-step trace.\n"
    "\n"
    "mergelist: one line per fragment (column 1 the spin letter a or b, the file name from\n"
    "column 2), an empty line, then the molecule's file name from column 1.\n"
    "\n"
    "When a fragment's file and the molecule's have atom records, each fragment atom\n"
    "must match a molecule atom: same element and shells, within 0.05 Angstrom.\n"
    "Electron and orbital counts that differ from the molecule's are warned about on\n"
    "stderr.\n"
    "\n"
    "Exit status: 0 merged.fchk written; 1 merging failed (the reason is printed);\n"
    "2 usage error; 9, 10, 24, 29, 38, 39, 64 an I/O failure (see stderr).\n"
    "\n"
    "Options:\n"
    "      --check    test everything a run would and write nothing; print the plan\n"
    "                 (molecule, each fragment's atoms, rows and electrons, merged\n"
    "                 sets) and whether a run would write merged.fchk; try what\n"
    "                 writing it needs (no file in the way, a writable directory,\n"
    "                 the room for it) and exit with the status the run would have\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "See fragmerge(1) for the whole guide.\n";

}  // namespace

// argc is tested first because argv[1] is null when there are no arguments, and a string_view
// cannot be built from null. The view compares characters, where == on the bare pointers would
// compare addresses.
bool is_check(int argc, char** argv) { return argc == 2 && std::string_view(argv[1]) == "--check"; }

int command_line(int argc, char** argv) {
  const std::string_view arg = argv[1];
  // Chooses which argument the error names: "-x" names itself, "--help x" names x. A known option
  // that gets as far as the error has a second argument, since help and version alone return
  // before it and a lone --check never comes here.
  const bool known = arg == "--check" || arg == "--help" || arg == "-h" || arg == "--version";
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    // Output may sit in the buffer until flushed, so a full disk may only show now; it gives
    // status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && arg == "--version") {
    std::fputs(kVersion, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Each option stands alone: after a known one, the next argument is the unexpected one.
  const report::Quoted shown(known ? std::string_view(argv[2]) : arg);
  // A view need not end in a null, so its length is passed as the precision, which printf takes as
  // an int.
  std::fprintf(stderr, "fragmerge: unexpected argument %.*s\n%s",
               static_cast<int>(shown.view().size()), shown.view().data(), kUsage);
  return 2;
}

}  // namespace run
