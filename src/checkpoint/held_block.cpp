/*
 * Keeps one block of coefficients, either in place in a mapping of the file or converted in a
 * buffer. read() chooses, and in_mapping_ then tells put() and value() where to look. read()
 * reuses a mapping that already exists, so start_file() has to come before the first block of
 * another file.
 */
#include "checkpoint/held_block.h"

#include <new>

#ifndef FRAGMERGE_VERBATIM
#define FRAGMERGE_VERBATIM 1
#endif

namespace checkpoint {
namespace {

constexpr bool kCopyVerbatim = FRAGMERGE_VERBATIM != 0;

}  // namespace

ReadResult HeldBlock::read(InputFile& in, std::int64_t count, bool& out_of_memory) {
  in_mapping_ = false;
  out_of_memory = false;
  if (kCopyVerbatim && !in.record_continues()) {
    if (!mapping_.is_mapped()) mapping_.map(in.fd(), in.name());
    if (check_mapped_block(mapping_, in.offset(), count, in_place_) == BlockCheck::verbatim) {
      // The check went through the mapping and did not move the stream, so it is moved past the
      // block here.
      in.skip(in_place_.bytes());
      in_mapping_ = true;
      return {};
    }
  }
  Coefficient* values = reserve(count);
  out_of_memory = values == nullptr;
  if (out_of_memory) return {};
  return read_real_block(in, count, values);
}

void HeldBlock::put(ValueRecords& records, std::int64_t first, std::int64_t n) const {
  if (in_mapping_)
    records.put_verbatim(in_place_, first, n, mapping_);
  else
    records.put(buffer_.get() + first, n);
}

bool HeldBlock::value(std::int64_t k, Coefficient& c) const {
  if (in_mapping_) return read_coefficient(in_place_.field(k), c);
  c = buffer_[static_cast<std::size_t>(k)];
  return true;
}

void HeldBlock::start_file() {
  mapping_.unmap();
  in_mapping_ = false;
}

void HeldBlock::release_mapping() {
  if (in_mapping_) {
    const std::size_t end =
        static_cast<std::size_t>(in_place_.records - mapping_.data()) + in_place_.bytes();
    if (!mapping_.covers(end))
      stop_io(IoStatus::end_of_file, "ends inside a block of values", mapping_.name());
  }
  mapping_.unmap();
  in_mapping_ = false;
}

Coefficient* HeldBlock::reserve(std::int64_t n) {
  // The buffer only grows: after a block of 12 values, one of 9 reuses it.
  if (capacity_ < n) {
    buffer_.reset();  // release first: the old and new block are never held together
    // Reset before the allocation, so that after a failure the next call does not take the missing
    // buffer for a large one.
    capacity_ = 0;
    // Left uninitialised: every value is read before it is used.
    buffer_.reset(new (std::nothrow) Coefficient[static_cast<std::size_t>(n)]);
    if (!buffer_) return nullptr;
    capacity_ = n;
  }
  return buffer_.get();
}

}  // namespace checkpoint
