/*
 * Checks the errno mapping with one table: a single loop passes each row's step and errno to
 * io_failure and compares the status and the text it returns. The rows are independent and share
 * no state, so a new case needs only a new row.
 */
#include "checkpoint/io_status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace checkpoint {
namespace {

// Each step's errno values, as the run stops with them; a commit step's other errors keep the
// caller's diagnostic.
TEST(IoFailure, GivesEachStepsErrorsTheirStatus) {
  // The same errno recurs under several steps because its meaning changes with them: ENOENT is "no
  // such file" at open, "cannot create" at create and "no such directory" at commit.
  const struct {
    FileStep step;
    int error;
    IoStatus status;
    const char* kind;
  } kCases[] = {
      {FileStep::open, ENOENT, IoStatus::no_such_file, "no such file"},
      {FileStep::open, ENOTDIR, IoStatus::no_such_file, "no such file"},
      {FileStep::open, EACCES, IoStatus::open_denied, "permission denied"},
      {FileStep::open, EPERM, IoStatus::open_denied, "permission denied"},
      {FileStep::open, EISDIR, IoStatus::read_failed, "is a directory"},
      {FileStep::open, EROFS, IoStatus::read_failed, "cannot open"},
      {FileStep::open, EIO, IoStatus::read_failed, "cannot open"},
      {FileStep::create, EACCES, IoStatus::open_denied, "permission denied"},
      {FileStep::create, EPERM, IoStatus::open_denied, "permission denied"},
      {FileStep::create, EROFS, IoStatus::open_denied, "permission denied"},
      {FileStep::create, ENOENT, IoStatus::write_failed, "cannot create"},
      {FileStep::create, ENOSPC, IoStatus::write_failed, "cannot create"},
      {FileStep::write, ENOSPC, IoStatus::write_failed, "no space left on device"},
      {FileStep::write, EDQUOT, IoStatus::write_failed, "cannot write"},
      {FileStep::write, EIO, IoStatus::write_failed, "cannot write"},
      {FileStep::commit, EACCES, IoStatus::open_denied, "permission denied"},
      {FileStep::commit, EPERM, IoStatus::open_denied, "permission denied"},
      {FileStep::commit, EROFS, IoStatus::open_denied, "permission denied"},
      {FileStep::commit, ENOENT, IoStatus::no_such_file, "no such directory"},
      {FileStep::commit, ENOSPC, IoStatus::write_failed, "no space left on device"},
      {FileStep::commit, EDQUOT, IoStatus::write_failed, "disk quota exceeded"},
      {FileStep::commit, EFBIG, IoStatus::write_failed, "file too large"},
      {FileStep::commit, EEXIST, IoStatus::already_exists, "already exists"},
      {FileStep::commit, EIO, IoStatus::read_failed, "cannot link"},
      {FileStep::commit, EMLINK, IoStatus::read_failed, "cannot link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.step) << " " << c.error);
    // Every row passes "cannot link", so the open, create and write rows also show that those
    // steps ignore the caller's text.
    const IoFailure f = io_failure(c.error, c.step, "cannot link");
    // EXPECT rather than ASSERT lets the text and the later rows still be checked after a
    // mismatch.
    EXPECT_EQ(f.status, c.status);
    // Compares characters, since equal literals in two source files may have different addresses.
    EXPECT_STREQ(f.kind, c.kind);
  }
}

}  // namespace
}  // namespace checkpoint
