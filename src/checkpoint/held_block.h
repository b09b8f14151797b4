// held_block.h: the block of coefficients a fragment holds between reading it and writing the
// merged section.
//
// read() takes the block of `count` values at the stream's position. One whose bytes the output
// can take as they stand (checkpoint/block_check.h) is only checked, in a read-only mapping of the
// file, and skipped: it is held where it lies, no copy at all. Any other is read by
// read_real_block, which gives each of its faults its own outcome, into a buffer that
// is reused by the next block and allocated only when a block outgrows it (the old buffer is
// released first, so two are never held). put() hands values to a section's records the same way
// however the block is held. Builds with FRAGMERGE_VERBATIM=0 convert every block, so that the
// tests run that path alone.
#ifndef FRAGMERGE_CHECKPOINT_HELD_BLOCK_H
#define FRAGMERGE_CHECKPOINT_HELD_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "checkpoint/block_check.h"
#include "checkpoint/coefficient.h"
#include "checkpoint/input_file.h"
#include "checkpoint/mapped_file.h"
#include "checkpoint/records.h"
#include "checkpoint/writer.h"

namespace checkpoint {

class HeldBlock {
 public:
  // Not the memory for a converted block: `out_of_memory` is set, nothing is read and the buffer is
  // gone. Otherwise read_real_block's result, or ok for a block held in the mapping.
  ReadResult read(InputFile& in, std::int64_t count, bool& out_of_memory);

  // Values [first, first + n) into `records`.
  void put(ValueRecords& records, std::int64_t first, std::int64_t n) const;
  // Value k into `c`; false when its field in the mapping does not read as a value.
  bool value(std::int64_t k, Coefficient& c) const;
  bool in_mapping() const { return in_mapping_; }
  bool mapped() const { return mapping_.is_mapped(); }

  // Before the first block of a file: a mapping of an earlier file is never taken for this one.
  void start_file();
  // The pages of a block read before the one held go back: [offset, offset + bytes) of the file.
  void release_pages(std::uint64_t offset, std::size_t bytes) { mapping_.release(offset, bytes); }
  // After the section is written: a block copied from its mapping must still be whole in it, or
  // the copy may have taken bytes that are no longer the file's (a fatal I/O stop, 24, as a read
  // that met the end of the file). Then the mapping goes, converted blocks' too: the check
  // touched some of their pages.
  void release_mapping();

  // A converted block of n values to fill (the buffer the next read reuses); null when there is
  // not the memory for it (nothing is thrown), and the buffer is then gone.
  Coefficient* reserve(std::int64_t n);
  const Coefficient* buffer() const { return buffer_.get(); }

 private:
  std::unique_ptr<Coefficient[]> buffer_;
  std::int64_t capacity_ = 0;
  MappedFile mapping_;
  VerbatimBlock in_place_;  // when in_mapping_
  bool in_mapping_ = false;
};

}  // namespace checkpoint

#endif
