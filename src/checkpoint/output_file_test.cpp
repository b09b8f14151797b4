// The output file: no name until commit, what may be replaced, the status of a failed commit,
// and the named fallback's cleanup when a signal ends the process.
#include "checkpoint/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checkpoint/io_status.h"
#include "support/test_files.h"
#include "support/test_syscall_denied.h"

namespace checkpoint {
namespace {

namespace fs = std::filesystem;

constexpr Temporary kTemporaries[] = {Temporary::unnamed_where_possible, Temporary::named};

const char* describe(Temporary t) {
  return t == Temporary::named ? "named temporary" : "unnamed temporary";
}

// Runs `f`, which must stop with `status`; returns the stop's diagnostic.
template <typename F>
std::string stop_of(F&& f, IoStatus status) {
  try {
    f();
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, status) << stop.kind;
    return stop.kind;
  }
  ADD_FAILURE() << "no stop";
  return "";
}

// While the bytes are written, the directory holds no name for them (the fallback: its one
// temporary name); at commit they appear whole under the final name, with the mode of any new
// file. A write larger than the buffer goes through as it is.
TEST(OutputFile, TheOutputIsNamedOnlyAtCommit) {
  const std::string big(3u << 20, 'v');
  for (const Temporary temporary : kTemporaries) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
      SCOPED_TRACE(std::string(describe(temporary)) + ", umask " + std::to_string(mask));
      TempDir dir;
      const mode_t old_mask = ::umask(mask);
      {
        OutputFile out(temporary);
        out.create(dir / "merged.fchk");
        out.write("head\n");
        out.write(big);
        out.write("tail\n");
        const std::vector<std::string> during = dir.entries();
        if (temporary == Temporary::named) {
          ASSERT_EQ(during.size(), 1u);
          EXPECT_TRUE(during[0].starts_with("merged.fchk.")) << during[0];
        } else {
          EXPECT_TRUE(during.empty());
        }
        out.commit();
      }
      ::umask(old_mask);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"merged.fchk"});
      EXPECT_EQ(slurp(dir / "merged.fchk"), "head\n" + big + "tail\n");
      struct stat st;
      ASSERT_EQ(::stat((dir / "merged.fchk").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
  }
}

// Replacing takes a regular file or a link (the link itself, never its target), and only at
// commit: until then the old one stands as it was.
TEST(OutputFile, ReplacingTakesAFileOrALinkAtCommitOnly) {
  enum class Old { file, link, dangling_link };
  const struct {
    const char* what;
    Old old;
  } kCases[] = {{"a regular file", Old::file},
                {"a link to a file", Old::link},
                {"a dangling link", Old::dangling_link}};
  for (const Temporary temporary : kTemporaries) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(describe(temporary)) + ", " + c.what);
      TempDir dir;
      const std::string name = dir / "merged.fchk";
      if (c.old == Old::file) std::ofstream(name) << "old\n";
      if (c.old == Old::link) {
        std::ofstream(dir / "target") << "target\n";
        fs::create_symlink("target", name);
      }
      if (c.old == Old::dangling_link) fs::create_symlink("nowhere", name);
      {
        OutputFile out(temporary);
        out.create(name, Existing::replace);
        out.write("new\n");
        if (c.old == Old::file) {
          EXPECT_EQ(slurp(name), "old\n");
        } else {
          EXPECT_TRUE(fs::is_symlink(name));
        }
        out.commit();
      }
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
      EXPECT_EQ(slurp(name), "new\n");
      if (c.old == Old::link) {
        EXPECT_EQ(slurp(dir / "target"), "target\n");
      }
      EXPECT_EQ(dir.entries().size(), c.old == Old::link ? 2u : 1u);
    }
  }
}

// A directory or a FIFO of the final name is refused in either mode, before anything is
// created, and nothing of it is touched; so is one that takes the name while the run writes.
TEST(OutputFile, ADirectoryOrFifoOfTheNameIsRefused) {
  enum class Kind { directory, fifo };
  for (const Temporary temporary : kTemporaries) {
    for (const Existing existing : {Existing::refuse, Existing::replace}) {
      for (const Kind kind : {Kind::directory, Kind::fifo}) {
        for (const bool meanwhile : {false, true}) {
          SCOPED_TRACE(std::string(describe(temporary)) +
                       (existing == Existing::replace ? ", replacing" : ", refusing") +
                       (kind == Kind::fifo ? ", a FIFO" : ", a directory") +
                       (meanwhile ? " that appears meanwhile" : ""));
          TempDir dir;
          const std::string name = dir / "merged.fchk";
          const auto make = [&] {
            if (kind == Kind::fifo) {
              ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            } else {
              fs::create_directory(name);
              std::ofstream(name + "/inside") << "kept\n";
            }
          };
          if (!meanwhile) make();
          {
            OutputFile out(temporary);
            if (meanwhile) {
              out.create(name, existing);
              out.write("new\n");
              make();
              stop_of([&] { out.commit(); }, IoStatus::already_exists);
            } else {
              stop_of([&] { out.create(name, existing); }, IoStatus::already_exists);
              EXPECT_FALSE(out.is_open());
            }
          }
          EXPECT_EQ(dir.entries(), std::vector<std::string>{"merged.fchk"});
          if (kind == Kind::fifo) {
            EXPECT_TRUE(fs::is_fifo(name));
          } else {
            EXPECT_EQ(slurp(name + "/inside"), "kept\n");
          }
        }
      }
    }
  }
}

// With the unnamed file the directory is empty while the run writes, so it can be removed; the
// commit then finds no directory to name the file in.
TEST(OutputFile, ADirectoryRemovedBeforeCommitStopsWith29) {
  for (const Existing existing : {Existing::refuse, Existing::replace}) {
    TempDir dir;
    OutputFile out;
    out.create(dir / "merged.fchk", existing);
    out.write("new\n");
    ASSERT_EQ(::rmdir(dir.path().c_str()), 0);
    EXPECT_EQ(stop_of([&] { out.commit(); }, IoStatus::no_such_file),
              std::string("no such directory"));
  }
}

// The fallback's handlers are there only while its temporary file is; an unnamed output needs
// none.
TEST(OutputFile, TheFallbackHandlesSignalsOnlyWhileItsFileExists) {
  for (const Temporary temporary : kTemporaries) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(describe(temporary)) + (commit ? ", committed" : ", discarded"));
      TempDir dir;
      struct sigaction before;
      ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
      OutputFile out(temporary);
      out.create(dir / "merged.fchk");
      struct sigaction during;
      ASSERT_EQ(::sigaction(SIGTERM, nullptr, &during), 0);
      EXPECT_EQ(during.sa_handler != before.sa_handler, temporary == Temporary::named);
      if (commit) {
        out.commit();
      } else {
        out.discard();
      }
      struct sigaction after;
      ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
      EXPECT_EQ(after.sa_handler, before.sa_handler);
      EXPECT_EQ(dir.entries().size(), commit ? 1u : 0u);
    }
  }
}

// The fallback in a child that a signal ends while its file is written: the file goes, and the
// child still dies of that signal. A signal the child ignored is still ignored.
TEST(OutputFile, TheFallbackRemovesItsFileWhenASignalEndsTheRun) {
  const struct {
    int signal_number;
    bool ignore_hangup;
  } kCases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGTERM, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) +
                 (c.ignore_hangup ? ", after an ignored SIGHUP" : ""));
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
      OutputFile out(Temporary::named);
      out.create(dir / "merged.fchk");
      out.write(std::string(3u << 20, 'v'));  // past the buffer: bytes on disk
      (void)::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(dir.entries().size(), 1u);
    if (c.ignore_hangup) ::kill(pid, SIGHUP);
    ::kill(pid, c.signal_number);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    EXPECT_EQ(WTERMSIG(wstatus), c.signal_number);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// A constant pattern for write_static, longer than the buffer: runs of it are written by
// reference, so it stays as it is for the whole test.
const std::string& static_pattern() {
  static const std::string pattern = [] {
    std::string p(OutputFile::buffer_size() + 12345, ' ');
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<char>('A' + k % 23);
    return p;
  }();
  return pattern;
}

// Writes of every size that add up to two and a half writeback chunks, in a pattern that shows
// any byte out of place; `check` is called after each with the bytes written so far. Among them:
// filled reservations, pieces larger than the buffer, and static runs of every length from below
// the copy limit to beyond the buffer, next to each other and between buffered bytes.
template <typename Check>
std::string write_chunks_and_a_half(OutputFile& out, Check&& check) {
  const std::size_t chunk = OutputFile::writeback_chunk();
  const std::string& pattern = static_pattern();
  std::string expected;
  std::string piece;
  for (std::size_t i = 0; expected.size() < 2 * chunk + chunk / 2; ++i) {
    if (i % 7 == 3 || i % 7 == 4) {
      const std::size_t n = i % 91 == 3 ? pattern.size() - i % 5 : (i * 733) % 60'000 + i % 3;
      const std::size_t from = i % 11;
      out.write_static(std::string_view(pattern).substr(from, n));
      expected.append(pattern, from, n);
      EXPECT_EQ(out.size(), expected.size());
      check(expected.size());
      continue;
    }
    const std::size_t n = i % 97 == 0 ? OutputFile::buffer_size() + 3 * i : 81 + i % 700;
    piece.resize(n);
    for (std::size_t k = 0; k < n; ++k) piece[k] = static_cast<char>('a' + (i + k) % 26);
    if (i % 5 == 0 && n <= OutputFile::buffer_size()) {
      std::memcpy(out.reserve(n), piece.data(), n);
      out.advance(n);
    } else {
      out.write(piece);
    }
    expected += piece;
    EXPECT_EQ(out.size(), expected.size());
    check(expected.size());
  }
  return expected;
}

// Static runs with a byte of the buffer between each two: more pieces than one write call takes
// at a time, in the order they were written.
TEST(OutputFile, StaticRunsBetweenBufferedBytesKeepTheirOrder) {
  TempDir dir;
  const std::string_view run =
      std::string_view(static_pattern()).substr(0, OutputFile::kMinStaticRun);
  std::string expected;
  {
    OutputFile out;
    out.create(dir / "merged.fchk");
    for (int i = 0; i < 1000; ++i) {
      out.write(std::string(1, static_cast<char>('a' + i % 26)));
      out.write_static(run);
      if (i % 3 == 0) out.write_static(run.substr(i % 7));
      expected += static_cast<char>('a' + i % 26);
      expected += run;
      if (i % 3 == 0) expected += run.substr(i % 7);
    }
    EXPECT_EQ(out.size(), expected.size());
    out.commit();
  }
  EXPECT_EQ(slurp(dir / "merged.fchk"), expected);
}

// A file-size limit that falls inside a static run: the write call takes part of its pieces and
// the next one fails, a full disk for the run (38), and nothing is left.
TEST(OutputFile, AFullDiskInsideAStaticRunStopsWith38) {
  TempDir dir;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{3'000'000, 3'000'000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    try {
      OutputFile out;
      out.create(dir / "merged.fchk");
      for (int i = 0; i < 400; ++i) {
        out.write("buffered bytes\n");
        out.write_static(std::string_view(static_pattern()).substr(0, 10'000 + i));
      }
      out.commit();
    } catch (const IoStop& stop) {
      ::_exit(stop.status == IoStatus::write_failed ? 0 : 3);
    }
    ::_exit(4);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "3: another status, 4: no stop";
  EXPECT_TRUE(dir.entries().empty());
}

// The writeback of each whole chunk starts once its bytes have gone to write calls: never ahead
// of the bytes written, never of a part of a chunk, and at most a buffer and a chunk behind.
TEST(OutputFile, TheWritebackStartsChunkByChunkAsTheFileIsWritten) {
  const std::uint64_t chunk = OutputFile::writeback_chunk();
  ASSERT_EQ(chunk % 4096, 0u);
  ASSERT_GT(chunk, OutputFile::buffer_size());
  for (const Temporary temporary : kTemporaries) {
    SCOPED_TRACE(describe(temporary));
    TempDir dir;
    std::string expected;
    {
      OutputFile out(temporary);
      out.create(dir / "merged.fchk");
      EXPECT_EQ(out.writeback_started(), 0u);
      expected = write_chunks_and_a_half(out, [&](std::uint64_t written) {
        const std::uint64_t started = out.writeback_started();
        ASSERT_EQ(started % chunk, 0u);
        ASSERT_LE(started, written);
        ASSERT_GE(started + chunk + OutputFile::buffer_size(), written);
      });
      EXPECT_EQ(out.writeback_started(), 2 * chunk);
      out.commit();
    }
    EXPECT_EQ(slurp(dir / "merged.fchk"), expected);
  }
}

// On a kernel without the call, or where it fails, the output is written and committed as
// ever, and no writeback is counted as started. The child that runs without the call reports
// through its exit status; the parent checks the bytes.
TEST(OutputFile, WithoutTheWritebackCallTheOutputIsWrittenAsEver) {
  for (const Temporary temporary : kTemporaries) {
    for (const int error : {ENOSYS, EIO, ESPIPE}) {
      SCOPED_TRACE(std::string(describe(temporary)) + ", " + std::strerror(error));
      TempDir dir;
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (!deny_syscall(SYS_sync_file_range, error)) ::_exit(2);
        bool behind = false;
        try {
          OutputFile out(temporary);
          out.create(dir / "merged.fchk");
          const std::string expected = write_chunks_and_a_half(
              out, [&](std::uint64_t) { behind = behind || out.writeback_started() != 0; });
          out.commit();
          if (slurp(dir / "merged.fchk") != expected) ::_exit(4);
        } catch (const IoStop&) {
          ::_exit(5);
        }
        ::_exit(behind ? 3 : 0);
      }
      int wstatus = 0;
      ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
      ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
      if (WEXITSTATUS(wstatus) == 2) GTEST_SKIP() << "no seccomp filter here";
      EXPECT_EQ(WEXITSTATUS(wstatus), 0)
          << "3: writeback counted as started, 4: bytes differ, 5: a stop";
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"merged.fchk"});
    }
  }
}

TEST(OutputFile, CommitRefusesANameThatAppearedMeanwhile) {
  char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string name = dir + "/merged.fchk";
  {
    OutputFile out;
    out.create(name);
    out.write("new\n");
    { std::ofstream(name) << "someone else's\n"; }
    try {
      out.commit();
      FAIL() << "no stop";
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.status, IoStatus::already_exists);
    }
  }
  EXPECT_EQ(slurp(name), "someone else's\n");
  std::remove(name.c_str());
  EXPECT_EQ(::rmdir(dir.c_str()), 0);  // the temporary file is gone too
}

TEST(OutputFile, AnUncommittedOutputLeavesNothing) {
  char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  {
    OutputFile out;
    out.create(dir + "/merged.fchk");
    out.write("partial\n");
  }
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

}  // namespace
}  // namespace checkpoint
