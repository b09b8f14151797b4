// What a run does to the files around it: an older merged.fchk survives every failed debug run
// byte for byte and is replaced only when the new one is complete; a directory or other kind of
// file of that name is refused in both modes; a run killed at any point, even by SIGKILL during a
// large write, leaves nothing but its inputs where the file system has unnamed files; a failed
// commit has the status of its cause; and a record of any length costs no more memory than a short
// one.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/held_run.h"
#include "support/output_safety_support.h"

namespace e2e {
namespace {

constexpr char kOlder[] = "an earlier result\n";

long long count_lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

class OutputSafety : public WorkDir {
 protected:
  void good_inputs(long long n = 2) {
    put("mol.fchk", square_checkpoint(n, 1).text());
    put("h1.fchk", square_checkpoint(n, 2).text());
    put("mergelist", "ah1.fchk\n\nmol.fchk\n");
  }

  // What a normal run of the current inputs writes; the directory is left as it was.
  std::string fresh_result() {
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string merged = read("merged.fchk");
    fs::remove(path("merged.fchk"));
    return merged;
  }

  void put_older() { put("merged.fchk", kOlder); }

  // A file outside the work directory, which a fragment line names by its full path: it stays
  // when the directory goes.
  fs::path outside_file(const std::string& name, const std::string& bytes) {
    char templ[] = "/tmp/fragmerge-outside-XXXXXX";
    EXPECT_NE(::mkdtemp(templ), nullptr);
    outside_dir_ = templ;
    fs::permissions(outside_dir_, fs::perms::all);
    const fs::path file = outside_dir_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return file;
  }
  void TearDown() override {
    std::error_code ec;
    if (!outside_dir_.empty()) fs::remove_all(outside_dir_, ec);
    WorkDir::TearDown();
  }

  fs::path outside_dir_;
};

// Every way a debug run can fail leaves the older merged.fchk exactly as it was, and the
// directory as it was: a missing fragment, a basis that does not match, a molecule that is not
// unrestricted, a full disk, and the merge of a fragment that is not there at all.
TEST_F(OutputSafety, AFailedDebugRunLeavesTheOlderMergedFchkAsItWas) {
  Fchk restricted = square_checkpoint(20, 1);
  restricted.with_beta = false;
  const struct {
    const char* what;
    std::string mergelist;
    std::string molecule;  // empty: the good one
    rlim_t file_size_limit;
    int status;
    const char* on_stderr;  // for a fatal stop
  } kCases[] = {
      {"a missing fragment", "agone.fchk\n\nmol.fchk\n", "", 0, 29, "gone.fchk"},
      {"a basis mismatch", "ah1.fchk\n\nmol.fchk\n", square_checkpoint(21, 1).text(), 0, 1,
       nullptr},
      {"a restricted molecule", "ah1.fchk\n\nmol.fchk\n", restricted.text(), 0, 1, nullptr},
      {"a full disk", "ah1.fchk\n\nmol.fchk\n", "", 12000, 38, "merged.fchk"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs(20);
    write("mergelist", c.mergelist);
    if (!c.molecule.empty()) write("mol.fchk", c.molecule);
    put("debug", "");
    put_older();
    const rlim_t limit = c.file_size_limit;
    const auto file_size_limit = [limit] {
      const rlimit l{limit, limit};
      if (limit != 0 && ::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(126);
    };
    const RunResult r = run_with(file_size_limit);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.on_stderr != nullptr) {
      EXPECT_NE(r.err.find(c.on_stderr), std::string::npos) << r.err;
      EXPECT_EQ(count_lines(r.err), 1) << r.err;
    } else {
      EXPECT_TRUE(r.out.ends_with(kVerdict)) << r.out;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(read("merged.fchk"), kOlder);
    expect_only_inputs();
    EXPECT_EQ(expect_check_predicts_run(file_size_limit).status, c.status);
  }
}

// A directory or a FIFO named merged.fchk is never the run's to replace: status 10 and one line
// naming it, in either mode, and nothing of it touched (a FIFO is not even opened).
TEST_F(OutputSafety, ADirectoryOrFifoNamedMergedFchkIsRefusedInBothModes) {
  for (const bool fifo : {false, true}) {
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a directory") + (debug ? ", debug" : ""));
      TearDown();
      SetUp();
      good_inputs();
      if (debug) put("debug", "");
      inputs_.push_back("merged.fchk");
      if (fifo) {
        ASSERT_EQ(::mkfifo(path("merged.fchk").c_str(), 0644), 0);
      } else {
        fs::create_directories(path("merged.fchk/inside"));
        write("merged.fchk/inside/result", kOlder);
      }
      const RunResult r = expect_check_predicts_run();
      EXPECT_EQ(r.status, 10);
      EXPECT_EQ(count_lines(r.err), 1) << r.err;
      EXPECT_NE(r.err.find("merged.fchk"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("I/O status 10"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("Merging was unsuccessful"), std::string::npos) << r.out;
      if (!debug) {
        EXPECT_EQ(r.out, "");
      }
      expect_only_inputs();
      if (fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path("merged.fchk"))));
      } else {
        EXPECT_EQ(read("merged.fchk/inside/result"), kOlder);
      }
    }
  }
}

// In debug mode a link named merged.fchk is replaced by the new file; its target, if any, stays.
TEST_F(OutputSafety, DebugModeReplacesALinkNamedMergedFchkAndNotItsTarget) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to an older result");
    TearDown();
    SetUp();
    good_inputs();
    const std::string expected = fresh_result();
    fs::create_directory(path("elsewhere"));
    if (!dangling) write("elsewhere/result", kOlder);
    fs::create_symlink("elsewhere/result", path("merged.fchk"));
    put("debug", "");
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("merged.fchk"))));
    EXPECT_EQ(read("merged.fchk"), expected);
    EXPECT_EQ(exists("elsewhere/result"), !dangling);
    if (!dangling) {
      EXPECT_EQ(read("elsewhere/result"), kOlder);
    }
  }
}

// In debug mode the older merged.fchk may itself be an input, as a fragment or as the molecule:
// it is read as it was, and replaced only when the new one is complete.
TEST_F(OutputSafety, DebugModeReadsAnOlderMergedFchkNamedAsAnInput) {
  const struct {
    const char* what;
    const char* mergelist;
    const char* stands_for;  // the input that merged.fchk holds
  } kCases[] = {
      {"a fragment", "amerged.fchk\n\nmol.fchk\n", "h1.fchk"},
      {"the molecule", "ah1.fchk\n\nmerged.fchk\n", "mol.fchk"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs();
    const std::string expected = fresh_result();
    write("merged.fchk", read(c.stands_for));
    write("mergelist", c.mergelist);
    write("debug", "");
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(kDone)) << r.out;
    EXPECT_EQ(read("merged.fchk"), expected);
  }
}

// A run held at the open of its fragment has its output open; a signal then, even SIGKILL, leaves
// nothing but the inputs, and an older merged.fchk of a debug run as it was.
TEST_F(OutputSafety, ASignalWhileTheOutputIsOpenLeavesOnlyTheInputs) {
  for (const int signal_number : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (debug ? ", debug" : ""));
      TearDown();
      SetUp();
      good_inputs();
      if (debug) {
        put("debug", "");
        put_older();
      }
      HeldRun held(binary_, dir_);
      if (!held.traced()) GTEST_SKIP() << "this system does not let a test trace a run (ptrace)";
      ASSERT_TRUE(held.hold_at_open(path("h1.fchk"))) << "the run did not reach the fragment";
      EXPECT_GE(held.output_size(dir_), 0) << "the run's output is not open";
      held.send(signal_number);
      const RunResult r = held.wait();
      EXPECT_EQ(r.status, 128 + signal_number);
      expect_only_inputs();
      if (debug) {
        EXPECT_EQ(read("merged.fchk"), kOlder);
      }
    }
  }
}

// SIGKILL in the middle of writing tens of megabytes: the molecule's header is that large, and the
// run is held at the write after which its output has passed 24 MiB, with the writeback of its
// first 8 MiB chunks started.
TEST_F(OutputSafety, SigkillDuringALargeWriteLeavesOnlyTheInputs) {
  constexpr long long kLargeOutput = 24LL << 20;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "normal mode");
    TearDown();
    SetUp();
    good_inputs();
    const std::string molecule = read("mol.fchk");
    const std::size_t alpha = molecule.find("Alpha MO");
    std::string records;
    for (int i = 0; i < 8192; ++i) records += std::string(79, 'x') + "\n";  // 640 KiB
    std::string large = molecule.substr(0, alpha);
    while (static_cast<long long>(large.size()) < 2 * kLargeOutput) large += records;
    write("mol.fchk", large + molecule.substr(alpha));
    if (debug) {
      put("debug", "");
      put_older();
    }
    HeldRun held(binary_, dir_);
    if (!held.traced()) GTEST_SKIP() << "this system does not let a test trace a run (ptrace)";
    ASSERT_TRUE(held.hold_at_output_size(dir_, kLargeOutput)) << "the output does not grow";
    held.send(SIGKILL);
    const RunResult r = held.wait();
    EXPECT_EQ(r.status, 128 + SIGKILL);
    expect_only_inputs();
    if (debug) {
      EXPECT_EQ(read("merged.fchk"), kOlder);
    }
  }
}

// The commit's own failures, met by a run held at the open of its fragment, a file outside the
// directory, while the directory is made read-only or removed: the status of the cause, one
// line, nothing left.
TEST_F(OutputSafety, ACommitThatFailsHasTheStatusOfItsCause) {
  enum class Change { read_only, removed };
  const struct {
    const char* what;
    Change change;
    bool debug;
    int status;
  } kCases[] = {
      {"read-only", Change::read_only, false, 9},
      {"read-only, debug", Change::read_only, true, 9},
      {"removed", Change::removed, false, 29},
      {"removed, debug", Change::removed, true, 29},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs();
    const fs::path fragment = outside_file("h1.fchk", read("h1.fchk"));
    std::string list = "a";
    list += fragment.string();
    list += "\n\nmol.fchk\n";
    write("mergelist", list);
    if (c.debug) {
      put("debug", "");
      put_older();
    }
    fs::permissions(dir_, fs::perms::all);
    for (const auto& e : fs::directory_iterator(dir_))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
    HeldRun held(shared_binary(), dir_, without_privileges);
    if (!held.traced()) GTEST_SKIP() << "this system does not let a test trace a run (ptrace)";
    ASSERT_TRUE(held.hold_at_open(fragment)) << "the run did not reach the fragment";
    if (c.change == Change::read_only) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    } else {
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
      ASSERT_EQ(::rmdir(dir_.c_str()), 0);
    }
    held.release();
    const RunResult r = held.wait();
    if (c.change == Change::read_only && r.status == 0)
      GTEST_SKIP() << "permissions are not enforced here (root that cannot drop privileges)";
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("merged.fchk"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("I/O status " + std::to_string(c.status)), std::string::npos) << r.err;
    if (c.change == Change::read_only) {
      fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
      expect_only_inputs();
      if (c.debug) {
        EXPECT_EQ(read("merged.fchk"), kOlder);
      }
    } else {
      EXPECT_FALSE(fs::exists(dir_));
      fs::create_directory(dir_);  // for TearDown
    }
  }
}

// A record of any length costs the run no more memory than a short one, and the header copy still
// writes a long one whole: a fragment list of one long line without a line feed is refused for
// its long name, and a molecule title of megabytes is copied byte for byte.
TEST_F(OutputSafety, LongRecordsAreReadInPieces) {
  good_inputs();
  const std::string expected = fresh_result();
  write("mergelist", std::string(8u << 20, 'x'));
  RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      std::string(" 'mergelist', line 1: the file name is longer than 50 characters\n") + kVerdict);
  expect_only_inputs();

  write("mergelist", "ah1.fchk\n\nmol.fchk\n");
  const std::string title(3u << 20, 'T');
  const std::string molecule = read("mol.fchk");
  write("mol.fchk", title + "\r\n" + molecule.substr(molecule.find('\n') + 1));
  r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read("merged.fchk"), title + "\n" + expected.substr(expected.find('\n') + 1));
}

}  // namespace
}  // namespace e2e
