/*
 * Tries the steps of a commit ahead of a run and counts the bytes its copies would write. Both
 * probes answer with a CommitForecast, where a default one means that no obstacle was found. The
 * two counts work differently: one walks records through the stream and moves it, the other
 * rereads a byte range by descriptor and leaves the stream's position alone.
 */
#include "checkpoint/commit_probe.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "checkpoint/records.h"
#include "checkpoint/temporary_file.h"

namespace checkpoint {
namespace {

// As OutputFile::create reports a file it cannot make: denied, or anything else.
CommitForecast cannot_create(int error) {
  const IoStatus status = io_failure(error, FileStep::create).status;
  if (status == IoStatus::open_denied)
    return {status, "cannot be created in its directory: permission denied"};
  return {status, "cannot be created in its directory"};
}

}  // namespace

CommitForecast probe_create(std::string_view final_name, Existing existing) {
  const std::string name(final_name);
  struct stat st;
  // lstat does not follow links, so a dangling link counts as a name in the way. If lstat fails
  // for whatever reason, the attempt to create the file below decides.
  if (::lstat(name.c_str(), &st) == 0) {
    if (existing == Existing::refuse) return {IoStatus::already_exists, "already exists"};
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return {IoStatus::already_exists, "already exists and is not a regular file or link"};
  }
  // The file the run would write into, made as the run makes it, and removed at once.
  TemporaryFile probe = make_temporary(final_name, Temporary::unnamed_where_possible);
  if (probe.fd < 0) {
    // With no error number there is nothing for io_failure to map, so the general status is given.
    if (probe.error == 0) return {IoStatus::write_failed, "cannot be created in its directory"};
    return cannot_create(probe.error);
  }
  remove_temporary(probe);
  return {};
}

CommitForecast probe_space(std::string_view final_name, std::uint64_t bytes) {
  rlimit limit{};
  // A file of exactly the limit passes; one byte more does not.
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      bytes > limit.rlim_cur) {
    CommitForecast f{IoStatus::write_failed, "file too large", bytes, limit.rlim_cur};
    f.size_limit = true;
    return f;
  }
  struct statvfs fs;
  // The directory is asked, since the output itself need not exist yet.
  if (::statvfs(directory_of(final_name).c_str(), &fs) != 0) return {};  // nothing to hold it to
  const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (block == 0) return {};
  const std::uint64_t free_blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  // Rounds up without adding to bytes first, which could overflow: 4097 bytes in blocks of 4096
  // take 2.
  const std::uint64_t blocks = bytes / block + (bytes % block != 0);
  if (blocks <= free_blocks) return {};
  // Here bytes is greater than free_blocks * block, so the product cannot overflow.
  return {IoStatus::write_failed, "no space left on device", bytes, free_blocks * block};
}

ReadResult header_copy_bytes(InputFile& molecule, std::uint64_t end, std::uint64_t& bytes) {
  bytes = 0;
  ReadResult r = molecule.seek_to(0);
  if (!r.ok()) return r;
  // The test is made between records, so `end` has to be a record's start; a record begun before
  // it is counted whole.
  while (molecule.offset() < end) {
    std::string_view piece;
    r = molecule.next(piece);
    if (!r.ok()) return r;
    std::uint64_t length = piece.size();
    while (molecule.record_continues()) {
      r = molecule.next_piece(piece);
      if (!r.ok()) return r;
      length += piece.size();
    }
    const auto width = static_cast<std::uint64_t>(kRecordWidth);
    // An empty record gives 81 bytes, and one of 90 columns gives 91.
    bytes += (length < width ? width : length) + 1;
  }
  return {};
}

std::uint64_t section_copy_bytes(const InputFile& in, std::uint64_t from) {
  const std::uint64_t to = in.offset();
  if (to <= from) return 0;
  std::uint64_t bytes = to - from;
  char chunk[1 << 14];
  char before = '\0';  // the byte before the chunk, for a CR LF across its edge
  for (std::uint64_t at = from; at < to;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, to - at));
    // pread leaves the descriptor's own offset where it was, so later reads of the stream are not
    // disturbed.
    const ssize_t n = ::pread(in.fd(), chunk, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // On an error or an early end of file, the carriage returns found so far stay subtracted.
    if (n <= 0) return bytes;
    for (ssize_t i = 0; i < n; ++i) {
      // A carriage return is dropped just when a line feed follows: "a\r\n" counts 2 bytes, while
      // one inside a record still counts.
      if (chunk[i] == '\n' && (i > 0 ? chunk[i - 1] : before) == '\r') --bytes;
    }
    before = chunk[n - 1];
    at += static_cast<std::uint64_t>(n);
  }
  // A last record without its line feed gets one, in place of a carriage return that ends it.
  if (before != '\n' && before != '\r') ++bytes;
  return bytes;
}

}  // namespace checkpoint
