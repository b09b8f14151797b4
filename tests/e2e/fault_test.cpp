// Runs under faults of the file system: a directory that cannot be written, a full disk (a
// file-size limit), inputs that cannot be read or are directories, and names that are symbolic
// links. Every fault must end in one diagnostic on stderr naming the file and the I/O status
// code, exit with that code, and leave no merged.fchk of the run's own and no temporary file;
// an older merged.fchk stays byte for byte as it was.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_support.h"
#include "support/held_run.h"
#include "support/test_syscall_denied.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

// Drops root's privileges in the child, so that permission bits hold for the tool even when the
// tests run as root. Without root nothing changes.
void unprivileged() {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
    ::_exit(126);
}

// A copy of the tool that any user can run: the build tree may sit below a directory that only
// its owner can enter, and the unprivileged child must still reach the binary.
class SharedBinary {
 public:
  SharedBinary() {
    char templ[] = "/tmp/fragmerge-bin-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return;
    dir_ = templ;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    path_ = (dir_ / "fragmerge").string();
    fs::copy_file(FRAGMERGE_BINARY, path_);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~SharedBinary() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_ = FRAGMERGE_BINARY;
};

class Fault : public WorkDir {
 protected:
  Fault() {
    static const SharedBinary shared;
    binary_ = shared.path();
  }

  void good_inputs(long long n = 2) {
    write("mol.fchk", square_checkpoint(n, 1).text());
    write("h1.fchk", square_checkpoint(n, 2).text());
    write("mergelist", "ah1.fchk\n\nmol.fchk\n");
  }

  // Whether a process set up by unprivileged() is refused `mode` on `name` in the work
  // directory; when not (root without the right to drop privileges, say), a permission test
  // shows nothing and is skipped.
  bool permissions_hold(const std::string& name, int mode) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      unprivileged();
      const int fd = ::open(path(name).c_str(), mode, 0644);
      ::_exit(fd < 0 ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  }

  // The work directory and its inputs open to the unprivileged child: it must get as far as the
  // fault under test.
  void open_to_all() const {
    fs::permissions(dir_, fs::perms::all);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file())
        fs::permissions(e.path(), fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                      ~fs::perms::others_exec);
  }

  // A run that must fail: afterwards the directory holds exactly what it held before, so no
  // merged.fchk of the run's own and no temporary file, and an older merged.fchk still there.
  RunResult failing_run(const std::function<void()>& in_child = {}) const {
    const std::vector<std::string> before = entries();
    RunResult r = run_with(in_child);
    EXPECT_EQ(entries(), before);
    return r;
  }

  // The outcome of a fatal stop: status, one diagnostic line naming the file and the code, and
  // no verdict.
  static void expect_stop(const RunResult& r, int status, const std::string& file) {
    EXPECT_EQ(r.status, status);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("I/O status " + std::to_string(status)), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("Merging was unsuccessful"), std::string::npos) << r.out;
  }
};

TEST_F(Fault, AnUnwritableDirectoryStopsBeforeAnythingIsWritten) {
  good_inputs();
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  if (!permissions_hold("probe", O_WRONLY | O_CREAT | O_EXCL))
    GTEST_SKIP() << "permissions are not enforced here (root that cannot drop privileges)";
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug mode" : "normal mode");
    if (debug) {
      fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
      write("debug", "");
      fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    }
    const RunResult r = failing_run(unprivileged);
    expect_stop(r, 9, "merged.fchk");
    EXPECT_FALSE(exists("merged.fchk"));
  }
}

// An older merged.fchk in a directory where the run may not write: debug mode cannot create
// its new output there, so the run stops on the permission, and the old file stays as it was.
TEST_F(Fault, AnUnwritableDirectoryKeepsAnOlderMergedFchk) {
  good_inputs();
  write("merged.fchk", "an earlier result\n");
  write("debug", "");
  open_to_all();
  fs::permissions(dir_, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                           fs::perms::others_write));
  if (!permissions_hold("probe", O_WRONLY | O_CREAT | O_EXCL))
    GTEST_SKIP() << "permissions are not enforced here (root that cannot drop privileges)";
  const RunResult r = failing_run(unprivileged);
  expect_stop(r, 9, "merged.fchk");
  EXPECT_EQ(read("merged.fchk"), "an earlier result\n");
}

// A file-size limit below the size of merged.fchk: the write fails (not a signal), the run stops
// with 38 and the partial output is removed. The limit holds for stderr too, so it leaves room
// for the diagnostic.
TEST_F(Fault, ADiskFullStopsWithAWriteFailureAndLeavesNothing) {
  const struct {
    long long basis;
    rlim_t limit;
  } kCases[] = {
      // Two sections of 400 values: about 14 KB, cut in the header or in the first section.
      {20, 1024},
      {20, 12000},
      // Two sections of 640 000 values, about 20 MB, cut once the writeback of the first 8 MiB
      // of the file has been started.
      {800, rlim_t{12} << 20},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.basis) + " basis functions, file-size limit " +
                 std::to_string(c.limit));
    TearDown();
    SetUp();
    good_inputs(c.basis);
    const rlim_t limit = c.limit;
    const RunResult r = failing_run([limit] {
      const rlimit l{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(126);
    });
    expect_stop(r, 38, "merged.fchk");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists("merged.fchk"));
    EXPECT_EQ(run().status, 0);  // the same inputs without the limit merge
  }
}

// A kernel without the call that starts the writeback early, or one where it fails: the run
// writes the same merged.fchk, prints the same and ends the same.
TEST_F(Fault, WithoutEarlyWritebackTheRunWritesTheSameFile) {
  good_inputs(800);  // about 20 MB of output: past two writeback chunks
  const RunResult with_it = run();
  ASSERT_EQ(with_it.status, 0) << with_it.out << with_it.err;
  const std::string expected = read("merged.fchk");
  for (const int error : {ENOSYS, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    fs::remove(path("merged.fchk"));
    const RunResult r = run_with([error] {
      if (!checkpoint::deny_syscall(SYS_sync_file_range, error)) ::_exit(126);
    });
    if (r.status == 126) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, with_it.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read("merged.fchk") == expected);
  }
}

struct InputFault {
  const char* name;
  std::string file;  // the input that is broken
  bool debug;
};

void PrintTo(const InputFault& c, std::ostream* os) { *os << c.name; }

class InputFaultTest : public Fault, public ::testing::WithParamInterface<InputFault> {};

TEST_P(InputFaultTest, AnUnreadableInputIsDeniedByName) {
  const InputFault& c = GetParam();
  good_inputs();
  if (c.debug) write("debug", "");
  open_to_all();
  fs::permissions(path(c.file), fs::perms::owner_write);  // write-only: open for reading fails
  if (!permissions_hold(c.file, O_RDONLY))
    GTEST_SKIP() << "permissions are not enforced here (root that cannot drop privileges)";
  const RunResult r = failing_run(unprivileged);
  expect_stop(r, 9, c.file);
  EXPECT_FALSE(exists("merged.fchk"));
}

TEST_P(InputFaultTest, AnInputThatIsADirectoryIsAReadFailure) {
  const InputFault& c = GetParam();
  good_inputs();
  if (c.debug) write("debug", "");
  fs::remove(path(c.file));
  fs::create_directory(path(c.file));
  write(c.file + "/inside", "ah1.fchk\n\nmol.fchk\n");  // content that must not be read
  const RunResult r = failing_run();
  expect_stop(r, 39, c.file);
  EXPECT_FALSE(exists("merged.fchk"));
}

// Both faults through --check first: it exits as the run does.
TEST_P(InputFaultTest, CheckExitsAsTheRunDoes) {
  const InputFault& c = GetParam();
  good_inputs();
  if (c.debug) write("debug", "");
  open_to_all();
  fs::permissions(path(c.file), fs::perms::owner_write);
  if (permissions_hold(c.file, O_RDONLY)) {
    EXPECT_EQ(expect_check_predicts_run(unprivileged).status, 9);
  }
  fs::remove(path(c.file));
  fs::create_directory(path(c.file));
  expect_check_exits(39);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputFaultTest,
                         ::testing::Values(InputFault{"List", "mergelist", false},
                                           InputFault{"Molecule", "mol.fchk", false},
                                           InputFault{"Fragment", "h1.fchk", false},
                                           InputFault{"FragmentWithTheTraceOn", "h1.fchk", true}),
                         CaseName());

// The molecule is read before merged.fchk is looked at, so an older one meets a fault first.
TEST_F(Fault, AnUnreadableMoleculeLeavesAnOlderMergedFchkAlone) {
  good_inputs();
  write("merged.fchk", "an earlier result\n");
  open_to_all();
  fs::permissions(path("mol.fchk"), fs::perms::owner_write);
  if (!permissions_hold("mol.fchk", O_RDONLY))
    GTEST_SKIP() << "permissions are not enforced here (root that cannot drop privileges)";
  expect_stop(failing_run(unprivileged), 9, "mol.fchk");
  EXPECT_EQ(read("merged.fchk"), "an earlier result\n");
}

// Inputs named through symbolic links read as their targets do; an output name that is a link is
// never followed.
TEST_F(Fault, InputsNamedThroughLinksMergeAsTheirTargets) {
  good_inputs();
  ASSERT_EQ(run().status, 0);
  const std::string expected = read("merged.fchk");
  fs::remove(path("merged.fchk"));

  fs::create_directory(path("store"));
  fs::rename(path("h1.fchk"), path("store/h1.fchk"));
  fs::rename(path("mol.fchk"), path("store/mol.fchk"));
  fs::rename(path("mergelist"), path("store/list"));
  fs::create_symlink("store/h1.fchk", path("h1.fchk"));          // relative
  fs::create_symlink(path("store/mol.fchk"), path("mol.fchk"));  // absolute
  fs::create_symlink("store/list", path("mergelist"));
  const RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("merged.fchk"), expected);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("merged.fchk"))));
}

struct BrokenLink {
  const char* name;
  const char* target;
  int status;
};

void PrintTo(const BrokenLink& c, std::ostream* os) { *os << c.name; }

class BrokenLinkTest : public Fault, public ::testing::WithParamInterface<BrokenLink> {};

TEST_P(BrokenLinkTest, BrokenLinksAsInputsAreStops) {
  const BrokenLink& c = GetParam();
  good_inputs();
  fs::remove(path("h1.fchk"));
  fs::create_symlink(c.target, path("h1.fchk"));
  expect_stop(failing_run(), c.status, "h1.fchk");
  EXPECT_FALSE(exists("merged.fchk"));
  EXPECT_FALSE(exists("nowhere.fchk"));
}

TEST_P(BrokenLinkTest, CheckExitsAsTheRunDoes) {
  good_inputs();
  fs::remove(path("h1.fchk"));
  fs::create_symlink(GetParam().target, path("h1.fchk"));
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Links, BrokenLinkTest,
                         ::testing::Values(BrokenLink{"Dangling", "nowhere.fchk", 29},
                                           BrokenLink{"ToItself", "h1.fchk", 39}),
                         CaseName());

struct OutputLink {
  const char* name;
  bool target_exists;
};

void PrintTo(const OutputLink& c, std::ostream* os) { *os << c.name; }

class OutputLinkTest : public Fault, public ::testing::WithParamInterface<OutputLink> {};

TEST_P(OutputLinkTest, ALinkNamedMergedFchkIsNeitherFollowedNorReplaced) {
  const OutputLink& c = GetParam();
  good_inputs();
  fs::create_directory(path("elsewhere"));
  if (c.target_exists) write("elsewhere/result", "an earlier result\n");
  fs::create_symlink("elsewhere/result", path("merged.fchk"));
  expect_stop(failing_run(), 10, "merged.fchk");
  EXPECT_EQ(fs::read_symlink(path("merged.fchk")), "elsewhere/result");
  EXPECT_EQ(exists("elsewhere/result"), c.target_exists);
  if (c.target_exists) {
    EXPECT_EQ(read("elsewhere/result"), "an earlier result\n");
  }
}

TEST_P(OutputLinkTest, CheckExitsAsTheRunDoes) {
  good_inputs();
  fs::create_directory(path("elsewhere"));
  if (GetParam().target_exists) write("elsewhere/result", "an earlier result\n");
  fs::create_symlink("elsewhere/result", path("merged.fchk"));
  expect_check_exits(10);
}

INSTANTIATE_TEST_SUITE_P(Links, OutputLinkTest,
                         ::testing::Values(OutputLink{"Dangling", false},
                                           OutputLink{"ToAnOlderResult", true}),
                         CaseName());

// Debug mode removes an old merged.fchk; when that is a link, the link goes, never its target.
TEST_F(Fault, DebugModeRemovesALinkNamedMergedFchkNotItsTarget) {
  good_inputs();
  fs::create_directory(path("elsewhere"));
  write("elsewhere/result", "an earlier result\n");
  fs::create_symlink("elsewhere/result", path("merged.fchk"));
  write("debug", "");
  const RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("merged.fchk"))));
  EXPECT_EQ(read("elsewhere/result"), "an earlier result\n");
}

// The first fragment, 40 x 40 values (26 KB, several pages), is truncated while the run is held
// at its open of the second one: inside its header, so that the pages of its block are gone, or
// ten bytes before the end of its alpha block, so that the last page stays and reads as NUL bytes
// past the new end. Copied from its mapping, the block is no longer the file's by the time the
// section is written: the run stops as a read that met the end of the file does, never by SIGBUS.
// Read into memory (a build that converts every block), the first set is written from the old
// bytes and only the second set reads the shorter file.
TEST_F(Fault, AFragmentTruncatedBeforeItsBlockIsWrittenStopsWithEndOfFile) {
  const std::string text = checkpoint(40, 40, 20, 20, 2).text();
  for (const std::size_t size : {std::size_t{100}, text.find("Beta Orbital Energies") - 10}) {
    SCOPED_TRACE("truncated to " + std::to_string(size));
    write("mol.fchk", checkpoint(42, 42, 21, 21, 1).text());
    write("h1.fchk", text);
    write("h2.fchk", checkpoint(2, 2, 1, 1, 5).text());
    write("mergelist", "ah1.fchk\nbh2.fchk\n\nmol.fchk\n");
    const std::vector<std::string> before = entries();
    HeldRun held(binary_, dir_);
    if (!held.traced()) GTEST_SKIP() << "this system does not let a test trace a run (ptrace)";
    ASSERT_TRUE(held.hold_at_open(path("h2.fchk")));
    fs::resize_file(path("h1.fchk"), size);
    const RunResult r = held.wait();
    if (FRAGMERGE_VERBATIM) {
      EXPECT_EQ(entries(), before);
      expect_stop(r, 24, "h1.fchk");
      EXPECT_NE(r.err.find("ends inside a block of values"), std::string::npos) << r.err;
      EXPECT_FALSE(exists("merged.fchk"));
    } else {
      EXPECT_LT(r.status, 128) << "ended by a signal";
    }
    fs::remove(path("merged.fchk"));
  }
}

// The middle fragment is truncated inside its beta block between the two sets, while the run is
// held at its second open of the first fragment, in the second set. Its first set is long
// written; the second set maps it again at its new size and ends exactly as reading it does,
// whichever path the build takes: the values of the Beta MO coefficients section are missing.
TEST_F(Fault, AFragmentTruncatedBetweenTheSetsEndsAsItsReadWould) {
  const std::string text = checkpoint(40, 40, 20, 20, 2).text();
  write("mol.fchk", checkpoint(44, 44, 22, 22, 1).text());
  write("h2.fchk", text);
  const std::string small = checkpoint(2, 2, 1, 1, 5).text();
  write("h1.fchk", small);
  write("h3.fchk", small);
  write("mergelist", "bh1.fchk\nah2.fchk\nbh3.fchk\n\nmol.fchk\n");
  const std::size_t beta_block = text.find('\n', text.find("Beta MO coefficients")) + 1;
  const std::vector<std::string> before = entries();
  HeldRun held(binary_, dir_);
  if (!held.traced()) GTEST_SKIP() << "this system does not let a test trace a run (ptrace)";
  ASSERT_TRUE(held.hold_at_open(path("h1.fchk"), 2));
  fs::resize_file(path("h2.fchk"), beta_block + 10 * 81);
  const RunResult r = held.wait();
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("h2.fchk"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("values of the Beta MO coefficients section"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Merging was unsuccessful"), std::string::npos) << r.out;
  EXPECT_FALSE(exists("merged.fchk"));
}

}  // namespace
}  // namespace e2e
