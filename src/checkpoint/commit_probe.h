// commit_probe.h: what `fragmerge --check` tries of the commit that a run would make, leaving
// nothing behind.
//
// probe_create meets what OutputFile::create meets for the output's name (output_file.h): a file
// of that name in the way (status 10: any file when it may not be replaced, anything but a
// regular file or a link when it may), and a directory where no new file can be made (9 when
// access is denied or the file system is read-only, 38 otherwise). It makes the temporary file
// that the run would write into, by the run's own call (temporary_file.h), and removes it at
// once: an unnamed file never has a name; a named one, beside the output's name, is gone before
// the probe returns. probe_space holds the bytes the output will have against the free space of its
// file system (statvfs; root may use the reserved blocks too) and the process's file-size limit:
// short of either, a run's write fails (38). header_copy_bytes counts the bytes that the header
// copy (writer.h) would write for the molecule's records before `end`, section_copy_bytes those
// that a section copy (section_copy.h) writes for the records just read. Nothing is thrown; nothing
// allocates but the probe's file name.
#ifndef FRAGMERGE_CHECKPOINT_COMMIT_PROBE_H
#define FRAGMERGE_CHECKPOINT_COMMIT_PROBE_H

#include <cstdint>
#include <string_view>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/output_file.h"

namespace checkpoint {

// What the run would stop with at that step; status none when it would pass.
struct CommitForecast {
  IoStatus status = IoStatus::none;
  // probe_create: why, as the end of "as merged.fchk ...": "already exists", say.
  const char* why = nullptr;
  // probe_space: the output's bytes, and the bytes free or the file-size limit.
  std::uint64_t needed = 0;
  std::uint64_t available = 0;
  bool size_limit = false;  // `available` is the file-size limit, not the free space

  bool ok() const { return status == IoStatus::none; }
};

CommitForecast probe_create(std::string_view final_name, Existing existing);
CommitForecast probe_space(std::string_view final_name, std::uint64_t bytes);

// The header copy's bytes for the records from the file's start up to the one at `end` (each at
// least 80 columns and a line feed); the stream is left after the last of them. Reading as the
// copy does, a failed read is reported.
ReadResult header_copy_bytes(InputFile& molecule, std::uint64_t end, std::uint64_t& bytes);

// The bytes a section copy writes for the records from file offset `from` up to the stream's
// position, which the section's reads left at a record boundary: the records as read, each with
// one line feed and no carriage return before it. Read again from the file itself; a file that
// cannot be read again counts as its bytes stand.
std::uint64_t section_copy_bytes(const InputFile& in, std::uint64_t from);

}  // namespace checkpoint

#endif
