// The temporary file an output waits in: unnamed where possible, else named beside the final
// name, made and removed by the same calls for the run and for --check's probe.
#include "checkpoint/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_files.h"

namespace checkpoint {
namespace {

class TemporaryFileTest : public ::testing::Test {
 protected:
  std::string output() const { return dir_ / "merged.fchk"; }
  std::size_t entries() const { return dir_.entries().size(); }

  TempDir dir_;
};

TEST_F(TemporaryFileTest, AnUnnamedFileLeavesNoName) {
  TemporaryFile t = make_temporary(output(), Temporary::unnamed_where_possible);
  ASSERT_GE(t.fd, 0) << std::strerror(t.error);
  if (!t.name.empty()) GTEST_SKIP() << "no unnamed files on this file system";
  EXPECT_EQ(entries(), 0u);
  remove_temporary(t);
  EXPECT_EQ(t.fd, -1);
  EXPECT_EQ(entries(), 0u);
}

// The fallback's name is the final name, a dot and six letters or digits, with the mode of any
// new file; removing it leaves the directory as it was.
TEST_F(TemporaryFileTest, TheNamedFallbackStandsBesideTheFinalName) {
  const mode_t old_mask = ::umask(027);
  TemporaryFile t = make_temporary(output(), Temporary::named);
  ::umask(old_mask);
  ASSERT_GE(t.fd, 0) << std::strerror(t.error);
  const std::string prefix = output() + ".";
  ASSERT_TRUE(t.name.starts_with(prefix)) << t.name;
  const std::string letters = t.name.substr(prefix.size());
  EXPECT_EQ(letters.size(), 6u);
  for (const char c : letters) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  struct stat st;
  ASSERT_EQ(::stat(t.name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);
  remove_temporary(t);
  EXPECT_EQ(entries(), 0u);
  EXPECT_TRUE(t.name.empty());
}

// A directory that is not there fails either way with the errno of the call that met it.
TEST_F(TemporaryFileTest, AMissingDirectoryGivesItsError) {
  for (const Temporary temporary : {Temporary::unnamed_where_possible, Temporary::named}) {
    const TemporaryFile t = make_temporary(dir_ / "gone/merged.fchk", temporary);
    EXPECT_EQ(t.fd, -1);
    EXPECT_EQ(t.error, ENOENT);
  }
}

TEST(DirectoryOf, IsWhereTheNameStands) {
  EXPECT_EQ(directory_of("merged.fchk"), ".");
  EXPECT_EQ(directory_of("/merged.fchk"), "/");
  EXPECT_EQ(directory_of("out/merged.fchk"), "out");
  EXPECT_EQ(directory_of("/a/b/merged.fchk"), "/a/b");
}

}  // namespace
}  // namespace checkpoint
