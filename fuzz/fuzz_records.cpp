// fuzz_records.cpp: the record reader and the label match over arbitrary file bytes.
//
// The first two bytes give a value count for read_real_block and a mode that can put the rest
// of the bytes across the end of the read buffer; the rest is the file. Every record is read with
// read_record and its integer and count fields are taken (each reads as its field, or is malformed
// for its field or for anything right of it); then, from the start of the file each
// time, every label is looked for with each compare width, and the block after a match is read with
// the count from the input; a block that reads holds only finite values. A fatal stop (IoStop) is a
// normal outcome; a crash, a sanitizer report or a broken invariant is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/coefficient.h"
#include "checkpoint/fields.h"
#include "checkpoint/format.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "fuzz_support.h"

namespace {

using checkpoint::IoStop;
using checkpoint::Record;
using fuzz::require;

constexpr checkpoint::Label kLabels[] = {
    checkpoint::kBetaLabel,          checkpoint::kAlphaLabel, checkpoint::kAlphaElectronsLabel,
    checkpoint::kBetaElectronsLabel, checkpoint::kBasisLabel, checkpoint::kIndependentLabel,
};
constexpr int kWidths[] = {1, 24, 25, 31, 40, 80};
constexpr std::size_t kReadBuffer = std::size_t{1} << 20;  // InputFile's first buffer

// A scalar's integer and an array's count: each reads as its field does when columns 62-80 are
// blank, and is malformed (64) when the field is or anything stands right of it.
void take_fields(const Record& record, std::string_view file) {
  const bool blank_right = std::all_of(record.begin() + checkpoint::kValueEnd, record.end(),
                                       [](char c) { return c == ' '; });
  const auto take = [&](std::size_t column, std::size_t width, bool count) {
    std::int64_t direct = 0;
    const bool parses =
        checkpoint::parse_int_field(std::string_view(record.data() + column, width), direct);
    try {
      const std::int64_t value = count ? checkpoint::read_count_field(record, file)
                                       : checkpoint::read_int_field(record, file);
      require(parses && blank_right, "a count reads only from its field and blanks after it");
      require(value == direct, "a count reads as its field");
    } catch (const IoStop& stop) {
      require(stop.status == checkpoint::IoStatus::malformed_number, "a count's stop is 64");
      require(!parses || !blank_right, "a count is malformed for its field or what follows it");
    }
  };
  take(checkpoint::kIntValueColumn, checkpoint::kIntValueWidth, false);
  take(checkpoint::kCountColumn, checkpoint::kCountWidth, true);
}

void every_record(checkpoint::InputFile& in) {
  Record record;
  std::string_view raw;
  while (checkpoint::read_record(in, record, &raw).ok()) {
    // `record` is the raw record cut or blank-filled to 80 columns.
    for (std::size_t i = 0; i < record.size(); ++i)
      require(record[i] == (i < raw.size() ? raw[i] : ' '), "the record is the padded raw record");
    take_fields(record, in.name());
  }
}

// Every label with every width, or for a large file only the alpha label at its own width.
void every_label(checkpoint::InputFile& in, const std::string& name, std::int64_t count,
                 checkpoint::Coefficient* values, bool large) {
  for (const checkpoint::Label& own : kLabels) {
    for (const int width : kWidths) {
      const checkpoint::Label label{own.text, width};
      if (large && (own.text != checkpoint::kAlphaLabel.text || width != own.width)) continue;
      in.open(name);
      Record record;
      while (checkpoint::find_label(in, label, record).ok()) {
        require(checkpoint::label_match(record, label), "a found record matches its label");
        take_fields(record, name);
        try {
          const checkpoint::ReadResult r = checkpoint::read_real_block(in, count, values);
          if (r.ok())
            for (std::int64_t k = 0; k < count; ++k)
              require(checkpoint::is_finite(values[k]), "a block that reads holds finite values");
          if (r.fault == checkpoint::ReadFault::not_finite)
            require(r.status == checkpoint::IoStatus::malformed_number, "not finite is 64");
          if (r.fault == checkpoint::ReadFault::nul_record)
            require(r.status == checkpoint::IoStatus::read_failed, "NUL bytes are 39");
        } catch (const IoStop& stop) {
          require(stop.status == checkpoint::IoStatus::end_of_file ||
                      stop.status == checkpoint::IoStatus::malformed_number ||
                      stop.status == checkpoint::IoStatus::read_failed,
                  "block stop is 24, 39 or 64");
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static checkpoint::InputFile small;  // one buffer for every input, as a run reuses it
  if (size < 3) return 0;
  const std::int64_t count = data[0] | (data[1] & 0x0F) << 8;  // 0 .. 4095 values
  // Exactly `count` values, so that a write past the block is a heap overflow.
  const auto values = std::make_unique<checkpoint::Coefficient[]>(static_cast<std::size_t>(count));
  // High nibble 1: the bytes after the third follow filler records of 80 bytes that end the
  // given number of bytes before the 1 MiB read buffer does, so that they straddle a refill;
  // 3: the same filler without line feeds, so that one record outgrows the buffer. Such a file
  // gets a fresh stream, whose buffer has not grown yet, and fewer passes: it is slow to read.
  const int mode = data[1] >> 4;
  const bool large = mode == 1 || mode == 3;
  if (large) {
    const std::size_t filler = kReadBuffer - data[2];
    std::vector<std::uint8_t> bytes(filler, 'x');
    if (mode == 1)
      for (std::size_t i = 79; i < filler; i += 80) bytes[i] = '\n';
    bytes.insert(bytes.end(), data + 3, data + size);
    file.set(bytes.data(), bytes.size());
  } else {
    file.set(data + 2, size - 2);
  }
  checkpoint::InputFile fresh;
  checkpoint::InputFile& in = large ? fresh : small;
  in.open(file.name());
  every_record(in);
  every_label(in, file.name(), count, values.get(), large);
  in.close();
  return 0;
}
