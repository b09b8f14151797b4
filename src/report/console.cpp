/*
 * Lays out console lines in a fixed buffer and sends them to standard output or to a capture
 * string. begin() starts a line, text(), i32() and i64() append to it and wrap when it is full,
 * and end() sends it. len_, untouched_ and prev_ carry the state between these calls: how much is
 * filled, whether the leading blank is still due, and whether a separator is needed after an
 * integer. line() and write() bypass the buffer, but send a pending line first to keep the order.
 */
#include "report/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "checkpoint/io_status.h"

namespace report {

// Drops whatever is still buffered, so a pending line must be ended before.
Console& Console::begin() {
  len_ = 0;
  untouched_ = true;
  prev_ = Prev::none;
  return *this;
}

Console::Pieces::Pieces(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view p : pieces) {
    // Pieces beyond the capacity are left out, and size_ counts just those kept.
    if (count_ == parts_.size()) break;
    parts_[count_++] = p;
    size_ += p.size();
  }
}

// Copies the next n bytes across piece boundaries; n must not exceed size().
void Console::Pieces::take(char* dest, std::size_t n) {
  size_ -= n;
  while (n > 0) {
    std::string_view& p = parts_[first_];
    const std::size_t k = std::min(n, p.size());
    p.copy(dest, k);
    p.remove_prefix(k);
    dest += k;
    n -= k;
    if (p.empty()) ++first_;
  }
  while (first_ < count_ && parts_[first_].empty()) ++first_;
}

Console& Console::text(std::initializer_list<std::string_view> pieces) {
  Pieces s(pieces);
  const auto length = static_cast<std::int64_t>(s.size());
  // Measured before the leading blank or separator goes in, since the choice to break the line
  // below compares against this earlier value.
  const int room_before = room();
  if (untouched_ && length <= room_before) {
    put(' ');
    untouched_ = false;
  }
  // The separator goes out before a possible line break, so it ends the integer's line.
  if (prev_ == Prev::integer && room() >= 1) put(' ');
  // Text that does not fit the rest of the line moves whole to a new one; an empty buffer is not
  // sent, which would print a blank line.
  if (length > room_before && len_ > 0) finish_line();

  // An untouched line needs one column for its leading blank before any of the text.
  while (static_cast<std::int64_t>(s.size()) > room() - (untouched_ ? 1 : 0)) {
    // finish_line() marks the next line untouched, so each continuation gets its own leading
    // blank.
    if (untouched_) {
      put(' ');
      untouched_ = false;
    }
    const auto n = static_cast<std::size_t>(room());
    s.take(&line_[len_], n);
    len_ += static_cast<int>(n);
    finish_line();
  }
  if (untouched_) {
    put(' ');
    untouched_ = false;
  }
  const std::size_t rest = s.size();
  s.take(&line_[len_], rest);
  len_ += static_cast<int>(rest);
  prev_ = Prev::text;
  return *this;
}

Console& Console::i32(std::int32_t value) {
  integer(value, 12);
  return *this;
}

Console& Console::i64(std::int64_t value) {
  integer(value, 22);
  return *this;
}

// Right-aligned in a field that is never split. The widths leave room for a blank before the
// longest values: -2147483648 takes 11 of 12 columns, the lowest 64-bit value 20 of 22.
void Console::integer(std::int64_t value, int width) {
  if (room() < width) finish_line();
  // Digits from the right; the unsigned magnitude also covers the most negative value.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* field = &line_[len_];
  int pos = width;
  // The body runs at least once, so zero prints as "0".
  do {
    field[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) field[--pos] = '-';
  while (pos > 0) field[--pos] = ' ';
  len_ += width;
  // The field's own padding serves as the leading blank.
  untouched_ = false;
  prev_ = Prev::integer;
}

void Console::end() {
  // A line with nothing in it still goes out as one blank.
  if (len_ == 0 && untouched_) put(' ');
  finish_line();
}

void Console::emit(const char* bytes, std::size_t size) {
  if (capture_ != nullptr) {
    capture_->append(bytes, size);
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes + done, size - done);
    // An interrupted write is retried, and a short one continues from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      checkpoint::stop_io(checkpoint::IoStatus::write_failed, "cannot write", "standard output");
    done += static_cast<std::size_t>(n);
  }
}

void Console::finish_line() {
  // The newline takes the slot after the text, so line_ needs one more element than the longest
  // line.
  line_[len_] = '\n';
  emit(line_.data(), static_cast<std::size_t>(len_) + 1);
  len_ = 0;
  untouched_ = true;
  prev_ = Prev::none;
}

void Console::line(std::initializer_list<std::string_view> pieces) {
  // The buffered line goes first; the pieces then follow unwrapped, however long.
  if (len_ > 0) finish_line();
  emit(" ", 1);
  std::size_t n = 0;
  for (const std::string_view p : pieces)
    if (n++ < kMaxPieces) emit(p.data(), p.size());
  emit("\n", 1);
  begin();
}

// Sends the bytes as they are, with no blank before and no newline after.
void Console::write(std::string_view bytes) {
  if (len_ > 0) finish_line();
  emit(bytes.data(), bytes.size());
  begin();
}

}  // namespace report
