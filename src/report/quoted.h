// quoted.h: a name as every diagnostic shows it: between single quotes, each byte that would not
// show as itself escaped. A tab is \t, a line feed \n, a carriage return \r, a backslash \\ and a
// quote \'; any other byte below 0x20 and every byte from 0x7F up (a byte-order mark, the bytes of
// a non-ASCII letter) is \x and two upper-case hex digits. So 'a\tb' names a file whose name has a
// tab, and nothing in a name can end the quotes early or move the terminal's cursor.
// Works in a fixed buffer and never allocates; a name longer than kMaxQuotedName bytes is shown
// up to there, followed by "..." after the closing quote. Quotes::none shows the name escaped
// alike, without the quotes, for a sentence that names a file bare.
#ifndef FRAGMERGE_REPORT_QUOTED_H
#define FRAGMERGE_REPORT_QUOTED_H

#include <array>
#include <cstddef>
#include <string_view>

namespace report {

inline constexpr std::size_t kMaxQuotedName = 256;

enum class Quotes { around, none };

class Quoted {
 public:
  explicit Quoted(std::string_view name, Quotes quotes = Quotes::around);
  std::string_view view() const { return {buf_.data(), size_}; }

 private:
  void put(char c) { buf_[size_++] = c; }

  // Every byte at most four characters, the two quotes and "...".
  std::array<char, 4 * kMaxQuotedName + 5> buf_{};
  std::size_t size_ = 0;
};

}  // namespace report

#endif
