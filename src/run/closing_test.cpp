#include "run/closing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/messages.h"

namespace run {
namespace {

constexpr char kVerdict[] = " Merging was unsuccessful. No merged.fchk was created.\n";

// A refusal whose message is one fixed line.
merge::Refusal refusal() { return merge::Refusal{merge::Reason::missing_basis, "mol.fchk"}; }

std::string refusal_text() {
  std::string text;
  report::Console con(&text);
  report::print_refusal(con, refusal());
  return text;
}

struct Ended {
  int status;
  std::string out;
};

Ended close_with(const Closing& closing, bool refused) {
  std::string out;
  report::Console con(&out);
  Streams streams;
  const merge::Outcome outcome = refused ? merge::Outcome(refusal()) : std::nullopt;
  const int status = closing.close(con, outcome, streams);
  return {status, out};
}

TEST(RunClosing, EndsARefusedRunWithItsMessageAndTheVerdict) {
  const RunClosing closing;
  EXPECT_EQ(refusal_text(), " Missing the Number of basis functions record in 'mol.fchk'\n");
  const Ended refused = close_with(closing, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, refusal_text() + kVerdict);
  const Ended merged = close_with(closing, false);
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(merged.out, "");
}

// --check: the plan, then the refusal, then the plan's last line; a stop a run would meet at
// creating merged.fchk gives the status, whether or not a test refused.
TEST(CheckClosing, ShowsThePlanBeforeTheRefusalAndItsEndAfter) {
  checkpoint::CommitForecast in_the_way;
  in_the_way.status = checkpoint::IoStatus::already_exists;
  in_the_way.why = "already exists";
  struct Case {
    bool refused;
    checkpoint::CommitForecast commit;
    int status;
  };
  for (const Case& c : {Case{false, {}, 0}, Case{true, {}, 1}, Case{false, in_the_way, 10},
                        Case{true, in_the_way, 10}}) {
    SCOPED_TRACE(std::to_string(c.refused) + " " + std::to_string(c.status));
    report::Plan plan;
    plan.molecule = "mol.fchk";
    plan.header_read = true;  // the plan has a line to show
    plan.commit = c.commit;
    std::string expected;
    report::Console con(&expected);
    report::print_plan(con, plan);
    if (c.refused) report::print_refusal(con, refusal());
    report::print_plan_end(con, plan, !c.refused);
    const Ended ended = close_with(CheckClosing(plan), c.refused);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.out, expected);
    EXPECT_EQ(ended.out.rfind(" molecule 'mol.fchk': ", 0), 0u);
    EXPECT_EQ(ended.out.find(kVerdict), std::string::npos);
  }
}

}  // namespace
}  // namespace run
