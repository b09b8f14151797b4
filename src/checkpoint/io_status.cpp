/*
 * Turns the errno of a failed file operation into an exit status and a short diagnostic. The step
 * decides how an errno is read: open, create and write answer inside the first switch, and only
 * commit goes on to the second.
 */
#include "checkpoint/io_status.h"

#include <cerrno>

namespace checkpoint {

IoFailure io_failure(int error, FileStep step, const char* otherwise) {
  switch (step) {
    case FileStep::open:
      if (error == ENOENT || error == ENOTDIR) return {IoStatus::no_such_file, "no such file"};
      if (error == EACCES || error == EPERM) return {IoStatus::open_denied, "permission denied"};
      if (error == EISDIR) return {IoStatus::read_failed, "is a directory"};
      return {IoStatus::read_failed, "cannot open"};
    case FileStep::create:
      // A read-only file system counts as a denial here, while at open the same EROFS ends as
      // "cannot open".
      if (error == EACCES || error == EPERM || error == EROFS)
        return {IoStatus::open_denied, "permission denied"};
      return {IoStatus::write_failed, "cannot create"};
    case FileStep::write:
      if (error == ENOSPC) return {IoStatus::write_failed, "no space left on device"};
      return {IoStatus::write_failed, "cannot write"};
    case FileStep::commit:
      break;
  }
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return {IoStatus::open_denied, "permission denied"};
    case ENOENT:
      return {IoStatus::no_such_file, "no such directory"};
    case ENOSPC:
      return {IoStatus::write_failed, "no space left on device"};
    case EDQUOT:
      return {IoStatus::write_failed, "disk quota exceeded"};
    case EFBIG:
      return {IoStatus::write_failed, "file too large"};
    case EEXIST:
      return {IoStatus::already_exists, "already exists"};
    // Only this branch uses `otherwise`; the pointer is passed on, so its text must outlive the
    // failure.
    default:
      return {IoStatus::read_failed, otherwise};
  }
}

}  // namespace checkpoint
