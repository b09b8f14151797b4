// list_file.h: reads the fragment list file "mergelist" into the fragment tables.
//
// Fragment lines: column 1 the spin letter ("a" or "A" gives the fragment's alpha side to the
// merged alpha set; any other character the beta side), columns 2-51 the file name. The first line
// whose column 2 is blank ends them. The next line, columns 1-50, names the molecule's file; later
// lines are never read. Lines end at a line feed, a carriage return before it dropped; a short
// line reads as if blank-filled. Fills fixed tables; allocates nothing.
#ifndef FRAGMERGE_RUN_LIST_FILE_H
#define FRAGMERGE_RUN_LIST_FILE_H

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "run/fragment_tables.h"

namespace run {

// Fills FCHK, SETFCHK and FCHKSET of both sets. Lines past the 75th are counted, not stored, so
// FCHKSET can exceed 75 and the caller refuses it. Ok when the terminator line was read; end of
// file before it and failed reads are reported.
checkpoint::ReadResult read_fragment_lines(checkpoint::InputFile& list, FragmentList& tables);

// Fills FILENAME from the line after the terminator. End of file is a fatal I/O stop (24), as is
// a failed read (39).
void read_molecule_line(checkpoint::InputFile& list, FragmentList& tables);

}  // namespace run

#endif
