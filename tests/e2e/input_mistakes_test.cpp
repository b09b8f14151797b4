// input_mistakes_test.cpp: inputs a user gets wrong before any number is read: a name that is a
// FIFO or a device rather than a checkpoint file, a fragment list with a byte-order mark, a name
// one column too far right or no fragments at all, and arguments the tool does not take. Each case
// runs the built binary in a fresh directory, and --check before it where a run would read files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace e2e {
namespace {

// Two one-function fragments and their molecule, as a run that merges them needs.
class InputMistakes : public WorkDir {
 protected:
  void good_inputs() {
    put("mol.fchk", checkpoint(2, 2, 1, 1, 9).text());
    put("h1.fchk", checkpoint(1, 1, 1, 0, 1).text());
    put("h2.fchk", checkpoint(1, 1, 1, 0, 3).text());
    put("mergelist", "ah1.fchk\nbh2.fchk\n\nmol.fchk\n");
  }
  // A special file under `name`, one of the inputs: a FIFO, or a link to a device.
  void put_special(const std::string& name, const std::string& device) {
    fs::remove(path(name));
    if (device.empty()) {
      ASSERT_EQ(::mkfifo(path(name).c_str(), 0644), 0);
    } else {
      fs::create_symlink(device, path(name));
    }
    if (std::find(inputs_.begin(), inputs_.end(), name) == inputs_.end()) inputs_.push_back(name);
  }
};

// A run that would read such a file for ever (/dev/zero) or find it empty the second time (a
// FIFO) ends at once, the alarm only guarding the test: a reason line names it, before anything
// of it is read, in a run and in --check alike.
TEST_F(InputMistakes, AnInputThatIsNotARegularFileIsRefusedUnread) {
  const struct {
    const char* what;
    std::string name;    // the input replaced
    std::string device;  // empty: a FIFO
    std::string reason;
  } kCases[] = {
      {"a fragment linked to /dev/zero", "h1.fchk", "/dev/zero",
       " 'h1.fchk' is a character device, not a regular file\n"},
      {"a fragment linked to /dev/urandom", "h2.fchk", "/dev/urandom",
       " 'h2.fchk' is a character device, not a regular file\n"},
      {"a fragment that is a FIFO", "h2.fchk", "", " 'h2.fchk' is a FIFO, not a regular file\n"},
      {"the molecule as a FIFO", "mol.fchk", "", " 'mol.fchk' is a FIFO, not a regular file\n"},
      {"the molecule linked to /dev/zero", "mol.fchk", "/dev/zero",
       " 'mol.fchk' is a character device, not a regular file\n"},
      {"mergelist linked to /dev/null", "mergelist", "/dev/null",
       " 'mergelist' is a character device, not a regular file\n"},
      {"mergelist as a FIFO", "mergelist", "", " 'mergelist' is a FIFO, not a regular file\n"},
  };
  const auto guarded = [] { ::alarm(20); };  // a run that hangs ends by SIGALRM (142)
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs();
    put_special(c.name, c.device);
    const RunResult check = run_with(guarded, {"--check"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_TRUE(check.out.ends_with(c.reason + " A run would not write merged.fchk.\n"))
        << check.out;
    const RunResult r = run_with(guarded);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, c.reason + kVerdict);
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }
}

// The marker file is never read: a FIFO named debug switches the trace on and holds nothing up.
TEST_F(InputMistakes, ADebugMarkerThatIsAFifoIsOnlyLookedFor) {
  good_inputs();
  put_special("debug", "");
  const RunResult r = run_with([] { ::alarm(20); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(" Reading the list of fragment checkpoint files\n")) << r.out;
  EXPECT_TRUE(exists("merged.fchk"));
}

// A byte-order mark that an editor put at the start is no spin letter: the first fragment keeps
// the letter after it, and the run writes what the list without the mark gives.
TEST_F(InputMistakes, AByteOrderMarkBeforeTheFirstLetterIsDropped) {
  good_inputs();
  write("mergelist", "bh1.fchk\nah2.fchk\n\nmol.fchk\n");
  ASSERT_EQ(run().status, 0);
  const std::string expected = read("merged.fchk");
  fs::remove(path("merged.fchk"));
  write("mergelist",
        "\xEF\xBB\xBF"
        "bh1.fchk\nah2.fchk\n\nmol.fchk\n");
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read("merged.fchk"), expected);
}

// Lists that cannot mean what they say: refused with the line that shows it, in a run and in
// --check alike, and nothing written.
TEST_F(InputMistakes, ListsThatCannotMeanWhatTheySayAreRefusedByLine) {
  const struct {
    const char* what;
    std::string mergelist;
    std::string reason;
  } kCases[] = {
      // The name one column too far right would end the list, and the next line would be taken
      // for the molecule.
      {"a name from column 3", "ah1.fchk\na h2.fchk\nmol.fchk\n",
       " 'mergelist', line 2: the file name starts in column 2, right after the letter; a line "
       "blank there ends the fragments\n"},
      {"a name from column 3 on the first line", "  h1.fchk\n\nmol.fchk\n",
       " 'mergelist', line 1: the file name starts in column 2, right after the letter; a line "
       "blank there ends the fragments\n"},
      {"no fragments", "\nmol.fchk\n",
       " 'mergelist', line 1: the fragment list is empty; one line per fragment comes before the "
       "line that ends it\n"},
      {"no fragments after a byte-order mark", "\xEF\xBB\xBF\r\nmol.fchk\n",
       " 'mergelist', line 1: the fragment list is empty; one line per fragment comes before the "
       "line that ends it\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs();
    write("mergelist", c.mergelist);
    const RunResult check = run({"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, c.reason + " A run would not write merged.fchk.\n");
    const RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.reason + kVerdict);
    EXPECT_EQ(r.err, "");
    expect_only_inputs();
  }
  // A line of blanks after the letter still ends the fragments.
  good_inputs();
  write("mergelist", "ah1.fchk\nbh2.fchk\nx    \nmol.fchk\n");
  EXPECT_EQ(run().status, 0);
}

// Each option stands alone; the usage error names the argument that is wrong and gives the
// synopsis that --help begins with. Nothing in the directory is read or written.
TEST_F(InputMistakes, AUsageErrorNamesTheWrongArgument) {
  const RunResult help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string synopsis = help.out.substr(0, help.out.find('\n') + 1);
  EXPECT_EQ(synopsis, "Usage: fragmerge [--check [--json] | --help | --version]\n");
  const struct {
    std::vector<const char*> args;
    const char* wrong;
  } kCases[] = {
      {{"--check", "extra"}, "'extra'"},
      {{"extra", "--check"}, "'extra'"},
      {{"--help", "--check"}, "'--check'"},
      {{"--version", "-h"}, "'-h'"},
      {{"-x"}, "'-x'"},
      {{"a\tb"}, "'a\\tb'"},
      {{"--json"}, "'--json'"},  // only with --check
      {{"--json", "--help"}, "'--help'"},
      {{"--check", "--check"}, "'--check'"},
  };
  good_inputs();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.wrong);
    RunResult r;
    if (c.args.size() == 1) {
      r = run({c.args[0]});
    } else {
      r = run({c.args[0], c.args[1]});
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("fragmerge: unexpected argument ") + c.wrong + "\n" + synopsis);
    expect_only_inputs();
  }
}

}  // namespace
}  // namespace e2e
