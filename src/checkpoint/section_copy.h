// section_copy.h: copies one array section of an input file into the output as it stands.
//
// The section is the record at the input's position, an array header whose N= count (columns
// 50-61) says how many values follow, five to a record, and those records: ceil(N / 5) of them, or
// none for a count of 0 or less. Each record is written with its bytes as read (a carriage return
// before its line feed dropped, like every record of the output) and one line feed; nothing is
// blank-filled or converted. check_section makes the same reads and writes nothing, so that a
// dry run refuses what the copy would. Writes go through OutputFile; nothing here allocates.
#ifndef FRAGMERGE_CHECKPOINT_SECTION_COPY_H
#define FRAGMERGE_CHECKPOINT_SECTION_COPY_H

#include <cstdint>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/output_file.h"
#include "checkpoint/records.h"

namespace checkpoint {

// ok when the header and all its value records were copied; eof when the file ends, or a record
// that is not a value record (one that begins with neither a blank nor a minus sign: the next
// section's label) comes, before the last of them; failed on a read error. A header that does not
// match `label` is a failed read as well: the position was not that of the section. A malformed
// count is a fatal I/O stop (64).
ReadResult copy_section(InputFile& in, OutputFile& out, const Label& label);
// The same outcome from the same reads, without writing anything.
ReadResult check_section(InputFile& in, const Label& label);

}  // namespace checkpoint

#endif
