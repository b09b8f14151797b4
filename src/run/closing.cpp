/*
 * Ends a run in one fixed order: close() calls the mode's virtual steps around the release of the
 * streams, and finish() then picks the status. Both check closings take theirs from
 * check_status(), so the lines and the JSON document agree.
 */
#include "run/closing.h"

#include <string>

#include "report/messages.h"
#include "report/plan_json.h"

namespace run {

int Closing::close(report::Console& con, const merge::Outcome& refused, Streams& streams) const {
  show_run(con);
  if (refused) show_refusal(con, *refused);
  // Whatever was not committed goes.
  streams.output.discard();
  streams.molecule.close();
  streams.reader.close();
  return finish(con, refused);
}

void Closing::show_refusal(report::Console& con, const merge::Refusal& refusal) const {
  report::print_refusal(con, refusal);
}

int RunClosing::finish(report::Console& con, const merge::Outcome& refused) const {
  if (refused) report::print_verdict_unsuccessful(con);
  return refused ? 1 : 0;
}

void CheckClosing::show_run(report::Console& con) const { report::print_plan(con, plan_); }

int check_status(const report::Plan& plan, bool refused) {
  // The space is held against the output only once nothing was refused.
  if (!plan.commit.ok()) return checkpoint::code(plan.commit.status);
  return refused ? 1 : 0;
}

int CheckClosing::finish(report::Console& con, const merge::Outcome& refused) const {
  report::print_plan_end(con, plan_, !refused);
  return check_status(plan_, refused.has_value());
}

int JsonCheckClosing::finish(report::Console& con, const merge::Outcome& refused) const {
  // show_refusal() prints nothing in this mode, so the refusal has to go into the document here.
  if (refused)
    report::print_refused_plan_json(con, plan_, *refused);
  else
    report::print_plan_json(con, plan_, {});
  return check_status(plan_, refused.has_value());
}

}  // namespace run
