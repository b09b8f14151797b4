// file_end.h: judges how a checkpoint file ends, from its last section, without moving the stream.
//
// Reads the file's last records again with reads of its own, from its end, in pieces of a fixed
// buffer on the stack; allocates nothing and throws nothing. A file that is not a regular file
// (a pipe, say) or cannot be read there counts as complete.
#ifndef FRAGMERGE_CHECKPOINT_FILE_END_H
#define FRAGMERGE_CHECKPOINT_FILE_END_H

#include <cstdint>

#include "checkpoint/input_file.h"
#include "checkpoint/records.h"

namespace checkpoint {

// How a file ends, judged from its last section: the last label record (a letter in column 1,
// blanks between the label and the type, a type of format.h) and the records after it. An array
// header needs its count's records in its type's layout; a last record without a line feed needs
// the columns of the fields it holds. A label record that is the file's last, without a line
// feed, needs its value columns (through kValueEnd, or kRealValueEnd for a real scalar); a last
// record without a line feed that begins with a letter and ends before the type column is one
// cut short.
// A file whose last byte is NUL ends in damage, not in a section: nul_bytes, with the line in which
// its last run of NUL bytes begins, found by doubling and then halving the distance from the end (a
// few dozen reads, whatever the run's length). Where NUL bytes stand before that run too, the line
// may be an earlier one that holds some. The line is counted over the bytes before it.
struct FileEnd {
  enum class State { complete, section_cut, record_cut, nul_bytes };
  State state = State::complete;
  Record label{};         // section_cut: the header record of the section the file ends inside
  std::int64_t line = 0;  // nul_bytes: 1-based
};

// Reads the file's last records again, from its end, with their own reads: the stream does not
// move, and a search or block that reached the end of the file need not have looked at them.
// A file that is not a regular file (a pipe, say) or cannot be read there counts as complete.
// Reads only the last section (or, for nul_bytes, what stands before the NUL bytes), in pieces of
// a fixed buffer on the stack; allocates nothing.
FileEnd check_file_end(const InputFile& in);

}  // namespace checkpoint

#endif
