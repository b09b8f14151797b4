// messages.h: the console messages printed whatever the debug flag says, and the outcome that a
// stage hands back when the run must go to the closing stage.
//
// A stage that meets a recognised end prints its message here and returns Flow::stop; the run
// sequence then runs the closing stage once. Texts that name a file are built in a fixed buffer;
// nothing allocates.
#ifndef FRAGMERGE_REPORT_MESSAGES_H
#define FRAGMERGE_REPORT_MESSAGES_H

#include <cstdint>
#include <string_view>

#include "checkpoint/io_status.h"
#include "report/console.h"

namespace report {

enum class [[nodiscard]] Flow { go_on, stop };

// "Not suppose to be here: " with the I/O status code of the failed read.
Flow read_failure(Console& con, checkpoint::IoStatus status);

Flow fragments_limited(Console& con);
Flow not_unrestricted(Console& con);
Flow merged_basis_limited(Console& con);
Flow basis_limited(Console& con);
void verdict_unsuccessful(Console& con);

// "Missing <what> in <file>": the reason for an end that would otherwise pass in silence.
Flow missing(Console& con, std::string_view what, std::string_view file);

// A read that did not succeed: end of file is "Missing <what> in <file>", a failed read the
// read-failure exit.
Flow ended(Console& con, const checkpoint::ReadResult& r, std::string_view what,
           std::string_view file);

// "<file>: <what>" followed by the numbers concerned, for a refused file.
Flow refused(Console& con, std::string_view file, std::string_view what, std::int64_t value);
Flow refused(Console& con, std::string_view file, std::string_view what, std::int64_t first,
             std::int64_t second);

Flow basis_mismatch(Console& con, std::int64_t NBTOT, std::int64_t NBASIS);

}  // namespace report

#endif
