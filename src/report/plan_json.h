// plan_json.h: the plan of `fragmerge --check --json`: what report/plan.h prints as lines, as one
// JSON document on standard output, for scripts that take from the tool what it decided.
//
// The document is one object, its members in this order:
//   "fragmerge_plan": 1, the version of this layout;
//   "molecule": null until the molecule's header passed its tests, then {"file", "basis_functions",
//     "independent_functions", "alpha_electrons", "beta_electrons" (null without electron
//     counts), "atoms" (null without atom records)};
//   "fragments": one object per fragment line the alpha set placed, in list order: {"line" (from
//     1), "letter" ("a" or "b": which side goes to the alpha set), "flipped" (letter b), "file",
//     "molecule_atoms" (the 1-based molecule atoms it covers, in its own atom order; [] when it
//     was not matched by atom records), "rows" (1-based inclusive ranges [first, last] of the
//     merged sets' rows, ascending), "basis_functions", "orbitals", "alpha_electrons",
//     "beta_electrons" (its file's, null where not yet read), "restricted" (no beta block),
//     "occupied_to_alpha", "occupied_to_beta" (null where that set did not reach it)};
//   "electrons": {"alpha", "beta"}: the occupied orbitals of each merged set, null until the set
//     passed its tests;
//   "warnings": the lines a run would warn with on standard error, without "fragmerge: warning: ":
//     what the atom checks of placed fragments could not check, other electron counts than the
//     molecule's (for a molecule file with atom records), a cut or a zero tail of a set;
//   "run": {"writes": true}, or {"writes": false, "io_status": N or null, "reason": text or null}:
//     the stop a run would meet at creating or writing merged.fchk ("merged.fchk already exists",
//     status 10), else the fatal I/O stop that ended the check, else (a refusal) nulls;
//   "refusal": null, or the lines a refused run prints: the reason's lines and "Merging was
//     unsuccessful. No merged.fchk was created.", each without the console's leading blank;
//   "io_stop": null, or the fatal I/O stop that ended the check: {"status", "file", "what"}, as
//     its one line on standard error says;
//   "complete": whether the whole plan was reached: nothing refused and no fatal stop.
// Names are JSON strings of their bytes (report/json.h): json.loads and os.fsencode give the
// bytes back. Each member stands on a line of its own, each fragment too; the document ends with
// a line feed.
#ifndef FRAGMERGE_REPORT_PLAN_JSON_H
#define FRAGMERGE_REPORT_PLAN_JSON_H

#include <string>
#include <string_view>

#include "checkpoint/io_status.h"
#include "merge/refusal.h"
#include "report/console.h"
#include "report/plan.h"

namespace report {

// How the check ended, beyond what the plan holds.
struct CheckEnd {
  bool refused = false;
  std::string_view refusal;                     // the refusal's lines, as the console wrote them
  const checkpoint::IoStop* io_stop = nullptr;  // the fatal I/O stop that ended it, if any
};

std::string plan_json(const Plan& plan, const CheckEnd& end);

// The document onto standard output (a failed write is a fatal I/O stop, 38).
void print_plan_json(Console& con, const Plan& plan, const CheckEnd& end);
// The document of a check that refused: the refusal's lines as the console would print them.
void print_refused_plan_json(Console& con, const Plan& plan, const merge::Refusal& refused);

}  // namespace report

#endif
