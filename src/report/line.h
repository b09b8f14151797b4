// line.h: one message line of plain text with its numbers in the sentence, built in a fixed
// buffer for Console::line. Whatever passes the buffer is cut; nothing allocates.
#ifndef FRAGMERGE_REPORT_LINE_H
#define FRAGMERGE_REPORT_LINE_H

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "checkpoint/records.h"
#include "merge/atom_match.h"
#include "merge/element_table.h"
#include "report/quoted.h"

namespace report {

// A file name to be shown as every diagnostic shows names (quoted.h).
struct QuotedName {
  std::string_view name;
};
inline QuotedName quoted(std::string_view name) { return {name}; }
// The same name escaped alike but without the quotes, where a sentence shows it bare.
struct EscapedName {
  std::string_view name;
};
inline EscapedName escaped(std::string_view name) { return {name}; }

// "alpha" or "beta": the name of a merged set.
inline std::string_view set_name(checkpoint::Spin spin) {
  return spin == checkpoint::Spin::alpha ? "alpha" : "beta";
}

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
  Line& operator<<(QuotedName q) { return *this << Quoted(q.name).view(); }
  Line& operator<<(EscapedName e) { return *this << Quoted(e.name, Quotes::none).view(); }
  Line& operator<<(std::int32_t value) { return *this << static_cast<std::int64_t>(value); }
  // A 0-based index, printed from 1.
  Line& number(std::int32_t index) { return *this << static_cast<std::int64_t>(index) + 1; }
  Line& real(double value, std::chars_format format, int precision) {
    const auto r = std::to_chars(buf_ + len_, buf_ + sizeof buf_, value, format, precision);
    if (r.ec == std::errc()) len_ = static_cast<std::size_t>(r.ptr - buf_);
    return *this;
  }
  // "atom 3 (O)"; a ghost atom (basis functions without a nucleus) "atom 3 (ghost O)", or
  // "atom 3 (ghost)" when its file gives it no element.
  Line& atom(std::int32_t index, std::int32_t atomic_number, bool ghost = false) {
    (*this << "atom ").number(index) << " (";
    return element(atomic_number, ghost) << ")";
  }
  Line& element(std::int32_t atomic_number, bool ghost) {
    if (!ghost) return *this << merge::element_symbol(atomic_number);
    *this << "ghost";
    return atomic_number > 0 ? *this << " " << merge::element_symbol(atomic_number) : *this;
  }
  std::string_view view() const { return {buf_, len_}; }

 private:
  char buf_[2000];
  std::size_t len_ = 0;
};

}  // namespace report

#endif
