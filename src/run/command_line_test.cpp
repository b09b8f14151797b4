/*
 * Tests invocation() and command_line() in process, on argument vectors shaped like those main
 * receives. invoked() looks at the sorting alone, while call() also captures both output streams,
 * so a test can check the status and which stream got the text.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace run {
namespace {

// Repeats the synopsis because the tested code keeps its own in an unnamed namespace; a change of
// wording has to be made in both.
constexpr char kSynopsis[] = "Usage: fragmerge [--check [--json] | --help | --version]\n";

struct Outcome {
  int status;
  std::string out, err;
};

Outcome call(std::vector<std::string> args) {
  // The program's name goes in before any pointer is taken, because inserting it later could move
  // the strings that argv points to.
  args.insert(args.begin(), "fragmerge");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null stands at argv[argc], as it does for main, and is not counted in the argc
  // passed on.
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = command_line(static_cast<int>(args.size()), argv.data());
  Outcome o{status, ::testing::internal::GetCapturedStdout(), {}};
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

Invocation invoked(std::vector<std::string> args) {
  args.insert(args.begin(), "fragmerge");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return invocation(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, CheckAloneOrWithJsonInEitherOrder) {
  EXPECT_EQ(invoked({}), Invocation::run);
  EXPECT_EQ(invoked({"--check"}), Invocation::check);
  EXPECT_EQ(invoked({"--check", "--json"}), Invocation::check_json);
  EXPECT_EQ(invoked({"--json", "--check"}), Invocation::check_json);
  // Other covers usage errors as well as valid requests for help, so both kinds stand in this
  // list.
  for (const std::vector<std::string>& other :
       std::vector<std::vector<std::string>>{{"--check", "--check"},
                                             {"--json"},
                                             {"--check", "--json", "--json"},
                                             {"--check", "--json", "--check"},
                                             {"--Check"},
                                             {"-c"},
                                             {"--help"},
                                             {"--check", "--help"}})
    EXPECT_EQ(invoked(other), Invocation::other) << other.size();
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const Outcome o = call({help});
    EXPECT_EQ(o.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(o.out.rfind(kSynopsis, 0), 0u);  // the synopsis first
    EXPECT_NE(o.out.find("\n      --check    "), std::string::npos);
    EXPECT_NE(o.out.find("\n      --json     with --check: "), std::string::npos);
    EXPECT_EQ(o.out.back(), '\n');
    EXPECT_EQ(o.err, "");
  }
  const Outcome v = call({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("fragmerge ") + FRAGMERGE_TEST_VERSION + "\n");
  EXPECT_EQ(v.err, "");
}

TEST(CommandLine, AnythingElseIsAUsageError) {
  // Here shown is the argument the message must name, with its quotes. For "--json x" that is x,
  // because the unknown argument is met before the absence of --check is considered.
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"-x"}, "'-x'"},
      {{"--help", "x"}, "'x'"},  // each option stands alone
      {{"--version", "--help"}, "'--help'"},
      {{"--check", "x"}, "'x'"},
      {{"--json"}, "'--json'"},  // only with --check
      {{"--json", "x"}, "'x'"},
      {{"--json", "--help"}, "'--help'"},
      {{"--check", "--json", "--json"}, "'--json'"},
      {{"--json", "--check", "--version"}, "'--version'"},
      {{"a b"}, "'a b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Outcome o = call(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("fragmerge: unexpected argument ") + c.shown + "\n" + kSynopsis);
  }
}

}  // namespace
}  // namespace run
