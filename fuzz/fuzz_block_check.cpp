// fuzz_block_check.cpp: the verbatim block check and copy against the exact reading and writing of
// the same bytes.
//
// Bytes 0-1 give the value count (0-1023), byte 2 the output column (0-4) and byte 3 the first
// value copied; the rest is the file, whose block starts at its first byte. Every implementation
// of the check must agree, in memory and on a mapping of the file. A block that passes must be
// read by read_real_block without a stop, leave the stream right after its last line feed, and
// be written back by the writer as exactly its own bytes, which the copy gives too from any first
// value at any column, in memory and through ValueRecords::put_verbatim from the mapping. A block
// that reading and writing give back unchanged must pass, unless a field is one the check leaves to
// conversion on purpose (a three-digit exponent). A block that reads, either way, holds only finite
// values: one that holds an infinity or NaN is refused.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/block_check.h"
#include "checkpoint/coefficient.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/mapped_file.h"
#include "checkpoint/output_file.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"
#include "fuzz_support.h"

namespace {

using namespace checkpoint;
using fuzz::require;

const std::string& output_name() {
  static const std::string name = [] {
    char templ[] = "/tmp/fuzz-block-check-XXXXXX";
    require(::mkdtemp(templ) != nullptr, "mkdtemp");
    return std::string(templ) + "/merged.fchk";
  }();
  return name;
}

std::string slurp(const std::string& name) {
  std::string bytes;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  require(f != nullptr, "output opens");
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// A section of `count` values that `fill` writes, without its header record.
template <class Fill>
std::string written_section(std::int64_t count, Fill fill) {
  {
    OutputFile out;
    out.create(output_name());
    write_mo_section(out, Spin::alpha, count, fill);
    out.commit();
  }
  std::string bytes = slurp(output_name());
  std::remove(output_name().c_str());
  return bytes.substr(kSectionHeaderBytes);
}

// The value writer: n values after `column` zeros.
std::string written_slowly(const Coefficient* values, std::int64_t n, int column) {
  return written_section(column + n, [&](ValueRecords& records) {
    records.put_zeros(column);
    records.put(values, n);
  });
}

// The writer's copy of a mapped block: values [first, first + n) after `column` zeros.
std::string written_verbatim(const VerbatimBlock& block, const MappedFile& file, std::int64_t first,
                             std::int64_t n, int column) {
  return written_section(column + n, [&](ValueRecords& records) {
    records.put_zeros(column);
    records.put_verbatim(block, first, n, file);
  });
}

std::string written_by_copy(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                            int column) {
  std::string bytes;
  for (int i = 0; i < column; ++i) bytes += kZeroField;
  std::string copy(verbatim_copy_bytes(column, n), '?');
  require(copy_verbatim_fields(block, first, n, column, copy.data()) == copy.size(),
          "the copy writes the bytes it announces");
  bytes += copy;
  if ((column + n) % kValuesPerRecord != 0) bytes += "\n";
  return bytes;
}

// The record the stream must hand out after the block: what follows it up to the next line feed.
bool next_record_follows(InputFile& in, std::string_view rest) {
  std::string_view record;
  const ReadResult r = in.next(record);
  if (rest.empty()) return r.state == ReadState::eof;
  std::string_view expected = rest.substr(0, rest.find('\n'));
  if (!expected.empty() && expected.back() == '\r') expected.remove_suffix(1);
  // A record of NUL bytes over its 80 columns is handed over as damage, not as a record.
  const std::string_view columns = expected.substr(0, 80);
  if (!columns.empty() && columns.find_first_not_of('\0') == std::string_view::npos)
    return r.fault == ReadFault::nul_record;
  if (!r.ok()) return false;
  return record == expected;
}

bool has_field_left_to_conversion(const char* block, std::int64_t count) {
  for (std::int64_t k = 0; k < count; ++k)
    if (block[static_cast<std::size_t>(k / kValuesPerRecord) * kValueRecordBytes +
              static_cast<std::size_t>(k % kValuesPerRecord) * kRealFieldWidth + 12] != 'E')
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static InputFile in;
  if (size < 4) return 0;
  const std::int64_t count = (data[0] | data[1] << 8) % 1024;
  const int column = data[2] % kValuesPerRecord;
  // Exactly the file's bytes on the heap, so that a read past them is an overflow.
  const std::vector<char> bytes(data + 4, data + size);
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();

  const bool fast = block_is_verbatim(begin, end, count);
  require(detail::block_is_verbatim_with(detail::CheckIsa::portable, begin, end, count) == fast,
          "the portable check agrees");
#if defined(__x86_64__) || defined(__i386__)
  require(detail::block_is_verbatim_with(detail::CheckIsa::sse2, begin, end, count) == fast,
          "the SSE2 check agrees");
#endif

  file.set(data + 4, size - 4);
  MappedFile mapped;
  require(mapped.map(file.name()), "the file maps");
  VerbatimBlock held_mapped;
  const BlockCheck check = check_mapped_block(mapped, 0, count, held_mapped);
  require(check == (fast ? BlockCheck::verbatim : BlockCheck::convert),
          "the check on the mapping agrees");

  in.open(file.name());
  std::vector<Coefficient> values(static_cast<std::size_t>(count));
  bool read_ok = false;
  try {
    read_ok = read_real_block(in, count, values.data()).ok();
  } catch (const IoStop&) {
  }
  const std::size_t block_bytes = verbatim_block_bytes(count);
  if (read_ok)
    for (const Coefficient v : values) require(is_finite(v), "a block that reads is finite");

  if (fast) {
    require(read_ok, "a verbatim block reads without a stop");
    require(
        next_record_follows(in, std::string_view(begin + block_bytes, bytes.size() - block_bytes)),
        "reading a verbatim block ends at its last line feed");
    require(written_slowly(values.data(), count, 0) == std::string(begin, block_bytes),
            "a verbatim block is written back as its own bytes");
    const VerbatimBlock held{begin, count};
    const std::int64_t first = count == 0 ? 0 : data[3] % (count + 1);
    const std::int64_t n = count - first;
    require(
        written_by_copy(held, first, n, column) == written_slowly(values.data() + first, n, column),
        "the copy gives the writer's bytes");
    require(written_verbatim(held_mapped, mapped, first, n, column) ==
                written_slowly(values.data() + first, n, column),
            "the writer's copy from the mapping gives the bytes of its conversion");
  } else if (read_ok && bytes.size() >= block_bytes &&
             next_record_follows(
                 in, std::string_view(begin + block_bytes, bytes.size() - block_bytes)) &&
             !has_field_left_to_conversion(begin, count)) {
    // Read as a block of exactly those bytes: then it fails only when writing changes them.
    require(written_slowly(values.data(), count, 0) != std::string(begin, block_bytes),
            "a block that is written back unchanged passes");
  }
  in.close();
  return 0;
}
