// records.h: reads formatted checkpoint records: the record buffer, labels, integer fields and
// blocks of reals, five 16-column fields to a record.
//
// A Record holds the last record read, cut or blank-filled to exactly 80 columns. Every read
// consumes exactly one record. Operations that return ReadResult report end of file and failed
// reads to the caller; read_int_field and the last, shorter record of a block have no status: a
// failure there is a fatal I/O stop (IoStop, io_status.h). Nothing here allocates.
#ifndef FRAGMERGE_CHECKPOINT_RECORDS_H
#define FRAGMERGE_CHECKPOINT_RECORDS_H

#include <array>
#include <cstdint>
#include <string_view>

#include "checkpoint/coefficient.h"
#include "checkpoint/format.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"

namespace checkpoint {

using Record = std::array<char, kRecordWidth>;

enum class Spin { alpha, beta };

// A record name and the number of leading columns that must match it (see label_match): the
// text, blank-filled to `width`.
struct Label {
  std::string_view text;
  int width;
};

inline constexpr Label kAlphaLabel{"Alpha MO coefficients", 25};
inline constexpr Label kBetaLabel{"Beta MO coefficients", 25};
// Whether the molecule is unrestricted: the label and four blanks; column 25 does not matter.
inline constexpr Label kUnrestrictedLabel{"Beta MO coefficients", 24};
inline constexpr Label kAlphaElectronsLabel{"Number of alpha electrons", 25};
inline constexpr Label kBetaElectronsLabel{"Number of beta electrons", 25};
inline constexpr Label kBasisLabel{"Number of basis functions", 25};
inline constexpr Label kIndependentLabel{"Number of independent functions", 31};
inline constexpr Label kAlphaEnergiesLabel{"Alpha Orbital Energies", 25};
inline constexpr Label kBetaEnergiesLabel{"Beta Orbital Energies", 25};
// Some writers spell it so; the record means the same.
inline constexpr Label kIndependantLabel{"Number of independant functions", 31};

inline const Label& electrons_label(Spin spin) {
  return spin == Spin::alpha ? kAlphaElectronsLabel : kBetaElectronsLabel;
}
inline const Label& energies_label(Spin spin) {
  return spin == Spin::alpha ? kAlphaEnergiesLabel : kBetaEnergiesLabel;
}

// Columns 1..label.width of `record` against the label text, the shorter of the two extended
// with blanks. Case-sensitive; columns past the width are never looked at. A record shorter than
// the width reads as if blank-filled.
bool label_match(std::string_view record, const Label& label);
inline bool label_match(const Record& record, const Label& label) {
  return label_match(std::string_view(record.data(), record.size()), label);
}
// "Number of independent functions" in either spelling.
inline bool is_independent_label(const Record& record) {
  return label_match(record, kIndependentLabel) || label_match(record, kIndependantLabel);
}

// Reads the next record into `record`; `raw`, when given, receives the whole record (valid until
// the next read), for the header copy, or only its first piece when the record is longer than the
// input buffer (InputFile::record_continues() then hands over the rest).
ReadResult read_record(InputFile& in, Record& record, std::string_view* raw = nullptr);

// Reads records until one matches `label`; `record` then holds it.
// A label that stands before the current position is not found: end of file.
ReadResult find_label(InputFile& in, const Label& label, Record& record);

// The integer in columns 54-61 of `record`. Malformed: fatal I/O stop, status 64, naming `file`;
// so is a record with anything but blanks in columns 62-80, right of the field.
std::int64_t read_int_field(const Record& record, std::string_view file);

// The element count of an array header record, columns 50-61 ("N=" stands in 48-49), malformed
// as read_int_field's.
std::int64_t read_count_field(const Record& record, std::string_view file);

// Reads `count` coefficients, five to a record, into dest[0 .. count). The count div 5 full records
// report end of file and failures (a malformed field is status 64); in the one shorter record
// after them, end of file (24), a failed read (39) or a malformed field (64) is a fatal I/O stop.
// A record shorter than its fields yields zeros for the missing ones, except the last record of
// the file without a line feed: shorter than the fields the block takes from it, it was cut, and
// counts as the end of the file there (a cut field is never read as a value).
// A value that is not a finite number (NaN, an infinity, or beyond the range of a double) ends
// the block as ReadResult::not_finite(), and a record of NUL bytes as ReadResult::nul_record(), in
// any of its records, the shorter one too: the stream's record_offset() is that record's then.
ReadResult read_real_block(InputFile& in, std::int64_t count, Coefficient* dest);

}  // namespace checkpoint

#endif
