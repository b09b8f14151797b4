#include "checkpoint/section_copy.h"

namespace checkpoint {
namespace {

// The record just read, whole: a record longer than the read buffer comes in pieces. `out` null:
// only counted.
ReadResult write_record(InputFile& in, OutputFile* out, std::string_view first_piece,
                        std::uint64_t& bytes) {
  std::string_view piece = first_piece;
  for (;;) {
    if (out != nullptr) out->write(piece);
    bytes += piece.size();
    if (!in.record_continues()) break;
    const ReadResult r = in.next_piece(piece);
    if (!r.ok()) return r;
  }
  if (out != nullptr) out->write("\n");
  ++bytes;
  return {};
}

ReadResult pass_section(InputFile& in, OutputFile* out, const Label& label, std::uint64_t& bytes) {
  bytes = 0;
  Record header;
  std::string_view raw;
  ReadResult r = read_record(in, header, &raw);
  if (!r.ok()) return r;
  if (!label_match(header, label)) return ReadResult::failed(IoStatus::read_failed);
  const std::int64_t count = read_count_field(header, in.name());
  r = write_record(in, out, raw, bytes);
  if (!r.ok()) return r;
  const std::int64_t records = count > 0 ? (count + kValuesPerRecord - 1) / kValuesPerRecord : 0;
  for (std::int64_t i = 0; i < records; ++i) {
    r = in.next(raw);
    if (!r.ok()) return r;
    if (raw.empty() || (raw[0] != ' ' && raw[0] != '-')) return ReadResult::eof();
    r = write_record(in, out, raw, bytes);
    if (!r.ok()) return r;
  }
  return {};
}

}  // namespace

ReadResult copy_section(InputFile& in, OutputFile& out, const Label& label) {
  std::uint64_t bytes = 0;
  return pass_section(in, &out, label, bytes);
}

ReadResult measure_section(InputFile& in, const Label& label, std::uint64_t& bytes) {
  return pass_section(in, nullptr, label, bytes);
}

}  // namespace checkpoint
