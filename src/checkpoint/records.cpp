#include "checkpoint/records.h"

#include <algorithm>
#include <cstring>

#include "checkpoint/fields.h"

namespace checkpoint {
namespace {

void fill_record(std::string_view raw, Record& record) {
  const std::size_t n = std::min<std::size_t>(raw.size(), kRecordWidth);
  std::memcpy(record.data(), raw.data(), n);
  std::memset(record.data() + n, ' ', kRecordWidth - n);
}

enum class Values { ok, malformed, not_finite };

// Converts the first n fields of a record; fields past its end are blank. Only records off the
// written form come here, so the finiteness test costs the common record nothing.
Values parse_values(std::string_view record, int n, Coefficient* dest) {
  const char* fields = record.data();
  Record padded;
  if (record.size() < static_cast<std::size_t>(n * kRealFieldWidth)) {
    fill_record(record, padded);
    fields = padded.data();
  }
  for (int i = 0; i < n; ++i) {
    if (!read_coefficient(fields + i * kRealFieldWidth, dest[i])) return Values::malformed;
    if (!is_finite(dest[i])) return Values::not_finite;
  }
  return Values::ok;
}

// The file's last record, without a line feed, too short for the `n` fields a block takes from
// it: the file was cut inside it, maybe inside a field ("4.27" of "4.27000000E-01").
bool cut_short(const InputFile& in, std::string_view record, int n) {
  return in.record_unterminated() && record.size() < static_cast<std::size_t>(n * kRealFieldWidth);
}

// The integer field that ends in column 61; the record's columns after it must be blank: a value
// standing right of its field is no value of that field, and read as a blank field it would give 0.
std::int64_t int_columns(const Record& record, std::size_t first, std::size_t width,
                         std::string_view file) {
  std::int64_t value = 0;
  const std::string_view field(record.data() + first, width);
  if (!parse_int_field(field, value) || !blank_after_value(record))
    stop_io(IoStatus::malformed_number, "malformed integer field", file);
  return value;
}

}  // namespace

bool label_match(std::string_view record, const Label& label) {
  const auto w = static_cast<std::size_t>(label.width);
  const std::string_view text = label.text;
  const std::size_t span = std::max(w, text.size());
  for (std::size_t i = 0; i < span; ++i) {
    const char r = i < w && i < record.size() ? record[i] : ' ';
    const char l = i < text.size() ? text[i] : ' ';
    if (r != l) return false;
  }
  return true;
}

ReadResult read_record(InputFile& in, Record& record, std::string_view* raw) {
  std::string_view bytes;
  const ReadResult r = in.next(bytes);
  if (!r.ok()) return r;
  fill_record(bytes, record);
  if (raw != nullptr) *raw = bytes;
  return r;
}

ReadResult find_label(InputFile& in, const Label& label, Record& record) {
  std::string_view bytes;
  for (;;) {
    // Labels begin in column 1 and never with a blank: only records with the label's first byte
    // need a look, and the stream finds them without handing out the others.
    ReadResult r = in.skip_to_record_starting_with(label.text[0]);
    if (!r.ok()) return r;
    r = in.next(bytes);
    if (!r.ok()) return r;
    if (label_match(bytes, label)) {
      fill_record(bytes, record);
      return r;
    }
  }
}

std::int64_t read_int_field(const Record& record, std::string_view file) {
  return int_columns(record, kIntValueColumn, kIntValueWidth, file);
}

std::int64_t read_count_field(const Record& record, std::string_view file) {
  return int_columns(record, kCountColumn, kCountWidth, file);
}

ReadResult read_real_block(InputFile& in, std::int64_t count, Coefficient* dest) {
  const std::int64_t full = count / kValuesPerRecord;
  std::string_view record;
  for (std::int64_t r = 0; r < full; ++r) {
    // The common record: five fields in the written form and a line feed in column 81.
    if (const char* p = in.peek_full_record(); p != nullptr) {
      bool written = true;
      for (int i = 0; i < kValuesPerRecord; ++i)
        written &= read_written_form(p + i * kRealFieldWidth, dest[i]);
      if (written) {
        in.consume_full_record();
        dest += kValuesPerRecord;
        continue;
      }
    }
    const ReadResult result = in.next(record);
    if (!result.ok()) return result;
    if (cut_short(in, record, kValuesPerRecord)) return ReadResult::eof();
    switch (parse_values(record, kValuesPerRecord, dest)) {
      case Values::ok:
        break;
      case Values::malformed:
        return ReadResult::failed(IoStatus::malformed_number);
      case Values::not_finite:
        return ReadResult::not_finite();
    }
    dest += kValuesPerRecord;
  }
  if (count != full * kValuesPerRecord) {
    const ReadResult result = in.next(record);
    if (result.state == ReadState::eof)
      stop_io(IoStatus::end_of_file, "ends inside a block of values", in.name());
    // Damage is the file's, not the read's: refused with its line like a full record's.
    if (result.fault == ReadFault::nul_record) return result;
    if (!result.ok()) stop_io(result.status, "cannot read", in.name());
    const auto rest = static_cast<int>(count - full * kValuesPerRecord);
    if (cut_short(in, record, rest))
      stop_io(IoStatus::end_of_file, "ends inside a block of values", in.name());
    const Values values = rest > 0 ? parse_values(record, rest, dest) : Values::ok;
    if (values == Values::malformed)
      stop_io(IoStatus::malformed_number, "malformed real field", in.name());
    if (values == Values::not_finite) return ReadResult::not_finite();
  }
  return {};
}

}  // namespace checkpoint
