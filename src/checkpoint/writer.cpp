#include "checkpoint/writer.h"

#include <algorithm>
#include <cstring>

#include "checkpoint/fields.h"
#include "checkpoint/value_format.h"

namespace checkpoint {
namespace {

constexpr int kValuesPerRecord = 5;
constexpr std::size_t kFullRecord = kValuesPerRecord * kRealFieldWidth;

constexpr std::string_view kAlphaHeader = "Alpha MO coefficients                      R   N=    ";
constexpr std::string_view kBetaHeader = "Beta MO coefficients                       R   N=    ";

// A whole record of zeros, written by one copy.
struct ZeroRecord {
  char bytes[kFullRecord + 1];
  ZeroRecord() {
    for (int i = 0; i < kValuesPerRecord; ++i)
      std::memcpy(bytes + i * kRealFieldWidth, kZeroField, kRealFieldWidth);
    bytes[kFullRecord] = '\n';
  }
};
const ZeroRecord kZeroRecord;

void write_count(std::int64_t count, char* field8) {
  std::memset(field8, ' ', 8);
  std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  int pos = 8;
  do {
    if (pos == 0) {
      std::memset(field8, '*', 8);
      return;
    }
    field8[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (count < 0) {
    if (pos == 0) {
      std::memset(field8, '*', 8);
      return;
    }
    field8[--pos] = '-';
  }
}

}  // namespace

ReadResult copy_header(InputFile& molecule, OutputFile& out, MoleculeHeader& header) {
  Record LINE;
  std::string_view raw;
  for (;;) {
    const ReadResult r = read_record(molecule, LINE, &raw);
    if (!r.ok()) return r;
    if (label_match(LINE, kBasisLabel, 25)) {
      header.NBASIS = read_int_field(LINE, molecule.name());
      header.has_nbasis = true;
    }
    if (label_match(LINE, kIndependentLabel, 31)) {
      header.NINDEP = read_int_field(LINE, molecule.name());
      header.has_nindep = true;
    }
    if (label_match(LINE, kAlphaLabel, 25)) {
      header.alpha_count = read_count_field(LINE, molecule.name());
      return r;
    }
    // Records of 80 columns or more are kept whole: basis names stand in columns 71-90.
    if (raw.size() >= static_cast<std::size_t>(kRecordWidth)) {
      out.write(raw);
      // A record longer than the read buffer comes in pieces, each copied as it arrives.
      while (molecule.record_continues()) {
        const ReadResult piece = molecule.next_piece(raw);
        if (!piece.ok()) return piece;
        out.write(raw);
      }
    } else {
      out.write(std::string_view(LINE.data(), LINE.size()));
    }
    out.write("\n");
  }
}

void ValueRecords::end_record_if_full() {
  if (column_ == kValuesPerRecord) {
    out_.write("\n");
    column_ = 0;
  }
}

void ValueRecords::put(const Coefficient* values, std::int64_t n) {
  n = std::min(n, room());
  if (n <= 0) return;
  written_ += n;
  for (; n > 0 && column_ != 0; --n) {  // finish a record begun by an earlier run
    write_coefficient(*values++, out_.reserve(kRealFieldWidth));
    out_.advance(kRealFieldWidth);
    ++column_;
    end_record_if_full();
  }
  // Whole records, many to a reservation of the output buffer.
  constexpr std::int64_t kRecordsAtOnce = 1024;
  while (n >= kValuesPerRecord) {
    const std::int64_t records = std::min(n / kValuesPerRecord, kRecordsAtOnce);
    const auto bytes = static_cast<std::size_t>(records) * (kFullRecord + 1);
    char* p = out_.reserve(bytes);
    for (std::int64_t r = 0; r < records; ++r) {
      for (int i = 0; i < kValuesPerRecord; ++i) write_coefficient(values[i], p + i * kRealFieldWidth);
      p[kFullRecord] = '\n';
      p += kFullRecord + 1;
      values += kValuesPerRecord;
    }
    out_.advance(bytes);
    n -= records * kValuesPerRecord;
  }
  for (; n > 0; --n) {  // the start of the next record
    write_coefficient(*values++, out_.reserve(kRealFieldWidth));
    out_.advance(kRealFieldWidth);
    ++column_;
  }
}

void ValueRecords::put_zeros(std::int64_t n) {
  n = std::min(n, room());
  written_ += std::max<std::int64_t>(n, 0);
  while (n > 0 && column_ != 0) {
    out_.write(std::string_view(kZeroField, kRealFieldWidth));
    --n;
    ++column_;
    end_record_if_full();
  }
  for (; n >= kValuesPerRecord; n -= kValuesPerRecord)
    out_.write(std::string_view(kZeroRecord.bytes, sizeof kZeroRecord.bytes));
  for (; n > 0; --n) {
    out_.write(std::string_view(kZeroField, kRealFieldWidth));
    ++column_;
  }
}

void ValueRecords::finish() {
  put_zeros(room());
  // A count that is not a multiple of five ends with one shorter record; a negative one (which
  // no caller passes) with an empty record.
  if (column_ > 0 || (count_ < 0 && count_ % kValuesPerRecord != 0)) out_.write("\n");
  column_ = 0;
}

void write_mo_section(OutputFile& out, int ISET, std::int64_t count,
                      const std::function<void(ValueRecords&)>& fill) {
  char header[62];
  const std::string_view label = ISET == 1 ? kAlphaHeader : kBetaHeader;
  std::memcpy(header, label.data(), label.size());
  write_count(count, header + 53);
  header[61] = '\n';
  out.write(std::string_view(header, sizeof header));
  ValueRecords records(out, count);
  fill(records);
  records.finish();
}

}  // namespace checkpoint
