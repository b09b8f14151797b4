// records.h: reads formatted checkpoint records: the record buffer, labels, integer fields and
// blocks of reals, five 16-column fields to a record.
//
// LINE holds the last record read, cut or blank-filled to exactly 80 columns. Every read consumes
// exactly one record. Operations that return ReadResult report end of file and failed reads to
// the caller; read_int_field and the last, shorter record of a block have no status: a failure
// there is a fatal I/O stop (IoStop, io_status.h). Nothing here allocates.
#ifndef FRAGMERGE_CHECKPOINT_RECORDS_H
#define FRAGMERGE_CHECKPOINT_RECORDS_H

#include <array>
#include <cstdint>
#include <string_view>

#include "checkpoint/coefficient.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"

namespace checkpoint {

inline constexpr int kRecordWidth = 80;
using Record = std::array<char, kRecordWidth>;

// Labels as stored, with the trailing blanks that take part in the comparison.
inline constexpr std::string_view kBetaLabel = "Beta MO coefficients     ";
inline constexpr std::string_view kAlphaLabel = "Alpha MO coefficients    ";
inline constexpr std::string_view kAlphaElectronsLabel = "Number of alpha electrons";
inline constexpr std::string_view kBetaElectronsLabel = "Number of beta electrons ";
inline constexpr std::string_view kBasisLabel = "Number of basis functions";
inline constexpr std::string_view kIndependentLabel = "Number of independent functions";

// Columns 1..width of `record` against `label`, the shorter of the two extended with blanks.
// Case-sensitive; columns past `width` are never looked at. A record shorter than `width`
// reads as if blank-filled.
bool label_match(std::string_view record, std::string_view label, int width);
inline bool label_match(const Record& LINE, std::string_view label, int width) {
  return label_match(std::string_view(LINE.data(), LINE.size()), label, width);
}

// Reads the next record into LINE; `raw`, when given, receives the whole record (valid until the
// next read), for the header copy, or only its first piece when the record is longer than the
// input buffer (InputFile::record_continues() then hands over the rest).
ReadResult read_record(InputFile& in, Record& LINE, std::string_view* raw = nullptr);

// Reads records until one matches `label` over `width` columns; LINE then holds it.
// A label that stands before the current position is not found: end of file.
ReadResult find_label(InputFile& in, std::string_view label, int width, Record& LINE);

// The integer in columns 54-61 of LINE. Malformed: fatal I/O stop, status 64, naming `file`.
std::int64_t read_int_field(const Record& LINE, std::string_view file);

// The element count of an array header record, columns 50-61 ("N=" stands in 48-49).
std::int64_t read_count_field(const Record& LINE, std::string_view file);

// Reads `count` coefficients, five to a record, into dest[0 .. count). The count div 5 full records
// report end of file and failures (a malformed field is status 64); in the one shorter record
// after them, end of file (24), a failed read (39) or a malformed field (64) is a fatal I/O stop.
// A record shorter than its fields yields zeros for the missing ones.
ReadResult read_real_block(InputFile& in, std::int64_t count, Coefficient* dest);

}  // namespace checkpoint

#endif
