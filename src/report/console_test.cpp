/*
 * Compares the exact bytes of captured console lines, blanks and line feeds included, with
 * expected strings written out by hand. A table of messages, each run through layout() on a fresh
 * Console, covers the blanks, field widths and breaks within one message; the other tests send
 * several messages through one Console to check what carries over between them.
 */
#include "report/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace report {
namespace {

// The items must not call begin() or end() themselves: both are called here, so the result
// includes the line feed of the last line.
std::string layout(const std::function<void(Console&)>& items) {
  std::string out;
  Console con(&out);
  con.begin();
  items(con);
  con.end();
  return out;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }
// Pads to 50 columns; the name must not be longer, or the unsigned subtraction wraps. With its
// leading blank a field takes 51 columns and leaves 29, so a second one has to move to the next
// line.
std::string name_field(const std::string& name) { return name + blanks(50 - name.size()); }

struct LayoutCase {
  const char* what;
  std::function<void(Console&)> items;
  std::string lines;
};

TEST(Console, LaysOutMessagesByTheLineRule) {
  const std::string long_text(80, 'x');
  // Several cases sit right at a limit. Three 64-bit integers fill 66 columns and leave 14: the
  // 20-character text moves on, but its separator has already gone out as column 67. The
  // 160-character text is cut into 79, 79 and 2, as each line gives one column to its blank.
  const LayoutCase cases[] = {
      {"text then 32-bit integer",
       [](Console& c) { c.text("The number of fragments is limited to").i32(75); },
       " The number of fragments is limited to" + blanks(10) + "75\n"},
      {"text ending in a blank then integer",
       [](Console& c) { c.text("Not suppose to be here: ").i32(64); },
       " Not suppose to be here: " + blanks(10) + "64\n"},
      {"integer then text gets one separator blank",
       [](Console& c) { c.text("Will consider ").i64(9).text(" electrons for occupied orbitals"); },
       " Will consider " + blanks(21) + "9  electrons for occupied orbitals\n"},
      {"an integer that does not fit starts the next line",
       [](Console& c) {
         // The blank and 14 characters make 15 columns, the integer brings them to 37, the
         // separator to 38 and the 21-character text to 59. The 21 columns left are one too few
         // for 148, which opens the next line.
         c.text("Will consider ")
             .i64(150)
             .text(" basis functions and ")
             .i64(148)
             .text(" independent basis functions.");
       },
       " Will consider " + blanks(19) + "150  basis functions and \n" + blanks(19) +
           "148  independent basis functions.\n"},
      {"a name field that does not fit moves on",
       [](Console& c) { c.text("Merged WFN will be inserted into ").text(name_field("mol.fchk")); },
       " Merged WFN will be inserted into \n " + name_field("mol.fchk") + "\n"},
      {"name, text and two integers",
       [](Console& c) { c.text(name_field("frag1.fchk")).text("has been opened").i32(1).i32(2); },
       " " + name_field("frag1.fchk") + "has been opened" + blanks(11) + "1\n" + blanks(11) +
           "2\n"},
      {"two integers abut", [](Console& c) { c.i32(2).i32(2); },
       blanks(11) + "2" + blanks(11) + "2\n"},
      {"one-character texts stand side by side",
       [](Console& c) { c.text("a").text("b").text("a"); }, " aba\n"},
      {"two name fields take two lines",
       [](Console& c) { c.text(name_field("a.fchk")).text(name_field("b.fchk")); },
       " " + name_field("a.fchk") + "\n " + name_field("b.fchk") + "\n"},
      {"a single blank text", [](Console& c) { c.text(" "); }, "  \n"},
      {"no items", [](Console&) {}, " \n"},
      {"a 59-character text leaves no room for a 64-bit integer",
       [](Console& c) {
         // With the leading blank 60 columns are used, and the 20 left cannot take a field of 22.
         c.text("Number of coefficient to be written to the merged.fchk file").i64(900);
       },
       " Number of coefficient to be written to the merged.fchk file\n" + blanks(19) + "900\n"},
      {"negative values keep their width", [](Console& c) { c.i32(-5).i64(INT64_MIN); },
       blanks(10) + "-5  -9223372036854775808\n"},
      {"a text of 79 characters fits one line",
       [&](Console& c) { c.text(long_text.substr(0, 79)); }, " " + long_text.substr(0, 79) + "\n"},
      {"a text of 80 characters takes two lines", [&](Console& c) { c.text(long_text); },
       " " + long_text.substr(0, 79) + "\n x\n"},
      {"a text of 160 characters continues with a leading blank on each line",
       [&](Console& c) { c.text(long_text + long_text); },
       " " + long_text.substr(0, 79) + "\n " + long_text.substr(0, 79) + "\n xx\n"},
      {"a text after an integer that does not fit keeps the separator on the integer's line",
       [](Console& c) { c.i64(1).i64(2).i64(3).text("abcdefghijklmnopqrst"); },
       blanks(21) + "1" + blanks(21) + "2" + blanks(21) + "3 \n abcdefghijklmnopqrst\n"},
      {"an integer first takes column 1 with its own field", [](Console& c) { c.i32(7).text("x"); },
       blanks(11) + "7 x\n"},
      {"75 letters make one line of 76 columns",
       [](Console& c) {
         // Only the first call adds a blank; a text after a text gets no separator, so the line
         // stays within 80 columns.
         for (int i = 0; i < 75; ++i) c.text("a");
       },
       " " + std::string(75, 'a') + "\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case, as all cases share one expectation and the loop goes on after a
    // mismatch.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layout(c.items), c.lines);
  }
}

TEST(Console, MessagesNeverShareALine) {
  std::string out;
  Console con(&out);
  // The integer leaves 68 columns free, so only end() keeps the next text off this line; the text
  // then gets a leading blank, not a separator.
  con.begin().i32(1).end();
  con.begin().text("x").end();
  con.say("y");
  EXPECT_EQ(out, blanks(11) + "1\n x\n y\n");
}

// A plain line is never cut, however long, and leaves the next message a fresh line.
TEST(Console, PlainLinesStandWhole) {
  std::string out;
  Console con(&out);
  // Longer than a line: text() would break it after 79 characters.
  const std::string long_text(100, 'x');
  con.line({"'f.fchk'", ": ", long_text});
  con.line({});
  con.begin().text("after").i32(7).end();
  EXPECT_EQ(out, " 'f.fchk': " + long_text + "\n \n after" + blanks(11) + "7\n");
}

}  // namespace
}  // namespace report
