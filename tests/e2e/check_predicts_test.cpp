// check_predicts_test.cpp: --check exits with the status that the run would have, for what the
// commit of merged.fchk needs: a name in the way, a directory where no file can be made, and
// room for the whole file. (Every failing setup of the other suites' tables goes through --check
// as well, in their own CheckExitsAsTheRunDoes cases.) The stop that a run would meet at creating
// merged.fchk comes before anything it would read later; the room is held against the file only
// once everything else has passed, where a run's last writes would meet the full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/e2e_support.h"
#include "support/output_safety_support.h"

namespace e2e {
namespace {

const std::string kExists =
    " A run would not write merged.fchk: it would stop at the start, as merged.fchk already exists "
    "(I/O status 10)\n";

std::function<void()> file_size_limit(rlim_t bytes) {
  return [bytes] {
    const rlimit l{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(126);
  };
}

class CheckPredicts : public WorkDir {
 protected:
  CheckPredicts() { binary_ = shared_binary(); }  // an unprivileged child must reach it

  // A molecule of 20 functions and a fragment that fills it: merged.fchk is about 14 KB.
  void good_inputs() {
    put("mol.fchk", square_checkpoint(20, 1).text());
    put("h1.fchk", square_checkpoint(20, 2).text());
    put("mergelist", "ah1.fchk\n\nmol.fchk\n");
    fs::permissions(dir_, fs::perms::all);
    for (const auto& e : fs::directory_iterator(dir_))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
  }
  // The molecule with fewer beta orbital energies than its section's count.
  static std::string short_energies() {
    std::string text = square_checkpoint(20, 1).text();
    const std::string header = array_header("Beta Orbital Energies", 2);
    text.replace(text.find(header), header.size(), array_header("Beta Orbital Energies", 6));
    return text;
  }
  void read_only() const {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  }
  // Whether an unprivileged child is refused a new file in the directory; when not (root that
  // cannot drop its privileges), a read-only directory shows nothing.
  bool read_only_holds() const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      without_privileges();
      const int fd = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0644);
      ::_exit(fd < 0 ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  }
};

// Each setup through --check and then the run: the same status, nothing left by --check.
TEST_F(CheckPredicts, TheCommitsNeedsGiveTheRunsStatus) {
  const struct {
    const char* what;
    std::function<void()> change;  // after the good inputs
    std::function<void()> in_child;
    int status;
  } kCases[] = {
      {"good inputs", [] {}, {}, 0},
      {"an existing merged.fchk", [this] { put("merged.fchk", "older\n"); }, {}, 10},
      {"an existing merged.fchk, debug",
       [this] {
         put("merged.fchk", "older\n");
         put("debug", "");
       },
       {},
       0},
      {"a directory named merged.fchk, debug",
       [this] {
         fs::create_directory(path("merged.fchk"));
         inputs_.push_back("merged.fchk");
         put("debug", "");
       },
       {},
       10},
      // The run stops at creating merged.fchk, before it opens the fragment or refuses it.
      {"an existing merged.fchk and a missing fragment",
       [this] {
         put("merged.fchk", "older\n");
         write("mergelist", "agone.fchk\n\nmol.fchk\n");
       },
       {},
       10},
      {"an existing merged.fchk and a fragment of another basis",
       [this] {
         put("merged.fchk", "older\n");
         write("h1.fchk", square_checkpoint(21, 2).text());
       },
       {},
       10},
      {"a read-only directory", [this] { read_only(); }, without_privileges, 9},
      {"a read-only directory, debug",
       [this] {
         put("debug", "");
         read_only();
       },
       without_privileges, 9},
      {"a read-only directory and a missing fragment",
       [this] {
         write("mergelist", "agone.fchk\n\nmol.fchk\n");
         read_only();
       },
       without_privileges, 9},
      {"a file-size limit below the header", [] {}, file_size_limit(1024), 38},
      {"a file-size limit inside the sections", [] {}, file_size_limit(12000), 38},
      // A run meets the limit only as it writes its last bytes, after the refusal.
      {"a file-size limit and a fragment of another basis",
       [this] { write("h1.fchk", square_checkpoint(21, 2).text()); }, file_size_limit(12000), 1},
      // The molecule's beta orbital energies are copied after the alpha set, and read there.
      {"short beta orbital energies", [this] { write("mol.fchk", short_energies()); }, {}, 1},
      {"short beta orbital energies and a missing fragment",
       [this] {
         write("mol.fchk", short_energies());
         write("mergelist", "agone.fchk\n\nmol.fchk\n");
       },
       {},
       29},
      {"a missing fragment under a file-size limit",
       [this] { write("mergelist", "agone.fchk\n\nmol.fchk\n"); }, file_size_limit(12000), 29},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    good_inputs();
    c.change();
    if (c.status == 9 && !read_only_holds()) {
      fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
      continue;  // permissions are not enforced here
    }
    const RunResult r = expect_check_predicts_run(c.in_child);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    if (c.status != 0) expect_only_inputs();
  }
}

// What --check says of each: the line it ends with, after the plan, and one line on stderr where
// it met a fatal stop after the one a run would meet first.
TEST_F(CheckPredicts, TheLastLineSaysWhereARunWouldStop) {
  good_inputs();
  put("merged.fchk", "older\n");
  RunResult r = run({"--check"});
  EXPECT_EQ(r.status, 10);
  EXPECT_TRUE(r.out.starts_with(" molecule 'mol.fchk': no atom records, 20 basis functions"))
      << r.out;
  // The whole plan, then the stop instead of the line that a run would write merged.fchk.
  EXPECT_TRUE(r.out.ends_with(
      " electrons: the fragments give 1 alpha and 1 beta; 'mol.fchk' has 1 and 1\n" + kExists))
      << r.out;
  EXPECT_EQ(r.err, "");

  write("mergelist", "agone.fchk\n\nmol.fchk\n");
  r = run({"--check"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, kExists);
  EXPECT_EQ(r.err, "fragmerge: 'gone.fchk': no such file (I/O status 29)\n");
  fs::remove(path("merged.fchk"));
  inputs_.pop_back();

  write("mergelist", "ah1.fchk\n\nmol.fchk\n");
  r = run_with(file_size_limit(12000), {"--check"});
  EXPECT_EQ(r.status, 38);
  const std::string merged_bytes = [&] {
    EXPECT_EQ(run().status, 0);
    const std::string bytes = std::to_string(fs::file_size(path("merged.fchk")));
    fs::remove(path("merged.fchk"));
    return bytes;
  }();
  EXPECT_TRUE(r.out.ends_with("\n A run would not write merged.fchk: it needs " + merged_bytes +
                              " bytes, and the file-size limit is 12000 bytes (I/O status 38)\n"))
      << r.out;
  expect_only_inputs();

  if (!read_only_holds()) return;
  read_only();
  r = run_with(without_privileges, {"--check"});
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(r.status, 9);
  EXPECT_TRUE(r.out.ends_with(
      "\n A run would not write merged.fchk: it would stop at the start, as merged.fchk cannot be "
      "created in its directory: permission denied (I/O status 9)\n"))
      << r.out;
}

}  // namespace
}  // namespace e2e
