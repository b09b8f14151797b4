#include "run/closing.h"

#include "report/messages.h"

namespace run {

int Closing::close(report::Console& con, const merge::Outcome& refused, Streams& streams) const {
  show_run(con);
  if (refused) report::print_refusal(con, *refused);
  // Whatever was not committed goes.
  streams.output.discard();
  streams.molecule.close();
  streams.reader.close();
  return finish(con, refused.has_value());
}

int RunClosing::finish(report::Console& con, bool refused) const {
  if (refused) report::print_verdict_unsuccessful(con);
  return refused ? 1 : 0;
}

void CheckClosing::show_run(report::Console& con) const { report::print_plan(con, plan_); }

int CheckClosing::finish(report::Console& con, bool refused) const {
  report::print_plan_end(con, plan_, !refused);
  // A stop at creating merged.fchk comes before any refusal; the space is held against the
  // output only once nothing was refused.
  if (!plan_.commit.ok()) return checkpoint::code(plan_.commit.status);
  return refused ? 1 : 0;
}

}  // namespace run
