#include "checkpoint/writer.h"

#include <algorithm>
#include <cstring>

#include "checkpoint/fields.h"
#include "checkpoint/value_format.h"

namespace checkpoint {
namespace {

constexpr std::size_t kFullRecord = kValueRecordBytes - 1;  // without its line feed

// Whole records of zeros, a run of them written by reference (OutputFile::write_static): a
// section's zeros cost no copy of ours. Built at compile time, so it is part of the program's
// file, not memory of the run.
constexpr std::int64_t kZeroRecordsAtOnce = 256;
struct ZeroRecords {
  char bytes[kZeroRecordsAtOnce * kValueRecordBytes] = {};
  constexpr ZeroRecords() {
    for (std::size_t at = 0; at < sizeof bytes; at += kValueRecordBytes) {
      for (std::size_t c = 0; c < kFullRecord; ++c) bytes[at + c] = kZeroField[c % kRealFieldWidth];
      bytes[at + kFullRecord] = '\n';
    }
  }
};
constexpr ZeroRecords kZeroRecords;
static_assert(sizeof kZeroRecords.bytes >= OutputFile::kMinStaticRun);

// `count` is in 0..kMaxSectionValues, so its digits always fit the field, right-justified.
void write_count(std::int64_t count, char* field) {
  std::memset(field, ' ', kCountWidth);
  std::size_t pos = kCountWidth;
  do {
    field[--pos] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
}

}  // namespace

namespace {

// The header scan's sinks: one that copies each record into merged.fchk, one that writes nothing.
class HeaderCopy final : public HeaderSink {
 public:
  explicit HeaderCopy(OutputFile& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.write(bytes); }

 private:
  OutputFile& out_;
};

class NoHeaderCopy final : public HeaderSink {
 public:
  void write(std::string_view) override {}
};

}  // namespace

ReadResult copy_header(InputFile& molecule, OutputFile& out, MoleculeHeader& header,
                       AtomRecordsCollector* atoms) {
  HeaderCopy copy(out);
  return scan_molecule_header(molecule, copy, atoms, header);
}

ReadResult read_header(InputFile& molecule, MoleculeHeader& header, AtomRecordsCollector* atoms) {
  NoHeaderCopy none;
  return scan_molecule_header(molecule, none, atoms, header);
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
      for (int i = 0; i < kValuesPerRecord; ++i)
        write_coefficient(values[i], p + i * kRealFieldWidth);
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

void ValueRecords::put_verbatim(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                                const MappedFile& file) {
  n = std::min(n, room());
  if (n <= 0) return;
  written_ += n;
  // At most 1 MiB of output per copy, which is all one reservation of the buffer can hold.
  constexpr std::int64_t kFieldsAtOnce = 60'000;
  while (n > 0) {
    const std::int64_t m = std::min(n, kFieldsAtOnce);
    const std::size_t bytes = verbatim_copy_bytes(column_, m);
    char* p = out_.reserve(bytes);
    if (!guard_mapped([&] { copy_verbatim_fields(block, first, m, column_, p); }))
      stop_io(IoStatus::end_of_file, "ends inside a block of values", file.name());
    out_.advance(bytes);
    column_ = static_cast<int>((column_ + m) % kValuesPerRecord);
    first += m;
    n -= m;
  }
}

void ValueRecords::put_zeros(std::int64_t n) {
  n = std::min(n, room());
  if (n <= 0) return;
  written_ += n;
  // Every record of the block is the same: zeros that continue a record standing at `column_`
  // are the block's bytes from that field of its first record on, line feeds included.
  constexpr std::int64_t kBlockFields = kZeroRecordsAtOnce * kValuesPerRecord;
  while (n > 0) {
    const std::int64_t m = std::min(n, kBlockFields - column_);
    out_.write_static(std::string_view(kZeroRecords.bytes + column_ * kRealFieldWidth,
                                       verbatim_copy_bytes(column_, m)));
    column_ = static_cast<int>((column_ + m) % kValuesPerRecord);
    n -= m;
  }
}

void ValueRecords::finish() {
  put_zeros(room());
  // A count that is not a multiple of five ends with one shorter record.
  if (column_ > 0) out_.write("\n");
  column_ = 0;
}

void write_section_header(OutputFile& out, Spin spin, std::int64_t count) {
  char header[kSectionHeaderBytes];
  std::memset(header, ' ', sizeof header);
  const std::string_view label = spin == Spin::alpha ? kAlphaLabel.text : kBetaLabel.text;
  label.copy(header, label.size());
  header[kTypeColumn] = kRealLayout.type;
  kCountMark.copy(header + kCountMarkColumn, kCountMark.size());
  write_count(count, header + kCountColumn);
  header[kSectionHeaderBytes - 1] = '\n';
  out.write(std::string_view(header, sizeof header));
}

void write_mo_section(OutputFile& out, Spin spin, std::int64_t count,
                      const std::function<void(ValueRecords&)>& fill) {
  write_section_header(out, spin, count);
  ValueRecords records(out, count);
  fill(records);
  records.finish();
}

}  // namespace checkpoint
