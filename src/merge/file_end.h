// file_end.h: refuses a checkpoint file that ends inside a section or record.
//
// The judgement is checkpoint::check_file_end's (checkpoint/file_end.h); this turns it into the
// merge's refusal: missing_section_values with the section's label record, missing_record_end, or
// nul_record with the line where the trailing NUL bytes begin. Reads only the file's tail, with
// reads of its own; the stream does not move. Allocates nothing.
#ifndef FRAGMERGE_MERGE_FILE_END_H
#define FRAGMERGE_MERGE_FILE_END_H

#include "checkpoint/input_file.h"
#include "merge/refusal.h"

namespace merge {

// Whether the file of `in` ends inside a section or record (checkpoint::check_file_end); the
// refusal names the file and the section.
Outcome check_end(const checkpoint::InputFile& in);

}  // namespace merge

#endif
