// line.h: one message line of plain text with its numbers in the sentence, built in a fixed
// buffer for Console::whole_line. Whatever passes the buffer is cut; nothing allocates.
#ifndef FRAGMERGE_REPORT_LINE_H
#define FRAGMERGE_REPORT_LINE_H

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "merge/atom_match.h"

namespace report {

class Line {
 public:
  Line& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof buf_ - len_);
    s.copy(buf_ + len_, n);
    len_ += n;
    return *this;
  }
  Line& operator<<(std::int64_t value) {
    len_ =
        static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + sizeof buf_, value).ptr - buf_);
    return *this;
  }
  Line& operator<<(std::int32_t value) { return *this << static_cast<std::int64_t>(value); }
  // A 0-based index, printed from 1.
  Line& number(std::int32_t index) { return *this << static_cast<std::int64_t>(index) + 1; }
  Line& real(double value, std::chars_format format, int precision) {
    const auto r = std::to_chars(buf_ + len_, buf_ + sizeof buf_, value, format, precision);
    if (r.ec == std::errc()) len_ = static_cast<std::size_t>(r.ptr - buf_);
    return *this;
  }
  Line& atom(std::int32_t index, std::int32_t atomic_number) {
    return (*this << "atom ").number(index) << " (" << merge::element_symbol(atomic_number) << ")";
  }
  std::string_view view() const { return {buf_, len_}; }

 private:
  char buf_[2000];
  std::size_t len_ = 0;
};

}  // namespace report

#endif
