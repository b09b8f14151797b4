/*
 * Sorts the arguments into a run, a check or other, and answers the last with text on standard
 * output or a usage error. invocation() and command_line() both rest on first_wrong(), so they
 * agree on which lines are valid. command_line() expects a line that invocation() called other: it
 * takes a valid one without --version as a request for help.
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
constexpr char kUsage[] = "Usage: fragmerge [--check [--json] | --help | --version]\n";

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
    "      --json     with --check: print the plan as one JSON document instead of\n"
    "                 its lines (the same checks, the same exit status)\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "See fragmerge(1) for the whole guide.\n";

// The first argument that makes the command line wrong, or argc when there is none. --check and
// --json go together; every other option stands alone.
int first_wrong(int argc, char** argv) {
  bool check = false, json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool alone = arg == "--help" || arg == "-h" || arg == "--version";
    if (alone) {
      // Coming later, the option itself is wrong; coming first, whatever follows it is. Both
      // "--check --help" and "--help x" give 2.
      if (i > 1) return i;
      if (argc > 2) return 2;
      return argc;
    }
    // Anything but --check binds to json here, an unknown argument too, so the next test has to
    // return before seen is set.
    bool& seen = arg == "--check" ? check : json;
    if ((arg != "--check" && arg != "--json") || seen) return i;
    seen = true;
  }
  // This waits for the end of the loop because --check may still follow --json. With "--json x"
  // the loop has already returned x.
  if (json && !check) {
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) == "--json") return i;
  }
  return argc;
}

bool has(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i)
    if (option == argv[i]) return true;
  return false;
}

}  // namespace

Invocation invocation(int argc, char** argv) {
  if (argc <= 1) return Invocation::run;
  // A valid line without --check is --help, -h or --version here, as a lone --json counts as
  // wrong.
  if (first_wrong(argc, argv) < argc || !has(argc, argv, "--check")) return Invocation::other;
  return has(argc, argv, "--json") ? Invocation::check_json : Invocation::check;
}

int command_line(int argc, char** argv) {
  const int wrong = first_wrong(argc, argv);
  if (wrong == argc && has(argc, argv, "--version")) {
    std::fputs(kVersion, stdout);
    // Flushing now lets a failed write change the status; text still buffered at exit would fail
    // unnoticed.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (wrong == argc) {  // --help or -h: the one other command line without a wrong argument
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const report::Quoted shown(argv[wrong]);
  // The precision limits the output to the view's length, since a view need not end in a null
  // character.
  std::fprintf(stderr, "fragmerge: unexpected argument %.*s\n%s",
               static_cast<int>(shown.view().size()), shown.view().data(), kUsage);
  return 2;
}

}  // namespace run
