// console.h: lays out console messages into fixed-column lines on standard output.
//
// A message is begun, given its items (texts, 32-bit and 64-bit integers) and ended. A text may be
// given in a few pieces; it is laid out as the one text they join to. The layout:
// a line that begins with a text begins with one blank; a 32-bit integer takes 12 columns and a
// 64-bit integer 22, right-aligned; an integer followed by a text gets one separator blank; no
// line is longer than 80 columns, and an item that does not fit moves to the next line (a text
// longer than the room is continued there). Each finished line is written at once with its line
// feed, so every line is out before the run goes on. A failed write to standard output is a fatal
// I/O stop (status 38). The writer works in a fixed buffer and never allocates, except that a
// Console made for capture appends to the caller's string. write() hands on bytes as they stand.
#ifndef FRAGMERGE_REPORT_CONSOLE_H
#define FRAGMERGE_REPORT_CONSOLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace report {

inline constexpr int kLineWidth = 80;
inline constexpr std::size_t kMaxPieces = 6;

class Console {
 public:
  Console() = default;                                           // writes to standard output
  explicit Console(std::string* capture) : capture_(capture) {}  // appends lines to *capture
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Console& begin();
  Console& text(std::string_view s) { return text({s}); }
  // At most kMaxPieces pieces.
  Console& text(std::initializer_list<std::string_view> pieces);
  Console& i32(std::int32_t value);
  Console& i64(std::int64_t value);
  void end();

  // A whole message of one text.
  void say(std::string_view s) { begin().text(s).end(); }
  // One line of plain text (at most kMaxPieces pieces) with the leading blank of every message,
  // written as it stands: never cut into lines, however long, and without integer fields.
  void line(std::initializer_list<std::string_view> pieces);
  // Bytes written as they stand, outside the layout: a document a script reads (plan_json.h).
  void write(std::string_view bytes);

 private:
  enum class Prev { none, text, integer };

  // The pieces of one text, consumed from the front.
  class Pieces {
   public:
    explicit Pieces(std::initializer_list<std::string_view> pieces);
    std::size_t size() const { return size_; }
    void take(char* dest, std::size_t n);  // copies the first n bytes and drops them

   private:
    std::array<std::string_view, kMaxPieces> parts_{};
    std::size_t count_ = 0;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
  };

  int room() const { return kLineWidth - len_; }
  void put(char c) { line_[len_++] = c; }
  void integer(std::int64_t value, int width);
  void finish_line();
  void emit(const char* bytes, std::size_t size);

  std::array<char, kLineWidth + 1> line_{};  // the line plus its line feed
  int len_ = 0;
  bool untouched_ = true;
  Prev prev_ = Prev::none;
  std::string* capture_ = nullptr;
};

}  // namespace report

#endif
