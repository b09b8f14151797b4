// closing.h: how a run ends, by its mode: what it prints once the merge has stopped, and its exit
// status.
//
// The closing stage is the same three steps in either mode: what the mode shows of the run, then
// the refusal's message when a step refused; then every stream is closed and an uncommitted
// merged.fchk removed; then the mode's last lines and its exit status. A run shows nothing more of
// itself (its trace was printed as it went), ends a refused run with "Merging was unsuccessful. No
// merged.fchk was created." and exits with 1 after a refusal, 0 otherwise. --check shows the plan,
// ends with the plan's last line (report/plan.h), and exits with the status of the stop a run
// would meet at creating merged.fchk when there is one (it comes before any refusal), otherwise
// as a run. --check --json shows nothing before its end: its last output is the plan as one JSON
// document (report/plan_json.h), the refusal's lines in it, and its status is --check's.
#ifndef FRAGMERGE_RUN_CLOSING_H
#define FRAGMERGE_RUN_CLOSING_H

#include "merge/refusal.h"
#include "report/console.h"
#include "report/plan.h"
#include "run/run_sequence.h"

namespace run {

class Closing {
 public:
  // The closing stage; returns the exit status.
  int close(report::Console& con, const merge::Outcome& refused, Streams& streams) const;

 protected:
  ~Closing() = default;

 private:
  // What the mode shows of the run, before the refusal's message.
  virtual void show_run(report::Console& con) const = 0;
  // The refusal's message; a mode may keep it for its end instead.
  virtual void show_refusal(report::Console& con, const merge::Refusal& refusal) const;
  // The mode's last lines, once the streams are closed, and the exit status.
  virtual int finish(report::Console& con, const merge::Outcome& refused) const = 0;
};

class RunClosing final : public Closing {
 private:
  void show_run(report::Console&) const override {}
  int finish(report::Console& con, const merge::Outcome& refused) const override;
};

// `plan` is the one the run's PlanRecorder and DryRun fill.
class CheckClosing final : public Closing {
 public:
  explicit CheckClosing(const report::Plan& plan) : plan_(plan) {}

 private:
  void show_run(report::Console& con) const override;
  int finish(report::Console& con, const merge::Outcome& refused) const override;

  const report::Plan& plan_;
};

// The same, the plan as one JSON document.
class JsonCheckClosing final : public Closing {
 public:
  explicit JsonCheckClosing(const report::Plan& plan) : plan_(plan) {}

 private:
  void show_run(report::Console&) const override {}
  void show_refusal(report::Console&, const merge::Refusal&) const override {}
  int finish(report::Console& con, const merge::Outcome& refused) const override;

  const report::Plan& plan_;
};

// --check's exit status: the stop a run would meet at creating merged.fchk, which comes before
// any refusal; 1 after a refusal; 0.
int check_status(const report::Plan& plan, bool refused);

}  // namespace run

#endif
