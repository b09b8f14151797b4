// fuzz_records.cpp: the record reader and the label match over arbitrary file bytes.
//
// The first two bytes give a value count for read_real_block (and two flags that make the file
// larger than the read buffer); the rest is the file. Every record
// is read with read_record and its integer and count fields are taken; then, from the start of
// the file each time, every label is looked for with each compare width, and the block after a
// match is read with the count from the input. A fatal stop (IoStop) is a normal outcome; a
// crash, a sanitizer report or a broken invariant is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/coefficient.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "fuzz_support.h"

namespace {

using checkpoint::IoStop;
using checkpoint::Record;
using fuzz::require;

constexpr std::string_view kLabels[] = {
    checkpoint::kBetaLabel,          checkpoint::kAlphaLabel, checkpoint::kAlphaElectronsLabel,
    checkpoint::kBetaElectronsLabel, checkpoint::kBasisLabel, checkpoint::kIndependentLabel,
};
constexpr int kWidths[] = {1, 24, 25, 31, 40, 80};
constexpr std::size_t kBigFile = (std::size_t{3} << 20) / 2;  // 1.5 MiB

void take_fields(const Record& LINE, std::string_view file) {
  try {
    (void)checkpoint::read_int_field(LINE, file);
  } catch (const IoStop& stop) {
    require(stop.status == checkpoint::kMalformedNumber, "int field stop is 64");
  }
  try {
    (void)checkpoint::read_count_field(LINE, file);
  } catch (const IoStop& stop) {
    require(stop.status == checkpoint::kMalformedNumber, "count field stop is 64");
  }
}

void every_record(checkpoint::InputFile& in) {
  Record LINE;
  std::string_view raw;
  while (checkpoint::read_record(in, LINE, &raw).ok()) {
    // LINE is the record cut or blank-filled to 80 columns.
    for (std::size_t i = 0; i < LINE.size(); ++i)
      require(LINE[i] == (i < raw.size() ? raw[i] : ' '), "LINE is the padded record");
    take_fields(LINE, in.name());
  }
}

void every_label(checkpoint::InputFile& in, const std::string& name, std::int64_t count,
                 checkpoint::Coefficient* values) {
  for (const std::string_view label : kLabels) {
    for (const int width : kWidths) {
      in.open(name);
      Record LINE;
      while (checkpoint::find_label(in, label, width, LINE).ok()) {
        require(checkpoint::label_match(LINE, label, width), "a found record matches its label");
        take_fields(LINE, name);
        try {
          (void)checkpoint::read_real_block(in, count, values);
        } catch (const IoStop& stop) {
          require(stop.status == checkpoint::kEndOfFile ||
                      stop.status == checkpoint::kMalformedNumber ||
                      stop.status == checkpoint::kReadFailed,
                  "block stop is 24, 39 or 64");
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static checkpoint::InputFile in;  // one buffer for every input, as a run reuses it
  if (size < 2) return 0;
  const std::int64_t count = data[0] | (data[1] & 0x0F) << 8;  // 0 .. 4095 values
  // Exactly `count` values, so that a write past the block is a heap overflow.
  const auto values = std::make_unique<checkpoint::Coefficient[]>(static_cast<std::size_t>(count));
  if ((data[1] & 0x10) != 0 && size > 2) {
    // The bytes repeated past the 1 MiB read buffer, so that records straddle refills; with
    // 0x20 as well, without a line feed, so that one record outgrows the buffer.
    std::vector<std::uint8_t> big;
    big.reserve(kBigFile + size);
    while (big.size() < kBigFile) big.insert(big.end(), data + 2, data + size);
    if ((data[1] & 0x20) != 0)
      std::replace(big.begin(), big.end(), std::uint8_t{'\n'}, std::uint8_t{' '});
    file.set(big.data(), big.size());
  } else {
    file.set(data + 2, size - 2);
  }
  in.open(file.name());
  every_record(in);
  every_label(in, file.name(), count, values.get());
  in.close();
  return 0;
}
