// block_check.h: decides whether a block of values in a mapped file can go into merged.fchk as it
// stands, and copies the fields of one that can.
//
// A block of `count` values is verbatim when its bytes are count / 5 records of exactly five
// fields and a line feed (81 bytes), then, when count % 5 is not zero, one record of exactly that
// many fields and a line feed, and every field is in the form the writer itself gives the value
// read from it: a blank, a blank or "-", a leading digit 1-9, ".", eight digits, "E", "+" or "-"
// and two digits, the exponent not "-00"; or a zero written exactly "  0.00000000E+00". Reading
// such a block with read_real_block and writing its values gives back every field byte for byte,
// so the fields are copied instead. Everything else (CR LF, D, Q or lower-case exponents,
// three-digit exponents, records longer or shorter, blanks inside fields, a signed zero, E-00, a
// malformed field, a block that ends early) is not verbatim and is left to read_real_block, which
// gives each case its own value or outcome. The check is vectorised (AVX2 where the CPU has it,
// chosen once at run time, SSE2 otherwise) and reads nothing outside the block. Nothing here
// allocates.
#ifndef FRAGMERGE_CHECKPOINT_BLOCK_CHECK_H
#define FRAGMERGE_CHECKPOINT_BLOCK_CHECK_H

#include <cstddef>
#include <cstdint>

#include "checkpoint/format.h"
#include "checkpoint/mapped_file.h"

namespace checkpoint {

// The bytes of a verbatim block of `count` values, through its last line feed.
constexpr std::size_t verbatim_block_bytes(std::int64_t count) {
  const auto full = static_cast<std::size_t>(count / kValuesPerRecord);
  const auto rest = static_cast<std::size_t>(count % kValuesPerRecord);
  return full * kValueRecordBytes + (rest > 0 ? rest * kRealFieldWidth + 1 : 0);
}

// A block that passed the check, held where it lies. Records are fixed width, so value k (from 0)
// stands at records + k / 5 * 81 + k % 5 * 16.
struct VerbatimBlock {
  const char* records = nullptr;  // the first byte of the first value record
  std::int64_t count = 0;

  const char* field(std::int64_t k) const {
    return records + static_cast<std::size_t>(k / kValuesPerRecord) * kValueRecordBytes +
           static_cast<std::size_t>(k % kValuesPerRecord) * kRealFieldWidth;
  }
  std::size_t bytes() const { return verbatim_block_bytes(count); }
};

// Whether the 16 bytes at `field` are in the writer's own form (above).
bool field_is_verbatim(const char* field);

// Whether the `count` values from `records` on, within [records, end), are a verbatim block.
// A negative count, or fewer bytes than the block needs, is not.
bool block_is_verbatim(const char* records, const char* end, std::int64_t count);

enum class BlockCheck {
  verbatim,   // `block` holds it
  convert,    // read it with read_real_block
  truncated,  // the file lost pages of the block while it was checked; read_real_block meets the
              // shorter file and ends as it would on any file that ends there
};

// The check on the bytes of `file` from `offset` on, under guard_mapped.
BlockCheck check_mapped_block(const MappedFile& file, std::size_t offset, std::int64_t count,
                              VerbatimBlock& block);

// The bytes that copy_verbatim_fields writes for n fields starting at output column `column`.
constexpr std::size_t verbatim_copy_bytes(int column, std::int64_t n) {
  return static_cast<std::size_t>(n) * kRealFieldWidth +
         static_cast<std::size_t>((column + n) / kValuesPerRecord);
}

// Values [first, first + n) of `block` as output value records that continue one standing at
// `column` (0-4 fields written): the fields, and a line feed after each fifth one of an output
// record, exactly what ValueRecords::put writes for the same values. Records that line up with
// the block's own (first % 5 == column) are one copy; others a copy per run of fields. Writes
// verbatim_copy_bytes(column, n) bytes at `out`; reads mapped bytes, so it runs under
// guard_mapped.
std::size_t copy_verbatim_fields(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                                 int column, char* out);

namespace detail {
enum class CheckIsa { portable, sse2, avx2 };
// The best this CPU runs, and the check with a given one (which the CPU must have), for tests.
CheckIsa best_check_isa();
bool block_is_verbatim_with(CheckIsa isa, const char* records, const char* end, std::int64_t count);
}  // namespace detail

}  // namespace checkpoint

#endif
