#include "checkpoint/section_copy.h"

namespace checkpoint {
namespace {

// The record just read, whole: a record longer than the read buffer comes in pieces. Without an
// output, the pieces are left to the next read, which skips them unseen.
ReadResult write_record(InputFile& in, OutputFile* out, std::string_view first_piece) {
  if (out == nullptr) return {};
  out->write(first_piece);
  std::string_view piece;
  while (in.record_continues()) {
    const ReadResult r = in.next_piece(piece);
    if (!r.ok()) return r;
    out->write(piece);
  }
  out->write("\n");
  return {};
}

ReadResult pass_section(InputFile& in, OutputFile* out, const Label& label) {
  Record header;
  std::string_view raw;
  ReadResult r = read_record(in, header, &raw);
  if (!r.ok()) return r;
  if (!label_match(header, label)) return ReadResult::failed(IoStatus::read_failed);
  const std::int64_t count = read_count_field(header, in.name());
  r = write_record(in, out, raw);
  if (!r.ok()) return r;
  const std::int64_t records = count > 0 ? (count + kValuesPerRecord - 1) / kValuesPerRecord : 0;
  for (std::int64_t i = 0; i < records; ++i) {
    r = in.next(raw);
    if (!r.ok()) return r;
    if (raw.empty() || (raw[0] != ' ' && raw[0] != '-')) return ReadResult::eof();
    r = write_record(in, out, raw);
    if (!r.ok()) return r;
  }
  return {};
}

}  // namespace

ReadResult copy_section(InputFile& in, OutputFile& out, const Label& label) {
  return pass_section(in, &out, label);
}

ReadResult check_section(InputFile& in, const Label& label) {
  return pass_section(in, nullptr, label);
}

}  // namespace checkpoint
